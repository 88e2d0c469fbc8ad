#include "TestHome.h"

#include "platform/HomeLock.h"
#include "platform/UrlEventSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

// Giving the home up: this process holds the home as the windowless reminder delivery does (or
// as a window does), and launches of either kind are this same program run as a launcher
// (CORVANE_CLAIM_AS set), which claims the home and prints what became of it. Raw clients on the
// socket play launches that behave badly.

namespace {

const char *outcomeName(UrlEventSource::Launch launch)
{
    switch (launch) {
    case UrlEventSource::Launch::Run:
        return "run";
    case UrlEventSource::Launch::HandedOver:
        return "handed-over";
    case UrlEventSource::Launch::Occupied:
        return "occupied";
    case UrlEventSource::Launch::Failed:
        return "failed";
    }
    return "?";
}

// The launcher: one claim, its outcome and what was handed over with the home on standard output.
// A launch that runs holds the home until its standard input ends, as a program would while it
// runs.
int claimAndReport(const QString &kind)
{
    HomeLock lock(qEnvironmentVariable("CORVANE_HOME"));
    UrlEventSource &source = UrlEventSource::shared();
    const UrlEventSource::Launch launch = kind == "window"
                                              ? source.claimHomeOrHandOver(lock, {"velmora-cv://certificates"})
                                              : source.claimHomeForBackground(lock);
    std::printf("%s %s\n", outcomeName(launch), source.takeHandedOverState().toBase64().constData());
    std::fflush(stdout);
    if (launch == UrlEventSource::Launch::Run) {
        while (std::getchar() != EOF) {
        }
    }
    source.close();
    return 0;
}

} // namespace

class TestHomeHandOver : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void launchTakesTheHomeFromTheWindowlessHolder_data();
    void launchTakesTheHomeFromTheWindowlessHolder();
    void windowlessLaunchLeavesAWindowAlone();
    void launchThatGoesAwayLeavesTheHomeWithTheHolder();
    void holderThatNeverReleasesEndsTheLaunchWithinItsBound();
    void answersToRequestsThatCannotTakeTheHome_data();
    void answersToRequestsThatCannotTakeTheHome();
    void windowlessHolderOnlyWhereLaunchesReachIt_data();
    void windowlessHolderOnlyWhereLaunchesReachIt();
    void holderThatCannotListenAgainLeavesTheHomeFree();

private:
    // Starts a launcher; its outcome line (the event loop turns meanwhile). A launcher that runs
    // stays until the test ends it.
    QString launch(const QString &kind);
    void endLauncher();
    void holdAsBackground(UrlEventSource::Release *kept = nullptr);
    // A launch that asks for the home, is answered with its release, does what it is given
    // meanwhile and goes away without taking the home.
    void askForTheHomeAndGoAway(const std::function<void(QLocalSocket &client)> &meanwhile);
    // Moves the home too deep for a socket in its Library folder, so that the runtime folder
    // (below the test's folder, none when empty) decides whether launches reach its holder.
    void placeDeepHome(const QString &runtime, QFile::Permissions permissions);

    std::unique_ptr<TestHome> m_home;
    QString m_homePath;
    std::optional<QByteArray> m_runtimeDir;
    std::unique_ptr<QProcess> m_launcher;
    std::unique_ptr<HomeLock> m_lock;
    QStringList m_urls;
    int m_activations = 0;
    int m_yields = 0;
    QByteArray m_state;
};

void TestHomeHandOver::init()
{
    m_home = std::make_unique<TestHome>();
    m_homePath = m_home->path();
    m_runtimeDir =
        qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") ? std::optional(qgetenv("XDG_RUNTIME_DIR")) : std::nullopt;
    m_lock = std::make_unique<HomeLock>(m_home->path());
    m_urls.clear();
    m_activations = 0;
    m_yields = 0;
    m_state = "the reminders it shows";
    UrlEventSource &source = UrlEventSource::shared();
    source.setHandler([this](const QString &url) { m_urls << url; });
    source.setActivationHandler([this] { ++m_activations; });
}

void TestHomeHandOver::cleanup()
{
    endLauncher();
    UrlEventSource &source = UrlEventSource::shared();
    source.close();
    source.setHandler(nullptr);
    source.setActivationHandler(nullptr);
    source.setYieldHandler(nullptr);
    if (m_runtimeDir)
        qputenv("XDG_RUNTIME_DIR", *m_runtimeDir);
    else
        qunsetenv("XDG_RUNTIME_DIR");
    m_lock.reset();
    m_home.reset();
}

QString TestHomeHandOver::launch(const QString &kind)
{
    endLauncher();
    m_launcher = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANE_CLAIM_AS", kind);
    env.insert("CORVANE_HOME", m_homePath);
    m_launcher->setProcessEnvironment(env);
    m_launcher->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_launcher->start(QCoreApplication::applicationFilePath(), {});
    // This process must keep answering while the launch runs.
    if (!QTest::qWaitFor([this] { return m_launcher->canReadLine() || m_launcher->state() == QProcess::NotRunning; },
                         30000))
        return "(no outcome)";
    return QString::fromUtf8(m_launcher->readLine()).trimmed();
}

void TestHomeHandOver::endLauncher()
{
    if (!m_launcher)
        return;
    m_launcher->closeWriteChannel();
    if (!m_launcher->waitForFinished(10000)) {
        m_launcher->kill();
        m_launcher->waitForFinished();
    }
    m_launcher.reset();
}

// This process holds the home as the windowless delivery: it releases at once with m_state, or
// keeps the release for the test to call.
void TestHomeHandOver::holdAsBackground(UrlEventSource::Release *kept)
{
    UrlEventSource &source = UrlEventSource::shared();
    source.setYieldHandler([this, kept](UrlEventSource::Release release) {
        ++m_yields;
        if (kept)
            *kept = std::move(release);
        else
            release(m_state);
    });
    QCOMPARE(source.claimHomeForBackground(*m_lock), UrlEventSource::Launch::Run);
    QVERIFY(source.isListening());
    QVERIFY(source.yieldsHome());
}

void TestHomeHandOver::askForTheHomeAndGoAway(const std::function<void(QLocalSocket &client)> &meanwhile)
{
    QLocalSocket client;
    client.connectToServer(UrlEventSource::socketPath());
    QVERIFY(client.waitForConnected(5000));
    client.write("takeover\nactivate\n");
    QTRY_VERIFY(client.canReadLine());
    QCOMPARE(client.readLine(), QByteArray("release\n"));
    meanwhile(client);
}

void TestHomeHandOver::placeDeepHome(const QString &runtime, QFile::Permissions permissions)
{
    m_homePath = m_home->path() + '/' + QString(100, 'h');
    qputenv("CORVANE_HOME", m_homePath.toUtf8());
    m_lock = std::make_unique<HomeLock>(m_homePath);
    if (runtime.isEmpty()) {
        qunsetenv("XDG_RUNTIME_DIR");
        return;
    }
    const QString folder = m_home->path() + '/' + runtime;
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, permissions));
    qputenv("XDG_RUNTIME_DIR", folder.toUtf8());
}

void TestHomeHandOver::launchTakesTheHomeFromTheWindowlessHolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("window") << "window";
    // A windowless process of an earlier session gives way to the newer one.
    QTest::newRow("windowless") << "background";
}

void TestHomeHandOver::launchTakesTheHomeFromTheWindowlessHolder()
{
    QFETCH(QString, kind);
    holdAsBackground();
    QSignalSpy released(&UrlEventSource::shared(), &UrlEventSource::homeReleased);

    QCOMPARE(launch(kind), QString::fromLatin1("run " + m_state.toBase64()));
    QTRY_COMPARE(released.count(), 1);
    QCOMPARE(released.at(0).at(0).toBool(), true);
    QCOMPARE(m_yields, 1);
    // Nothing of the launch was served here: its link stays with it, and nothing came forward.
    QVERIFY(m_urls.isEmpty());
    QCOMPARE(m_activations, 0);
    QVERIFY(!UrlEventSource::shared().isListening());
    QVERIFY(!m_lock->isHeld());
    QCOMPARE(m_lock->tryLock(), HomeLock::State::HeldElsewhere);
    // The launcher holds the home until it ends.
    endLauncher();
    QCOMPARE(m_lock->tryLock(), HomeLock::State::Held);
}

void TestHomeHandOver::windowlessLaunchLeavesAWindowAlone()
{
    QCOMPARE(UrlEventSource::shared().claimHomeOrHandOver(*m_lock, {}), UrlEventSource::Launch::Run);
    QVERIFY(!UrlEventSource::shared().yieldsHome());

    QCOMPARE(launch("background"), QString("occupied"));
    QCOMPARE(m_activations, 0); // not brought forward by a delivery that is not needed
    QVERIFY(m_lock->isHeld());
    QVERIFY(UrlEventSource::shared().isListening());

    // A window launch still comes forward here.
    QCOMPARE(launch("window"), QString("handed-over"));
    QTRY_COMPARE(m_activations, 1);
    QCOMPARE(m_urls, QStringList{"velmora-cv://certificates"});
}

void TestHomeHandOver::launchThatGoesAwayLeavesTheHomeWithTheHolder()
{
    holdAsBackground();
    QSignalSpy released(&UrlEventSource::shared(), &UrlEventSource::homeReleased);
    askForTheHomeAndGoAway([this](QLocalSocket &client) {
        QTRY_VERIFY(client.canReadLine());
        QCOMPARE(QByteArray::fromBase64(client.readLine().trimmed()), m_state);
        // The home is free while the launch would take it ...
        HomeLock probe(m_home->path());
        QCOMPARE(probe.tryLock(), HomeLock::State::Held);
        probe.unlock();
        // ... and it goes away without.
    });
    QTRY_COMPARE(released.count(), 1);
    QCOMPARE(released.at(0).at(0).toBool(), false);
    QVERIFY(m_lock->isHeld());
    QVERIFY(UrlEventSource::shared().isListening());

    // Still the holder that gives way: the next launch gets the home.
    QCOMPARE(launch("window"), QString::fromLatin1("run " + m_state.toBase64()));
    QTRY_COMPARE(released.count(), 2);
    QCOMPARE(released.at(1).at(0).toBool(), true);
}

void TestHomeHandOver::holderThatNeverReleasesEndsTheLaunchWithinItsBound()
{
    UrlEventSource::Release kept;
    holdAsBackground(&kept);
    QSignalSpy released(&UrlEventSource::shared(), &UrlEventSource::homeReleased);

    // The launch waits for its answer with its own bound, then ends with the one outcome.
    QCOMPARE(launch("window"), QString("failed"));
    QVERIFY(kept);
    QCOMPARE(released.count(), 0);

    // A release that comes too late finds nobody waiting: the home stays here.
    kept(m_state);
    QCOMPARE(released.count(), 1);
    QCOMPARE(released.at(0).at(0).toBool(), false);
    QVERIFY(m_lock->isHeld());
    QVERIFY(UrlEventSource::shared().isListening());
}

void TestHomeHandOver::answersToRequestsThatCannotTakeTheHome_data()
{
    QTest::addColumn<bool>("windowless"); // who holds the home
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("activations");

    // A request without "takeover" cannot take a home; the windowless holder has nothing to bring
    // forward and says so.
    QTest::newRow("windowless, come forward")
        << true << QByteArray("velmora-cv://a\nactivate\n") << QByteArray("busy\n") << 0;
    QTest::newRow("windowless, deliver") << true << QByteArray("deliver\n") << QByteArray("busy\n") << 0;
    // A window ignores "takeover" and serves the request as always.
    QTest::newRow("window, take over and come forward")
        << false << QByteArray("takeover\nactivate\n") << QByteArray("ok\n") << 1;
    QTest::newRow("window, take over and deliver")
        << false << QByteArray("takeover\ndeliver\n") << QByteArray("busy\n") << 0;
}

void TestHomeHandOver::answersToRequestsThatCannotTakeTheHome()
{
    QFETCH(bool, windowless);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(int, activations);

    if (windowless)
        holdAsBackground();
    else
        QCOMPARE(UrlEventSource::shared().claimHomeOrHandOver(*m_lock, {}), UrlEventSource::Launch::Run);
    QSignalSpy released(&UrlEventSource::shared(), &UrlEventSource::homeReleased);

    QLocalSocket client;
    client.connectToServer(UrlEventSource::socketPath());
    QVERIFY(client.waitForConnected(5000));
    client.write(request);
    QTRY_VERIFY(client.canReadLine());
    QCOMPARE(client.readLine(), answer);
    QTRY_COMPARE(m_activations, activations);
    QVERIFY(m_urls.isEmpty());
    QCOMPARE(m_yields, 0);
    QCOMPARE(released.count(), 0);
    QVERIFY(m_lock->isHeld());
}

void TestHomeHandOver::windowlessHolderOnlyWhereLaunchesReachIt_data()
{
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<QFile::Permissions>("permissions");
    QTest::addColumn<bool>("reachable");

    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QFile::Permissions open = owner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QTest::newRow("private runtime folder") << "run" << owner << true;
    QTest::newRow("runtime folder open to others") << "run" << open << false;
    QTest::newRow("runtime folder too deep for a socket") << QString(100, 'r') << owner << false;
    QTest::newRow("no runtime folder") << QString() << owner << false;
}

void TestHomeHandOver::windowlessHolderOnlyWhereLaunchesReachIt()
{
    QFETCH(QString, runtime);
    QFETCH(QFile::Permissions, permissions);
    QFETCH(bool, reachable);

    placeDeepHome(runtime, permissions);

    if (reachable) {
        // Reached through the runtime folder, it gives the home up as anywhere else.
        holdAsBackground();
        QSignalSpy released(&UrlEventSource::shared(), &UrlEventSource::homeReleased);
        QVERIFY(UrlEventSource::socketPath().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
        QCOMPARE(launch("window"), QString::fromLatin1("run " + m_state.toBase64()));
        QTRY_COMPARE(released.count(), 1);
        QCOMPARE(released.at(0).at(0).toBool(), true);
        return;
    }
    // A holder no launch can ask would lock every window out: the windowless delivery does not
    // hold the home, and the window launch runs at once.
    QVERIFY(UrlEventSource::socketPath().isEmpty());
    QCOMPARE(UrlEventSource::shared().claimHomeForBackground(*m_lock), UrlEventSource::Launch::Failed);
    QVERIFY(!m_lock->isHeld());
    QVERIFY(!UrlEventSource::shared().yieldsHome());
    QCOMPARE(launch("window"), QString("run"));
    QCOMPARE(m_lock->tryLock(), HomeLock::State::HeldElsewhere);
}

void TestHomeHandOver::holderThatCannotListenAgainLeavesTheHomeFree()
{
    // Reached through the runtime folder only, which stops being private while a launch that
    // asked for the home goes away without it.
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    placeDeepHome("run", owner);
    holdAsBackground();
    QSignalSpy released(&UrlEventSource::shared(), &UrlEventSource::homeReleased);
    askForTheHomeAndGoAway([this, owner](QLocalSocket &) {
        QVERIFY(QFile::setPermissions(m_home->path() + "/run", owner | QFile::ReadOther | QFile::ExeOther));
    });
    // Holding the home again, it could not be asked for it: it is done, and the home stays free.
    QTRY_COMPARE(released.count(), 1);
    QCOMPARE(released.at(0).at(0).toBool(), true);
    QVERIFY(!m_lock->isHeld());
    QVERIFY(!UrlEventSource::shared().isListening());
    QCOMPARE(launch("window"), QString("run"));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (const QString kind = qEnvironmentVariable("CORVANE_CLAIM_AS"); !kind.isEmpty())
        return claimAndReport(kind);
    TestHomeHandOver test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_homehandover.moc"
