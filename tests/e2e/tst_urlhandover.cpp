#include "TestHome.h"

#include "platform/HomeLock.h"
#include "platform/UrlEventSource.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

// A link clicked while Corvane runs starts a second process; the URL must reach the first. This
// test plays the first: it holds the home and listens, as the program does.
class TestUrlHandover : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void urlReachesTheRunningInstance();
    void urlReachesTheRunningInstanceAfterItsSocketWasRemoved();
    void commandRunsInTheRunningWindow();

private:
    static int launch(const QString &home, const QStringList &arguments);
    // The activity log of the home so far, every day's file.
    static QByteArray activityLog(const QString &home);
};

void TestUrlHandover::cleanup()
{
    UrlEventSource::shared().close();
    UrlEventSource::shared().setHandler(nullptr);
}

int TestUrlHandover::launch(const QString &home, const QStringList &arguments)
{
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANE_HOME", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QStringLiteral(CORVANE_BIN_DIR "/corvane"), arguments);
    // This process must keep answering while the launch runs. A launch that does not end here
    // stayed as a second instance for the home.
    if (!QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000)) {
        second.kill();
        second.waitForFinished();
        return -1;
    }
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -2;
}

void TestUrlHandover::urlReachesTheRunningInstance()
{
    TestHome home;
    HomeLock lock(home.path());
    QCOMPARE(lock.tryLock(), HomeLock::State::Held);
    UrlEventSource &source = UrlEventSource::shared();

    // A socket file left behind by an instance that crashed must not block the next one.
    QFile stale(UrlEventSource::socketPath());
    QVERIFY(QDir().mkpath(QFileInfo(stale).absolutePath()));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    QCOMPARE(source.listen(), UrlEventSource::Listen::Listening);

    // Arrivals before the handler exists wait for it.
    source.deliver("velmora-cv://early");
    QStringList received;
    source.setHandler([&](const QString &url) { received << url; });

    QCOMPARE(launch(home.path(), {"velmora-cv://Requests?Foo=a%20b&x", "--not-a-url", "velmora-cv://certificates"}), 0);

    QTRY_COMPARE(received, (QStringList{"velmora-cv://early", "velmora-cv://Requests?Foo=a%20b&x",
                                        "velmora-cv://certificates"}));
}

void TestUrlHandover::urlReachesTheRunningInstanceAfterItsSocketWasRemoved()
{
    TestHome home;
    HomeLock lock(home.path());
    QCOMPARE(lock.tryLock(), HomeLock::State::Held);
    UrlEventSource &source = UrlEventSource::shared();
    QCOMPARE(source.listen(), UrlEventSource::Listen::Listening);
    QStringList received;
    source.setHandler([&](const QString &url) { received << url; });

    // A clean-up that removed the socket file must not let a second instance start for the home.
    QVERIFY(QFile::remove(UrlEventSource::socketPath()));
    QCOMPARE(launch(home.path(), {"velmora-cv://certificates"}), 0);
    QTRY_COMPARE(received, QStringList{"velmora-cv://certificates"});
}

QByteArray TestUrlHandover::activityLog(const QString &home)
{
    const QDir support(home + "/Documents/Support");
    QByteArray text;
    for (const QString &name : support.entryList({"vcv_mac*.log"}, QDir::Files)) {
        QFile file(support.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += file.readAll();
    }
    return text;
}

// The whole way of a clicked link: the program runs with its window, a second launch hands the
// links over, and the window's screens run the commands.
void TestUrlHandover::commandRunsInTheRunningWindow()
{
    TestHome home;
    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANE_HOME", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QStringLiteral(CORVANE_BIN_DIR "/corvane"), QStringList());
    QVERIFY(first.waitForStarted());
    struct Stop
    {
        QProcess &process;
        ~Stop()
        {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished();
        }
    } stop{first};
    QTRY_VERIFY_WITH_TIMEOUT(activityLog(home.path()).contains("[INFO] Velmora Corvane Version "), 20000);

    QCOMPARE(launch(home.path(), {"velmora-cv://Certificates", "velmora-cv://foo"}), 0);
    auto both = [&] {
        const QByteArray log = activityLog(home.path());
        return log.contains("[INFO] OpenURLCommand:Certificates\n") && log.contains("[ERRR] Error:Command Not Found\n");
    };
    QTRY_VERIFY_WITH_TIMEOUT(both(), 20000);
    QCOMPARE(activityLog(home.path()).count("OpenURLCommand:Certificates"), 1);
    QCOMPARE(first.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestUrlHandover)
#include "tst_urlhandover.moc"
