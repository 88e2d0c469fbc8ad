/*
 * Drives the process-wide UrlEventSource from within one process: the tests play a second launch
 * with a QLocalSocket, and a rival with a QLocalServer or another HomeLock. init() installs
 * handlers that record into m_urls and m_activations, and cleanup() closes the source and removes
 * them, because the same source serves the next test too. A request is a series of URL lines ended
 * by "activate"; its effect is read from the "ok" answer and from the two records. Both ends live
 * in this process, so a wait for an answer has to run the event loop.
 */
#include "StaleSocket.h"
#include "TestHome.h"

#include "platform/HomeLock.h"
#include "platform/UrlEventSource.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The receiving end of the single-instance socket, and where the socket may live.
class TestUrlEventSource : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each data row, not just around each test function,
    // so the records start empty for every row.
    void init();
    void cleanup();

    void socketLivesInAPrivateFolderOnly_data();
    void socketLivesInAPrivateFolderOnly();
    void listenLeavesASocketSomebodyAnswersOn();
    void listenTakesThePlaceOfWhatNobodyAnswersOn_data();
    void listenTakesThePlaceOfWhatNobodyAnswersOn();
    void aRemovedSocketIsMadeAgain();
    void requests_data();
    void requests();
    void requestsBeforeTheHandlersWait();
    void claimRunsWhenTheHomeIsFree();
    void claimFailsWhenTheHolderNeverAnswers();
    void aHolderWhoseSocketIsTakenOver_data();
    void aHolderWhoseSocketIsTakenOver();

private:
    // Gives back the raw answer line with its newline, a text in brackets if there was no
    // connection or no answer in time, or an empty array if the connection was closed unanswered.
    QByteArray send(const QByteArray &request);

    std::unique_ptr<TestHome> m_home;
    QStringList m_urls;
    int m_activations = 0;
    // The variable belongs to the whole process and one test changes it, so its earlier value is
    // kept here for cleanup().
    QByteArray m_runtimeDir;
};

void TestUrlEventSource::init()
{
    m_home = std::make_unique<TestHome>();
    m_urls.clear();
    m_activations = 0;
    m_runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    UrlEventSource &source = UrlEventSource::shared();
    source.setHandler([this](const QString &url) { m_urls << url; });
    source.setActivationHandler([this] { ++m_activations; });
}

void TestUrlEventSource::cleanup()
{
    UrlEventSource &source = UrlEventSource::shared();
    // Closed before the handlers go: a source without handlers keeps what it receives, and a late
    // request would then turn up in the next test.
    source.close();
    source.setHandler(nullptr);
    source.setActivationHandler(nullptr);
    // A null array means the variable was not set at all, which is not the same as set to an empty
    // value.
    if (m_runtimeDir.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_runtimeDir);
    m_home.reset();
}

// One complete request on a connection of its own; the running instance's answer.
QByteArray TestUrlEventSource::send(const QByteArray &request)
{
    QLocalSocket client;
    client.connectToServer(UrlEventSource::socketPath());
    // The system completes a connection from the listening socket's queue, so this blocking wait
    // succeeds before the server has accepted anything.
    if (!client.waitForConnected(5000))
        return "(no connection)";
    client.write(request);
    client.flush();
    // A closed connection ends the wait as well, so a dropped request returns an empty line at
    // once instead of using up the 10 seconds.
    if (!QTest::qWaitFor([&] { return client.canReadLine() || client.state() != QLocalSocket::ConnectedState; }, 10000))
        return "(no answer)";
    return client.readLine();
}

void TestUrlEventSource::socketLivesInAPrivateFolderOnly_data()
{
    QTest::addColumn<QString>("kind"); // "deep" or "relative" home, or an ordinary one
    QTest::addColumn<QString>("runtime"); // "private", "shared" or none
    QTest::addColumn<QString>("expected"); // "home", "runtime" or none

    QTest::newRow("home") << "" << "" << "home";
    QTest::newRow("relative home") << "relative" << "" << "home";
    QTest::newRow("deep home, private runtime folder") << "deep" << "private" << "runtime";
    QTest::newRow("deep home, no runtime folder") << "deep" << "" << "";
    QTest::newRow("deep home, runtime folder open to others") << "deep" << "shared" << "";
}

void TestUrlEventSource::socketLivesInAPrivateFolderOnly()
{
    QFETCH(QString, kind);
    QFETCH(QString, runtime);
    QFETCH(QString, expected);

    QTemporaryDir base;
    // The slash, 90 letters and "/Library/corvane-url.sock" (25) make 116 characters even before
    // the temporary folder's own path, more than the 108 bytes a Unix socket address holds on
    // Linux.
    QString home = base.path() + (kind == "deep" ? "/" + QString(90, 'd') : QString("/h"));
    qputenv("CORVANE_HOME", QFile::encodeName(home));
    if (kind == "relative") {
        // The same folder, written relative to the current one. The expected path stays absolute,
        // so socketPath() has to resolve it.
        qputenv("CORVANE_HOME", QFile::encodeName(QDir::current().relativeFilePath(home)));
        QVERIFY(QDir::isRelativePath(qEnvironmentVariable("CORVANE_HOME")));
    }
    QTemporaryDir runtimeDir;
    if (runtime.isEmpty()) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else {
        // 0x7777 sets read, write and execute for owner, user, group and others in Qt's flags; the
        // private case leaves the owner's three only.
        QVERIFY(QFile::setPermissions(runtimeDir.path(), runtime == "private"
                                                             ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                             : QFile::Permissions(0x7777)));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    }

    const QString path = UrlEventSource::socketPath();
    if (expected == "home") {
        QCOMPARE(path, home + "/Library/corvane-url.sock");
    } else if (expected == "runtime") {
        QCOMPARE(QFileInfo(path).absolutePath(), runtimeDir.path());
        QVERIFY2(QFileInfo(path).fileName().startsWith("corvane-url-"), qPrintable(path));
        // Named after the home: another deep home gets another name.
        qputenv("CORVANE_HOME", QFile::encodeName(home + "x"));
        QVERIFY(UrlEventSource::socketPath() != path);
    } else {
        // Without a place for the socket, listen() reports failure, while handing over reports
        // that nobody answers, just as with no running instance.
        QCOMPARE(path, QString());
        QCOMPARE(UrlEventSource::shared().listen(), UrlEventSource::Listen::Failed);
        QCOMPARE(UrlEventSource::shared().forwardToRunningInstance({}), UrlEventSource::HandOver::NobodyAnswers);
    }
}

void TestUrlEventSource::listenLeavesASocketSomebodyAnswersOn()
{
    const QString path = UrlEventSource::socketPath();
    // QLocalServer does not create missing folders.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QLocalServer other;
    QVERIFY(other.listen(path));

    QCOMPARE(UrlEventSource::shared().listen(), UrlEventSource::Listen::Answered);
    QVERIFY(!UrlEventSource::shared().isListening());
    // listen() asks by connecting, and that connection is still queued at the other server. It is
    // removed below so that the next pending one can only be the client's.
    QTRY_VERIFY(other.hasPendingConnections()); // the question whether anybody answers
    delete other.nextPendingConnection();

    // The socket is still the other server's.
    QLocalSocket client;
    client.connectToServer(path);
    QVERIFY(client.waitForConnected(5000));
    QTRY_VERIFY(other.hasPendingConnections());
}

void TestUrlEventSource::listenTakesThePlaceOfWhatNobodyAnswersOn_data()
{
    QTest::addColumn<bool>("socket");
    QTest::newRow("socket of a process that ended") << true;
    QTest::newRow("stray file") << false;
}

void TestUrlEventSource::listenTakesThePlaceOfWhatNobodyAnswersOn()
{
    QFETCH(bool, socket);
    const QString path = UrlEventSource::socketPath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    if (socket) {
        // Connecting fails for this leftover as for the plain file below, yet either one occupies
        // the path and would make a bind to it fail.
        QVERIFY(makeStaleSocket(path));
    } else {
        QFile stray(path);
        QVERIFY(stray.open(QIODevice::WriteOnly));
    }

    QCOMPARE(UrlEventSource::shared().listen(), UrlEventSource::Listen::Listening);
    QCOMPARE(send("velmora-cv://x\nactivate\n"), QByteArray("ok\n"));
    QCOMPARE(m_urls, QStringList{"velmora-cv://x"});
}

void TestUrlEventSource::aRemovedSocketIsMadeAgain()
{
    const QString path = UrlEventSource::socketPath();
    QCOMPARE(UrlEventSource::shared().listen(), UrlEventSource::Listen::Listening);
    // Removing the file leaves the listening socket open but out of reach by its path, so the
    // source has to notice the loss by itself.
    QVERIFY(QFile::remove(path));

    // Later launches must still reach this process, not start a second one for the home.
    QTRY_VERIFY(QFileInfo(path).exists());
    QCOMPARE(send("activate\n"), QByteArray("ok\n"));
    QCOMPARE(m_activations, 1);

    // A file put in its place is not the socket either.
    QVERIFY(QFile::remove(path));
    QFile stray(path);
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.close();
    // Existence alone would already be true for the stray file. A socket is not a regular file to
    // isFile(), so both parts hold only once the socket is back.
    QTRY_VERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
    QCOMPARE(send("activate\n"), QByteArray("ok\n"));
    QCOMPARE(m_activations, 2);
}

void TestUrlEventSource::requests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("ending"); // how the first connection ends: answered, dropped, abandoned
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<int>("activations");

    // Each row is followed by a second request, "velmora-cv://next" with a request to come forward.
    const QString next = "velmora-cv://next";
    // The carriage return is cut off and the empty line skipped. One activation here and one from
    // the second request make 2.
    QTest::newRow("links, then come forward")
        << QByteArray("velmora-cv://a?x=1\r\n\nvelmora-cv://b\nactivate\n") << "answered"
        << QStringList{"velmora-cv://a?x=1", "velmora-cv://b", next} << 2;
    QTest::newRow("come forward only") << QByteArray("activate\n") << "answered" << QStringList{next} << 2;
    // Without the "activate" line the two URLs are discarded when the connection ends, leaving the
    // second request's single URL and activation.
    QTest::newRow("unfinished request opens nothing")
        << QByteArray("velmora-cv://a\nvelmora-cv://b\n") << "abandoned" << QStringList{next} << 1;
    // 13 characters of prefix and 70000 letters make a line of 70013 bytes; the correct "activate"
    // after it does not save the request.
    QTest::newRow("line longer than any link")
        << QByteArray("velmora-cv://" + QByteArray(70000, 'a') + "\nactivate\n") << "dropped" << QStringList{next} << 1;
    // The lines are short, but 20000 of 15 bytes and a last one of 9 make 300009 bytes. Not even
    // the first URLs are delivered.
    QTest::newRow("request larger than any launch sends")
        << QByteArray("velmora-cv://a\n").repeated(20000) + "activate\n" << "dropped" << QStringList{next} << 1;
}

void TestUrlEventSource::requests()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, ending);
    QFETCH(QStringList, urls);
    QFETCH(int, activations);

    QCOMPARE(UrlEventSource::shared().listen(), UrlEventSource::Listen::Listening);
    {
        QLocalSocket client;
        client.connectToServer(UrlEventSource::socketPath());
        QVERIFY(client.waitForConnected(5000));
        client.write(request);
        client.flush();
        if (ending == "answered") {
            QTRY_VERIFY(client.canReadLine());
            QCOMPARE(client.readLine(), QByteArray("ok\n"));
        } else if (ending == "dropped") {
            QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
            QVERIFY(!client.canReadLine());
        } else {
            // waitForBytesWritten() returns false when nothing is left to write, which flush() may
            // already have achieved, so an empty buffer counts as success.
            QVERIFY(client.waitForBytesWritten(5000) || client.bytesToWrite() == 0);
        }
    }
    // Sent after the first client has gone out of scope and closed, this shows that the source
    // still serves others. The records are compared without waiting, so the handlers must have run
    // by the time the answer is read.
    QCOMPARE(send("velmora-cv://next\nactivate\n"), QByteArray("ok\n"));
    QCOMPARE(m_urls, urls);
    QCOMPARE(m_activations, activations);
}

void TestUrlEventSource::requestsBeforeTheHandlersWait()
{
    UrlEventSource &source = UrlEventSource::shared();
    source.setHandler(nullptr);
    source.setActivationHandler(nullptr);
    source.deliver("velmora-cv://early");
    source.requestActivation();
    // Repeated activation requests are kept as one: the count below ends at 1, not 2.
    source.requestActivation();
    QCOMPARE(m_activations, 0);

    source.setActivationHandler([this] { ++m_activations; });
    source.setHandler([this](const QString &url) { m_urls << url; });
    QTRY_COMPARE(m_urls, QStringList{"velmora-cv://early"});
    QTRY_COMPARE(m_activations, 1);
}

void TestUrlEventSource::claimRunsWhenTheHomeIsFree()
{
    HomeLock lock(m_home->path());
    UrlEventSource &source = UrlEventSource::shared();
    QCOMPARE(source.claimHomeOrHandOver(lock, {"velmora-cv://a"}), UrlEventSource::Launch::Run);
    QVERIFY(lock.isHeld());
    QVERIFY(source.isListening());
    // The launch's own URLs are the caller's to deliver: nothing was handed anywhere.
    QVERIFY(m_urls.isEmpty());
}

void TestUrlEventSource::claimFailsWhenTheHolderNeverAnswers()
{
    // Holds the lock without listening, like a process that is stuck or has not opened its socket
    // yet.
    HomeLock holder(m_home->path());
    QCOMPARE(holder.tryLock(), HomeLock::State::Held);

    HomeLock lock(m_home->path());
    UrlEventSource &source = UrlEventSource::shared();
    // The launch may not run beside the holder, and it handed nothing over either. A failed claim
    // must leave no lock, listener or socket file behind.
    QCOMPARE(source.claimHomeOrHandOver(lock, {}), UrlEventSource::Launch::Failed);
    QVERIFY(!lock.isHeld());
    QVERIFY(!source.isListening());
    QVERIFY2(source.errorString().contains("does not answer"), qPrintable(source.errorString()));
    QVERIFY(!QFileInfo::exists(UrlEventSource::socketPath()));
}

void TestUrlEventSource::aHolderWhoseSocketIsTakenOver_data()
{
    QTest::addColumn<bool>("window");
    QTest::newRow("the window keeps the home") << true;
    QTest::newRow("the windowless holder leaves it free") << false;
}

void TestUrlEventSource::aHolderWhoseSocketIsTakenOver()
{
    QFETCH(bool, window);
    HomeLock lock(m_home->path());
    UrlEventSource &source = UrlEventSource::shared();
    int yields = 0;
    source.setYieldHandler([&yields](UrlEventSource::Release release) {
        ++yields;
        release("state");
    });
    // The kind of claim decides what the loss of the socket means later: the first keeps the lock,
    // the second gives it up.
    const UrlEventSource::Launch launch =
        window ? source.claimHomeOrHandOver(lock, {}) : source.claimHomeForBackground(lock);
    QCOMPARE(launch, UrlEventSource::Launch::Run);
    QSignalSpy released(&source, &UrlEventSource::homeReleased);

    // Another server takes the socket's place: later launches cannot reach this process any more.
    const QString path = UrlEventSource::socketPath();
    QVERIFY(QFile::remove(path));
    QLocalServer other;
    QVERIFY(other.listen(path));
    QTRY_VERIFY(other.hasPendingConnections()); // asked whether anybody answers there
    if (window) {
        // An event that must not happen cannot be waited for, so the event loop runs for 200 ms
        // before the count is checked.
        QTest::qWait(200);
        QCOMPARE(released.count(), 0);
        QVERIFY(lock.isHeld());
    } else {
        // It gives up the home as if taken over, after its handler stopped its writing.
        QTRY_COMPARE(released.count(), 1);
        QCOMPARE(released.at(0).at(0).toBool(), true);
        QCOMPARE(yields, 1);
        QVERIFY(!lock.isHeld());
        QVERIFY(!source.isListening());
    }
    // The handler refers to the local counter, and cleanup() does not remove this one.
    source.setYieldHandler(nullptr);
}

QTEST_GUILESS_MAIN(TestUrlEventSource)
#include "tst_urleventsource.moc"
