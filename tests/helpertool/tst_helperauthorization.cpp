// Who the helper lets run a command: the rights' rules, polkit's answers about the process that
// took the reference (an ordinary user's probe here), the rule that without polkit only root is
// granted an administrator's right, and the rule that a reference counts only over the connection
// that took it and that connection's endpoints. The probe's commands go over an endpoint the
// probe got from the helper, as the application's go over one the broker got. polkit is a
// stand-in on a private bus.
#include "FakePolkit.h"
#include "HelperTestData.h"
#include "HelperToolProcess.h"
#include "ProbeProcess.h"

#include "platform/Keystore.h"

#include <QtTest>

namespace {

quint64 startTimeOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ').value(19).toULongLong();
}

} // namespace

class tst_HelperAuthorization : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void caCommandIsAllowedWithoutAsking();
    void adminAnswer_data();
    void adminAnswer();
    void withoutPolkitOnlyRootIsGranted_data();
    void withoutPolkitOnlyRootIsGranted();
    void polkitLeavingWhileAskedDenies();
    void callerGoneWhileAskedWritesNothing();
    void referenceEndingWhileAskedIsRefused();
    void referenceOverAnotherConnectionIsRefused_data();
    void referenceOverAnotherConnectionIsRefused();

private:
    struct Answer
    {
        std::optional<HelperMessage> message;
        int calls = 0;
    };
    bool askWhilePolkitHolds(FakePolkit &polkit, ProbeProcess &probe, Answer *answer);
    // A helper that accepts this test and the probe, asking polkit on bus (by default one that
    // does not exist).
    bool startHelper(const QString &bus = {})
    {
        m_helper = std::make_unique<HelperToolProcess>();
        m_helper->setAuthorizedClients({QCoreApplication::applicationFilePath(), ProbeProcess::program()});
        if (!bus.isEmpty())
            m_helper->setSystemBusAddress(bus);
        if (!m_helper->start())
            return false;
        m_connection.reset(m_helper->connect());
        return m_connection != nullptr;
    }
    // The probe's reference in m_reference, and in m_caller an endpoint the probe got for it.
    bool startProbe(ProbeProcess &probe)
    {
        m_reference = probe.start(m_helper->socketPath());
        m_caller.reset(probe.endpoint());
        return m_reference.size() == 32 && m_caller;
    }
    Keystore keystore() const { return Keystore(m_helper->keystoreRoot(), Keystore::Layout::Split); }
    QCborMap installIdentity(const QByteArray &reference) const
    {
        return installCertArguments(reference, m_data.archive(), QString::fromLatin1(HelperTestData::kPassword));
    }

    HelperTestData m_data;
    std::unique_ptr<HelperToolProcess> m_helper;
    std::unique_ptr<HelperConnection> m_connection;
    std::unique_ptr<HelperConnection> m_caller; // the probe's endpoint
    QByteArray m_reference;                     // the probe's, or the test's own
};

void tst_HelperAuthorization::initTestCase()
{
    HELPER_TESTS_NEED_ROOT();
    if (!ThrowawayUser::available())
        QSKIP("needs setpriv to run the probe as an ordinary user");
}

void tst_HelperAuthorization::cleanup()
{
    m_caller.reset();
    m_connection.reset();
    m_reference.clear();
    if (QTest::currentTestFailed() && m_helper)
        qWarning().noquote() << "helper log:\n" << m_helper->log();
    m_helper.reset();
}

void tst_HelperAuthorization::caCommandIsAllowedWithoutAsking()
{
    FakePolkit polkit;
    QVERIFY(polkit.start(QStringLiteral("deny")));
    QVERIFY(startHelper(polkit.busAddress()));
    ProbeProcess probe;
    QVERIFY(startProbe(probe));

    const HelperReply reply = helperRequest(m_caller.get(), Common::kInstallCACertToSystemKeychain,
                                            installCAArguments(m_reference, m_data.caDer()));
    QVERIFY(reply.message);
    QCOMPARE(reply.arguments(), QCborMap());
    QCOMPARE(keystore().caCertificates().size(), 1);
    QVERIFY(polkit.questions().isEmpty());

    // The identity commands do ask, and this polkit says no.
    const HelperReply identity =
        helperRequest(m_caller.get(), Common::kInstallCertToSystemKeychain, installIdentity(m_reference));
    QCOMPARE(identity.failure(), QStringLiteral("installCertToSystemKeychain Authorization ERROR!"));
    QCOMPARE(polkit.questions().size(), 1);
}

void tst_HelperAuthorization::adminAnswer_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("status");
    QTest::newRow("granted") << "grant" << 0;
    QTest::newRow("denied") << "deny" << -60005;
    QTest::newRow("cancelled") << "cancel" << -60006;
    QTest::newRow("dismissed") << "dismiss" << -60006;
}

void tst_HelperAuthorization::adminAnswer()
{
    QFETCH(QString, mode);
    QFETCH(int, status);
    FakePolkit polkit;
    QVERIFY(polkit.start(mode));
    QVERIFY(startHelper(polkit.busAddress()));
    ProbeProcess probe;
    QVERIFY(startProbe(probe));

    const HelperReply reply =
        helperRequest(m_caller.get(), Common::kInstallCertToSystemKeychain, installIdentity(m_reference));
    QVERIFY(reply.message);
    if (status == 0) {
        QCOMPARE(reply.arguments(), QCborMap());
        QCOMPARE(keystore().identities().size(), 1);
    } else {
        QCOMPARE(reply.failure(), QStringLiteral("installCertToSystemKeychain Authorization ERROR!"));
        QVERIFY(m_helper->waitForLog(QStringLiteral("checkAuthorization installCertToSystemKeychain: %1").arg(status)));
        QVERIFY(keystore().identities().isEmpty());
    }

    // polkit was asked about the process that took the reference, not about the caller.
    const QList<QJsonObject> questions = polkit.questions();
    QCOMPARE(questions.size(), 1);
    const QJsonObject question = questions.first();
    QCOMPARE(question.value("kind").toString(), QStringLiteral("unix-process"));
    QCOMPARE(question.value("pid").toString(), QStringLiteral("uint:%1").arg(probe.pid()));
    QCOMPARE(question.value("start-time").toString(), QStringLiteral("qulonglong:%1").arg(startTimeOf(probe.pid())));
    QCOMPARE(question.value("uid").toString(), QStringLiteral("int:%1").arg(ThrowawayUser::kUid));
    QCOMPARE(question.value("action").toString(), Common::authorizationRightForCommand(Common::kInstallCertToSystemKeychain));
    QCOMPARE(question.value("flags").toInt(), 1);
    QCOMPARE(question.value("details").toInt(), 0);
    // Each question can be called back: it carries a cancellation id of its own.
    QVERIFY(question.value("cancellation").toString().startsWith(QStringLiteral("cvhelpertool-")));
}

void tst_HelperAuthorization::withoutPolkitOnlyRootIsGranted_data()
{
    QTest::addColumn<bool>("busRuns");
    QTest::addColumn<bool>("asRoot");
    QTest::newRow("no bus, root") << false << true;
    QTest::newRow("no bus, ordinary user") << false << false;
    QTest::newRow("bus without polkit, root") << true << true;
    QTest::newRow("bus without polkit, ordinary user") << true << false;
}

void tst_HelperAuthorization::withoutPolkitOnlyRootIsGranted()
{
    QFETCH(bool, busRuns);
    QFETCH(bool, asRoot);
    FakePolkit bus;
    if (busRuns)
        QVERIFY(bus.startBus());
    QVERIFY(startHelper(busRuns ? bus.busAddress() : QStringLiteral("unix:path=/nonexistent/corvane-test-bus")));
    ProbeProcess probe;
    if (asRoot)
        m_reference = createReference(m_connection.get());
    else
        QVERIFY(startProbe(probe));
    QCOMPARE(m_reference.size(), 32);

    // Each reference over the connection that took it, or one of its endpoints.
    HelperConnection *caller = asRoot ? m_connection.get() : m_caller.get();
    const HelperReply reply =
        helperRequest(caller, Common::kRemoveCertFromSystemKeychain, removeCertArguments(m_reference, m_data.caDer()));
    QVERIFY(reply.message);
    // Granted, the command runs and finds nothing to remove.
    QCOMPARE(reply.failure(), asRoot ? QStringLiteral("removeCertFromSystemKeychain SecItemDelete ERROR! :-25300")
                                     : QStringLiteral("removeCertFromSystemKeychain Authorization ERROR!"));
    if (!asRoot)
        QVERIFY(m_helper->waitForLog(QStringLiteral("checkAuthorization removeCertFromSystemKeychain: -60005")));
}

bool tst_HelperAuthorization::askWhilePolkitHolds(FakePolkit &polkit, ProbeProcess &probe, Answer *answer)
{
    // The probe's reference, used over the probe's endpoint, waiting on a polkit that has not
    // answered yet.
    if (!polkit.start(QStringLiteral("hold")) || !startHelper(polkit.busAddress()) || !startProbe(probe))
        return false;
    m_caller->sendRequest(Common::kInstallCertToSystemKeychain, installIdentity(m_reference),
                          [answer](const std::optional<HelperMessage> &reply, UniqueFd) {
                              answer->message = reply;
                              ++answer->calls;
                          });
    const QDeadlineTimer deadline(20000);
    while (polkit.questions().isEmpty() && !deadline.hasExpired())
        QTest::qWait(20);
    return polkit.questions().size() == 1 && answer->calls == 0;
}

void tst_HelperAuthorization::polkitLeavingWhileAskedDenies()
{
    FakePolkit polkit;
    ProbeProcess probe;
    Answer answer;
    QVERIFY(askWhilePolkitHolds(polkit, probe, &answer));
    polkit.stopAuthority();
    QTRY_COMPARE_WITH_TIMEOUT(answer.calls, 1, 20000);
    QVERIFY(answer.message);
    QCOMPARE(answer.message->arguments.value(QStringLiteral("failure")).toString(),
             QStringLiteral("installCertToSystemKeychain Authorization ERROR!"));
    QVERIFY(keystore().identities().isEmpty());
}

void tst_HelperAuthorization::callerGoneWhileAskedWritesNothing()
{
    FakePolkit polkit;
    ProbeProcess probe;
    Answer answer;
    QVERIFY(askWhilePolkitHolds(polkit, probe, &answer));
    // The endpoint the command went over goes; the probe's connection, and its reference, stay.
    m_caller.reset();
    QCOMPARE(answer.calls, 1); // ended without an answer
    QVERIFY(!answer.message);
    // Nobody waits for polkit's answer any more: the question is called back at once.
    QVERIFY(m_helper->waitForLog(QStringLiteral("installCertToSystemKeychain: the caller has gone, polkit's question is cancelled")));
    const QString cancellation = polkit.questions().constFirst().value("cancellation").toString();
    QTRY_COMPARE_WITH_TIMEOUT(polkit.cancellations(), QStringList{cancellation}, 20000);
    polkit.setMode(QStringLiteral("grant"));
    QVERIFY(keystore().identities().isEmpty());

    // The helper goes on serving, and the same reference still works over a fresh endpoint.
    std::unique_ptr<HelperConnection> endpoint(probe.endpoint());
    QVERIFY(endpoint);
    const HelperReply reply =
        helperRequest(endpoint.get(), Common::kInstallCertToSystemKeychain, installIdentity(m_reference));
    QCOMPARE(reply.arguments(), QCborMap());
    QCOMPARE(keystore().identities().size(), 1);
}

void tst_HelperAuthorization::referenceEndingWhileAskedIsRefused()
{
    FakePolkit polkit;
    ProbeProcess probe;
    Answer answer;
    QVERIFY(askWhilePolkitHolds(polkit, probe, &answer));
    const qint64 probePid = probe.pid();
    probe.stop(); // its connection ends, and with it the reference and its endpoints
    QVERIFY(m_helper->waitForLog(QStringLiteral("connection from pid %1 ended").arg(probePid)));
    // The endpoint the command went over has ended: nobody is left to be told.
    QTRY_COMPARE_WITH_TIMEOUT(answer.calls, 1, 20000);
    QVERIFY(!answer.message);
    // ...and the question asked for it is called back.
    QVERIFY(m_helper->waitForLog(QStringLiteral("installCertToSystemKeychain: the caller has gone, polkit's question is cancelled")));
    QTRY_COMPARE_WITH_TIMEOUT(polkit.cancellations().size(), 1, 20000);
    polkit.setMode(QStringLiteral("grant"));
    QVERIFY(keystore().identities().isEmpty());
}

void tst_HelperAuthorization::referenceOverAnotherConnectionIsRefused_data()
{
    QTest::addColumn<bool>("overEndpoint"); // of the test's named connection; else that connection itself
    QTest::newRow("the test's named connection") << false;
    QTest::newRow("an endpoint of the test's named connection") << true;
}

void tst_HelperAuthorization::referenceOverAnotherConnectionIsRefused()
{
    QFETCH(bool, overEndpoint);
    // The CA command's right is "allow": nothing but the reference decides.
    QVERIFY(startHelper());
    ProbeProcess probe;
    QVERIFY(startProbe(probe));
    std::unique_ptr<HelperConnection> endpoint;
    if (overEndpoint) {
        HelperReply endpointReply = helperRequest(m_connection.get(), Common::kConnectWithEndpointReply);
        QVERIFY(endpointReply.fd.isValid());
        endpoint = std::make_unique<HelperConnection>(std::move(endpointReply.fd), HelperConnection::Role::Client);
    }

    // A process that learned the probe's reference cannot use it over a connection of its own.
    const HelperReply refused =
        helperRequest(overEndpoint ? endpoint.get() : m_connection.get(), Common::kInstallCACertToSystemKeychain,
                      installCAArguments(m_reference, m_data.caDer()));
    QCOMPARE(refused.failure(), QStringLiteral("installCACertToSystemKeychain Authorization ERROR!"));
    QVERIFY(m_helper->waitForLog(QStringLiteral("checkAuthorization installCACertToSystemKeychain: -60002")));
    QVERIFY(keystore().caCertificates().isEmpty());

    // The probe itself still can.
    const HelperReply reply = helperRequest(m_caller.get(), Common::kInstallCACertToSystemKeychain,
                                            installCAArguments(m_reference, m_data.caDer()));
    QCOMPARE(reply.arguments(), QCborMap());
    QCOMPARE(keystore().caCertificates().size(), 1);
}

QTEST_GUILESS_MAIN(tst_HelperAuthorization)
#include "tst_helperauthorization.moc"
