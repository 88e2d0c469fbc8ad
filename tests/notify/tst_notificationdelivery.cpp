/*
 * Schedules certificate reminders on a fixed clock, moves the clock past them and follows them
 * through NotificationDelivery and dunst back to the launch notification that a click posts. The
 * cases share the home, identity, status record and delegate made in initTestCase(). They also
 * depend on their order: first no bus, then a bus that gains a server, then that same server still
 * running. Scheduling is asynchronous, so settle() comes before a check reads the pending
 * requests. Delivery started in the second case serves the third and is stopped in
 * cleanupTestCase().
 */
#include "NotificationServer.h"
#include "TestCertificates.h"
#include "TestHome.h"

#include "notify/CVLocalNotification.h"
#include "notify/NotificationDelivery.h"
#include "notify/UserNotificationCenter.h"
#include "platform/Clock.h"
#include "platform/DateFormatter.h"
#include "platform/Keystore.h"
#include "platform/Localized.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "records/CorvaneKeychain.h"
#include "shell/CVAppDelegate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

#include <memory>

// Delivery through a real notification server (NotificationServer: a private session bus, Xvfb
// and dunst).

using namespace TestCertificates;

namespace {

constexpr int kProcessTimeoutMSecs = NotificationServer::kTimeoutMSecs;

UserNotificationCenter &center()
{
    return UserNotificationCenter::current();
}

void settle()
{
    // Pool work can queue requests at the centre, and completions can start pool work again. One
    // round would miss such follow-up work; three rounds cover short chains of it.
    for (int i = 0; i < 3; ++i) {
        QThreadPool::globalInstance()->waitForDone();
        center().waitForCompletions();
    }
}

QStringList pendingIdentifiers()
{
    settle();
    QStringList ids;
    center().getPendingNotificationRequests([&ids](const QList<NotificationRequest> &requests) {
        for (const NotificationRequest &request : requests)
            ids << request.identifier;
    });
    // The callback fills a local list, so it has to have run before the list is returned.
    center().waitForCompletions();
    return ids;
}

// Records the launch notifications posted while it lives.
class LaunchRecorder
{
public:
    LaunchRecorder()
    {
        // The callback holds this object's address, so a recorder must not be copied or moved.
        // Make it before the click whose post it should catch.
        NotificationCenter::defaultCenter().addObserver(&m_owner, kNotificationLaunchFromLocalNotification,
                                                        [this](const Notification &n) { posts.append(n.userInfo); });
    }
    QList<QVariantMap> posts;

private:
    QObject m_owner;
};

} // namespace

class TestNotificationDelivery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // QtTest runs the slots in the order declared here, and the cases rely on it: the last one
    // skips itself unless the second has left the server running.
    void withoutSessionBusRequestsStayPending();
    void deliversOnceServerAppearsAndClickOpensRecord();
    void openCertActionOpensRecord();

private:
    QByteArray dunstctl(const QStringList &arguments) { return m_server.dunstctl(arguments); }
    QString scheduleReminder(qint64 secondsAhead);

    // Declared first and so destroyed last: the home outlasts the server and the delegate.
    std::unique_ptr<TestHome> m_home;
    NotificationServer m_server;
    std::unique_ptr<CVAppDelegate> m_delegate;
    Key m_key;
    Cert m_cert;
    QString m_sha1;
    StatusRecord m_record;
};

void TestNotificationDelivery::initTestCase()
{
    // A skip in initTestCase() leaves out all the cases.
    if (const QString tool = NotificationServer::missingTool(); !tool.isEmpty())
        QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/install-deps.sh installs it)").arg(tool)));

    m_home = std::make_unique<TestHome>();
    Keystore::setSystemRoot(m_home->path() + "/system-keychain");
    // The text dunst receives is compared with the English wording later on.
    QCOMPARE(Localized::installTranslator({"en"}), QStringLiteral("en"));
    UserDefaults::standardUserDefaults().setObject("/nonexistent/tool", CVAppDelegate::revocationToolPathKey);

    m_key = makeKey();
    m_cert = makeCertificate("Alice Example", m_key.get(), nullptr, nullptr, false);
    m_sha1 = KeystoreCertificate::sha1Fingerprint(der(m_cert.get()));
    QCOMPARE(Keystore::login().addIdentity(der(m_cert.get()), keyPem(m_key.get()), "Alice Example"),
             Keystore::errSecSuccess);
    m_record = StatusRecord{
        {"HostName", "ca.example.com"}, {"UserID", "alice"},           {"Status", CorvaneKeychain::kStatusInstalled},
        {"kSHA1Attrs", m_sha1},         {"kCNAttrs", "Alice Example"}, {"kExpireDateAttrs", "2032/01/01 00:00:00"}};
    // Gives a click something to open: the delegate's lookup by fingerprint finds this record, and
    // its contents become the launch notification's user info.
    QCOMPARE(CorvaneKeychain::setStatusDictionary("ca.example.com", "alice", CorvaneKeychain::kStatusInstalled, m_sha1,
                                                  m_record),
             0);

    // The application's own wiring: the "cert" category with "OpenCert", and the delegate that
    // turns a click into the launch notification.
    m_delegate = std::make_unique<CVAppDelegate>();
    CVAppDelegate::Collaborators collaborators;
    collaborators.getStatusDictionaryForSha1 = [](const QString &sha1) {
        return CorvaneKeychain::getStatusDictionary(sha1);
    };
    // The lookup has to be in place before the launch below, which also makes the delegate the
    // centre's own, as the next check shows.
    m_delegate->setCollaborators(collaborators);
    m_delegate->applicationDidFinishLaunching();
    QCOMPARE(center().delegate(), m_delegate.get());
}

void TestNotificationDelivery::cleanupTestCase()
{
    // Delivery stops and outstanding work drains before the delegate is destroyed, so that no late
    // response is passed to it.
    center().stopDelivery();
    settle();
    m_delegate.reset();
    Clock::reset();
}

// A reminder through the scheduler, due the given seconds from the (fixed) clock; the clock is
// then moved past it. Returns the request's identifier.
QString TestNotificationDelivery::scheduleReminder(qint64 secondsAhead)
{
    const QDateTime expiry = Clock::now().addSecs(secondsAhead);
    CVLocalNotification::setIndividualExpiresNotification(expiry, "Alice Example", m_sha1);
    // The request has to be registered while its moment is still ahead; only then may the clock
    // jump.
    settle();
    // Milliseconds, and one second more than asked: 60 gives 61000, which leaves the reminder one
    // second overdue.
    Clock::advance((secondsAhead + 1) * 1000);
    // Rebuilds the identifier the scheduler gives the request: fingerprint, blank, expiry to the
    // millisecond. From 12:00 with 60 seconds the second half is "2031-05-10 12:01:00.000".
    return m_sha1 + " " + DateFormatter("yyyy-MM-dd HH:mm:ss.SSS").stringFromDate(expiry);
}

void TestNotificationDelivery::withoutSessionBusRequestsStayPending()
{
    // Both have to go: without the address, the D-Bus library can still find a session bus through
    // the runtime directory.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("XDG_RUNTIME_DIR");
    Clock::setNow(QDateTime(QDate(2031, 5, 10), QTime(12, 0)));
    const QString due = scheduleReminder(60);

    center().startDelivery();
    NotificationDelivery *delivery = center().delivery();
    QVERIFY(delivery);
    // The spy is attached after the start, so the count of 1 relies on the failure being reported
    // from the event loop and not inside startDelivery().
    QSignalSpy failed(delivery, &NotificationDelivery::deliveryFailed);
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), due);
    QCOMPARE(pendingIdentifiers(), QStringList{due});
    QVERIFY(!delivery->isArmed()); // no retry loop: it waits for the next start

    // A later reminder arms the timer for its moment on the application's clock.
    CVLocalNotification::setIndividualExpiresNotification(Clock::now().addSecs(90), "Alice Example", m_sha1);
    settle();
    QTRY_VERIFY(delivery->isArmed());
    // The overdue reminder is still pending, yet the interval is that of the later one alone. It
    // is exact because the clock stands still.
    QCOMPARE(delivery->armedInterval(), 90 * 1000);
    // Cancelling goes by fingerprint, so it takes both reminders, the overdue one and the later
    // one. With nothing left to wait for, the timer is disarmed.
    CVLocalNotification::cancelNotificationWithCertSHA1(m_sha1, m_record);
    settle();
    QTRY_VERIFY(!delivery->isArmed());
    QCOMPARE(pendingIdentifiers(), QStringList{});
    // Neither arming nor cancelling made another attempt at the overdue reminder.
    QCOMPARE(failed.count(), 1);
    center().stopDelivery();
}

void TestNotificationDelivery::deliversOnceServerAppearsAndClickOpensRecord()
{
    // Starts the bus alone; the notification server follows further down, after the first failure
    // has been seen.
    QVERIFY(m_server.startBus());
    // The case before left the clock at 12:01:01, so it is set back to a known start.
    Clock::setNow(QDateTime(QDate(2031, 5, 10), QTime(12, 0)));
    const QString due = scheduleReminder(30);

    center().startDelivery();
    NotificationDelivery *delivery = center().delivery();
    QSignalSpy failed(delivery, &NotificationDelivery::deliveryFailed);
    QSignalSpy delivered(delivery, &NotificationDelivery::delivered);
    QSignalSpy responses(delivery, &NotificationDelivery::responseReceived);

    // A bus without a notification server: the reminder waits for one.
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kProcessTimeoutMSecs);
    QCOMPARE(pendingIdentifiers(), QStringList{due});

    // No second startDelivery() or rescheduling follows: the server's appearance on the bus is
    // enough to get the waiting reminder delivered.
    QVERIFY(m_server.start());
    QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 1, kProcessTimeoutMSecs);
    QCOMPARE(delivered.at(0).at(0).toString(), due);
    // Delivery takes the request off the pending list, so it cannot be shown twice.
    QCOMPARE(pendingIdentifiers(), QStringList{});
    // The service accepts a notification before it is necessarily on screen, and a click needs it
    // displayed.
    QTRY_COMPARE_WITH_TIMEOUT(dunstctl({"count", "displayed"}).trimmed(), QByteArray("1"), kProcessTimeoutMSecs);

    LaunchRecorder launches;
    dunstctl({"action", "0"}); // a click on the body
    QTRY_COMPARE_WITH_TIMEOUT(launches.posts.size(), 1, kProcessTimeoutMSecs);
    QCOMPARE(launches.posts.at(0), CorvaneKeychain::getStatusDictionary(m_sha1).value_or(QVariantMap()));
    // The comparison above falls back to an empty map when no record is found; this line makes
    // sure that the right record was posted.
    QCOMPARE(launches.posts.at(0).value("kSHA1Attrs").toString(), m_sha1);
    QCOMPARE(responses.count(), 1);
    const auto response = responses.at(0).at(0).value<NotificationResponse>();
    QCOMPARE(response.actionIdentifier, NotificationResponse::defaultActionIdentifier);
    QCOMPARE(response.notification.identifier, due);

    // What dunst was given, from its history once the notification is closed.
    dunstctl({"close-all"});
    // Each try asks dunst anew, because closing takes a moment to reach the history. The answer
    // nests deeply: "data" holds a list of lists, and each field of an entry is an object with its
    // own "data".
    QJsonObject received;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QJsonArray history =
                QJsonDocument::fromJson(dunstctl({"history"})).object().value("data").toArray().at(0).toArray();
            if (history.isEmpty())
                return false;
            received = history.at(0).toObject();
            return true;
        }(),
        kProcessTimeoutMSecs);
    QCOMPARE(received.value("appname").toObject().value("data").toString(), QStringLiteral("Corvane"));
    QCOMPARE(received.value("body").toObject().value("data").toString(),
             QStringLiteral("The certificate “Alice Example” needs to be renewed."));
    // Still the one failure from before the server came.
    QCOMPARE(failed.count(), 1);
}

void TestNotificationDelivery::openCertActionOpensRecord()
{
    if (!m_server.isRunning())
        QSKIP("needs the notification server of the previous case");
    NotificationDelivery *delivery = center().delivery();
    QVERIFY(delivery);
    QSignalSpy delivered(delivery, &NotificationDelivery::delivered);
    QSignalSpy responses(delivery, &NotificationDelivery::responseReceived);

    // The clock carries on from 12:00:31, where the previous case left it, so this reminder is due
    // at 12:01:16 and the clock ends at 12:01:17.
    const QString due = scheduleReminder(45);
    // The clock jumped without real time passing, which a timer already armed for the 45 seconds
    // would not notice. Delivery has to look at the due dates again.
    center().rescheduleDelivery();
    QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 1, kProcessTimeoutMSecs);
    // Exactly one, because the previous case closed its own notification.
    QTRY_COMPARE_WITH_TIMEOUT(dunstctl({"count", "displayed"}).trimmed(), QByteArray("1"), kProcessTimeoutMSecs);

    LaunchRecorder launches;
    dunstctl({"context"}); // the menu program picks the "OpenCert" entry
    QTRY_COMPARE_WITH_TIMEOUT(launches.posts.size(), 1, kProcessTimeoutMSecs);
    QCOMPARE(launches.posts.at(0).value("kSHA1Attrs").toString(), m_sha1);
    QCOMPARE(responses.count(), 1);
    const auto response = responses.at(0).at(0).value<NotificationResponse>();
    // The launch notification is the same as for a click on the body; only the action identifier
    // tells the two apart.
    QCOMPARE(response.actionIdentifier, QStringLiteral("OpenCert"));
    QCOMPARE(response.notification.identifier, due);
    dunstctl({"close-all"});
}

QTEST_GUILESS_MAIN(TestNotificationDelivery)
#include "tst_notificationdelivery.moc"
