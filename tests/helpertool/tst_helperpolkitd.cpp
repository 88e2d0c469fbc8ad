// The helper against the real polkitd (on a private bus, seeing only the helper's policy and a
// rule of the test's): what polkitd grants is done, what it denies is refused, and a question
// polkitd leaves unanswered ends at the helper's time limit, with polkitd told to drop it.
//
// polkitd grants root everything without asking any rule, so the questions the rules answer come
// from an ordinary user: this program run again as the throwaway user, which takes a reference
// over its own connection, installs an identity with it on that same connection and prints the
// outcome.
#include "HelperTestData.h"
#include "HelperToolProcess.h"
#include "PolkitdSandbox.h"
#include "ThrowawayUser.h"

#include "platform/Keystore.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cstdio>

namespace {

constexpr const char *kClientOption = "--install-as-client";
// Whatever polkitd decides, it has answered by then.
constexpr int kAnswerBoundMs = 30000;
const QString kInstallFailure = QStringLiteral("installCertToSystemKeychain Authorization ERROR!");

// What the client saw: the install's answer ("answered" false when the connection ended or no
// answer came), and how long it took.
struct ClientOutcome
{
    qint64 pid = 0;
    bool answered = false;
    QString failure;
    qint64 ms = -1;
};

// The client's side, run as the throwaway user: one JSON line on standard output.
int runClient(const QString &socketPath)
{
    QJsonObject outcome;
    QString error;
    std::unique_ptr<HelperConnection> connection(HelperConnection::connectToPath(socketPath, &error));
    const QByteArray reference = connection ? createReference(connection.get()) : QByteArray();
    if (reference.size() == 32) {
        const HelperTestData data;
        QElapsedTimer timer;
        timer.start();
        const HelperReply reply = helperRequest(
            connection.get(), Common::kInstallCertToSystemKeychain,
            installCertArguments(reference, data.archive(), QString::fromLatin1(HelperTestData::kPassword)),
            kAnswerBoundMs);
        outcome = {{"answered", bool(reply.message)}, {"failure", reply.failure()}, {"ms", timer.elapsed()}};
    }
    std::printf("%s\n", QJsonDocument(outcome).toJson(QJsonDocument::Compact).constData());
    return 0;
}

} // namespace

class tst_HelperPolkitd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void answer_data();
    void answer();
    void unansweredQuestionEndsAtTheTimeLimit();

private:
    bool startHelper(const QString &bus, const QStringList &arguments = {})
    {
        m_helper = std::make_unique<HelperToolProcess>();
        m_helper->setSystemBusAddress(bus);
        if (!m_helper->start(arguments))
            return false;
        m_connection.reset(m_helper->connect());
        return m_connection != nullptr;
    }
    ClientOutcome installAsClient() const;
    Keystore keystore() const { return Keystore(m_helper->keystoreRoot(), Keystore::Layout::Split); }
    static QString action() { return Common::authorizationRightForCommand(Common::kInstallCertToSystemKeychain); }

    HelperTestData m_data;
    std::unique_ptr<PolkitdSandbox> m_polkitd;
    std::unique_ptr<HelperToolProcess> m_helper;
    std::unique_ptr<HelperConnection> m_connection;
};

void tst_HelperPolkitd::initTestCase()
{
    HELPER_TESTS_NEED_ROOT();
    if (!ThrowawayUser::available())
        QSKIP("needs setpriv to run the client as an ordinary user");
    const QString reason = PolkitdSandbox::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

void tst_HelperPolkitd::cleanup()
{
    m_connection.reset();
    if (QTest::currentTestFailed()) {
        if (m_helper)
            qWarning().noquote() << "helper log:\n" << m_helper->log();
        if (m_polkitd)
            qWarning().noquote() << "polkitd log:\n" << m_polkitd->log();
    }
    m_helper.reset();
    m_polkitd.reset();
}

ClientOutcome tst_HelperPolkitd::installAsClient() const
{
    QProcess process;
    HelperToolProcess::endWithTest(process);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ThrowawayUser::start(process, QCoreApplication::applicationFilePath(),
                         {QString::fromLatin1(kClientOption), m_helper->socketPath()});
    ClientOutcome outcome;
    if (!process.waitForStarted(10000))
        return outcome;
    outcome.pid = process.processId();
    if (!process.waitForFinished(kAnswerBoundMs + 20000)) {
        process.kill();
        process.waitForFinished(10000);
        return outcome;
    }
    const QJsonObject line = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    outcome.answered = line.value("answered").toBool();
    outcome.failure = line.value("failure").toString();
    outcome.ms = line.value("ms").toInteger(-1);
    return outcome;
}

void tst_HelperPolkitd::answer_data()
{
    QTest::addColumn<bool>("asRoot");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("granted");
    QTest::newRow("ordinary user, granted") << false << "grant" << true;
    QTest::newRow("ordinary user, denied") << false << "deny" << false;
    // polkitd answers for root itself: the rule is not asked.
    QTest::newRow("root, whom the rule would deny") << true << "deny" << true;
}

void tst_HelperPolkitd::answer()
{
    QFETCH(bool, asRoot);
    QFETCH(QString, mode);
    QFETCH(bool, granted);
    m_polkitd = std::make_unique<PolkitdSandbox>();
    QVERIFY(m_polkitd->start(action(), mode));
    QVERIFY(startHelper(m_polkitd->busAddress()));

    ClientOutcome outcome;
    if (asRoot) {
        const QByteArray reference = createReference(m_connection.get());
        QCOMPARE(reference.size(), 32);
        QElapsedTimer timer;
        timer.start();
        const HelperReply reply = helperRequest(
            m_connection.get(), Common::kInstallCertToSystemKeychain,
            installCertArguments(reference, m_data.archive(), QString::fromLatin1(HelperTestData::kPassword)));
        outcome = {QCoreApplication::applicationPid(), bool(reply.message), reply.failure(), timer.elapsed()};
    } else {
        outcome = installAsClient();
    }
    qInfo("answered after %lld ms", outcome.ms);
    QVERIFY(outcome.answered);
    if (granted) {
        QCOMPARE(outcome.failure, QString());
        QCOMPARE(keystore().identities().size(), 1);
    } else {
        QCOMPARE(outcome.failure, kInstallFailure);
        QVERIFY(m_helper->waitForLog(QStringLiteral("checkAuthorization installCertToSystemKeychain: -60005")));
        QVERIFY(keystore().identities().isEmpty());
    }

    // The rule saw the process that took the reference.
    if (asRoot)
        QVERIFY(!m_polkitd->waitForLog(QStringLiteral("corvane rule:"), 1000));
    else
        QVERIFY(m_polkitd->waitForLog(QStringLiteral("corvane rule: %1 for uid %2 pid %3: %4")
                                          .arg(action())
                                          .arg(ThrowawayUser::kUid)
                                          .arg(outcome.pid)
                                          .arg(mode),
                                      10000));
}

void tst_HelperPolkitd::unansweredQuestionEndsAtTheTimeLimit()
{
    m_polkitd = std::make_unique<PolkitdSandbox>();
    QVERIFY(m_polkitd->start(action(), QStringLiteral("slow")));
    QVERIFY(startHelper(m_polkitd->busAddress(), {QStringLiteral("--authorization-timeout"), QStringLiteral("3")}));

    const ClientOutcome outcome = installAsClient();
    qInfo("the helper answered after %lld ms; polkitd answers after about 9000 ms", outcome.ms);
    QVERIFY(outcome.answered);
    QCOMPARE(outcome.failure, kInstallFailure);
    QVERIFY(outcome.ms < 8000);
    QVERIFY(m_helper->waitForLog(QStringLiteral("polkit: no answer within")));

    // polkitd was told to drop the question: by the connection that asked it, by its own id.
    QTRY_COMPARE_WITH_TIMEOUT(m_polkitd->calls(QStringLiteral("CheckAuthorization")).size(), 1, 10000);
    const QList<PolkitdSandbox::Call> questions = m_polkitd->calls(QStringLiteral("CheckAuthorization"));
    QCOMPARE(questions.first().strings.value(0), action());
    const QString cancellationId = questions.first().strings.value(1);
    QVERIFY(!cancellationId.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_polkitd->calls(QStringLiteral("CancelCheckAuthorization")).size(), 1, 10000);
    const PolkitdSandbox::Call cancel = m_polkitd->calls(QStringLiteral("CancelCheckAuthorization")).first();
    QCOMPARE(cancel.sender, questions.first().sender);
    QCOMPARE(cancel.strings, QStringList{cancellationId});

    // polkitd's late yes installs nothing. polkitd answers in order, so once root's question
    // (which polkitd answers itself) is answered, the late yes has reached the helper.
    QVERIFY(m_polkitd->waitForLog(QStringLiteral("corvane rule: slow answer given"), 20000));
    const HelperReply reply = helperRequest(m_connection.get(), Common::kRemoveCertFromSystemKeychain,
                                            removeCertArguments(createReference(m_connection.get()), m_data.caDer()));
    QCOMPARE(reply.failure(), QStringLiteral("removeCertFromSystemKeychain SecItemDelete ERROR! :-25300"));
    QVERIFY(keystore().identities().isEmpty());
}

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], kClientOption) == 0)
        return runClient(QString::fromLocal8Bit(argv[2]));
    tst_HelperPolkitd test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_helperpolkitd.moc"
