// What a hostile local user can do to the helper, and what the helper holds against it: a
// descriptor whose close would block, more connections than a fair share, a flood of requests
// whose replies are never read, piles of descriptors, connections that only sit there,
// polkit questions that never come back or whose asker has gone, and a pid handed on to another
// process. The attacker (corvane-helperattacker) runs as the throwaway user; the test is a
// second client, of another user (root), and measures what it sees while the attack runs.
// Each attack prints "figure: ..." lines: the second client's latency and the helper's memory.
#include "FakePolkit.h"
#include "HelperTestData.h"
#include "HelperToolProcess.h"
#include "ThrowawayUser.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

#include <functional>

#include <dirent.h>

namespace {

constexpr int kSecondClientBoundMs = 5000;
const QString kIdentityFailure = QStringLiteral("installCertToSystemKeychain Authorization ERROR!");

QString attackerProgram()
{
    return QStringLiteral(CORVANE_BIN_DIR "/corvane-helperattacker");
}

// corvane-helperattacker run as the throwaway user. It holds its attack until its input closes,
// so it ends with the test even when the test crashes.
class Attacker
{
public:
    ~Attacker() { stop(); }

    // The attack's first line ("ready ..."); empty when none came within the bound.
    QByteArray start(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ThrowawayUser::start(m_process, attackerProgram(), arguments);
        return m_process.waitForStarted(10000) ? nextLine(30000) : QByteArray();
    }

    QByteArray nextLine(int boundMs)
    {
        const QDeadlineTimer deadline(boundMs);
        while (!m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return {};
            // The event loop runs meanwhile: the helper's log is read as it comes.
            QTest::qWait(20);
        }
        return m_process.readLine().trimmed();
    }

    void stop() { ThrowawayUser::endByClosingInput(m_process); }

private:
    QProcess m_process;
};

// A number after "key=" in an attacker's line; -1 when it is not there.
qint64 lineValue(const QByteArray &line, const QByteArray &key)
{
    const QByteArray prefix = key + '=';
    for (const QByteArray &part : line.split(' '))
        if (part.startsWith(prefix))
            return part.mid(key.size() + 1).toLongLong();
    return -1;
}

// AddressSanitizer keeps freed memory aside (its quarantine) and pads what is allocated: a
// sanitized helper's resident memory says nothing about what it holds. The figures are printed
// all the same.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryTells = false;
#else
constexpr bool kResidentMemoryTells = true;
#endif

qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toLongLong();
    return -1;
}

int openDescriptors(qint64 pid)
{
    DIR *folder = ::opendir(QStringLiteral("/proc/%1/fd").arg(pid).toLocal8Bit().constData());
    if (!folder)
        return -1;
    int count = 0;
    while (const dirent *entry = ::readdir(folder))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(folder);
    return count;
}

QString latencyText(qint64 latencyMs)
{
    return latencyMs < 0 ? QStringLiteral("none within %1").arg(kSecondClientBoundMs) : QString::number(latencyMs);
}

} // namespace

class tst_HelperAttacks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void lingeringDescriptorDoesNotBlock();
    void oneUserCannotHoldAllConnections();
    void floodIsServedInTurn();
    void pilesOfDescriptorsAreNotKept();
    void idleConnectionIsClosed();
    void unansweredQuestionIsCancelled();
    void questionOfClosedConnectionIsCancelled();
    void closedConnectionsLeaveNoMemoryBehind();
    void questionsWaitingAreCapped_data();
    void questionsWaitingAreCapped();
    void reusedPidIsNotTheSubject();

private:
    // A helper that accepts this test and the attacker, asking polkit on bus (by default one that
    // does not exist).
    bool startHelper(const QStringList &extraArguments = {}, const QString &bus = {})
    {
        m_helper = std::make_unique<HelperToolProcess>();
        m_helper->setAuthorizedClients({QCoreApplication::applicationFilePath(), attackerProgram()});
        if (!bus.isEmpty())
            m_helper->setSystemBusAddress(bus);
        return m_helper->start(extraArguments);
    }
    qint64 helperPid() const { return m_helper->process().processId(); }
    QStringList attackOn() const { return {QStringLiteral("--socket"), m_helper->socketPath()}; }

    // How long a fresh connection waits for its reference; -1 when none came within the bound.
    qint64 secondClientLatency()
    {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<HelperConnection> connection(m_helper->connect());
        if (!connection)
            return -1;
        const HelperReply reply =
            helperRequest(connection.get(), Common::kAuthorizationCreate, {}, kSecondClientBoundMs);
        if (reply.timedOut || reply.arguments().value(Common::kAuthorizationKey).toByteArray().size() != 32)
            return -1;
        return timer.elapsed();
    }

    // What the second client and the helper's memory show under an attack: the attack is put in
    // place, meanwhile runs while it goes on, then the second client asks. The attacker still
    // runs afterwards.
    struct Measured
    {
        QByteArray line; // the attacker's first
        qint64 latencyMs = -1;
        qint64 rssBefore = -1;
        qint64 rssDuring = -1;
    };
    Measured measure(Attacker &attacker, const QStringList &attack, const std::function<void()> &meanwhile = {})
    {
        Measured measured;
        measured.rssBefore = residentKb(helperPid());
        measured.line = attacker.start(attackOn() + attack);
        if (meanwhile)
            meanwhile();
        measured.latencyMs = secondClientLatency();
        measured.rssDuring = residentKb(helperPid());
        return measured;
    }
    // The figures, the helper's memory now the last of them.
    void report(const char *attack, const Measured &measured)
    {
        qInfo().noquote() << QStringLiteral("figure: %1: latency %2 ms, rss %3 kB -> %4 kB -> %5 kB")
                                 .arg(QLatin1String(attack), latencyText(measured.latencyMs))
                                 .arg(measured.rssBefore)
                                 .arg(measured.rssDuring)
                                 .arg(residentKb(helperPid()));
        qInfo().noquote() << QStringLiteral("figure: %1: the attacker said \"%2\"")
                                 .arg(QLatin1String(attack), QString::fromLatin1(measured.line));
    }

    // Sends an identity command; answers counts the replies, refusals those that failed.
    void askIdentity(HelperConnection *connection, const QByteArray &reference, const QByteArray &archive, int *answers,
                     int *refusals)
    {
        const QCborMap arguments =
            installCertArguments(reference, archive, QString::fromLatin1(HelperTestData::kPassword));
        connection->sendRequest(Common::kInstallCertToSystemKeychain, arguments,
                                [answers, refusals](const std::optional<HelperMessage> &reply, UniqueFd) {
                                    if (!reply)
                                        return;
                                    ++*answers;
                                    if (reply->arguments.value(Common::kFailureKey).toString() == kIdentityFailure)
                                        ++*refusals;
                                });
    }

    bool waitForQuestions(const FakePolkit &polkit, qsizetype count)
    {
        const QDeadlineTimer deadline(10000);
        while (polkit.questions().size() < count && !deadline.hasExpired())
            QTest::qWait(20);
        return polkit.questions().size() == count;
    }

    HelperTestData m_data;
    std::unique_ptr<HelperToolProcess> m_helper;
};

void tst_HelperAttacks::initTestCase()
{
    HELPER_TESTS_NEED_ROOT();
    if (!ThrowawayUser::available())
        QSKIP("needs setpriv to run the attacker as an ordinary user");
    // The helper accepts only programs that are root's alone, as the build tree's are when root builds.
    for (const QString &program : {QCoreApplication::applicationFilePath(), attackerProgram()}) {
        const QFileInfo file(program);
        QVERIFY2(file.exists() && file.ownerId() == 0
                     && !(file.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther)),
                 qPrintable(program + QStringLiteral(" must be owned by root and writable by nobody else")));
    }
}

void tst_HelperAttacks::cleanup()
{
    if (QTest::currentTestFailed() && m_helper)
        qWarning().noquote() << "helper log (its end):\n" << m_helper->log().right(6000);
    m_helper.reset();
}

void tst_HelperAttacks::lingeringDescriptorDoesNotBlock()
{
    QVERIFY(startHelper());
    // A TCP socket whose peer never reads, with an hour of linger, handed over with a request.
    // The second client asks while the attacker, and with it that peer, still runs.
    Attacker attacker;
    const Measured measured = measure(attacker, {QStringLiteral("--linger")});
    attacker.stop();
    report("lingering TCP descriptor", measured);

    // A request carries no descriptor: the connection that brought one was ended at once.
    QVERIFY2(measured.line.contains("ended-by=helper"), measured.line.constData());
    QVERIFY(measured.latencyMs >= 0);
    QVERIFY(m_helper->isRunning());
}

void tst_HelperAttacks::oneUserCannotHoldAllConnections()
{
    QVERIFY(startHelper());
    Attacker attacker;
    const Measured measured = measure(attacker, {QStringLiteral("--hold"), QStringLiteral("100")});
    attacker.stop();
    report("one user holding 100 connections", measured);

    const qint64 accepted = lineValue(measured.line, "accepted");
    QVERIFY2(accepted > 0 && accepted <= 32, measured.line.constData());
    QVERIFY(m_helper->waitForLog(QStringLiteral("connections of uid"), 5000));
    // Another user is still served.
    QVERIFY(measured.latencyMs >= 0);
    QVERIFY(m_helper->isRunning());
}

void tst_HelperAttacks::floodIsServedInTurn()
{
    QVERIFY(startHelper());
    Attacker attacker;
    // Requests without end, replies never read, for a few seconds before the second client asks.
    const Measured measured = measure(attacker, {QStringLiteral("--flood")}, [] { QTest::qWait(5000); });
    const qsizetype logged = m_helper->log().count(QStringLiteral("unknown operation"));
    attacker.stop();
    QTest::qWait(500);
    report("flood of unknown operations", measured);
    qInfo().noquote() << QStringLiteral("figure: flood of unknown operations: %1 log lines").arg(logged);

    QCOMPARE(measured.line, QByteArray("ready"));
    QVERIFY(measured.latencyMs >= 0);
    QVERIFY(m_helper->isRunning());
    QCOMPARE(logged, qsizetype(1));
    const qint64 growth = measured.rssDuring - measured.rssBefore;
    if (kResidentMemoryTells)
        QVERIFY2(growth < 64 * 1024, qPrintable(QStringLiteral("%1 kB more").arg(growth)));
}

void tst_HelperAttacks::pilesOfDescriptorsAreNotKept()
{
    QVERIFY(startHelper());
    const qint64 pid = helperPid();
    const int descriptorsBefore = openDescriptors(pid);
    int peak = descriptorsBefore;
    Attacker attacker;
    const Measured measured = measure(attacker, {QStringLiteral("--pile"), QStringLiteral("6")}, [&] {
        for (const QDeadlineTimer sampling(2000); !sampling.hasExpired(); QTest::qWait(50))
            peak = qMax(peak, openDescriptors(pid));
    });
    const QByteArray done = attacker.nextLine(20000);
    // The attack has stopped; the attacker still runs.
    int descriptorsAfter = openDescriptors(pid);
    for (const QDeadlineTimer settling(10000); descriptorsAfter > descriptorsBefore + 4 && !settling.hasExpired();
         QTest::qWait(50))
        descriptorsAfter = openDescriptors(pid);
    attacker.stop();
    report("piles of descriptors", measured);
    qInfo().noquote() << QStringLiteral("figure: piles of descriptors: open descriptors %1 -> peak %2 -> %3, %4")
                             .arg(descriptorsBefore)
                             .arg(peak)
                             .arg(descriptorsAfter)
                             .arg(QString::fromLatin1(done));

    QCOMPARE(measured.line, QByteArray("ready"));
    QVERIFY(done.startsWith("done"));
    QVERIFY(measured.latencyMs >= 0);
    QVERIFY(m_helper->isRunning());
    // Each connection that brings a descriptor ends at once: the helper never holds a pile.
    QVERIFY2(peak < descriptorsBefore + 256, qPrintable(QString::number(peak)));
    QVERIFY(descriptorsAfter <= descriptorsBefore + 4);
}

void tst_HelperAttacks::idleConnectionIsClosed()
{
    QVERIFY(startHelper({QStringLiteral("--idle-timeout"), QStringLiteral("2")}));
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<HelperConnection> idle(m_helper->connect());
    std::unique_ptr<HelperConnection> holder(m_helper->connect());
    QVERIFY(idle && holder);
    QSignalSpy idleEnded(idle.get(), &HelperConnection::invalidated);
    const QByteArray reference = createReference(holder.get());
    QCOMPARE(reference.size(), 32);

    QTRY_COMPARE_WITH_TIMEOUT(idleEnded.size(), 1, 15000);
    qInfo().noquote() << QStringLiteral("figure: idle connection: closed after %1 ms").arg(timer.elapsed());
    // The connection that holds a reference outlives the same time and more, and its reference works.
    QTest::qWait(3000);
    QVERIFY(holder->isValid());
    const HelperReply reply = helperRequest(holder.get(), Common::kInstallCACertToSystemKeychain,
                                            installCAArguments(reference, m_data.caDer()), 10000);
    QCOMPARE(reply.arguments(), QCborMap());
}

void tst_HelperAttacks::unansweredQuestionIsCancelled()
{
    FakePolkit polkit;
    QVERIFY(polkit.start(QStringLiteral("hold")));
    QVERIFY(startHelper({QStringLiteral("--authorization-timeout"), QStringLiteral("2")}, polkit.busAddress()));
    std::unique_ptr<HelperConnection> connection(m_helper->connect());
    const QByteArray reference = createReference(connection.get());
    QCOMPARE(reference.size(), 32);

    // Two questions, each with a cancellation id of its own.
    QElapsedTimer timer;
    timer.start();
    int answers = 0;
    int refusals = 0;
    askIdentity(connection.get(), reference, m_data.archive(), &answers, &refusals);
    askIdentity(connection.get(), reference, m_data.archive(), &answers, &refusals);
    QTRY_COMPARE_WITH_TIMEOUT(answers, 2, 20000);
    qInfo().noquote()
        << QStringLiteral("figure: unanswered polkit questions: answered after %1 ms").arg(timer.elapsed());
    QCOMPARE(refusals, 2);
    QVERIFY(m_helper->waitForLog(QStringLiteral("polkit: no answer within"), 5000));

    const QList<QJsonObject> questions = polkit.questions();
    QCOMPARE(questions.size(), 2);
    QStringList ids;
    for (const QJsonObject &question : questions)
        ids.append(question.value(QStringLiteral("cancellation")).toString());
    QVERIFY(!ids.at(0).isEmpty() && !ids.at(1).isEmpty());
    QVERIFY(ids.at(0) != ids.at(1));
    QTRY_COMPARE_WITH_TIMEOUT(polkit.cancellations().size(), 2, 10000);
    QStringList cancelled = polkit.cancellations();
    cancelled.sort();
    ids.sort();
    QCOMPARE(cancelled, ids);
}

void tst_HelperAttacks::questionOfClosedConnectionIsCancelled()
{
    FakePolkit polkit;
    QVERIFY(polkit.start(QStringLiteral("hold")));
    QVERIFY(startHelper({}, polkit.busAddress()));
    std::unique_ptr<HelperConnection> connection(m_helper->connect());
    const QByteArray reference = createReference(connection.get());
    QCOMPARE(reference.size(), 32);
    int answers = 0;
    int refusals = 0;
    askIdentity(connection.get(), reference, m_data.archive(), &answers, &refusals);
    QVERIFY(waitForQuestions(polkit, 1));

    connection.reset();
    QTRY_COMPARE_WITH_TIMEOUT(polkit.cancellations().size(), 1, 10000);
    const QString id = polkit.questions().constFirst().value(QStringLiteral("cancellation")).toString();
    QVERIFY(!id.isEmpty());
    QCOMPARE(polkit.cancellations().constFirst(), id);
    QVERIFY(m_helper->isRunning());
}

void tst_HelperAttacks::closedConnectionsLeaveNoMemoryBehind()
{
    FakePolkit polkit;
    QVERIFY(polkit.start(QStringLiteral("hold")));
    QVERIFY(startHelper({}, polkit.busAddress()));
    // Bytes, not an archive: the right is asked for before the archive is read.
    QByteArray archive(900 * 1024, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(archive.data()), archive.size() / 4);
    const QString ended = QStringLiteral("connection from pid %1 ended").arg(QCoreApplication::applicationPid());
    int answers = 0;
    int refusals = 0;
    // One round: a connection asks with the archive and goes while its question waits.
    const auto round = [&](int number) {
        std::unique_ptr<HelperConnection> connection(m_helper->connect());
        const QByteArray reference = createReference(connection.get());
        if (reference.size() != 32)
            return false;
        askIdentity(connection.get(), reference, archive, &answers, &refusals);
        if (!waitForQuestions(polkit, number))
            return false;
        const qsizetype endedBefore = m_helper->log().count(ended);
        connection.reset();
        const QDeadlineTimer deadline(10000);
        while (m_helper->log().count(ended) == endedBefore && !deadline.hasExpired())
            QTest::qWait(20);
        return m_helper->log().count(ended) > endedBefore;
    };
    constexpr int kWarmUp = 2;
    constexpr int kRounds = 20;
    for (int i = 1; i <= kWarmUp; ++i)
        QVERIFY(round(i));
    const qint64 before = residentKb(helperPid());
    for (int i = 1; i <= kRounds; ++i)
        QVERIFY2(round(kWarmUp + i), qPrintable(QString::number(i)));
    QTest::qWait(500);
    const qint64 after = residentKb(helperPid());
    qInfo().noquote() << QStringLiteral("figure: %1 connections gone while asking with 900 KiB: rss %2 kB -> %3 kB")
                             .arg(kRounds)
                             .arg(before)
                             .arg(after);

    // Each round would keep two copies of the archive (about 1.8 MB) if the question outlived its asker.
    if (kResidentMemoryTells)
        QVERIFY2(after - before < 10 * 1024, qPrintable(QStringLiteral("%1 kB more").arg(after - before)));
    QTRY_COMPARE_WITH_TIMEOUT(polkit.cancellations().size(), kWarmUp + kRounds, 10000);
}

void tst_HelperAttacks::questionsWaitingAreCapped_data()
{
    QTest::addColumn<int>("connections");
    QTest::addColumn<int>("commandsEach");
    QTest::addColumn<int>("asked");
    QTest::newRow("one connection") << 1 << 3 << 2;
    QTest::newRow("one user's connections") << 3 << 2 << 4;
}

void tst_HelperAttacks::questionsWaitingAreCapped()
{
    QFETCH(int, connections);
    QFETCH(int, commandsEach);
    QFETCH(int, asked);
    FakePolkit polkit;
    QVERIFY(polkit.start(QStringLiteral("hold")));
    QVERIFY(startHelper({}, polkit.busAddress()));
    std::vector<std::unique_ptr<HelperConnection>> open;
    int answers = 0;
    int refusals = 0;
    for (int i = 0; i < connections; ++i) {
        open.emplace_back(m_helper->connect());
        const QByteArray reference = createReference(open.back().get());
        QCOMPARE(reference.size(), 32);
        for (int j = 0; j < commandsEach; ++j)
            askIdentity(open.back().get(), reference, m_data.archive(), &answers, &refusals);
    }
    // The questions beyond the cap fail at once; the others wait for polkit.
    const int refused = connections * commandsEach - asked;
    QTRY_COMPARE_WITH_TIMEOUT(refusals, refused, 10000);
    QVERIFY(m_helper->waitForLog(QStringLiteral("too many questions waiting"), 5000));
    QTest::qWait(500);
    QCOMPARE(answers, refused);
    QCOMPARE(polkit.questions().size(), qsizetype(asked));
}

void tst_HelperAttacks::reusedPidIsNotTheSubject()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("--pid"), QStringLiteral("--fork"),
                                            QStringLiteral("--mount-proc"), QStringLiteral("true")});
    if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        QSKIP("a private pid namespace (unshare --pid) is not permitted here");

    // The whole scenario runs in its own pid namespace, where the attacker can give a pid of its
    // choosing to a process: the helper, a connector of the throwaway user that exits and leaves
    // its connection to a child, and a root process that takes the connector's pid.
    QTemporaryDir folder;
    QCOMPARE(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    QProcess scenario;
    HelperToolProcess::endWithTest(scenario);
    scenario.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    scenario.start(QStringLiteral("unshare"),
                   {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--mount-proc"),
                    QStringLiteral("--kill-child"), attackerProgram(), QStringLiteral("--pid-reuse"),
                    QStringLiteral("--helper"), HelperToolProcess::program(), QStringLiteral("--dir"), folder.path()});
    if (!scenario.waitForFinished(60000)) {
        scenario.kill();
        scenario.waitForFinished(10000);
        QFAIL("the scenario did not end within a minute");
    }
    const QByteArray output = scenario.readAllStandardOutput();
    for (const QByteArray &line : output.split('\n'))
        if (!line.isEmpty())
            qInfo().noquote() << "pid reuse:" << line;
    if (scenario.exitCode() == 77)
        QSKIP("the connector's pid could not be given to another process");
    QCOMPARE(scenario.exitCode(), 0);
    QVERIFY(output.contains("reused pid="));
    // The process behind the pid is not the one that connected: no reference stands for it.
    QVERIFY2(output.contains("\nstatus=-60008\n"), output.constData());
    QVERIFY2(output.contains("AuthorizationCreate refused ("), output.constData());
}

QTEST_GUILESS_MAIN(tst_HelperAttacks)
#include "tst_helperattacks.moc"
