/*
 * Plans, cancels and reports the expiry reminders of certificates through the pending list of
 * UserNotificationCenter. A certificate can have two kinds, one at the expiry and one some days
 * before, told apart by whether the request's userInfo holds kDateIntervalKey. Every request added
 * here passes through addNotificationRequestWithNotificationDate, and the other operations start
 * by fetching the pending list and work inside its callback. Additions and single removals write a
 * journal line once the centre reports no error. The status records are the source from which
 * updateLocalNotificationsLost restores reminders missing from the list.
 */
#include "notify/CVLocalNotification.h"

#include "log/CVLogger.h"
#include "platform/Clock.h"
#include "platform/CVUtil.h"
#include "platform/Localized.h"
#include "platform/StringFormat.h"
#include "platform/UserDefaults.h"
#include "platform/WorkerPool.h"
#include "records/CVKeychainUtility.h"
#include "records/InstalledIdentities.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QTimeZone>

#include <algorithm>

using namespace StatusRecordKey;

namespace {

constexpr qint64 kSecondsPerDay = 86400;

// The millisecond format stamps journal lines and also forms part of each request's identifier,
// while the one without milliseconds is for the dates inside a journal line. The slashed format is
// how expiry dates are read before they are rewritten for the journal.
const QString kJournalStampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.SSS");
const QString kJournalDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kRecordDateFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");

const QString kYes = QStringLiteral("YES");

QString journalNow()
{
    return CVUtil::dateStringFromDate(Clock::now(), kJournalStampFormat);
}

// Exact text equality, and a request without a certificate matches nothing.
bool isReminderOf(const NotificationRequest &request, const QString &certSHA1)
{
    const QVariant cert = request.content.userInfo.value(CVLocalNotification::kCertKey);
    return cert.isValid() && cert.toString() == certSHA1;
}

// The presence of the key decides, not its value, so code that builds an expiry-day request must
// leave the key out altogether instead of storing 0.
bool isBeforeExpiry(const NotificationRequest &request)
{
    return request.content.userInfo.contains(CVLocalNotification::kDateIntervalKey);
}

// Counts in blocks of 86400 seconds, so 30 days are 2592000 seconds. For a date in local time the
// wall clock can therefore differ by an hour when a daylight-saving change lies in between. An
// invalid date stays invalid, and the add step then drops it.
QDateTime dayBefore(const QDateTime &date, qint64 days)
{
    return date.isValid() ? date.addSecs(-days * kSecondsPerDay) : QDateTime();
}

// Text that cannot be parsed becomes an invalid QDateTime, which the callers pass on unchecked
// because the add step refuses invalid dates.
QDateTime parseRecordDate(const QString &text)
{
    return CVUtil::dateWithDefaultFormatFromDateString(text).value_or(QDateTime());
}

// Removes the first pending reminder of the certificate that matches, then calls done.
void cancelFirst(const QString &certSHA1, const StatusRecord &dict, bool beforeExpiry, std::function<void()> done)
{
    // The arguments are copied into the callback, so it does not depend on the caller's references
    // still being alive when it runs.
    UserNotificationCenter::current().getPendingNotificationRequests(
        [certSHA1, dict, beforeExpiry, done = std::move(done)](const QList<NotificationRequest> &requests) {
            for (const NotificationRequest &request : requests) {
                if (isReminderOf(request, certSHA1) && isBeforeExpiry(request) == beforeExpiry) {
                    CVLocalNotification::removePendingNotificationRequest(request, certSHA1, dict);
                    // Stops after one request even if the removal failed; further reminders of the
                    // same kind stay pending.
                    break;
                }
            }
            // Runs whether or not a reminder was found or removed, so a caller can chain its next
            // step here but cannot read success from it.
            if (done)
                done();
        });
}

bool hasPendingKind(const QList<NotificationRequest> &pending, const QString &certSHA1, bool beforeExpiry)
{
    return std::any_of(pending.cbegin(), pending.cend(), [&](const NotificationRequest &request) {
        return isReminderOf(request, certSHA1) && isBeforeExpiry(request) == beforeExpiry;
    });
}

// Each kind is planned on its own: the two reminders of a certificate are two writes, and a run
// ended between them leaves one pending, so asking whether the certificate has any reminder
// would lose the other for good. A kind already pending is left as it is, whatever its date.
void replanLost(const QList<StatusRecord> &records, const QList<NotificationRequest> &pending)
{
    // The pending list is a snapshot taken before the loop, and reminders added during the loop do
    // not show up in it.
    for (const StatusRecord &record : records) {
        const QString sha1 = record.value(kSHA1Attrs).toString();
        const QString expiry = record.value(kExpireDateAttrs).toString();
        const QString commonName = record.value(kCNAttrs).toString();
        if (expiry.isEmpty() || commonName.isEmpty())
            continue;
        const QDateTime date = parseRecordDate(expiry);
        // Replanning goes straight to the individual setters, so the switches in the record decide
        // and the general flags in the user defaults are not consulted.
        if (record.value(kIsEnableAttrs).toBool() && !hasPendingKind(pending, sha1, false))
            CVLocalNotification::setIndividualExpiresNotification(date, commonName, sha1);
        const qint64 interval = record.value(kDateIntervalAttrs).toLongLong();
        // An interval of 0, which is also what a missing or non-numeric value converts to, would
        // put this reminder at the moment of expiry itself, so it counts as no days-before
        // reminder.
        if (interval > 0 && record.value(kIsEnableBeforeAttrs).toBool() && !hasPendingKind(pending, sha1, true))
            CVLocalNotification::setIndividualExpiresNotificationAtBeforeDate(date, commonName, sha1, interval);
    }
}

} // namespace

// Adds the expiry-day reminder if the general ExpireNotificationFlg default is on; the individual
// setter skips that switch.
void CVLocalNotification::setExpiresNotification(const QDateTime &date, const QString &commonName,
                                                 const QString &certSHA1)
{
    if (UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("ExpireNotificationFlg")))
        setIndividualExpiresNotification(date, commonName, certSHA1);
}

void CVLocalNotification::setExpiresNotificationAtBeforeDate(const QDateTime &date, const QString &commonName,
                                                             const QString &certSHA1)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    if (defaults.boolForKey(QStringLiteral("BeforeNotificationFlg")))
        setIndividualExpiresNotificationAtBeforeDate(date, commonName, certSHA1,
                                                     defaults.integerForKey(QStringLiteral("DateInterval")));
}

// Leaves kDateIntervalKey out of the userInfo, which is what marks the request as the expiry-day
// kind for later searches and cancellations.
void CVLocalNotification::setIndividualExpiresNotification(const QDateTime &date, const QString &commonName,
                                                           const QString &certSHA1)
{
    addNotificationRequestWithNotificationDate(date, commonName, QVariantMap{{kCertKey, certSHA1}}, kFlagExpired);
}

// The request is dated dateInterval days before the expiry and carries the interval as text. With
// an expiry in 10 days and an interval of 30, the date lies 20 days in the past and the add step
// drops it, while the expiry-day reminder can still be planned.
void CVLocalNotification::setIndividualExpiresNotificationAtBeforeDate(const QDateTime &date, const QString &commonName,
                                                                       const QString &certSHA1, qint64 dateInterval)
{
    addNotificationRequestWithNotificationDate(
        dayBefore(date, dateInterval), commonName,
        QVariantMap{{kCertKey, certSHA1}, {kDateIntervalKey, QString::number(dateInterval)}}, kFlagDaysBefore);
}

// Checks the date and the certificate first, then asks for the notification settings, and adds the
// request from that callback. It returns no result: a reminder that is refused for its date, its
// missing certificate or the missing authorization is dropped without a log line, and a failed add
// is logged for debugging.
void CVLocalNotification::addNotificationRequestWithNotificationDate(const QDateTime &date, const QString &commonName,
                                                                     const QVariantMap &dict,
                                                                     const QString &notificationFlag)
{
    if (!date.isValid() || Clock::now().msecsTo(date) <= 0)
        return;
    // Reminders are found again by the certificate in their userInfo, so a request without one
    // could not be matched to a certificate for cancelling.
    const QString sha1 = dict.value(kCertKey).toString();
    if (sha1.isEmpty())
        return;

    UserNotificationCenter::current().getNotificationSettings([=](const NotificationSettings &settings) {
        if (settings.authorizationStatus != NotificationAuthorizationStatusAuthorized)
            return;

        const QString bodyFormat = CVLocalizedString("Certificate renewal is required");
        NotificationRequest request;
        // The certificate plus the delivery time to the millisecond keeps the two reminders of one
        // certificate apart as long as their dates differ. Removal uses the identifier stored in
        // the pending request, so nothing here has to rebuild or parse it.
        request.identifier = CVFormat("%@ %@", sha1, CVUtil::dateStringFromDate(date, kJournalStampFormat));
        request.content.body = CVFormat(QStringView(bodyFormat), commonName);
        request.content.sound = NotificationContent::defaultSound;
        request.content.badge = 1;
        // Has to stay equal to the category that the window and the windowless delivery register,
        // since that category carries the action that opens the certificate.
        request.content.categoryIdentifier = QStringLiteral("cert");
        request.content.userInfo = dict;
        request.trigger = CalendarNotificationTrigger::fromDate(date);

        UserNotificationCenter::current().addNotificationRequest(
            request, [=](const std::optional<NotificationError> &error) {
                CVLogger *log = CVLogger::logCenter();
                if (error) {
                    log->debug("Add local notification failed: %@", error->localizedDescription);
                    return;
                }
                // The delivery date fills both the fourth and the last field of an [ADD] line, so
                // for a days-before reminder neither field shows the expiry itself.
                const QString delivery = CVUtil::dateStringFromDate(date, kJournalDateFormat);
                log->logNotification("%@ %@ %@ %@ %@ %@ %@", journalNow(), QStringLiteral("[ADD]"), commonName,
                                     delivery, sha1, notificationFlag, delivery);
            });
    });
}

// Plans both kinds from one status record, each subject to its general switch in the user
// defaults. A missing or unreadable expiry date yields no reminder.
void CVLocalNotification::setupLocalNotification(const StatusRecord &dict)
{
    const QDateTime date = parseRecordDate(dict.value(kExpireDateAttrs).toString());
    const QString commonName = dict.value(kCNAttrs).toString();
    const QString sha1 = dict.value(kSHA1Attrs).toString();
    setExpiresNotification(date, commonName, sha1);
    setExpiresNotificationAtBeforeDate(date, commonName, sha1);
}

// Removes the reminders of both kinds, one request at a time, so that each gets its own journal
// line and a failed removal does not stop the rest.
void CVLocalNotification::cancelNotificationWithCertSHA1(const QString &certSHA1, const StatusRecord &dict)
{
    UserNotificationCenter::current().getPendingNotificationRequests(
        [certSHA1, dict](const QList<NotificationRequest> &requests) {
            for (const NotificationRequest &request : requests)
                if (isReminderOf(request, certSHA1))
                    removePendingNotificationRequest(request, certSHA1, dict);
        });
}

void CVLocalNotification::cancelBeforeNotificationWithCertSHA1(const QString &certSHA1, const StatusRecord &dict,
                                                               std::function<void()> completedHandler)
{
    cancelFirst(certSHA1, dict, true, std::move(completedHandler));
}

void CVLocalNotification::cancelExpireNotificationWithCertSHA1(const QString &certSHA1, const StatusRecord &dict)
{
    cancelFirst(certSHA1, dict, false, {});
}

// Removes first and writes the journal after. Returns false if the centre reported an error, in
// which case the [REMOVE] line is not written.
bool CVLocalNotification::removePendingNotificationRequest(const NotificationRequest &request, const QString &certSHA1,
                                                           const StatusRecord &dict)
{
    // A removal that was not written did not happen: the reminder is still pending, so the
    // journal must not say otherwise.
    if (const std::optional<NotificationError> error =
            UserNotificationCenter::current().removePendingNotificationRequests({request.identifier})) {
        CVLogger::logCenter()->error("Remove local notification failed: %@", error->localizedDescription);
        return false;
    }

    // The certificate itself is the better witness; the record stands in once it is gone.
    QString commonName;
    QString expiry;
    if (const std::optional<CertificateAndKey> identity = CorvaneKeychain::getCertificateAndKey(certSHA1)) {
        const CVKeychainUtility *utility = CVKeychainUtility::shareInstance();
        // A certificate found without a common name gives an empty name here; the record is used
        // when the certificate itself is not found, not to fill single gaps.
        commonName = utility->subjectCommonName(identity->cert.get()).value_or(QString());
        expiry = utility->notAfter(identity->cert.get());
    } else {
        commonName = dict.value(kCNAttrs).toString();
        expiry = dict.value(kExpireDateAttrs).toString();
    }

    // Unlike in an [ADD] line, the fourth field is the certificate's expiry, and the last is when
    // the removed reminder would have fired. An expiry of 2030/01/31 09:00:00 is written as
    // 2030-01-31 09:00:00.
    CVLogger::logCenter()->logNotification("%@ %@ %@ %@ %@ %@ %@", journalNow(), QStringLiteral("[REMOVE]"), commonName,
                                           CVUtil::convertDateString(expiry, kRecordDateFormat, kJournalDateFormat),
                                           certSHA1, isBeforeExpiry(request) ? kFlagDaysBefore : kFlagExpired,
                                           CVUtil::dateStringFromDate(request.nextTriggerDate(), kJournalDateFormat));
    return true;
}

// Drops the reminders whose certificate is no longer installed. Identifiers are collected first
// and removed in one call after the loop, so a keystore that turns out unreadable halfway leaves
// the whole list untouched. These removals get no [REMOVE] line.
void CVLocalNotification::refreshLocalNotification()
{
    UserNotificationCenter::current().getPendingNotificationRequests([](const QList<NotificationRequest> &requests) {
        QStringList gone;
        for (const NotificationRequest &request : requests) {
            const std::optional<bool> exists =
                InstalledIdentities::isExistCert(request.content.userInfo.value(kCertKey).toString());
            if (!exists) {
                // A keystore that could not be read says nothing about what is installed.
                CVLogger::logCenter()->error("Refresh local notification: keychain unreadable, every reminder kept");
                return;
            }
            if (!*exists)
                gone.append(request.identifier);
        }
        if (gone.isEmpty())
            return;
        if (const std::optional<NotificationError> error =
                UserNotificationCenter::current().removePendingNotificationRequests(gone))
            CVLogger::logCenter()->error("Remove local notification failed: %@", error->localizedDescription);
    });
}

void CVLocalNotification::updateLocalNotificationsLost()
{
    // Reading the keystores and the pending list is file work that has no place on the main
    // thread at launch.
    WorkerPool::start(
        *QThreadPool::globalInstance(),
        [] {
            // The records are read before the pending list is requested and are copied into the
            // callback, which may outlive this function's locals.
            const QList<StatusRecord> records = CorvaneKeychain::getListCertificateEnableNotification();
            UserNotificationCenter::current().getPendingNotificationRequests(
                [records](const QList<NotificationRequest> &pending) { replanLost(records, pending); });
        },
        QThread::HighPriority);
}

// Reports which kinds are pending as keys of a map: "Expire" and "BeforeExpire" are set to YES,
// and the latter comes with its interval. A missing key means that kind is not pending, so an
// empty map means no reminder at all.
void CVLocalNotification::getLocalNotificationWithCertSHA1(
    const QString &certSHA1, std::function<void(const QVariantMap &dict)> completionHandler)
{
    UserNotificationCenter::current().getPendingNotificationRequests(
        [certSHA1, completionHandler = std::move(completionHandler)](const QList<NotificationRequest> &requests) {
            QVariantMap dict;
            for (const NotificationRequest &request : requests) {
                if (!isReminderOf(request, certSHA1))
                    continue;
                if (isBeforeExpiry(request)) {
                    dict.insert(kDateIntervalKey, request.content.userInfo.value(kDateIntervalKey));
                    dict.insert(QStringLiteral("BeforeExpire"), kYes);
                } else {
                    dict.insert(QStringLiteral("Expire"), kYes);
                }
            }
            if (completionHandler)
                completionHandler(dict);
        });
}

// Hands over the pending reminders as an indented JSON array, which is empty if nothing is
// pending. Reminders of every certificate are included, whether or not it is still installed.
void CVLocalNotification::getAllNotificationDataWithCompleteHandler(
    std::function<void(const QByteArray &data)> completeHandler)
{
    UserNotificationCenter::current().getPendingNotificationRequests(
        [completeHandler = std::move(completeHandler)](const QList<NotificationRequest> &requests) {
            // The delivery dates are written without an offset, so the system's time zone id goes
            // along with each entry.
            const QString timeZone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
            QJsonArray list;
            for (const NotificationRequest &request : requests) {
                const QVariantMap &userInfo = request.content.userInfo;
                QJsonObject entry{
                    {QStringLiteral("DeliveryDate"),
                     CVUtil::dateStringFromDate(request.nextTriggerDate(), kJournalDateFormat)},
                    {QStringLiteral("DeliveryTimeZone"), timeZone},
                    {QStringLiteral("Type"),
                     isBeforeExpiry(request) ? QStringLiteral("DaysBefore") : QStringLiteral("Expired")},
                    {QStringLiteral("CertSha1"), userInfo.value(kCertKey).toString()},
                };
                // Present in DaysBefore entries alone; for reminders planned here the value is a
                // JSON string such as "30", not a number.
                if (isBeforeExpiry(request))
                    entry.insert(kDateIntervalKey, QJsonValue::fromVariant(userInfo.value(kDateIntervalKey)));
                list.append(entry);
            }
            if (completeHandler)
                completeHandler(QJsonDocument(list).toJson(QJsonDocument::Indented));
        });
}
