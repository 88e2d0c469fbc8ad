#include "TestHome.h"

#include "platform/UrlEventSource.h"

#include <QFile>
#include <QProcess>
#include <QTest>

// A link clicked while Corvane runs starts a second process; the URL must reach the first.
class TestUrlHandover : public QObject
{
    Q_OBJECT

private slots:
    void urlReachesTheRunningInstance();
};

void TestUrlHandover::urlReachesTheRunningInstance()
{
    TestHome home;
    UrlEventSource &source = UrlEventSource::shared();

    // A socket file left behind by an instance that crashed must not block the next one.
    QFile stale(UrlEventSource::socketPath());
    QVERIFY(QDir().mkpath(QFileInfo(stale).absolutePath()));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    QVERIFY(source.listen());

    // Arrivals before the handler exists wait for it.
    source.deliver("velmora-cv://early");
    QStringList received;
    source.setHandler([&](const QString &url) { received << url; });

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANE_HOME", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(CORVANE_BIN_DIR "/corvane"),
                 {"velmora-cv://Requests?Foo=a%20b&x", "--not-a-url", "velmora-cv://certificates"});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);

    QTRY_COMPARE(received, (QStringList{"velmora-cv://early", "velmora-cv://Requests?Foo=a%20b&x",
                                        "velmora-cv://certificates"}));
}

QTEST_GUILESS_MAIN(TestUrlHandover)
#include "tst_urlhandover.moc"
