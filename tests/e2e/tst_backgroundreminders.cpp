#include "TestCertificates.h"
#include "TestHome.h"
#include "notify/NotificationServer.h"

#include "notify/ReminderAutostart.h"
#include "notify/UserNotificationCenter.h"
#include "platform/CVUtil.h"
#include "platform/HomeLock.h"
#include "platform/Keystore.h"
#include "platform/UrlEventSource.h"
#include "records/CorvaneKeychain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

// Reminders while the window is closed, with the real program and a real notification server
// (dunst on a private bus): the windowless mode (`corvane --background`) shows a reminder that
// falls due, a click on it opens the window on that certificate's landing screen, the home goes
// to whichever window starts, and the login autostart entry is there exactly while reminders are
// pending. The programs report what they do on standard error (CORVANE_REMINDER_PROBE) into one
// file per test, which processes they start themselves write to as well.

using namespace TestCertificates;

namespace {

constexpr int kTimeoutMSecs = 30000;

const QRegularExpression kPid(QStringLiteral(R"(\(pid (\d+)\))"));

} // namespace

class TestBackgroundReminders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void backgroundEndsWhenNothingIsPendingOrShown_data();
    void backgroundEndsWhenNothingIsPendingOrShown();
    void backgroundShowsAReminderAndItsClickOpensTheLandingScreen();
    void windowStartedWhileTheBackgroundRunsLeavesOneProcess();
    void backgroundStartedWhileTheWindowRunsEndsAtOnce();
    void windowKeepsTheAutostartEntryInStep();
    void closingTheWindowWithRemindersPendingStartsTheBackground();
    void closingTheWindowHandsItsRemindersOnScreenOver_data();
    void closingTheWindowHandsItsRemindersOnScreenOver();

private:
    QProcess *start(const QStringList &arguments);
    QStringList probeLines() const;
    int countLines(const QString &text) const { return int(probeLines().filter(text).size()); }
    // The certificate of the tests: an identity in the login keychain and its registry record.
    void installCertificate(const QDateTime &expiry, bool remindersOn);
    void addReminder(const QDateTime &when);
    bool entryExists() const { return QFileInfo::exists(ReminderAutostart::entryPath()); }
    bool homeHeldElsewhere() const;

    NotificationServer m_server;
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QTemporaryDir> m_config;
    QString m_probeFile;
    QList<QProcess *> m_processes;
    QString m_sha1;
};

void TestBackgroundReminders::initTestCase()
{
    if (const QString tool = NotificationServer::missingTool(); !tool.isEmpty())
        QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/install-deps.sh installs it)").arg(tool)));
    QVERIFY(m_server.start());
}

void TestBackgroundReminders::init()
{
    m_home = std::make_unique<TestHome>();
    m_config = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", m_config->path().toUtf8());
    m_probeFile = m_home->path() + "/probe.log";
    m_server.dunstctl({"close-all"});
    QTRY_COMPARE(m_server.displayed(), 0);
}

void TestBackgroundReminders::cleanup()
{
    // Started by the test, and started by those (the window a click opens, the windowless mode
    // a closing window starts): each has said its process id.
    for (const QString &line : probeLines()) {
        const QRegularExpressionMatch match = kPid.match(line);
        if (match.hasMatch())
            ::kill(pid_t(match.captured(1).toLongLong()), SIGKILL);
    }
    for (QProcess *process : std::as_const(m_processes)) {
        process->kill();
        process->waitForFinished(5000);
    }
    qDeleteAll(m_processes);
    m_processes.clear();
    m_server.dunstctl({"close-all"});
    m_config.reset();
    m_home.reset();
}

QProcess *TestBackgroundReminders::start(const QStringList &arguments)
{
    auto *process = new QProcess;
    m_processes << process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment(); // the bus, the home, the autostart folder
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("CORVANE_REMINDER_PROBE", "1");
    process->setProcessEnvironment(env);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(m_probeFile, QIODevice::Append);
    process->start(QStringLiteral(CORVANE_BIN_DIR "/corvane"), arguments);
    return process;
}

QStringList TestBackgroundReminders::probeLines() const
{
    QFile file(m_probeFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n').filter("corvane: ");
}

void TestBackgroundReminders::installCertificate(const QDateTime &expiry, bool remindersOn)
{
    const Key key = makeKey();
    const Cert cert = makeCertificate("Alice Example", key.get(), nullptr, nullptr, false);
    m_sha1 = KeystoreCertificate::sha1Fingerprint(der(cert.get()));
    QCOMPARE(Keystore::login().addIdentity(der(cert.get()), keyPem(key.get()), "Alice Example"),
             Keystore::errSecSuccess);
    StatusRecord record{{"HostName", "ca.example.com"},
                        {"UserID", "alice"},
                        {"Status", CorvaneKeychain::kStatusInstalled},
                        {"KeyChain", "user"},
                        {"kSHA1Attrs", m_sha1},
                        {"kCNAttrs", "Alice Example"},
                        {"kExpireDateAttrs", CVUtil::dateStringWithDefaultFormatFromDate(expiry)},
                        {"kIsEnableAttrs", remindersOn ? 1 : 0},
                        {"kIsEnableBeforeAttrs", 0},
                        {"kDateIntervalAttrs", 14}};
    QCOMPARE(CorvaneKeychain::setStatusDictionary("ca.example.com", "alice", CorvaneKeychain::kStatusInstalled, m_sha1,
                                                  record),
             0);
}

// A reminder of the certificate as the scheduler plans it, written by this process.
void TestBackgroundReminders::addReminder(const QDateTime &when)
{
    NotificationRequest request;
    request.identifier = m_sha1 + " " + when.toString("yyyy-MM-dd HH:mm:ss.zzz");
    request.content.body = "The certificate “Alice Example” needs to be renewed.";
    request.content.sound = NotificationContent::defaultSound;
    request.content.badge = 1;
    request.content.categoryIdentifier = "cert";
    request.content.userInfo = QVariantMap{{"Cert", m_sha1}};
    request.trigger = CalendarNotificationTrigger::fromDate(when);
    std::optional<NotificationError> outcome{NotificationError{-1, "no answer"}};
    UserNotificationCenter::current().addNotificationRequest(
        request, [&outcome](const std::optional<NotificationError> &error) { outcome = error; });
    UserNotificationCenter::current().waitForCompletions();
    QVERIFY(!outcome);
}

bool TestBackgroundReminders::homeHeldElsewhere() const
{
    HomeLock probe(m_home->path());
    return probe.tryLock() == HomeLock::State::HeldElsewhere;
}

void TestBackgroundReminders::backgroundEndsWhenNothingIsPendingOrShown_data()
{
    QTest::addColumn<bool>("reminder");
    QTest::newRow("nothing pending") << false;
    QTest::newRow("its reminder shown and closed") << true;
}

void TestBackgroundReminders::backgroundEndsWhenNothingIsPendingOrShown()
{
    QFETCH(bool, reminder);
    installCertificate(QDateTime::currentDateTime().addDays(200), true);
    if (reminder)
        addReminder(QDateTime::currentDateTime().addSecs(2));

    QProcess *background = start({"--background"});
    if (reminder) {
        QTRY_COMPARE_WITH_TIMEOUT(m_server.displayed(), 1, kTimeoutMSecs);
        QCOMPARE(background->state(), QProcess::Running);
        m_server.dunstctl({"close-all"});
    }
    QTRY_COMPARE_WITH_TIMEOUT(background->state(), QProcess::NotRunning, kTimeoutMSecs);
    QCOMPARE(background->exitStatus(), QProcess::NormalExit);
    QCOMPARE(background->exitCode(), 0);
    QCOMPARE(countLines("reminder delivery runs"), 1);
    QCOMPARE(countLines("window"), 0);
    QVERIFY(!entryExists());
    QVERIFY(!homeHeldElsewhere());
}

void TestBackgroundReminders::backgroundShowsAReminderAndItsClickOpensTheLandingScreen()
{
    installCertificate(QDateTime::currentDateTime().addDays(200), true);
    addReminder(QDateTime::currentDateTime().addSecs(3));
    QVERIFY(!entryExists()); // this process does not keep the entry

    QProcess *background = start({"--background"});
    // The windowless mode keeps the entry: there while the reminder is pending ...
    QTRY_VERIFY_WITH_TIMEOUT(entryExists(), kTimeoutMSecs);
    {
        QFile entry(ReminderAutostart::entryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        QVERIFY2(text.contains("Exec=env CORVANE_HOME=" + QDir(m_home->path()).absolutePath()
                               + " " CORVANE_BIN_DIR "/corvane --background\n"),
                 qPrintable(text));
    }
    // ... shows it when it falls due, and removes the entry with the last pending reminder.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.displayed(), 1, kTimeoutMSecs);
    QTRY_COMPARE_WITH_TIMEOUT(UserNotificationCenter::current().hasPendingRequests(), std::optional<bool>(false),
                              kTimeoutMSecs);
    QTRY_VERIFY_WITH_TIMEOUT(!entryExists(), kTimeoutMSecs);
    // It stays while the reminder it showed is open: it is the one that hears the click.
    QCOMPARE(background->state(), QProcess::Running);
    QCOMPARE(countLines("window runs"), 0);

    m_server.dunstctl({"action", "0"}); // a click on the body
    const QString landing = "window visible shows UpdateNotificationViewController for " + m_sha1;
    QTRY_COMPARE_WITH_TIMEOUT(countLines(landing), 1, kTimeoutMSecs);
    // The window took the home over; the windowless mode has ended.
    QTRY_COMPARE_WITH_TIMEOUT(background->state(), QProcess::NotRunning, kTimeoutMSecs);
    QCOMPARE(background->exitStatus(), QProcess::NormalExit);
    QCOMPARE(background->exitCode(), 0);
    QCOMPARE(countLines("window runs"), 1);
    QVERIFY(homeHeldElsewhere());

    // The reminder, still open, went over with the home: its next click reaches the window.
    QTRY_COMPARE_WITH_TIMEOUT(countLines("window took over " + m_sha1), 1, kTimeoutMSecs);
    QCOMPARE(m_server.displayed(), 1);
    m_server.dunstctl({"action", "0"});
    QTRY_COMPARE_WITH_TIMEOUT(countLines(landing), 2, kTimeoutMSecs);
    QCOMPARE(countLines("window runs"), 1);
}

void TestBackgroundReminders::windowStartedWhileTheBackgroundRunsLeavesOneProcess()
{
    installCertificate(QDateTime::currentDateTime().addDays(200), true);
    addReminder(QDateTime::currentDateTime().addDays(100));
    QProcess *background = start({"--background"});
    QTRY_COMPARE_WITH_TIMEOUT(countLines("reminder delivery runs"), 1, kTimeoutMSecs);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(UrlEventSource::socketPath()), kTimeoutMSecs);

    QProcess *window = start({});
    QTRY_COMPARE_WITH_TIMEOUT(background->state(), QProcess::NotRunning, kTimeoutMSecs);
    QCOMPARE(background->exitStatus(), QProcess::NormalExit);
    QCOMPARE(background->exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(countLines("window runs"), 1, kTimeoutMSecs);
    QCOMPARE(window->state(), QProcess::Running);

    // One process for the home: a later launch reaches the window and ends.
    QProcess *later = start({});
    QTRY_COMPARE_WITH_TIMEOUT(later->state(), QProcess::NotRunning, kTimeoutMSecs);
    QCOMPARE(later->exitCode(), 0);
    QCOMPARE(window->state(), QProcess::Running);
    QCOMPARE(countLines("window runs"), 1);
    QVERIFY(entryExists()); // the reminder is still pending
}

void TestBackgroundReminders::backgroundStartedWhileTheWindowRunsEndsAtOnce()
{
    installCertificate(QDateTime::currentDateTime().addDays(200), true);
    addReminder(QDateTime::currentDateTime().addDays(100));
    QProcess *window = start({});
    QTRY_COMPARE_WITH_TIMEOUT(countLines("window runs"), 1, kTimeoutMSecs);

    QProcess *background = start({"--background"});
    QTRY_COMPARE_WITH_TIMEOUT(background->state(), QProcess::NotRunning, kTimeoutMSecs);
    QCOMPARE(background->exitStatus(), QProcess::NormalExit);
    QCOMPARE(background->exitCode(), 0);
    QCOMPARE(countLines("reminder delivery not needed"), 1);
    QCOMPARE(countLines("reminder delivery runs"), 0);
    QCOMPARE(window->state(), QProcess::Running);
    QVERIFY(homeHeldElsewhere());
}

void TestBackgroundReminders::windowKeepsTheAutostartEntryInStep()
{
    // The window plans the reminder of a certificate that has none pending (the first: the entry
    // appears), shows it when it falls due (the last: the entry goes).
    installCertificate(QDateTime::currentDateTime().addSecs(12), true);
    QProcess *window = start({});
    QTRY_VERIFY_WITH_TIMEOUT(entryExists(), kTimeoutMSecs);
    QCOMPARE(UserNotificationCenter::current().hasPendingRequests(), std::optional<bool>(true));
    QTRY_COMPARE_WITH_TIMEOUT(m_server.displayed(), 1, kTimeoutMSecs);
    QTRY_VERIFY_WITH_TIMEOUT(!entryExists(), kTimeoutMSecs);
    QCOMPARE(UserNotificationCenter::current().hasPendingRequests(), std::optional<bool>(false));
    QCOMPARE(window->state(), QProcess::Running);
}

void TestBackgroundReminders::closingTheWindowWithRemindersPendingStartsTheBackground()
{
    installCertificate(QDateTime::currentDateTime().addDays(200), true);
    addReminder(QDateTime::currentDateTime().addDays(100));
    QProcess *window = start({});
    QTRY_COMPARE_WITH_TIMEOUT(countLines("window runs"), 1, kTimeoutMSecs);

    // Asked to end, the application quits as when its window closes.
    window->terminate();
    QTRY_COMPARE_WITH_TIMEOUT(window->state(), QProcess::NotRunning, kTimeoutMSecs);
    QCOMPARE(window->exitStatus(), QProcess::NormalExit);
    QCOMPARE(window->exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(countLines("reminder delivery runs"), 1, kTimeoutMSecs);
    QTRY_VERIFY_WITH_TIMEOUT(homeHeldElsewhere(), kTimeoutMSecs);
    QVERIFY(entryExists());

    // The next window takes the home from it again.
    start({});
    QTRY_COMPARE_WITH_TIMEOUT(countLines("window runs"), 2, kTimeoutMSecs);
    QVERIFY(homeHeldElsewhere());
}

void TestBackgroundReminders::closingTheWindowHandsItsRemindersOnScreenOver_data()
{
    QTest::addColumn<bool>("shownBeforeTheEnd");
    QTest::newRow("shown before the window ends") << true;
    QTest::newRow("falling due as the window ends") << false;
}

void TestBackgroundReminders::closingTheWindowHandsItsRemindersOnScreenOver()
{
    QFETCH(bool, shownBeforeTheEnd);
    installCertificate(QDateTime::currentDateTime().addDays(200), true);
    const QDateTime due = QDateTime::currentDateTime().addSecs(4);
    addReminder(due);
    QProcess *window = start({});
    QTRY_COMPARE_WITH_TIMEOUT(countLines("window runs"), 1, kTimeoutMSecs);
    if (shownBeforeTheEnd)
        QTRY_COMPARE_WITH_TIMEOUT(m_server.displayed(), 1, kTimeoutMSecs);
    else
        QTest::qWait(int(qMax<qint64>(0, QDateTime::currentDateTime().msecsTo(due))));

    window->terminate();
    QTRY_COMPARE_WITH_TIMEOUT(window->state(), QProcess::NotRunning, kTimeoutMSecs);
    QCOMPARE(window->exitStatus(), QProcess::NormalExit);
    QCOMPARE(window->exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(countLines("reminder delivery runs"), 1, kTimeoutMSecs);
    if (shownBeforeTheEnd)
        QTRY_COMPARE_WITH_TIMEOUT(countLines("reminder delivery took over " + m_sha1), 1, kTimeoutMSecs);
    // Shown by one of the two processes, once: never again by the other.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.displayed(), 1, kTimeoutMSecs);
    QTRY_COMPARE_WITH_TIMEOUT(UserNotificationCenter::current().hasPendingRequests(), std::optional<bool>(false),
                              kTimeoutMSecs);
    QTest::qWait(1000);
    QCOMPARE(m_server.displayed(), 1);

    // Its click opens its screen in a new window.
    m_server.dunstctl({"action", "0"});
    const QString landing = "window visible shows UpdateNotificationViewController for " + m_sha1;
    QTRY_COMPARE_WITH_TIMEOUT(countLines(landing), 1, kTimeoutMSecs);
    QCOMPARE(countLines("window runs"), 2);
}

QTEST_GUILESS_MAIN(TestBackgroundReminders)
#include "tst_backgroundreminders.moc"
