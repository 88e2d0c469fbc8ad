#include "helperclient/CVHelper.h"
#include "helperclient/XPCHelperBackend.h"
#include "log/CVLogger.h"

#include "FakePolkit.h"
#include "HelperToolProcess.h"
#include "ThrowawayUser.h"
#include "helpertool/HelperTestData.h"
#include "xpcservice/InstallCommand.h"

#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// CVHelper over its real transport: the broker program started as the application's child and
// the real helper (as root, on folders of the test's). What is checked is what the client and
// the broker add: statuses, log lines, which connection a command takes and when the broker is
// asked. The helper's own command results are its tests' business.

namespace {

QMutex g_linesLock;
QStringList g_lines;

void captureLine(const QString &message)
{
    QMutexLocker lock(&g_linesLock);
    g_lines.append(message);
}

QStringList loggedLines()
{
    QMutexLocker lock(&g_linesLock);
    return g_lines;
}

// What the parent tells its client child: the status to expect and where the helper listens.
const char *const kOrdinaryUserExpected = "CORVANE_TEST_ORDINARY_USER_EXPECTED";
const char *const kOrdinaryUserHelperSocket = "CORVANE_TEST_ORDINARY_USER_HELPER_SOCKET";

} // namespace

class tst_XPCHelperBackend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void creatingTheTransportSetsUpTheRights();
    void installHelperToolAction_data();
    void installHelperToolAction();
    void commandsTakeOneConnectionThroughTheBroker();
    void wrongArchivePassword();
    void helperRestartedWhileACommandWaits();
    void brokerGivesNoEndpoint();
    void brokerThatEndsIsForgottenAndReaped();
    void brokerThatDoesNotAnswerEndsTheWait();
    void ordinaryUser_data();
    void ordinaryUser();
    // The client's half of ordinaryUser, run by it as the throwaway user.
    void ordinaryUserClient();

private:
    // A new transport, whose broker starts with the environment as it now stands.
    void useNewBackend();
    void startHelper(const QString &systemBusAddress = {});
    int installIdentity(const QString &password = QString::fromLatin1(HelperTestData::kPassword));
    int installCA(const QByteArray &der);
    bool logged(const QString &text) const;

    CVHelper *m_helper = nullptr;
    XPCHelperBackend *m_backend = nullptr;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<InstallCommand> m_install;
    std::unique_ptr<HelperToolProcess> m_helperTool;
    HelperTestData m_data;
};

void tst_XPCHelperBackend::initTestCase()
{
    CVLogger::setConsoleSink(&captureLine);
    // The instance's own transport, made on first use, finds no broker.
    qputenv("CORVANE_XPCSERVICE", "/nonexistent/cvxpcservice");
    m_helper = CVHelper::helperCenter();
}

void tst_XPCHelperBackend::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_install = std::make_unique<InstallCommand>(m_dir->path());
    m_install->markInstalled();
    qputenv("CORVANE_XPCSERVICE", CORVANE_BIN_DIR "/cvxpcservice");
    qputenv("CORVANE_HELPER_SOCKET", QFile::encodeName(m_dir->filePath(QStringLiteral("nobody-listens.sock"))));
    qputenv("CORVANE_HELPER_INSTALLED_FILE", QFile::encodeName(m_install->installedFile()));
    qputenv("CORVANE_HELPER_INSTALL_COMMAND", m_install->commandLine(QStringLiteral("1")).toUtf8());
    QMutexLocker lock(&g_linesLock);
    g_lines.clear();
}

void tst_XPCHelperBackend::cleanup()
{
    qputenv("CORVANE_XPCSERVICE", "/nonexistent/cvxpcservice");
    m_helper->setBackend(nullptr);
    m_backend = nullptr;
    if (QTest::currentTestFailed()) {
        qWarning().noquote() << "log:\n" << loggedLines().join(QLatin1Char('\n'));
        if (m_helperTool)
            qWarning().noquote() << "helper log:\n" << m_helperTool->log();
    }
    m_helperTool.reset();
    m_install.reset();
    m_dir.reset();
}

void tst_XPCHelperBackend::useNewBackend()
{
    auto backend = std::make_unique<XPCHelperBackend>();
    m_backend = backend.get();
    m_helper->setBackend(std::move(backend));
}

void tst_XPCHelperBackend::startHelper(const QString &systemBusAddress)
{
    m_helperTool = std::make_unique<HelperToolProcess>();
    m_helperTool->setAuthorizedClients({QStringLiteral(CORVANE_BIN_DIR "/cvxpcservice")});
    if (!systemBusAddress.isEmpty())
        m_helperTool->setSystemBusAddress(systemBusAddress);
    QVERIFY(m_helperTool->start());
    qputenv("CORVANE_HELPER_SOCKET", QFile::encodeName(m_helperTool->socketPath()));
}

int tst_XPCHelperBackend::installIdentity(const QString &password)
{
    m_helper->installCertificateAction(m_data.archive(), password);
    m_helper->waitForCommandEnd();
    return m_helper->status();
}

int tst_XPCHelperBackend::installCA(const QByteArray &der)
{
    // Shared with the completion, which may still come after the test's bound has passed.
    auto completed = std::make_shared<std::atomic<bool>>(false);
    m_helper->installCACertificateAction(der, [completed] { *completed = true; });
    // A bound for the test only: the command itself has none.
    if (!QTest::qWaitFor([completed] { return completed->load(); }, 60000))
        return -12345;
    return m_helper->status();
}

bool tst_XPCHelperBackend::logged(const QString &text) const
{
    for (const QString &line : loggedLines())
        if (line.contains(text))
            return true;
    return false;
}

// A new transport has the broker pass the rights set-up on to the installed helper, which puts
// back the rights that are missing.
void tst_XPCHelperBackend::creatingTheTransportSetsUpTheRights()
{
    startHelper();
    QVERIFY(QFile::remove(m_helperTool->rightsFile()));
    useNewBackend();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_helperTool->rightsFile()), 20000);
}

void tst_XPCHelperBackend::installHelperToolAction_data()
{
    QTest::addColumn<bool>("broker");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("runs"); // of the install command, after two calls

    QTest::newRow("installed file present") << true << true << "1" << 0 << "install SUCCESS" << 0;
    QTest::newRow("install command succeeds") << true << false << "0" << 0 << "install SUCCESS" << 1;
    QTest::newRow("install command fails") << true << false << "126" << 126 << "replyError:" << 2;
    QTest::newRow("broker missing") << false << true << "1" << int(CVHelper::kConnectionInvalid) << "proxyError:" << 0;
}

void tst_XPCHelperBackend::installHelperToolAction()
{
    QFETCH(bool, broker);
    QFETCH(bool, installed);
    QFETCH(QString, outcome);
    QFETCH(int, result);
    QFETCH(QString, line);
    QFETCH(int, runs);

    if (!installed)
        QVERIFY(QFile::remove(m_install->installedFile()));
    qputenv("CORVANE_HELPER_INSTALL_COMMAND", m_install->commandLine(outcome).toUtf8());
    if (!broker)
        qputenv("CORVANE_XPCSERVICE", QFile::encodeName(m_dir->filePath(QStringLiteral("cvxpcservice"))));
    useNewBackend();

    for (int call = 0; call < 2; ++call) {
        QCOMPARE(m_helper->installHelperToolAction(), result);
        QVERIFY2(logged(line), qPrintable(loggedLines().join(QLatin1Char('\n'))));
    }
    QCOMPARE(m_install->runs().size(), runs);
    if (!broker)
        QVERIFY(!m_backend->xpcServiceConnection());
    if (outcome == QStringLiteral("126"))
        QVERIFY(logged(QStringLiteral("dismissed")));
}

// One endpoint from the broker serves every command after it; the authorization sent is the
// broker's, not the placeholder the client starts with.
void tst_XPCHelperBackend::commandsTakeOneConnectionThroughTheBroker()
{
    startHelper();
    useNewBackend();
    QCOMPARE(m_backend->authorization(), QByteArray(32, '\0'));
    QSignalSpy asked(m_backend, &XPCHelperBackend::endpointRequested);

    QCOMPARE(installCA(m_data.caDer()), 0);
    QVERIFY(logged(QStringLiteral("installCACertToSystemKeychain SUCCESS!")));
    HelperConnection *connection = m_backend->helperToolConnection();
    QVERIFY(connection);
    QCOMPARE(m_backend->authorization().size(), 32);
    QVERIFY(m_backend->authorization() != QByteArray(32, '\0'));

    QCOMPARE(installCA(m_data.caDer()), 2);
    QVERIFY(loggedLines().contains(QStringLiteral("errSecDuplicateItem")));

    QCOMPARE(installIdentity(), 0);
    QVERIFY(logged(QStringLiteral("installCertToSystemKeychain SUCCESS!")));

    auto removal = std::make_shared<std::atomic<int>>(-12345);
    m_helper->removeCertificateAction(m_data.leafDer(), [removal](int status) { *removal = status; });
    m_helper->waitForCommandEnd();
    QCOMPARE(m_helper->status(), 0);
    QCOMPARE(removal->load(), 0);
    QVERIFY(logged(QStringLiteral("removeCertToSystemKeychain SUCCESS!")));

    QCOMPARE(installIdentity(), 0);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(m_backend->helperToolConnection(), connection);
}

void tst_XPCHelperBackend::wrongArchivePassword()
{
    startHelper();
    useNewBackend();
    const QString password = QStringLiteral("not-the-archive-password");
    QCOMPARE(installIdentity(password), 1);
    QVERIFY(logged(QStringLiteral("SecKeychainOpen: 0")));
    QVERIFY(logged(QStringLiteral("SecPKCS12Import: -25293")));

    CVLogger::logCenter()->flush();
    QFile file(CVLogger::activityLogFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QVERIFY(written.contains("SecPKCS12Import: -25293"));
    QVERIFY(!written.contains(password.toUtf8()));
    QVERIFY(!logged(password));
    QVERIFY(!m_helperTool->log().contains(password));
}

// The helper dies under a command waiting for an administrator: that command ends with the
// connection's code; the next one reaches the restarted helper through the broker.
void tst_XPCHelperBackend::helperRestartedWhileACommandWaits()
{
    FakePolkit polkit;
    QVERIFY(polkit.start(QStringLiteral("hold")));
    startHelper(polkit.busAddress());
    useNewBackend();
    QSignalSpy asked(m_backend, &XPCHelperBackend::endpointRequested);

    m_helper->installCertificateAction(m_data.archive(), QString::fromLatin1(HelperTestData::kPassword));
    QTRY_COMPARE_WITH_TIMEOUT(polkit.questions().size(), 1, 20000);
    QVERIFY(!m_helper->isHelperToolConnectionEnd());
    m_helperTool->kill();
    m_helper->waitForCommandEnd();
    QCOMPARE(m_helper->status(), CVHelper::kConnectionInterrupted);
    QVERIFY(logged(QStringLiteral("proxyError:")));
    QTRY_VERIFY_WITH_TIMEOUT(!m_backend->helperToolConnection(), 20000);

    polkit.setMode(QStringLiteral("grant"));
    QVERIFY(m_helperTool->restart());
    QCOMPARE(installIdentity(), 0);
    QCOMPARE(asked.size(), 2);
}

void tst_XPCHelperBackend::brokerGivesNoEndpoint()
{
    useNewBackend(); // nothing listens on the helper's socket
    QCOMPARE(installIdentity(), XPCHelperBackend::kNoEndpointCode);
    QVERIFY(logged(QStringLiteral("connectError:")));
    QCOMPARE(installCA(m_data.caDer()), XPCHelperBackend::kNoEndpointCode);
    QVERIFY(!m_backend->helperToolConnection());
    QCOMPARE(m_backend->authorization(), QByteArray(32, '\0'));
}

// A broker that goes away is forgotten and reaped (no zombie stays); the next call starts
// another. Replacing the transport ends its broker as well.
void tst_XPCHelperBackend::brokerThatEndsIsForgottenAndReaped()
{
    useNewBackend();
    QCOMPARE(m_helper->installHelperToolAction(), 0);
    const auto running = [this] {
        QList<QProcess *> brokers = m_backend->findChildren<QProcess *>();
        brokers.removeIf([](QProcess *broker) { return broker->state() == QProcess::NotRunning; });
        return brokers;
    };
    QList<QProcess *> brokers = running();
    QCOMPARE(brokers.size(), 1);
    const qint64 first = brokers.first()->processId();
    QVERIFY(first > 0);
    ::kill(pid_t(first), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(!m_backend->xpcServiceConnection(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(first)), 20000);

    QCOMPARE(m_helper->installHelperToolAction(), 0);
    brokers = running();
    QCOMPARE(brokers.size(), 1);
    const qint64 second = brokers.first()->processId();
    QVERIFY(second != first);
    qputenv("CORVANE_XPCSERVICE", "/nonexistent/cvxpcservice");
    m_helper->setBackend(nullptr);
    m_backend = nullptr;
    QVERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(second)));
}

// A broker that takes the request and never answers (stuck) does not keep the command waiting:
// it ends at the bound with the connection-interrupted code, and the next command starts anew.
void tst_XPCHelperBackend::brokerThatDoesNotAnswerEndsTheWait()
{
    const QString silent = m_dir->filePath(QStringLiteral("silent-broker"));
    QFile script(silent);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexec sleep 30\n");
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("CORVANE_XPCSERVICE", QFile::encodeName(silent));
    qputenv("CORVANE_BROKER_ANSWER_TIMEOUT_MS", "500");
    useNewBackend();
    const int status = installIdentity();
    qunsetenv("CORVANE_BROKER_ANSWER_TIMEOUT_MS");
    QCOMPARE(status, XPCHelperBackend::kConnectionInterruptedCode);
    QVERIFY2(logged(QStringLiteral("The helper's broker did not answer within 0.5 s.")),
             qPrintable(loggedLines().join(QLatin1Char('\n'))));
    QTRY_VERIFY(!m_backend->xpcServiceConnection());
}

void tst_XPCHelperBackend::ordinaryUser_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");
    QTest::newRow("administrator approves") << "grant" << 0;
    QTest::newRow("administrator refuses") << "deny" << 1;
}

// Application and broker run as an ordinary user: the CA goes in without asking, the identity
// only with the administrator's approval for that user.
void tst_XPCHelperBackend::ordinaryUser()
{
    QFETCH(QString, answer);
    QFETCH(int, status);
    if (!ThrowawayUser::available())
        QSKIP("needs root and setpriv to run the client as another user");
    FakePolkit polkit;
    QVERIFY(polkit.start(answer));
    startHelper(polkit.busAddress());
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
    const QString home = m_dir->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    QVERIFY(ThrowawayUser::giveTo(home));

    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVANE_HOME"), home);
    environment.insert(QString::fromLatin1(kOrdinaryUserExpected), QString::number(status));
    environment.insert(QString::fromLatin1(kOrdinaryUserHelperSocket), m_helperTool->socketPath());
    client.setProcessEnvironment(environment);
    client.setProcessChannelMode(QProcess::MergedChannels);
    ThrowawayUser::start(client, QCoreApplication::applicationFilePath(), {QStringLiteral("ordinaryUserClient")});
    QVERIFY(client.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(client.readAll());
    QVERIFY2(client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("PASS   : tst_XPCHelperBackend::ordinaryUserClient()")), qPrintable(output));

    const QList<QJsonObject> questions = polkit.questions();
    QCOMPARE(questions.size(), 1);
    QCOMPARE(questions.first().value(QStringLiteral("action")).toString(),
             Common::authorizationRightForCommand(Common::kInstallCertToSystemKeychain));
    QVERIFY(questions.first().value(QStringLiteral("uid")).toString().endsWith(QString::number(ThrowawayUser::kUid)));
}

void tst_XPCHelperBackend::ordinaryUserClient()
{
    if (!qEnvironmentVariableIsSet(kOrdinaryUserExpected))
        QSKIP("the client's half of ordinaryUser, run by it as another user");
    QCOMPARE(::getuid(), ThrowawayUser::kUid);
    qputenv("CORVANE_HELPER_SOCKET", qgetenv(kOrdinaryUserHelperSocket));
    useNewBackend();
    QCOMPARE(installCA(m_data.caDer()), 0);
    const int expected = qEnvironmentVariableIntValue(kOrdinaryUserExpected);
    QCOMPARE(installIdentity(), expected);
    if (expected == 1)
        QVERIFY(logged(QStringLiteral("installCertToSystemKeychain Authorization ERROR!")));
}

QTEST_GUILESS_MAIN(tst_XPCHelperBackend)
#include "tst_xpchelperbackend.moc"
