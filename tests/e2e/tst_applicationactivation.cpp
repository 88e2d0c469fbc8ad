#include "FakeWindowController.h"
#include "TestHome.h"

#include "platform/HomeLock.h"
#include "platform/NotificationCenter.h"
#include "platform/UrlEventSource.h"
#include "shell/ApplicationActivation.h"
#include "shell/CVAppDelegate.h"

#include <QProcess>
#include <QTest>

#include <memory>

// What brings the running instance forward: the platform's state changes, and a later launch for
// the same home. For the latter this test is the running instance (its lock, socket, delegate and
// activation) and the real program is the later launch.
class TestApplicationActivation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void stateChanges_data();
    void stateChanges();
    void laterLaunchBringsTheRunningInstanceForward_data();
    void laterLaunchBringsTheRunningInstanceForward();

private:
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<CVAppDelegate> m_delegate;
    std::unique_ptr<ApplicationActivation> m_activation;
    int m_shown = 0;
    int m_refreshes = 0;
};

// A launched application: its window made and shown once.
void TestApplicationActivation::init()
{
    m_home = std::make_unique<TestHome>();
    m_shown = 0;
    m_refreshes = 0;
    m_delegate = std::make_unique<CVAppDelegate>();
    CVAppDelegate::Collaborators collaborators;
    collaborators.makeMainWindowController = [this](const QString &) { return std::make_unique<FakeWindowController>(&m_shown); };
    collaborators.refreshRequestStatus = [this] { ++m_refreshes; };
    m_delegate->setCollaborators(collaborators);
    m_activation = std::make_unique<ApplicationActivation>(*m_delegate);
    m_delegate->applicationWillFinishLaunching();
    QTRY_COMPARE(m_shown, 1);
}

void TestApplicationActivation::cleanup()
{
    UrlEventSource::shared().close();
    UrlEventSource::shared().setHandler(nullptr);
    m_activation.reset();
    m_delegate.reset();
    m_home.reset();
}

void TestApplicationActivation::stateChanges_data()
{
    QTest::addColumn<QString>("events"); // i: inactive, s: suspended, a: active, r: request of a later launch
    QTest::addColumn<int>("refreshes");
    QTest::addColumn<int>("shown");

    QTest::newRow("still active after launch") << "a" << 0 << 1;
    QTest::newRow("left and came back") << "iaia" << 2 << 1;
    QTest::newRow("suspended and came back") << "sa" << 1 << 1;
    QTest::newRow("later launch while active") << "r" << 1 << 2;
    QTest::newRow("later launch, then the focus follows") << "ira" << 1 << 2;
    QTest::newRow("later launch, focus follows, left and came back") << "iraia" << 2 << 2;
}

void TestApplicationActivation::stateChanges()
{
    QFETCH(QString, events);
    QFETCH(int, refreshes);
    QFETCH(int, shown);

    for (QChar event : events) {
        if (event == 'i')
            m_activation->applicationStateChanged(Qt::ApplicationInactive);
        else if (event == 's')
            m_activation->applicationStateChanged(Qt::ApplicationSuspended);
        else if (event == 'a')
            m_activation->applicationStateChanged(Qt::ApplicationActive);
        else
            UrlEventSource::shared().requestActivation();
    }
    // A last activation of its own marks the end: the refreshes run in the order asked for.
    m_delegate->applicationWillBecomeActive();
    QTRY_COMPARE(m_refreshes, refreshes + 1);
    QCOMPARE(m_shown, shown);
}

void TestApplicationActivation::laterLaunchBringsTheRunningInstanceForward_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("commands"); // URL commands the running instance opens

    QTest::newRow("from the launcher") << QStringList() << QStringList();
    QTest::newRow("from a link") << QStringList{"velmora-cv://Certificates"} << QStringList{"certificates"};
}

void TestApplicationActivation::laterLaunchBringsTheRunningInstanceForward()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, commands);

    HomeLock lock(m_home->path());
    QCOMPARE(lock.tryLock(), HomeLock::State::Held);
    QCOMPARE(UrlEventSource::shared().listen(), UrlEventSource::Listen::Listening);
    QStringList opened;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, kNotificationLaunchFromURL, [&](const Notification &n) {
        opened << n.userInfo.value("command").toString();
    });

    QProcess later;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANE_HOME", m_home->path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    later.setProcessEnvironment(env);
    later.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    later.start(QStringLiteral(CORVANE_BIN_DIR "/corvane"), arguments);
    // The running instance answers from its event loop, so the wait must keep it turning.
    QTRY_COMPARE_WITH_TIMEOUT(later.state(), QProcess::NotRunning, 20000);
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);

    QTRY_COMPARE(m_shown, 2);
    QTRY_COMPARE(m_refreshes, 1);
    QTRY_COMPARE(opened, commands);
}

QTEST_GUILESS_MAIN(TestApplicationActivation)
#include "tst_applicationactivation.moc"
