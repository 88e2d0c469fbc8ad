/*
 * Starts a private session bus, puts a service on it that refuses a chosen number of Notify calls,
 * and checks how often NotificationDelivery tries again and what stays pending afterwards. The bus
 * and the service are set up once in initTestCase(), while init() gives each data row a new home
 * and zeroed counters. Client and service share this process but talk over the bus, so the
 * exchange moves on while the QTRY macros turn the event loop. cleanup() stops delivery before the
 * next row touches the counters.
 */
#include "ConsoleLines.h"
#include "TestHome.h"

#include "notify/NotificationDelivery.h"
#include "notify/UserNotificationCenter.h"
#include "platform/Clock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Delivery to a notification service that is on the bus but fails: a stand-in service in this
// process, on a private session bus of the test's own, that refuses the first calls it gets.

namespace {

constexpr int kTimeoutMSecs = 20000;

UserNotificationCenter &center()
{
    return UserNotificationCenter::current();
}

// Answers the two calls delivery makes; Notify fails while refusals are left.
class FailingNotificationService : public QDBusVirtualObject
{
public:
    // Set before delivery starts; each refused call takes one off. The call counter goes up for
    // refused and accepted calls alike.
    int refusals = 0;
    int notifyCalls = 0;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Answered without counting, so that notifyCalls stays equal to the number of delivery
        // attempts.
        if (message.member() == QLatin1String("GetCapabilities"))
            return connection.send(message.createReply(QVariant(QStringList{"body", "actions"})));
        if (message.member() != QLatin1String("Notify"))
            return false;
        ++notifyCalls;
        // With 2 refusals, calls 1 and 2 get the error and call 3 is accepted. The error text
        // "busy" is what the final console line has to repeat.
        if (refusals > 0) {
            --refusals;
            return connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("busy")));
        }
        // The notification's id, which the desktop notification interface defines as an unsigned
        // 32-bit number. The counter is at least 1 here, so the id is not 0.
        return connection.send(message.createReply(QVariant::fromValue(uint(notifyCalls))));
    }
};

} // namespace

class TestNotificationRetry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void failedDeliveryIsRetriedWithGrowingDelays_data();
    void failedDeliveryIsRetriedWithGrowingDelays();

private:
    // Holds the bus configuration and its socket. Declared before the process, so it is removed
    // only after the process object is gone.
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_bus;
    QString m_address;
    std::unique_ptr<TestHome> m_home;
    FailingNotificationService m_service;
};

void TestNotificationRetry::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("dbus-daemon is not installed (scripts/install-deps.sh installs it)");
    QVERIFY(m_dir.isValid());
    const QString config = m_dir.filePath("session.conf");
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The daemon picks a socket name inside the temporary directory. The policy lets a client own
    // any name, without which the service could not register its own.
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir="
               + m_dir.path().toUtf8()
               + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                 "</policy></busconfig>\n");
    // Closing writes the buffered text out before the daemon reads the file.
    file.close();
    m_bus = std::make_unique<QProcess>();
    m_bus->setStandardErrorFile(QProcess::nullDevice());
    // Without forking the daemon stays a child that terminate() can reach. It prints the address
    // on standard output, the only way to learn the socket's name.
    m_bus->start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
    QVERIFY(m_bus->waitForStarted(kTimeoutMSecs));
    QDeadlineTimer deadline(kTimeoutMSecs);
    // Output can arrive in pieces, so this waits for a whole line or the deadline. The lower bound
    // of 1 ms covers a deadline that runs out between the check and the wait.
    while (!m_bus->canReadLine() && !deadline.hasExpired())
        m_bus->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    m_address = QString::fromUtf8(m_bus->readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());
    // Set before any case starts delivery, so that its session bus is this one and not the
    // desktop's.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());

    // One connection for the whole run: the service stays on the bus between the cases.
    QDBusConnection server = QDBusConnection::connectToBus(m_address, QStringLiteral("stand-in service"));
    QVERIFY(server.isConnected());
    // The object goes on the connection before the name is claimed, so a client that sees the name
    // also finds the object. The connection keeps a plain pointer; m_service stays owned by this
    // class.
    QVERIFY(server.registerVirtualObject(NotificationDelivery::servicePath, &m_service));
    QVERIFY(server.registerService(NotificationDelivery::serviceName));
}

void TestNotificationRetry::cleanupTestCase()
{
    // The connection goes first, while both the daemon and m_service still exist.
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in service"));
    // Null when initTestCase() skipped before creating the process.
    if (m_bus) {
        m_bus->terminate();
        m_bus->waitForFinished(5000);
    }
}

void TestNotificationRetry::init()
{
    m_home = std::make_unique<TestHome>();
    // A row can leave refusals behind: of 100, the row that gives up uses 4 and leaves 96.
    m_service.refusals = 0;
    m_service.notifyCalls = 0;
}

void TestNotificationRetry::cleanup()
{
    // Stopped first, so that no retry runs on into the next row; the home goes last, once nothing
    // uses it.
    center().stopDelivery();
    center().waitForCompletions();
    Clock::reset();
    m_home.reset();
}

void TestNotificationRetry::failedDeliveryIsRetriedWithGrowingDelays_data()
{
    QTest::addColumn<int>("refusals");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<bool>("delivered");

    // Two refusals and one acceptance make 3 attempts. In the next row the refusals cannot run
    // out: the first attempt and one for each of the three delays make 4.
    QTest::newRow("accepted at the third attempt") << 2 << 3 << true;
    QTest::newRow("refused every time: gives up") << 100 << 4 << false;
}

void TestNotificationRetry::failedDeliveryIsRetriedWithGrowingDelays()
{
    QFETCH(int, refusals);
    QFETCH(int, attempts);
    QFETCH(bool, delivered);

    // The delays a real run waits grow and are few.
    const QList<int> delays = NotificationDelivery::defaultRetryDelays();
    QCOMPARE(delays.size(), 3);
    QVERIFY(delays.at(0) > 0 && delays.at(0) < delays.at(1) && delays.at(1) < delays.at(2));

    m_service.refusals = refusals;
    Clock::setNow(QDateTime(QDate(2031, 5, 10), QTime(12, 0)));
    NotificationRequest request;
    request.identifier = QStringLiteral("due");
    request.content.body = QStringLiteral("Renew");
    // Already a minute overdue, so the first attempt needs no change of the clock.
    request.trigger = CalendarNotificationTrigger::fromDate(Clock::now().addSecs(-60));
    // Leaves nothing else pending, so the list read at the end is either empty or just "due".
    QVERIFY(!center().removeAllPendingNotificationRequests());
    bool added = false;
    center().addNotificationRequest(request, [&added](const std::optional<NotificationError> &e) { added = !e; });
    center().waitForCompletions();
    QVERIFY(added);

    // Made before the start, so that no line of the delivery is missed.
    ConsoleLines console;
    center().startDelivery();
    NotificationDelivery *delivery = center().delivery();
    QVERIFY(delivery);
    // Three entries like the real list, because their number decides how many attempts are made.
    delivery->setRetryDelays({1, 2, 4}); // the same schedule, without the wait
    QSignalSpy failed(delivery, &NotificationDelivery::deliveryFailed);
    QSignalSpy accepted(delivery, &NotificationDelivery::delivered);

    if (delivered) {
        QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, kTimeoutMSecs);
        QCOMPARE(console.containing("not delivered after"), QStringList{});
    } else {
        // deliveryFailed comes once for each refused attempt and cannot mark the end, so this
        // branch waits for the line written when delivery gives up.
        QTRY_COMPARE_WITH_TIMEOUT(console.containing("Local notification due not delivered after 4 attempts: busy").size(),
                                  1, kTimeoutMSecs);
        QCOMPARE(accepted.count(), 0);
    }
    QCOMPARE(m_service.notifyCalls, attempts);
    // An accepted attempt does not count as failed: 3 - 1 = 2 in the first row, 4 - 0 = 4 in the
    // second.
    QCOMPARE(failed.count(), attempts - (delivered ? 1 : 0));

    QStringList pending;
    center().getPendingNotificationRequests([&pending](const QList<NotificationRequest> &requests) {
        for (const NotificationRequest &r : requests)
            pending << r.identifier;
    });
    center().waitForCompletions();
    // Giving up does not drop the reminder; it stays pending.
    QCOMPARE(pending, delivered ? QStringList{} : QStringList{"due"});
}

QTEST_GUILESS_MAIN(TestNotificationRetry)
#include "tst_notificationretry.moc"
