#pragma once

#include "notify/UserNotificationCenter.h"
#include "records/CorvaneKeychain.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>

// The reminders to renew a certificate: one when it expires and one a number of days before.
// Nothing is kept here: the notification centre's pending requests are the whole plan, and each
// carries the certificate's SHA-1 ("Cert") so it can be found again; the before-expiry kind also
// carries its interval ("DateInterval"), which is the only thing that tells the kinds apart.
// Every addition and explicit removal is written to the notification journal.
//
// Every operation returns at once. Work that needs the pending list finishes later on the
// centre's completion thread, so two operations started one after the other may finish in
// either order; a caller that must remove before adding chains them through the completion of
// cancelBeforeNotificationWithCertSHA1. Missing data, a date that has passed and a missing
// authorization skip the addition silently; a removal that could not be written is logged as an
// error, and only removePendingNotificationRequest reports it to its caller.
class CVLocalNotification
{
public:
    // Journal flags of the two kinds.
    static inline const QString kFlagExpired = QStringLiteral("[Expired]");
    static inline const QString kFlagDaysBefore = QStringLiteral("[DaysBefore]");
    // User-info keys of a request.
    static inline const QString kCertKey = QStringLiteral("Cert");
    static inline const QString kDateIntervalKey = QStringLiteral("DateInterval");

    // Follow the global settings (ExpireNotificationFlg, BeforeNotificationFlg, DateInterval).
    static void setExpiresNotification(const QDateTime &date, const QString &commonName, const QString &certSHA1);
    static void setExpiresNotificationAtBeforeDate(const QDateTime &date, const QString &commonName,
                                                   const QString &certSHA1);
    // Add unconditionally. The interval is whole days and is not checked here.
    static void setIndividualExpiresNotification(const QDateTime &date, const QString &commonName,
                                                 const QString &certSHA1);
    static void setIndividualExpiresNotificationAtBeforeDate(const QDateTime &date, const QString &commonName,
                                                             const QString &certSHA1, qint64 dateInterval);

    // The common adding step. An invalid date counts as missing.
    static void addNotificationRequestWithNotificationDate(const QDateTime &date, const QString &commonName,
                                                           const QVariantMap &dict, const QString &notificationFlag);

    // Both reminders of a registry record, as the global settings say.
    static void setupLocalNotification(const StatusRecord &dict);

    static void cancelNotificationWithCertSHA1(const QString &certSHA1, const StatusRecord &dict);
    // The completion runs after the removal, also when nothing was pending.
    static void cancelBeforeNotificationWithCertSHA1(const QString &certSHA1, const StatusRecord &dict,
                                                     std::function<void()> completedHandler);
    static void cancelExpireNotificationWithCertSHA1(const QString &certSHA1, const StatusRecord &dict);
    // Whether the request was removed (and journaled); a removal that could not be written is
    // logged as an error and not journaled.
    static bool removePendingNotificationRequest(const NotificationRequest &request, const QString &certSHA1,
                                                 const StatusRecord &dict);

    // Drops the reminders of certificates that are no longer installed, without journal lines.
    // When a keystore cannot be read, nothing is dropped.
    static void refreshLocalNotification();
    // Plans again, for each enabled certificate, each reminder kind it has switched on that has
    // none pending; a kind already pending is never added twice. Runs on a background thread.
    static void updateLocalNotificationsLost();

    // {"Expire": "YES"} and/or {"BeforeExpire": "YES", "DateInterval": N} for what is pending.
    static void getLocalNotificationWithCertSHA1(const QString &certSHA1,
                                                 std::function<void(const QVariantMap &dict)> completionHandler);
    // Every pending reminder as pretty-printed JSON.
    static void getAllNotificationDataWithCompleteHandler(std::function<void(const QByteArray &data)> completeHandler);

private:
    CVLocalNotification() = delete;
};
