/*
 * Tests the passing of reminders from one holder of the home to the next, first as bytes and then
 * on a live notification server. The first tests encode and decode a ReminderHandOver, with its
 * optional click and its list of shown notifications, and feed decode() bytes it has to turn down.
 * The last one lets the centre show a due reminder, hands it to a second NotificationDelivery in
 * the same process, and checks that a click and a close arrive there. That test changes the clock
 * and starts the centre's delivery, both of which cleanupTestCase() undoes.
 */
#include "NotificationServer.h"
#include "TestHome.h"

#include "notify/BackgroundReminders.h"
#include "notify/NotificationDelivery.h"
#include "notify/UserNotificationCenter.h"
#include "platform/Clock.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// What the windowless delivery hands over with the home, and how the new holder takes over the
// reminders it shows: through a real notification server, which tells a click only to the
// connection that showed the notification.

namespace {

UserNotificationCenter &center()
{
    return UserNotificationCenter::current();
}

// The body has typographic quotes and angle brackets, so that text outside ASCII and text that
// looks like markup has to survive the hand-over unchanged.
NotificationRequest reminder(const QString &identifier, const QDateTime &when)
{
    NotificationRequest request;
    request.identifier = identifier;
    request.content.body = "The certificate “Alice <Example>” needs to be renewed.";
    request.content.sound = NotificationContent::defaultSound;
    request.content.badge = 1;
    request.content.categoryIdentifier = "cert";
    request.content.userInfo =
        QVariantMap{{"Cert", "0123456789ABCDEF0123456789ABCDEF01234567"}, {"DateInterval", "14"}};
    request.trigger = CalendarNotificationTrigger::fromDate(when);
    return request;
}

} // namespace

class TestReminderHandOver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void handOverRoundTrip_data();
    void handOverRoundTrip();
    void bytesThatAreNoHandOverGiveNothing_data();
    void bytesThatAreNoHandOverGiveNothing();
    void takenOverNotificationsAreClickedHere();

private:
    std::unique_ptr<TestHome> m_home;
    // Started only by the click test, after it has found the needed tools; the encoding tests run
    // without a server.
    NotificationServer m_server;
};

void TestReminderHandOver::initTestCase()
{
    m_home = std::make_unique<TestHome>();
    // Registered before anything is shown, because a reminder names its category only by the
    // identifier "cert", and the click test expects the action "OpenCert" back.
    center().setNotificationCategories({reminderNotificationCategory()});
}

void TestReminderHandOver::cleanupTestCase()
{
    center().stopDelivery();
    Clock::reset();
}

void TestReminderHandOver::handOverRoundTrip_data()
{
    QTest::addColumn<bool>("clicked");
    QTest::addColumn<int>("shown");

    QTest::newRow("nothing") << false << 0;
    QTest::newRow("shown ones") << false << 2;
    QTest::newRow("a click waiting, and shown ones") << true << 2;
    QTest::newRow("a click waiting only") << true << 0;
}

void TestReminderHandOver::handOverRoundTrip()
{
    QFETCH(bool, clicked);
    QFETCH(int, shown);

    // The 250 milliseconds must survive in the date of a notification. The trigger made from the
    // same time keeps whole seconds only.
    const QDateTime when(QDate(2031, 5, 10), QTime(12, 0, 5, 250));
    ReminderHandOver handOver;
    // With two shown, this gives id 41 for "r1", one second after when, and id 42 for "r2", two
    // seconds after. All values differ, so entries that swap places or fields are noticed.
    for (int i = 1; i <= shown; ++i)
        handOver.shown.append(ShownNotification{uint(40 + i), reminder(QString("r%1").arg(i), when), when.addSecs(i)});
    if (clicked) {
        // The id 7 only completes the struct: what is compared later is the notification made from
        // it and the action.
        const ShownNotification click{7, reminder("clicked", when), when};
        handOver.response = NotificationResponse{click.notification(), "OpenCert"};
    }

    const ReminderHandOver decoded = ReminderHandOver::decode(handOver.encode());
    // A waiting click alone is enough to make the hand-over not empty, even with nothing shown.
    QCOMPARE(decoded.isEmpty(), !clicked && shown == 0);
    QCOMPARE(decoded.response.has_value(), clicked);
    if (clicked) {
        QCOMPARE(decoded.response->actionIdentifier, QString("OpenCert"));
        const UserNotification &notification = decoded.response->notification;
        QCOMPARE(notification.identifier, QString("clicked"));
        QCOMPARE(notification.body, handOver.response->notification.body);
        QCOMPARE(notification.userInfo, handOver.response->notification.userInfo);
        QCOMPARE(notification.date, when);
    }
    // Checked before the loop: a different size ends the test here, so the index cannot run past
    // the expected list.
    QCOMPARE(decoded.shown.size(), shown);
    for (qsizetype i = 0; i < decoded.shown.size(); ++i) {
        const ShownNotification &expected = handOver.shown.at(i);
        const ShownNotification &actual = decoded.shown.at(i);
        QCOMPARE(actual.notificationId, expected.notificationId);
        QCOMPARE(actual.date, expected.date);
        QCOMPARE(actual.request.identifier, expected.request.identifier);
        QCOMPARE(actual.request.content.body, expected.request.content.body);
        QCOMPARE(actual.request.content.categoryIdentifier, expected.request.content.categoryIdentifier);
        QCOMPARE(actual.request.content.userInfo, expected.request.content.userInfo);
        QVERIFY(actual.request.trigger == expected.request.trigger);
    }
}

void TestReminderHandOver::bytesThatAreNoHandOverGiveNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("release");
    QTest::newRow("another version") << QByteArray(R"({"version":2,"shown":[{"id":3,"request":{}}]})");
    // The version is right here, so the entries themselves must be turned down: a response without
    // a notification, an id of 0, a bare number, and a request that is a list instead of an
    // object.
    QTest::newRow("entries that are no notification")
        << QByteArray(R"({"version":1,"response":{"action":"default"},"shown":[{"id":0},7,{"id":3,"request":[]}]})");
}

void TestReminderHandOver::bytesThatAreNoHandOverGiveNothing()
{
    QFETCH(QByteArray, bytes);
    // decode() reports no error. Bytes it cannot use look the same to the caller as a holder that
    // had nothing to pass on.
    QVERIFY(ReminderHandOver::decode(bytes).isEmpty());
}

void TestReminderHandOver::takenOverNotificationsAreClickedHere()
{
    if (const QString tool = NotificationServer::missingTool(); !tool.isEmpty())
        QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/install-deps.sh installs it)").arg(tool)));
    QVERIFY(m_server.start());

    // The first holder shows a reminder.
    Clock::setNow(QDateTime(QDate(2031, 5, 10), QTime(12, 0)));
    // Due at 11:59:59 with the clock at 12:00:00, so the reminder is delivered without waiting for
    // a trigger time.
    center().addNotificationRequest(reminder("due", Clock::now().addSecs(-1)));
    center().waitForCompletions();
    center().startDelivery();
    NotificationDelivery *first = center().delivery();
    // The delivery object is asked for after the start, so this spy catches the signal only
    // because it is not emitted inside startDelivery().
    QSignalSpy delivered(first, &NotificationDelivery::delivered);
    QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 1, NotificationServer::kTimeoutMSecs);
    QTRY_COMPARE_WITH_TIMEOUT(m_server.displayed(), 1, NotificationServer::kTimeoutMSecs);
    const QList<ShownNotification> shown = first->shownNotifications();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).request.identifier, QString("due"));
    QCOMPARE(shown.at(0).notificationId, delivered.at(0).at(1).toUInt());

    // The next holder takes it over: the same notification, in its place.
    const ReminderHandOver handOver = ReminderHandOver::decode(ReminderHandOver{std::nullopt, shown}.encode());
    NotificationDelivery next;
    QSignalSpy adopted(&next, &NotificationDelivery::adopted);
    QSignalSpy firstResponses(first, &NotificationDelivery::responseReceived);
    QSignalSpy nextResponses(&next, &NotificationDelivery::responseReceived);
    next.adopt(handOver.shown);
    // Right after adopt() the request is still on its way to the server; the count falls back to 0
    // once the answer has come.
    QCOMPARE(next.sentCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(adopted.count(), 1, NotificationServer::kTimeoutMSecs);
    QCOMPARE(adopted.at(0).at(0).toString(), QString("due"));
    // The id need not equal the old one, but 0 is no valid notification id. That the old
    // notification was replaced shows in displayed() staying at 1.
    QVERIFY(adopted.at(0).at(1).toUInt() != 0);
    QCOMPARE(next.sentCount(), 0);
    QCOMPARE(m_server.displayed(), 1);
    QCOMPARE(next.shownNotifications().size(), 1);

    // The click reaches the new holder only, as the notification it was handed.
    m_server.dunstctl({"context"}); // the menu program picks "OpenCert"
    QTRY_COMPARE_WITH_TIMEOUT(nextResponses.count(), 1, NotificationServer::kTimeoutMSecs);
    const auto response = nextResponses.at(0).at(0).value<NotificationResponse>();
    QCOMPARE(response.actionIdentifier, QString("OpenCert"));
    QCOMPARE(response.notification.identifier, QString("due"));
    QCOMPARE(response.notification.userInfo, shown.at(0).request.content.userInfo);
    // Looked at only after the second holder has its click, so that there was time for a stray one
    // to reach the first.
    QCOMPARE(firstResponses.count(), 0);

    // Closed by the user: no longer shown by anyone.
    QSignalSpy closed(&next, &NotificationDelivery::notificationClosed);
    m_server.dunstctl({"close-all"});
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, NotificationServer::kTimeoutMSecs);
    // A closed notification leaves the list, and this list is what a holder passes on, so the next
    // one would not show it again.
    QVERIFY(next.shownNotifications().isEmpty());
}

QTEST_GUILESS_MAIN(TestReminderHandOver)
#include "tst_reminderhandover.moc"
