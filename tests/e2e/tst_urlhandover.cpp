#include "TestHome.h"

#include "platform/HomeLock.h"
#include "platform/UrlEventSource.h"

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

private:
    static int launch(const QString &home, const QStringList &arguments);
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

QTEST_GUILESS_MAIN(TestUrlHandover)
#include "tst_urlhandover.moc"
