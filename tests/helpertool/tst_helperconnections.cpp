// Who may connect to the helper and how long what they got lives: the peer filter, references
// and endpoints that end with the named connection that made them, the socket itself (a stale
// one replaced, a live one never taken over) and systemd's socket activation.
#include "HelperTestData.h"
#include "HelperToolProcess.h"
#include "ProbeProcess.h"
#include "StaleSocket.h"

#include "platform/Keystore.h"

#include <QtTest>

// Covers the connection itself, from who is let in to what ends when it closes. Each test starts
// its own helper, because the setup differs: a list of allowed clients, a stale socket file, a
// second instance or a socket handed over at start. A client then connects and asks for a
// reference or installs a CA certificate, which serves as proof that the connection works.
// Refusals are checked at both ends, in what the client sees and in the helper's log. Where
// connections are local objects they are declared after the helper, so they close before it goes.
class tst_HelperConnections : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { HELPER_TESTS_NEED_ROOT(); }

    void unauthorizedPeerIsRefused();
    void clientProgramMustBeRootsAlone_data();
    void clientProgramMustBeRootsAlone();
    void referenceAndEndpointsEndWithTheirConnection();
    void endpointCannotCreateReferences();
    void staleSocketIsReplaced();
    void liveSocketIsNotTakenOver();
    void socketActivation();

private:
    HelperTestData m_data;
};

void tst_HelperConnections::unauthorizedPeerIsRefused()
{
    HelperToolProcess helper;
    // The installed programs only; this test is neither.
    helper.setAuthorizedClients({QStringLiteral(CORVANE_BIN_DIR "/corvane")});
    QVERIFY(helper.start());
    std::unique_ptr<HelperConnection> connection(helper.connect());
    QVERIFY(connection);
    // Set up before the request, whose wait for an answer is when the closing is noticed.
    QSignalSpy ended(connection.get(), &HelperConnection::invalidated);
    const HelperReply reply = helperRequest(connection.get(), QStringLiteral("AuthorizationCreate"));
    // Tells the two ways of getting no answer apart: the helper must close the connection, not
    // leave the client waiting.
    QVERIFY(!reply.timedOut);
    QVERIFY(!reply.message); // closed without a word
    QCOMPARE(ended.size(), 1);
    // The peer is this very process, so the log has to name its own pid.
    QVERIFY(helper.waitForLog(QStringLiteral("refused a connection from pid %1").arg(QCoreApplication::applicationPid())));
    QVERIFY(helper.waitForLog(QStringLiteral("is not an authorized client")));
    // Turning away one client must not end the service for the others.
    QVERIFY(helper.isRunning());
}

void tst_HelperConnections::clientProgramMustBeRootsAlone_data()
{
    // Each refused row differs from the first in one thing only: the group write bit (0775), the
    // write bit for others (0757), or the owner with the mode left right.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("ownedByRoot");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("as installed") << 0755 << true << true;
    QTest::newRow("group-writable") << 0775 << true << false;
    QTest::newRow("writable by others") << 0757 << true << false;
    QTest::newRow("owned by another user") << 0755 << false << false;
}

void tst_HelperConnections::clientProgramMustBeRootsAlone()
{
    QFETCH(int, mode);
    QFETCH(bool, ownedByRoot);
    QFETCH(bool, accepted);
    QTemporaryDir folder;
    const QString client = folder.filePath(QStringLiteral("client"));
    QVERIFY(QFile::copy(ProbeProcess::program(), client));
    // The mode is set outright because a copied file takes over the permissions of its source.
    QCOMPARE(::chmod(QFile::encodeName(client).constData(), mode_t(mode)), 0);
    if (!ownedByRoot)
        QVERIFY(ThrowawayUser::giveTo(client));

    HelperToolProcess helper;
    // The path is on the list in every row, so a refusal can come only from the owner or the mode
    // of the file.
    helper.setAuthorizedClients({client});
    QVERIFY(helper.start());
    QProcess probe;
    // Passes the probe's error output through to the test's own and keeps its standard output for
    // the one line read below.
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(client, {QStringLiteral("--socket"), helper.socketPath()});
    QVERIFY(probe.waitForStarted(10000));
    // Data may arrive in pieces, so this loops until a whole line is there; a single wait could
    // leave half of it.
    while (!probe.canReadLine())
        QVERIFY(probe.waitForReadyRead(20000));
    const QByteArray line = probe.readLine().trimmed();
    QCOMPARE(line.startsWith("authorization="), accepted);
    if (!accepted) {
        QCOMPARE(line, QByteArray("closed"));
        QVERIFY(helper.waitForLog(QStringLiteral("is not owned by root or is writable by others")));
    }
    probe.closeWriteChannel();
    QVERIFY(probe.waitForFinished(10000));
}

void tst_HelperConnections::referenceAndEndpointsEndWithTheirConnection()
{
    HelperToolProcess helper;
    QVERIFY(helper.start());
    auto *named = helper.connect(this);
    QVERIFY(named);
    const QByteArray reference = createReference(named);
    QCOMPARE(reference.size(), 32);

    // Two endpoints from the named connection; commands go over them with its reference.
    QList<HelperConnection *> endpoints;
    for (int i = 0; i < 2; ++i) {
        // Each reply carries an open descriptor, which is moved into the new connection and owned
        // by it from then on.
        HelperReply reply = helperRequest(named, QStringLiteral("connectWithEndpointReply:"));
        QVERIFY(reply.fd.isValid());
        endpoints.append(new HelperConnection(std::move(reply.fd), HelperConnection::Role::Client, this));
    }
    // The reference came from the named connection but is used over an endpoint: a command need
    // not travel on the connection that created its reference.
    QCOMPARE(helperRequest(endpoints.at(0), Common::kInstallCACertToSystemKeychain, installCAArguments(reference, m_data.caDer()))
                 .arguments(),
             QCborMap());

    QSignalSpy firstEnded(endpoints.at(0), &HelperConnection::invalidated);
    QSignalSpy secondEnded(endpoints.at(1), &HelperConnection::invalidated);
    // The event under test. The spies are in place before it, so neither ending can be missed, and
    // the checks that follow run the event loop for up to 20 seconds each.
    delete named;
    QTRY_COMPARE_WITH_TIMEOUT(firstEnded.size(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(secondEnded.size(), 1, 20000);

    // The reference ended too: a new connection cannot use it.
    std::unique_ptr<HelperConnection> other(helper.connect());
    // Uses the other CA certificate, since the first is already stored and would be a duplicate if
    // the reference were still accepted.
    const HelperReply reply = helperRequest(other.get(), Common::kInstallCACertToSystemKeychain,
                                            installCAArguments(reference, m_data.otherCaDer()));
    QCOMPARE(reply.failure(), QStringLiteral("installCACertToSystemKeychain Authorization ERROR!"));
    // The same status as for a reference that never existed.
    QVERIFY(helper.waitForLog(QStringLiteral("checkAuthorization installCACertToSystemKeychain: -60002")));
    // Only the certificate sent while the named connection was open is there.
    QCOMPARE(Keystore(helper.keystoreRoot(), Keystore::Layout::Split).caCertificates().size(), 1);
    qDeleteAll(endpoints);
}

void tst_HelperConnections::endpointCannotCreateReferences()
{
    HelperToolProcess helper;
    QVERIFY(helper.start());
    std::unique_ptr<HelperConnection> named(helper.connect());
    HelperReply endpointReply = helperRequest(named.get(), QStringLiteral("connectWithEndpointReply:"));
    QVERIFY(endpointReply.fd.isValid());
    // Takes over the descriptor from the reply; the named connection stays open, so a refusal is
    // not due to its ending.
    HelperConnection endpoint(std::move(endpointReply.fd), HelperConnection::Role::Client);
    // Its other end is the helper's own: no subject to stand for.
    const HelperReply reply = helperRequest(&endpoint, QStringLiteral("AuthorizationCreate"));
    // The reply holds the status alone, with no reference next to it.
    QCOMPARE(reply.arguments(), QCborMap({{QStringLiteral("status"), -60008}}));
}

void tst_HelperConnections::staleSocketIsReplaced()
{
    HelperToolProcess helper;
    // The folder has to exist before the helper starts, as the leftover socket is placed in it
    // first.
    QVERIFY(QDir().mkpath(QFileInfo(helper.socketPath()).path()));
    QVERIFY(makeStaleSocket(helper.socketPath()));
    QVERIFY(helper.start());
    std::unique_ptr<HelperConnection> connection(helper.connect());
    QVERIFY(connection);
    QCOMPARE(createReference(connection.get()).size(), 32);
    // On Linux, connecting to a socket file needs write permission on it, so other users' programs
    // could not reach the helper without this bit. Who is served is decided after the connection
    // is made.
    QCOMPARE(QFileInfo(helper.socketPath()).permissions() & QFileDevice::WriteOther, QFileDevice::WriteOther);
}

void tst_HelperConnections::liveSocketIsNotTakenOver()
{
    HelperToolProcess first;
    QVERIFY(first.start());
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    // The same arguments lead the second helper to the same socket path; it must give up by itself
    // with exit code 1.
    second.start(HelperToolProcess::program(), first.arguments());
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(second.readAll().contains("another helper listens on"));
    // Connecting only now, after the second helper has ended, shows that it neither removed nor
    // replaced the socket file of the first.
    std::unique_ptr<HelperConnection> connection(first.connect());
    QCOMPARE(createReference(connection.get()).size(), 32);
}

void tst_HelperConnections::socketActivation()
{
    HelperToolProcess helper;
    QVERIFY(helper.startActivated());
    std::unique_ptr<HelperConnection> connection(helper.connect());
    QVERIFY(connection);
    const QByteArray reference = createReference(connection.get());
    QCOMPARE(reference.size(), 32);
    // Without this line the test could pass with a helper that had opened the socket itself.
    QVERIFY(helper.waitForLog(QStringLiteral(" (activated)")));
    QCOMPARE(helperRequest(connection.get(), Common::kInstallCACertToSystemKeychain, installCAArguments(reference, m_data.caDer()))
                 .arguments(),
             QCborMap());
    QCOMPARE(Keystore(helper.keystoreRoot(), Keystore::Layout::Split).caCertificates().size(), 1);
}

QTEST_GUILESS_MAIN(tst_HelperConnections)
#include "tst_helperconnections.moc"
