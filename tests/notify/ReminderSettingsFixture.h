#pragma once

// What the reminder settings' tests share: one certificate (never installed: its record alone
// stands for it), a fixed moment for the replaceable clock, and the pending reminders in a form
// that compares in one line.

#include "notify/UserNotificationCenter.h"
#include "platform/CVUtil.h"
#include "records/CorvaneKeychain.h"

#include <QDateTime>
#include <QStringList>
#include <QThreadPool>

#include <algorithm>

namespace ReminderSettingsFixture {

constexpr qint64 kDay = 86400;
inline const QString kSha1 = QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567");
inline const QString kCommonName = QStringLiteral("Alice Example");

// A function, not a constant: a local time made before main() would miss the test's time zone.
inline QDateTime now()
{
    return QDateTime(QDate(2031, 5, 10), QTime(12, 0, 0));
}

inline StatusRecord certificateRecord(const QDateTime &expiry, const QString &hostName = QStringLiteral("ca.example.com"),
                                      const QString &keyChain = QStringLiteral("user"))
{
    return StatusRecord{{QStringLiteral("HostName"), hostName},
                        {QStringLiteral("UserID"), QStringLiteral("alice")},
                        {QStringLiteral("KeyChain"), keyChain},
                        {QStringLiteral("Status"), CorvaneKeychain::kStatusInstalled},
                        {QStringLiteral("kSHA1Attrs"), kSha1},
                        {QStringLiteral("kCNAttrs"), kCommonName},
                        {QStringLiteral("kSNAttrs"), QStringLiteral("7")},
                        {QStringLiteral("kExpireDateAttrs"), CVUtil::dateStringWithDefaultFormatFromDate(expiry)},
                        {QStringLiteral("kIsEnableAttrs"), true},
                        {QStringLiteral("kIsEnableBeforeAttrs"), true},
                        {QStringLiteral("kDateIntervalAttrs"), 14}};
}

// Waits until every chain of completions started so far (a removal that adds in its completion,
// an addition that asks for the authorization first) has run to its end.
inline void settle()
{
    for (int i = 0; i < 3; ++i) {
        QThreadPool::globalInstance()->waitForDone();
        UserNotificationCenter::current().waitForCompletions();
    }
}

// "E@<delivery>" for an expiry reminder, "B<N>@<delivery>" for one N days before.
inline QString entry(const QString &kind, const QDateTime &delivery)
{
    return kind + QLatin1Char('@') + delivery.toString(Qt::ISODate);
}

// Every pending reminder as its entry, sorted.
inline QStringList pending()
{
    settle();
    QStringList result;
    UserNotificationCenter::current().getPendingNotificationRequests([&result](const QList<NotificationRequest> &requests) {
        for (const NotificationRequest &request : requests) {
            const QVariant interval = request.content.userInfo.value(QStringLiteral("DateInterval"));
            result << entry(interval.isValid() ? QLatin1Char('B') + interval.toString() : QStringLiteral("E"),
                            request.nextTriggerDate());
        }
    });
    UserNotificationCenter::current().waitForCompletions();
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace ReminderSettingsFixture
