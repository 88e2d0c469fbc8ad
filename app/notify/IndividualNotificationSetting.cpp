/*
 * Holds the edit state of one certificate's reminders and turns the differences into scheduler
 * calls and a record update. The order is reset(), open(), pendingAnswered(), then close(); the
 * answer from the scheduler supplies the origins that close() compares with. Until that answer has
 * come, close() changes nothing and saves nothing. The check box rules are computed from the
 * expiry date and the day count taken at opening.
 */
#include "notify/IndividualNotificationSetting.h"

#include "notify/CVLocalNotification.h"
#include "platform/Clock.h"

using namespace StatusRecordKey;

// The registry record in m_dataContext is not touched here, so the caller has to set the one that
// belongs to the certificate being opened.
void IndividualNotificationSetting::reset(qint64 globalDateInterval)
{
    m_CN.clear();
    m_sha1String.clear();
    m_date = QDateTime();
    m_dateCount = 0;
    m_ExpireNotificationFlg = false;
    m_BeforeNotificationFlg = false;
    m_Date_Interval = globalDateInterval;
    m_openedDateInterval = globalDateInterval;
    m_ExpiredFlagOrigin = false;
    m_BeforeFlagOrigin = false;
    m_DateOrigin = 0;
    m_hasOrigins = false;
}

void IndividualNotificationSetting::open(const QString &cn, const QString &sha1, const QDateTime &date,
                                         qint64 dateInterval)
{
    m_CN = cn;
    m_sha1String = sha1;
    m_date = date;
    m_Date_Interval = dateInterval;
    m_openedDateInterval = dateInterval;
    // Whole days, the fraction dropped (towards zero, also for a date that has passed).
    m_dateCount = date.isValid() ? Clock::now().secsTo(date) / kSecondsPerDay : 0;
}

void IndividualNotificationSetting::pendingAnswered(const QVariantMap &pending)
{
    // A key absent from the answer yields an empty string, which differs from YES, so a kind that
    // is not pending reads as off.
    const QString yes = QStringLiteral("YES");
    m_ExpireNotificationFlg = pending.value(QStringLiteral("Expire")).toString() == yes;
    m_BeforeNotificationFlg = pending.value(QStringLiteral("BeforeExpire")).toString() == yes;
    // With 14 in the record and 30 in the pending reminder, 30 is shown and the origin is 14;
    // closing untouched then moves the reminder and stores 30.
    if (pending.contains(CVLocalNotification::kDateIntervalKey))
        m_Date_Interval = pending.value(CVLocalNotification::kDateIntervalKey).toLongLong();
    // The record's interval, not the one shown: a reminder planned with another interval than
    // the record says is moved to the interval shown when the sheet closes.
    m_DateOrigin = m_openedDateInterval;
    m_ExpiredFlagOrigin = m_ExpireNotificationFlg;
    m_BeforeFlagOrigin = m_BeforeNotificationFlg;
    m_hasOrigins = true;
}

bool IndividualNotificationSetting::isInFuture() const
{
    return m_date.isValid() && Clock::now() < m_date;
}

bool IndividualNotificationSetting::isExpireEnabled() const
{
    return isInFuture();
}

bool IndividualNotificationSetting::isBeforeEnabled() const
{
    // An expiry 36 hours ahead counts as 129600 / 86400 = 1 day and allows this reminder; 23 hours
    // ahead counts as 0 and does not.
    return isInFuture() && m_dateCount > 0;
}

bool IndividualNotificationSetting::close()
{
    m_dateCount = 0;
    if (!m_hasOrigins)
        return false;
    // The origins serve one closing only: a second close() without a new answer returns false.
    m_hasOrigins = false;

    const bool expire = m_ExpireNotificationFlg;
    const bool before = m_BeforeNotificationFlg;
    // Local copies, because the completion below may run on another thread after this object has
    // been reset for the next certificate.
    const qint64 interval = m_Date_Interval;
    const QDateTime date = m_date;
    const QString cn = m_CN;
    const QString sha1 = m_sha1String;

    if (expire != m_ExpiredFlagOrigin) {
        if (expire)
            CVLocalNotification::setIndividualExpiresNotification(date, cn, sha1);
        else
            CVLocalNotification::cancelExpireNotificationWithCertSHA1(sha1, m_dataContext);
    }
    if (before != m_BeforeFlagOrigin) {
        if (before)
            CVLocalNotification::setIndividualExpiresNotificationAtBeforeDate(date, cn, sha1, interval);
        else
            CVLocalNotification::cancelBeforeNotificationWithCertSHA1(sha1, m_dataContext, {});
    } else if (before && interval != m_DateOrigin) {
        // Adding first could leave both the old and the new reminder pending, and the two
        // operations may finish in either order: the new one is added once the old one is gone.
        CVLocalNotification::cancelBeforeNotificationWithCertSHA1(sha1, m_dataContext, [date, cn, sha1, interval] {
            CVLocalNotification::setIndividualExpiresNotificationAtBeforeDate(date, cn, sha1, interval);
        });
    }

    m_dataContext.insert(kIsEnableAttrs, expire);
    m_dataContext.insert(kIsEnableBeforeAttrs, before);
    m_dataContext.insert(kDateIntervalAttrs, interval);
    // The record is stored under the host, user, status and SHA-1 it carries itself, not under
    // m_sha1String.
    CorvaneKeychain::setStatusDictionary(m_dataContext.value(kHostName).toString(),
                                         m_dataContext.value(kUserID).toString(),
                                         m_dataContext.value(kStatus).toString(),
                                         m_dataContext.value(kSHA1Attrs).toString(), m_dataContext);
    CorvaneKeychain::refreshRequestStatus();
    return true;
}
