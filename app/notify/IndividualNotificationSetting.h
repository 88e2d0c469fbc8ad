#pragma once

#include "records/CorvaneKeychain.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

// One certificate's reminders as its settings sheet edits them, without the sheet: what is
// being edited, which check boxes may be used, and what closing writes. The pending reminders
// are the truth about what is planned, so the values the sheet started from (the origins) are
// taken from the scheduler's answer, and closing changes only the reminders whose setting
// differs from them. Main thread.
class IndividualNotificationSetting
{
public:
    static constexpr qint64 kSecondsPerDay = 86400;

    // Opening, step one: nothing of the previous certificate is left. Flags off, the interval the
    // global default, no origins.
    void reset(qint64 globalDateInterval);
    // Opening, step two: the certificate and its record's interval; dateCount is counted from now.
    void open(const QString &cn, const QString &sha1, const QDateTime &date, qint64 dateInterval);
    // The scheduler's answer for the certificate (getLocalNotificationWithCertSHA1): the flags
    // and the interval shown, then the origins.
    void pendingAnswered(const QVariantMap &pending);
    // Whether the answer has come since the last opening; before it there is nothing to compare
    // a change with.
    bool hasOrigins() const { return m_hasOrigins; }

    // An expiry in the future can be reminded of; a reminder before it needs at least a whole day.
    bool isExpireEnabled() const;
    bool isBeforeEnabled() const;

    // Closing: dateCount goes back to 0; then, when the origins are known, the reminders that
    // changed are added or removed (an interval changed alone moves the before-expiry reminder:
    // removed, then added again once the removal is done) and the record is written back with
    // the three settings, whatever the check boxes' enabling was. Returns whether it saved.
    bool close();

    // The edited values; the sheet sets them from its controls before closing.
    bool expireNotificationFlg() const { return m_ExpireNotificationFlg; }
    void setExpireNotificationFlg(bool on) { m_ExpireNotificationFlg = on; }
    bool beforeNotificationFlg() const { return m_BeforeNotificationFlg; }
    void setBeforeNotificationFlg(bool on) { m_BeforeNotificationFlg = on; }
    qint64 dateInterval() const { return m_Date_Interval; }
    void setDateInterval(qint64 days) { m_Date_Interval = days; }

    QString cn() const { return m_CN; }
    QString sha1String() const { return m_sha1String; }
    QDateTime date() const { return m_date; }
    qint64 dateCount() const { return m_dateCount; }
    bool expiredFlagOrigin() const { return m_ExpiredFlagOrigin; }
    bool beforeFlagOrigin() const { return m_BeforeFlagOrigin; }
    qint64 dateOrigin() const { return m_DateOrigin; }

    // The certificate's registry record, written back on closing.
    StatusRecord dataContext() const { return m_dataContext; }
    void setDataContext(const StatusRecord &record) { m_dataContext = record; }

private:
    bool isInFuture() const;

    QString m_CN;
    QString m_sha1String;
    QDateTime m_date;
    qint64 m_dateCount = 0;
    bool m_ExpireNotificationFlg = false;
    bool m_BeforeNotificationFlg = false;
    qint64 m_Date_Interval = 0;
    qint64 m_openedDateInterval = 0;
    bool m_ExpiredFlagOrigin = false;
    bool m_BeforeFlagOrigin = false;
    qint64 m_DateOrigin = 0;
    bool m_hasOrigins = false;
    StatusRecord m_dataContext;
};
