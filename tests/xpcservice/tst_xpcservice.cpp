#include "BrokerProcess.h"
#include "FakePolkit.h"
#include "HelperToolProcess.h"
#include "InstallCommand.h"
#include "StandInHelper.h"
#include "ThrowawayUser.h"
#include "helpertool/HelperTestData.h"

#include "shared/Common.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

// The broker as the application meets it: the program itself on a socketpair, a helper on a
// socket of the test's (a stand-in where the test watches what the broker sends, the real helper
// where it matters who the broker is), and an install command of the test's.
class tst_XPCService : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void installedHelperAnswersAtOnce();
    void install_data();
    void install();
    void installRequestsMeanwhileShareOneCommand();
    void brokerEndsWithItsConnectionAndTakesTheCommandAlong();
    void setupAuthorizationRights_data();
    void setupAuthorizationRights();
    void endpointRequestsTogetherShareOneHelperConnection();
    void endedHelperConnectionIsMadeAnew();
    void keptConnectionFoundEndedIsReplacedOnce_data();
    void keptConnectionFoundEndedIsReplacedOnce();
    void noEndpoint_data();
    void noEndpoint();
    void realHelperSharesOneReference();
    void brokerOfAnOrdinaryUserNeedsTheAdministrator_data();
    void brokerOfAnOrdinaryUserNeedsTheAdministrator();

private:
    // Starts the broker with the test's folder: helper socket, installed-file and install command.
    bool startBroker(bool asThrowawayUser = false);
    QStringList runs() const { return m_install->runs(); }
    QString path(const QString &name) const { return m_dir->filePath(name); }
    HelperReply request(const QString &operation) { return helperRequest(m_broker->connection(), operation); }
    // Two endpoint requests sent at once; their answers, once both are in (or the bound passed).
    std::vector<HelperReply> requestTwoEndpointsTogether();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<InstallCommand> m_install;
    std::unique_ptr<BrokerProcess> m_broker;
    QString m_helperSocket;
    QString m_installCommand;
    int m_helperAnswerTimeoutMs = 0; // the broker's own bound unless set
};

void tst_XPCService::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    ::chmod(QFile::encodeName(m_dir->path()).constData(), 0755);
    m_helperSocket = path(QStringLiteral("helper.sock"));
    m_install = std::make_unique<InstallCommand>(m_dir->path());
    m_installCommand = m_install->commandLine(QStringLiteral("1"));
    m_broker = std::make_unique<BrokerProcess>();
    m_helperAnswerTimeoutMs = 0;
}

void tst_XPCService::cleanup()
{
    if (QTest::currentTestFailed() && m_broker)
        qWarning().noquote() << "broker log:\n" << m_broker->log();
    m_broker.reset();
    m_install.reset();
    m_dir.reset();
}

bool tst_XPCService::startBroker(bool asThrowawayUser)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVANE_HELPER_SOCKET"), m_helperSocket);
    environment.insert(QStringLiteral("CORVANE_HELPER_INSTALLED_FILE"), m_install->installedFile());
    environment.insert(QStringLiteral("CORVANE_HELPER_INSTALL_COMMAND"), m_installCommand);
    if (m_helperAnswerTimeoutMs > 0)
        environment.insert(QStringLiteral("CORVANE_HELPER_ANSWER_TIMEOUT_MS"),
                           QString::number(m_helperAnswerTimeoutMs));
    m_broker->setEnvironment(environment);
    return m_broker->start(asThrowawayUser);
}

std::vector<HelperReply> tst_XPCService::requestTwoEndpointsTogether()
{
    // Shared with the handlers: an answer later than the bound finds it still there.
    auto replies = std::make_shared<std::vector<HelperReply>>();
    for (int i = 0; i < 2; ++i)
        m_broker->connection()->sendRequest(QStringLiteral("connectWithEndpointAndAuthorizationReply:"), {},
                                            [replies](const std::optional<HelperMessage> &reply, UniqueFd fd) {
                                                replies->push_back(HelperReply{reply, std::move(fd)});
                                            });
    if (!QTest::qWaitFor([replies] { return replies->size() == 2; }, 20000))
        return {};
    return std::move(*replies);
}

void tst_XPCService::installedHelperAnswersAtOnce()
{
    m_install->markInstalled();
    QVERIFY(startBroker());
    const HelperReply reply = request(QStringLiteral("installHelperToolWithReply:"));
    QVERIFY(reply.message);
    QCOMPARE(reply.arguments(), QCborMap());
    QCOMPARE(runs(), QStringList()); // nobody was asked
}

void tst_XPCService::install_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("code"); // 0: installed
    QTest::addColumn<QString>("description");

    QTest::newRow("installed") << "0" << 0 << "";
    QTest::newRow("administrator dismissed the prompt") << "126" << 126 << "dismissed";
    QTest::newRow("not authorized") << "127" << 127 << "could not be obtained";
    QTest::newRow("install step failed") << "3" << 3 << "exit status 3";
    QTest::newRow("killed") << "kill" << 128 + SIGKILL << "signal 9";
    QTest::newRow("no such command") << "" << 127 << "could not be started";
}

// The wait ends when the command does, with its outcome; once installed, no command runs again.
void tst_XPCService::install()
{
    QFETCH(QString, outcome);
    QFETCH(int, code);
    QFETCH(QString, description);

    m_installCommand = outcome.isEmpty() ? path(QStringLiteral("no-such-command")) : m_install->commandLine(outcome);
    QVERIFY(startBroker());
    for (int attempt = 0; attempt < 2; ++attempt) {
        const HelperReply reply = request(QStringLiteral("installHelperToolWithReply:"));
        QVERIFY(reply.message);
        const QCborMap error = reply.arguments().value(QStringLiteral("error")).toMap();
        QCOMPARE(error.value(QStringLiteral("code")).toInteger(), qint64(code));
        QVERIFY2(error.value(QStringLiteral("description")).toString().contains(description),
                 qPrintable(error.value(QStringLiteral("description")).toString()));
        if (code == 0)
            QCOMPARE(reply.arguments(), QCborMap());
    }
    // A failed installation is tried again on the next request; a successful one is not.
    QCOMPARE(runs().size(), outcome.isEmpty() ? 0 : code == 0 ? 1 : 2);
}

void tst_XPCService::installRequestsMeanwhileShareOneCommand()
{
    m_installCommand = m_install->commandLine(QStringLiteral("wait"));
    QVERIFY(startBroker());
    int answered = 0;
    const auto count = [&answered](const std::optional<HelperMessage> &reply, UniqueFd) {
        if (reply && reply->arguments.isEmpty())
            ++answered;
    };
    m_broker->connection()->sendRequest(QStringLiteral("installHelperToolWithReply:"), {}, count);
    QTRY_COMPARE_WITH_TIMEOUT(runs().size(), 1, 20000);
    m_broker->connection()->sendRequest(QStringLiteral("installHelperToolWithReply:"), {}, count);
    // The broker serves its requests in order: once a later one is answered (no helper listens,
    // so at once), the second install request is in and waiting.
    QVERIFY(request(QStringLiteral("connectWithEndpointAndAuthorizationReply:")).message);
    QCOMPARE(answered, 0);
    m_install->letGo();
    QTRY_COMPARE_WITH_TIMEOUT(answered, 2, 20000);
    QCOMPARE(runs().size(), 1);
}

// Closing the application's end ends the broker, and an install command still waiting for the
// administrator goes with it.
void tst_XPCService::brokerEndsWithItsConnectionAndTakesTheCommandAlong()
{
    m_installCommand = m_install->commandLine(QStringLiteral("wait"));
    QVERIFY(startBroker());
    m_broker->connection()->sendRequest(QStringLiteral("installHelperToolWithReply:"), {}, {});
    QTRY_COMPARE_WITH_TIMEOUT(runs().size(), 1, 20000);
    const pid_t command = runs().first().toInt();
    QCOMPARE(m_broker->closeAndWait(), 0);
    // Gone, or at most a zombie waiting for its new parent.
    QFile status(QStringLiteral("/proc/%1/stat").arg(command));
    if (status.open(QIODevice::ReadOnly)) {
        const QByteArray line = status.readAll();
        QCOMPARE(line.mid(line.lastIndexOf(')') + 2, 1), QByteArray("Z"));
    }
}

void tst_XPCService::setupAuthorizationRights_data()
{
    QTest::addColumn<bool>("installed");
    QTest::newRow("installed: passed on") << true;
    QTest::newRow("not installed: the helper sets up its rights when it starts") << false;
}

void tst_XPCService::setupAuthorizationRights()
{
    QFETCH(bool, installed);
    if (installed)
        m_install->markInstalled();
    StandInHelper helper(m_helperSocket);
    QVERIFY(startBroker());
    m_broker->connection()->sendOneWay(QStringLiteral("setupAuthorizationRights"), {});
    // Requests are served in order: by the endpoint's answer the set-up has been passed on or not.
    const HelperReply reply = request(QStringLiteral("connectWithEndpointAndAuthorizationReply:"));
    QVERIFY(reply.fd.isValid());
    QStringList expected{QStringLiteral("named:AuthorizationCreate")};
    if (installed)
        expected << QStringLiteral("named:setupAuthorizationRights");
    expected << QStringLiteral("named:connectWithEndpointReply:");
    QCOMPARE(helper.operations, expected);
}

void tst_XPCService::endpointRequestsTogetherShareOneHelperConnection()
{
    StandInHelper helper(m_helperSocket);
    QVERIFY(startBroker());
    std::vector<HelperReply> replies = requestTwoEndpointsTogether();
    QCOMPARE(replies.size(), std::size_t(2));
    QCOMPARE(helper.namedConnections, 1);
    QCOMPARE(helper.references.size(), 1);
    for (const HelperReply &reply : replies) {
        QVERIFY(reply.fd.isValid());
        QCOMPARE(reply.arguments().value(QStringLiteral("authorization")).toByteArray(), helper.references.first());
    }
    // Each endpoint reaches the helper.
    for (HelperReply &reply : replies) {
        HelperConnection endpoint(std::move(reply.fd), HelperConnection::Role::Client);
        QVERIFY(helperRequest(&endpoint, Common::kInstallCACertToSystemKeychain).message);
    }
    QCOMPARE(helper.operations.count(QStringLiteral("endpoint:") + Common::kInstallCACertToSystemKeychain), 2);

    // The reference's bytes never reach the broker's log, in any spelling.
    const QByteArray reference = helper.references.first();
    const QByteArray log = m_broker->log();
    QVERIFY(!log.contains(reference));
    QVERIFY(!log.contains(reference.toHex()));
    QVERIFY(!log.contains(reference.toHex().toUpper()));
    QVERIFY(!log.contains(reference.toBase64()));
}

// A helper connection that ends takes its reference along; the next request makes both anew.
void tst_XPCService::endedHelperConnectionIsMadeAnew()
{
    StandInHelper helper(m_helperSocket);
    QVERIFY(startBroker());
    HelperReply first = request(QStringLiteral("connectWithEndpointAndAuthorizationReply:"));
    QVERIFY(first.fd.isValid());
    HelperConnection endpoint(std::move(first.fd), HelperConnection::Role::Client);
    QSignalSpy ended(&endpoint, &HelperConnection::invalidated);
    helper.closeAll();
    QVERIFY(ended.wait(20000));

    const HelperReply second = request(QStringLiteral("connectWithEndpointAndAuthorizationReply:"));
    QVERIFY(second.fd.isValid());
    QCOMPARE(helper.namedConnections, 2);
    QCOMPARE(helper.references.size(), 2);
    QCOMPARE(second.arguments().value(QStringLiteral("authorization")).toByteArray(), helper.references.last());
}

void tst_XPCService::keptConnectionFoundEndedIsReplacedOnce_data()
{
    QTest::addColumn<int>("drops");
    QTest::addColumn<bool>("endpoint");
    QTest::newRow("helper restarted") << 1 << true;
    QTest::newRow("new connection ends too") << 2 << false;
}

// A kept helper connection that turns out to have ended (a helper restarted before the broker
// noticed) does not cost the application its endpoint: the broker tries once on a new connection.
void tst_XPCService::keptConnectionFoundEndedIsReplacedOnce()
{
    QFETCH(int, drops);
    QFETCH(bool, endpoint);
    StandInHelper helper(m_helperSocket);
    QVERIFY(startBroker());
    QVERIFY(request(QStringLiteral("connectWithEndpointAndAuthorizationReply:")).fd.isValid());
    helper.dropEndpointRequests = drops;
    const HelperReply reply = request(QStringLiteral("connectWithEndpointAndAuthorizationReply:"));
    QVERIFY(reply.message);
    QCOMPARE(reply.fd.isValid(), endpoint);
    QCOMPARE(helper.namedConnections, 2);
    if (endpoint)
        QCOMPARE(reply.arguments().value(QStringLiteral("authorization")).toByteArray(), helper.references.last());
    else
        QCOMPARE(reply.arguments(), QCborMap());
}

void tst_XPCService::noEndpoint_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<bool>("refuseAuthorization");
    QTest::addColumn<bool>("giveNoEndpoint");
    QTest::addColumn<bool>("answerNothing");
    QTest::newRow("no helper listening") << false << false << false << false;
    QTest::newRow("reference refused") << true << true << false << false;
    QTest::newRow("helper gives no endpoint") << true << false << true << false;
    QTest::newRow("helper does not answer") << true << false << false << true;
}

// Whatever keeps the broker from an endpoint, the application gets neither endpoint nor
// authorization, and the broker serves on.
void tst_XPCService::noEndpoint()
{
    QFETCH(bool, listening);
    QFETCH(bool, refuseAuthorization);
    QFETCH(bool, giveNoEndpoint);
    QFETCH(bool, answerNothing);
    std::unique_ptr<StandInHelper> helper;
    if (listening) {
        helper = std::make_unique<StandInHelper>(m_helperSocket);
        helper->refuseAuthorization = refuseAuthorization;
        helper->giveNoEndpoint = giveNoEndpoint;
        helper->answerNothing = answerNothing;
    }
    // A helper that never answers costs each request the broker's bound, then it answers.
    m_helperAnswerTimeoutMs = answerNothing ? 500 : 0;
    QVERIFY(startBroker());
    for (int attempt = 0; attempt < 2; ++attempt) {
        const HelperReply reply = request(QStringLiteral("connectWithEndpointAndAuthorizationReply:"));
        QVERIFY(reply.message);
        QVERIFY(!reply.fd.isValid());
        QCOMPARE(reply.arguments(), QCborMap());
    }
    if (helper && (refuseAuthorization || answerNothing))
        QCOMPARE(helper->namedConnections, 2); // a connection without a reference is not kept
    if (answerNothing)
        QTRY_VERIFY(m_broker->log().contains("AuthorizationCreate: no answer within 500 ms"));
}

// With the real helper: two requests together get one reference, and both endpoints work with it.
void tst_XPCService::realHelperSharesOneReference()
{
    HELPER_TESTS_NEED_ROOT();
    HelperToolProcess helper;
    helper.setAuthorizedClients({BrokerProcess::program()});
    QVERIFY(helper.start());
    m_helperSocket = helper.socketPath();
    QVERIFY(startBroker());
    std::vector<HelperReply> replies = requestTwoEndpointsTogether();
    QCOMPARE(replies.size(), std::size_t(2));
    const QByteArray authorization = replies.at(0).arguments().value(QStringLiteral("authorization")).toByteArray();
    QCOMPARE(authorization.size(), 32);
    QCOMPARE(replies.at(1).arguments().value(QStringLiteral("authorization")).toByteArray(), authorization);

    HelperTestData data;
    HelperConnection first(std::move(replies[0].fd), HelperConnection::Role::Client);
    HelperConnection second(std::move(replies[1].fd), HelperConnection::Role::Client);
    HelperReply reply = helperRequest(&first, Common::kInstallCACertToSystemKeychain, installCAArguments(authorization, data.caDer()));
    QVERIFY(reply.message);
    QCOMPARE(reply.arguments(), QCborMap());
    reply = helperRequest(&second, Common::kInstallCACertToSystemKeychain, installCAArguments(authorization, data.caDer()));
    QCOMPARE(reply.failure(), QStringLiteral("errSecDuplicateItem"));
}

void tst_XPCService::brokerOfAnOrdinaryUserNeedsTheAdministrator_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("failure");
    QTest::newRow("granted") << "grant" << "";
    QTest::newRow("denied") << "deny" << "installCertToSystemKeychain Authorization ERROR!";
}

// The reference the broker hands out is the broker's: run as an ordinary user, an identity
// install needs an administrator's approval for that user, and a CA installation does not.
void tst_XPCService::brokerOfAnOrdinaryUserNeedsTheAdministrator()
{
    QFETCH(QString, answer);
    QFETCH(QString, failure);
    if (!ThrowawayUser::available())
        QSKIP("needs root and setpriv to run the broker as another user");
    FakePolkit polkit;
    QVERIFY(polkit.start(answer));
    HelperToolProcess helper;
    helper.setAuthorizedClients({BrokerProcess::program()});
    helper.setSystemBusAddress(polkit.busAddress());
    QVERIFY(helper.start());
    m_helperSocket = helper.socketPath();
    QVERIFY(startBroker(true));

    HelperReply endpointReply = request(QStringLiteral("connectWithEndpointAndAuthorizationReply:"));
    QVERIFY(endpointReply.fd.isValid());
    const QByteArray authorization = endpointReply.arguments().value(QStringLiteral("authorization")).toByteArray();
    HelperConnection endpoint(std::move(endpointReply.fd), HelperConnection::Role::Client);
    HelperTestData data;

    HelperReply reply = helperRequest(&endpoint, Common::kInstallCACertToSystemKeychain, installCAArguments(authorization, data.caDer()));
    QVERIFY(reply.message);
    QCOMPARE(reply.arguments(), QCborMap());
    QCOMPARE(polkit.questions().size(), 0);

    reply = helperRequest(&endpoint, Common::kInstallCertToSystemKeychain,
                          installCertArguments(authorization, data.archive(), QString::fromLatin1(HelperTestData::kPassword)));
    QVERIFY(reply.message);
    QCOMPARE(reply.failure(), failure);
    const QList<QJsonObject> questions = polkit.questions();
    QCOMPARE(questions.size(), 1);
    QCOMPARE(questions.first().value(QStringLiteral("action")).toString(),
             Common::authorizationRightForCommand(Common::kInstallCertToSystemKeychain));
    QVERIFY2(questions.first().value(QStringLiteral("uid")).toString().endsWith(QString::number(ThrowawayUser::kUid)),
             qPrintable(QJsonDocument(questions.first()).toJson()));
}

QTEST_GUILESS_MAIN(tst_XPCService)
#include "tst_xpcservice.moc"
