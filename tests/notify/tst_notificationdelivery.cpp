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

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <memory>

// Delivery through a real notification server: a private session bus of the test's own, Xvfb,
// and dunst, which lists what it received (`dunstctl history`) and clicks like a user would
// (`dunstctl action 0` on the body, `dunstctl context` through its menu program for "OpenCert").

using namespace TestCertificates;

namespace {

constexpr int kProcessTimeoutMSecs = 20000;

UserNotificationCenter &center()
{
    return UserNotificationCenter::current();
}

void settle()
{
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
    center().waitForCompletions();
    return ids;
}

bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return permissions == QFileDevice::Permissions() || file.setPermissions(permissions);
}

// The first line a freshly started process prints (an address, a display number).
QString firstLine(QProcess &process)
{
    if (!process.waitForStarted(kProcessTimeoutMSecs))
        return {};
    QDeadlineTimer deadline(kProcessTimeoutMSecs);
    while (!process.canReadLine() && !deadline.hasExpired() && process.state() == QProcess::Running)
        process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    return QString::fromUtf8(process.readLine()).trimmed();
}

void stop(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(5000);
    }
    process.reset();
}

// Records the launch notifications posted while it lives.
class LaunchRecorder
{
public:
    LaunchRecorder()
    {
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

    void withoutSessionBusRequestsStayPending();
    void deliversOnceServerAppearsAndClickOpensRecord();
    void openCertActionOpensRecord();

private:
    bool startBus();
    bool startNotificationServer();
    QByteArray dunstctl(const QStringList &arguments);
    QString scheduleReminder(qint64 secondsAhead);

    std::unique_ptr<TestHome> m_home;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_display;
    std::unique_ptr<QProcess> m_dunst;
    QString m_displayName;
    std::unique_ptr<CVAppDelegate> m_delegate;
    Key m_key;
    Cert m_cert;
    QString m_sha1;
    StatusRecord m_record;
};

void TestNotificationDelivery::initTestCase()
{
    for (const char *tool : {"dbus-daemon", "Xvfb", "dunst", "dunstctl", "busctl"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/install-deps.sh installs it)")
                                 .arg(QString::fromLatin1(tool))));
    QVERIFY(m_dir.isValid());

    m_home = std::make_unique<TestHome>();
    Keystore::setSystemRoot(m_home->path() + "/system-keychain");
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
    m_delegate->setCollaborators(collaborators);
    m_delegate->applicationDidFinishLaunching();
    QCOMPARE(center().delegate(), m_delegate.get());
}

void TestNotificationDelivery::cleanupTestCase()
{
    center().stopDelivery();
    settle();
    m_delegate.reset();
    stop(m_dunst);
    stop(m_display);
    stop(m_bus);
    Clock::reset();
}

bool TestNotificationDelivery::startBus()
{
    if (m_bus)
        return true;
    // No service directories: nothing is started on demand, so "no server" means no server.
    const QString config = m_dir.filePath("session.conf");
    const QByteArray text = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                            "<busconfig>\n"
                            "  <type>session</type>\n"
                            "  <listen>unix:tmpdir="
                            + m_dir.path().toUtf8()
                            + "</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <policy context=\"default\">\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n";
    if (!writeFile(config, text))
        return false;
    m_bus = std::make_unique<QProcess>();
    m_bus->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_bus->start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
    const QString address = firstLine(*m_bus);
    if (address.isEmpty())
        return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    return true;
}

bool TestNotificationDelivery::startNotificationServer()
{
    if (m_dunst)
        return true;
    m_display = std::make_unique<QProcess>();
    m_display->setStandardErrorFile(QProcess::nullDevice()); // its start-up chatter is noise here
    m_display->start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    const QString number = firstLine(*m_display);
    if (number.isEmpty())
        return false;
    m_displayName = ":" + number;

    // Notifications stay until clicked or closed; the menu program chooses "OpenCert".
    const QString picker = m_dir.filePath("pick-opencert.sh");
    const QString rc = m_dir.filePath("dunstrc");
    if (!writeFile(picker, "#!/bin/sh\nexec grep -m1 OpenCert\n",
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
        || !writeFile(rc, "[global]\n    dmenu = " + picker.toUtf8()
                              + "\n    browser = /bin/true\n"
                                "[urgency_low]\n    timeout = 0\n"
                                "[urgency_normal]\n    timeout = 0\n"
                                "[urgency_critical]\n    timeout = 0\n"))
        return false;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", m_displayName);
    m_dunst = std::make_unique<QProcess>();
    m_dunst->setProcessEnvironment(environment);
    m_dunst->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_dunst->start("dunst", {"-config", rc});
    return m_dunst->waitForStarted(kProcessTimeoutMSecs);
}

QByteArray TestNotificationDelivery::dunstctl(const QStringList &arguments)
{
    QProcess process;
    process.start("dunstctl", arguments);
    if (!process.waitForFinished(kProcessTimeoutMSecs))
        return {};
    return process.readAllStandardOutput();
}

// A reminder through the scheduler, due the given seconds from the (fixed) clock; the clock is
// then moved past it. Returns the request's identifier.
QString TestNotificationDelivery::scheduleReminder(qint64 secondsAhead)
{
    const QDateTime expiry = Clock::now().addSecs(secondsAhead);
    CVLocalNotification::setIndividualExpiresNotification(expiry, "Alice Example", m_sha1);
    settle();
    Clock::advance((secondsAhead + 1) * 1000);
    return m_sha1 + " " + DateFormatter("yyyy-MM-dd HH:mm:ss.SSS").stringFromDate(expiry);
}

void TestNotificationDelivery::withoutSessionBusRequestsStayPending()
{
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("XDG_RUNTIME_DIR");
    Clock::setNow(QDateTime(QDate(2031, 5, 10), QTime(12, 0)));
    const QString due = scheduleReminder(60);

    center().startDelivery();
    NotificationDelivery *delivery = center().delivery();
    QVERIFY(delivery);
    QSignalSpy failed(delivery, &NotificationDelivery::deliveryFailed);
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), due);
    QCOMPARE(pendingIdentifiers(), QStringList{due});
    QVERIFY(!delivery->isArmed()); // no retry loop: it waits for the next start

    // A later reminder arms the timer for its moment on the application's clock.
    CVLocalNotification::setIndividualExpiresNotification(Clock::now().addSecs(90), "Alice Example", m_sha1);
    settle();
    QTRY_VERIFY(delivery->isArmed());
    QCOMPARE(delivery->armedInterval(), 90 * 1000);
    CVLocalNotification::cancelNotificationWithCertSHA1(m_sha1, m_record);
    settle();
    QTRY_VERIFY(!delivery->isArmed());
    QCOMPARE(pendingIdentifiers(), QStringList{});
    QCOMPARE(failed.count(), 1);
    center().stopDelivery();
}

void TestNotificationDelivery::deliversOnceServerAppearsAndClickOpensRecord()
{
    QVERIFY(startBus());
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

    QVERIFY(startNotificationServer());
    QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 1, kProcessTimeoutMSecs);
    QCOMPARE(delivered.at(0).at(0).toString(), due);
    QCOMPARE(pendingIdentifiers(), QStringList{});
    QTRY_COMPARE_WITH_TIMEOUT(dunstctl({"count", "displayed"}).trimmed(), QByteArray("1"), kProcessTimeoutMSecs);

    LaunchRecorder launches;
    dunstctl({"action", "0"}); // a click on the body
    QTRY_COMPARE_WITH_TIMEOUT(launches.posts.size(), 1, kProcessTimeoutMSecs);
    QCOMPARE(launches.posts.at(0), CorvaneKeychain::getStatusDictionary(m_sha1).value_or(QVariantMap()));
    QCOMPARE(launches.posts.at(0).value("kSHA1Attrs").toString(), m_sha1);
    QCOMPARE(responses.count(), 1);
    const auto response = responses.at(0).at(0).value<NotificationResponse>();
    QCOMPARE(response.actionIdentifier, NotificationResponse::defaultActionIdentifier);
    QCOMPARE(response.notification.identifier, due);

    // What dunst was given, from its history once the notification is closed.
    dunstctl({"close-all"});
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
    QCOMPARE(failed.count(), 1);
}

void TestNotificationDelivery::openCertActionOpensRecord()
{
    if (!m_dunst)
        QSKIP("needs the notification server of the previous case");
    NotificationDelivery *delivery = center().delivery();
    QVERIFY(delivery);
    QSignalSpy delivered(delivery, &NotificationDelivery::delivered);
    QSignalSpy responses(delivery, &NotificationDelivery::responseReceived);

    const QString due = scheduleReminder(45);
    center().rescheduleDelivery();
    QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 1, kProcessTimeoutMSecs);
    QTRY_COMPARE_WITH_TIMEOUT(dunstctl({"count", "displayed"}).trimmed(), QByteArray("1"), kProcessTimeoutMSecs);

    LaunchRecorder launches;
    dunstctl({"context"}); // the menu program picks the "OpenCert" entry
    QTRY_COMPARE_WITH_TIMEOUT(launches.posts.size(), 1, kProcessTimeoutMSecs);
    QCOMPARE(launches.posts.at(0).value("kSHA1Attrs").toString(), m_sha1);
    QCOMPARE(responses.count(), 1);
    const auto response = responses.at(0).at(0).value<NotificationResponse>();
    QCOMPARE(response.actionIdentifier, QStringLiteral("OpenCert"));
    QCOMPARE(response.notification.identifier, due);
    dunstctl({"close-all"});
}

QTEST_GUILESS_MAIN(TestNotificationDelivery)
#include "tst_notificationdelivery.moc"
