/*
 * Starts the built program as child processes on one temporary home and polls until a single
 * process is left. Each process goes through start() into m_processes, and running() filters that
 * list by state, so every check sees all launches of the current row. init() makes a new home for
 * each row and cleanup() ends the children before the home goes away. The socket path is asked for
 * in the test's own process, so it has to be the path the children use as well.
 */
#include "StaleSocket.h"
#include "TestHome.h"

#include "platform/UrlEventSource.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <memory>

// Starts the real program several times on one home: however the launches meet, one process is
// left to run for the home.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void launchesTogetherLeaveOne_data();
    void launchesTogetherLeaveOne();
    void launchAfterTheSocketWasRemovedLeavesOne_data();
    void launchAfterTheSocketWasRemovedLeavesOne();

private:
    QProcess *start(const QStringList &arguments = {});
    QList<QProcess *> running() const;
    void verifyOneLeftAndAnswering();

    std::unique_ptr<TestHome> m_home;
    QList<QProcess *> m_processes;
};

void TestSingleInstance::init()
{
    m_home = std::make_unique<TestHome>();
}

void TestSingleInstance::cleanup()
{
    // The order matters: end the children, delete the objects, empty the list so no dangling
    // pointer reaches the next row, and drop the home last.
    for (QProcess *process : std::as_const(m_processes)) {
        process->kill();
        process->waitForFinished(5000);
    }
    qDeleteAll(m_processes);
    m_processes.clear();
    m_home.reset();
}

QProcess *TestSingleInstance::start(const QStringList &arguments)
{
    auto *process = new QProcess;
    // Listed before it starts, so cleanup() ends the process even when a check fails early.
    m_processes << process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANE_HOME", m_home->path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(QStringLiteral(CORVANE_BIN_DIR "/corvane"), arguments);
    return process;
}

QList<QProcess *> TestSingleInstance::running() const
{
    QList<QProcess *> result;
    for (QProcess *process : m_processes) {
        // start() returns without waiting, and a process still starting counts as running here.
        if (process->state() != QProcess::NotRunning)
            result << process;
    }
    return result;
}

// One process runs on, and a later launch reaches it and ends.
void TestSingleInstance::verifyOneLeftAndAnswering()
{
    QTRY_COMPARE_WITH_TIMEOUT(running().size(), 1, 20000);
    QProcess *survivor = running().constFirst();
    QProcess *later = start({"velmora-cv://certificates"});
    QTRY_COMPARE_WITH_TIMEOUT(later->state(), QProcess::NotRunning, 20000);
    // The exit code only means something after a normal exit, so the exit status is checked first.
    QCOMPARE(later->exitStatus(), QProcess::NormalExit);
    QCOMPARE(later->exitCode(), 0);
    // Compares pointers: the later launch must not have taken the survivor's place.
    QVERIFY(running() == QList<QProcess *>{survivor});
}

void TestSingleInstance::launchesTogetherLeaveOne_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("leftOver"); // what an earlier run left at the socket's place

    QTest::newRow("two") << 2 << QStringList() << "";
    QTest::newRow("two with a link") << 2 << QStringList{"velmora-cv://requests?a=1"} << "";
    QTest::newRow("three") << 3 << QStringList() << "";
    QTest::newRow("two after a crash") << 2 << QStringList() << "socket";
    // Nothing can listen there: no hand-over is possible, and still only one process runs.
    QTest::newRow("two, socket's place taken by a folder") << 2 << QStringList() << "folder";
}

void TestSingleInstance::launchesTogetherLeaveOne()
{
    QFETCH(int, count);
    QFETCH(QStringList, arguments);
    QFETCH(QString, leftOver);

    const QString socket = UrlEventSource::socketPath();
    // No child has run yet, so the parent folder has to be made here.
    QVERIFY(QDir().mkpath(QFileInfo(socket).absolutePath()));
    if (leftOver == "socket") {
        QVERIFY(makeStaleSocket(socket));
    } else if (leftOver == "folder") {
        QVERIFY(QDir().mkpath(socket));
    }

    // No launch waits for the one before it, so they overlap.
    for (int i = 0; i < count; ++i)
        start(arguments);
    // Begins at count, since starting processes are included, and must fall to 1; at 0 it fails.
    QTRY_COMPARE_WITH_TIMEOUT(running().size(), 1, 20000);
    for (QProcess *process : std::as_const(m_processes)) {
        if (process->state() == QProcess::NotRunning)
            QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    }
    if (leftOver != "folder")
        verifyOneLeftAndAnswering();
}

void TestSingleInstance::launchAfterTheSocketWasRemovedLeavesOne_data()
{
    QTest::addColumn<bool>("replacedByFile");
    QTest::newRow("removed") << false;
    QTest::newRow("replaced by a file") << true;
}

void TestSingleInstance::launchAfterTheSocketWasRemovedLeavesOne()
{
    QFETCH(bool, replacedByFile);

    QProcess *first = start();
    const QString socket = UrlEventSource::socketPath();
    // The first process must have made its socket, or there is nothing to remove.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(socket).exists(), 20000);
    QVERIFY(QFile::remove(socket));
    if (replacedByFile) {
        // Opening for writing creates an empty file; it closes at the end of this block.
        QFile file(socket);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QProcess *second = start({"velmora-cv://certificates"});
    QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 20000);
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(running() == QList<QProcess *>{first});
    verifyOneLeftAndAnswering();
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
