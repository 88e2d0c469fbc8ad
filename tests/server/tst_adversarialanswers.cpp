// Answers a broken or hostile server may give: bodies that never end or are far too large, and
// redirects to another host. Each ends in one connection error, holds the memory to the answer
// cap, and never hands what the request carries (or the other host's answer) to another origin.
// Each answer prints its outcome, the time to it, the peak resident memory and the main thread's
// longest stall.
#include "ActivityLogLines.h"
#include "NotificationRecorder.h"
#include "TestHome.h"
#include "TestServerProcess.h"

#include "enroll/ProfileRecord.h"
#include "platform/Localized.h"
#include "records/CorvaneKeychain.h"
#include "server/CVConnectionManager.h"
#include "server/TrustStore.h"
#include "shell/CVAppDelegate.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QTest>

namespace {

const QByteArray kScenario = R"({"users": {"a.b+c": {"password": "p&q=r", "approval": "required"},
                                           "auto": {"password": "pw", "approval": "auto"},
                                           "inv": {"password": "pw", "invitationCode": "X1"}}})";
// The other origin answers whatever reaches it as a sound answer would, so that an answer taken
// from it would show as an outcome other than the connection error.
const QByteArray kOtherScenario = R"({"answers": {"*": "OK", "profile": "OK"}})";

// A field of /proc/self/status in kB (VmRSS, VmHWM).
qint64 statusKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Starts the peak resident memory (VmHWM) afresh, so it tells this exchange's peak only.
void resetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

// The longest gap between the turns of a 1 ms timer while it runs: how long the main thread was
// kept from its events.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = qMax(m_longest, m_clock.restart()); });
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

} // namespace

class TestAdversarialAnswers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void refused_data();
    void refused();
    void followed_data();
    void followed();

private:
    CVConnectionManager *manager() { return CVConnectionManager::shareInstance(); }
    // Runs one exchange against the server and waits for its first outcome, measuring it.
    void exchange(const QString &kind, NotificationRecorder &recorder, const QString &figure);

    TestHome m_home;
    CVAppDelegate m_delegate;
    std::unique_ptr<TestServerProcess> m_server;
    std::unique_ptr<TestServerProcess> m_other;
};

void TestAdversarialAnswers::initTestCase()
{
    CVAppDelegate::setApplicationDelegate(&m_delegate);
    bool ready = false;
    CorvaneKeychain::getAPIDLastHalfSync([&] { ready = true; });
    QTRY_VERIFY(ready);
    // What the first verified exchange of a process loads once (the system's CA certificates, the
    // trust anchors) is no part of any answer's figures.
    QVERIFY(!QSslConfiguration::systemCaCertificates().isEmpty());
    TrustStore::allAnchors();
}

void TestAdversarialAnswers::init()
{
    for (const QSslCertificate &anchor : TrustStore::userAnchors())
        TrustStore::removeUserAnchor(anchor);
    manager()->setTimeoutInterval(20000);
    manager()->setFlow(0);
}

void TestAdversarialAnswers::exchange(const QString &kind, NotificationRecorder &recorder, const QString &figure)
{
    const QString address = m_server->address();
    if (kind == "apply" || kind == "drop") {
        // Both go to the conversation of the last empty post.
        manager()->SendEmptyPostToWithdraw(address);
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.posts.empty(), 10000);
        recorder.posts.clear();
    }
    resetPeak();
    const qint64 residentBefore = statusKb("VmRSS");
    StallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    qint64 outcomeMs = -1;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, QString(), [&](const Notification &) {
        if (outcomeMs < 0)
            outcomeMs = clock.elapsed();
    });

    if (kind == "logon")
        manager()->SendLogon(address, "a.b+c", "p&q=r", false, "");
    else if (kind == "invite")
        manager()->SendInvite(address, "inv", "X1", false);
    else if (kind == "apply")
        manager()->SendApply("u@example.com", "d", "pc", false);
    else if (kind == "drop")
        manager()->SendDrop();
    else if (kind == "empty")
        manager()->SendEmptyPostToWithdraw(address);
    else if (kind == "profile")
        manager()->sendSCEPConnect(m_server->url().toString() + "/profile.php", "c", "", false);
    else
        manager()->downloadCACertificate(address);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.posts.empty(), 30000);
    QTest::qWait(200); // a second outcome, or more of a body, would come now
    stalls.stop();

    const qint64 peak = statusKb("VmHWM");
    qInfo("figure: %s: outcome %s, %lld ms, peak rss %lld kB (%+lld kB), longest stall %lld ms", qPrintable(figure),
          qPrintable(recorder.posts.front().name), outcomeMs, peak, peak - residentBefore, stalls.longestMs());
    // Generous: the cap, and room for the network layer's and the test's own buffers. Not under
    // AddressSanitizer, whose quarantine keeps freed memory resident: the figure is printed there
    // all the same.
#if !defined(__SANITIZE_ADDRESS__)
    QVERIFY2(peak - residentBefore < (CVConnectionManager::kMaximumAnswerSize + 64 * 1024 * 1024) / 1024,
             qPrintable(QStringLiteral("resident memory grew by %1 kB").arg(peak - residentBefore)));
#endif
}

void TestAdversarialAnswers::refused_data()
{
    QTest::addColumn<QString>("exchange");
    QTest::addColumn<QByteArray>("rule"); // %OTHER% stands for the other origin's URL
    QTest::addColumn<QString>("logLine"); // %SELF% and %OTHER% stand for the two origins

    const QString oversized = "Answer refused: over the limit of 1048576 bytes";
    const QString announced = "Answer refused: 52428800 bytes announced, over the limit of 1048576 bytes";
    const QString elsewhere = "Redirect to another origin refused: %SELF% -> %OTHER%";

    QTest::newRow("endless body, log-on")
        << "logon" << QByteArray(R"({"path": "/api.php", "kind": "endless"})") << oversized;
    QTest::newRow("endless body, unverified CA download")
        << "cacert" << QByteArray(R"({"path": "/cacert.php", "kind": "endless"})") << oversized;
    QTest::newRow("50 MB announced, profile request")
        << "profile" << QByteArray(R"({"path": "/profile.php", "kind": "large", "bytes": 52428800})") << announced;
    QTest::newRow("50 MB unannounced, log-on")
        << "logon" << QByteArray(R"({"path": "/api.php", "kind": "large", "bytes": 52428800, "announceLength": false})")
        << oversized;
    // A redirect of the exchange's request to the other origin.
    const auto elsewhereBy = [](int status, const char *path, const char *action = nullptr) {
        QJsonObject rule{{"path", path},
                         {"kind", "redirect"},
                         {"status", status},
                         {"location", QString(QStringLiteral("%OTHER%") + QLatin1String(path))}};
        if (action)
            rule.insert("action", action);
        return QJsonDocument(rule).toJson(QJsonDocument::Compact);
    };
    QTest::newRow("307 elsewhere, log-on") << "logon" << elsewhereBy(307, "/api.php") << elsewhere;
    QTest::newRow("302 elsewhere, log-on") << "logon" << elsewhereBy(302, "/api.php") << elsewhere;
    QTest::newRow("307 elsewhere, invitation code") << "invite" << elsewhereBy(307, "/api.php", "invite") << elsewhere;
    QTest::newRow("307 elsewhere, application") << "apply" << elsewhereBy(307, "/api.php", "apply") << elsewhere;
    QTest::newRow("302 elsewhere, withdrawal") << "drop" << elsewhereBy(302, "/api.php", "drop") << elsewhere;
    QTest::newRow("307 elsewhere, empty post") << "empty" << elsewhereBy(307, "/api.php") << elsewhere;
    QTest::newRow("307 elsewhere, profile request") << "profile" << elsewhereBy(307, "/profile.php") << elsewhere;
    QTest::newRow("302 elsewhere, CA download") << "cacert" << elsewhereBy(302, "/cacert.php") << elsewhere;
}

void TestAdversarialAnswers::refused()
{
    QFETCH(QString, exchange);
    QFETCH(QByteArray, rule);
    QFETCH(QString, logLine);
    m_other = std::make_unique<TestServerProcess>();
    QVERIFY(m_other->start(kOtherScenario));
    QVERIFY(TrustStore::addUserAnchor(m_other->ca()));
    const QString other = m_other->url().toString();
    rule.replace("%OTHER%", other.toUtf8());
    QByteArray scenario = kScenario;
    scenario.chop(1);
    m_server = std::make_unique<TestServerProcess>();
    QVERIFY(m_server->start(scenario + R"(, "misbehave": [)" + rule + "]}"));
    QVERIFY(TrustStore::addUserAnchor(m_server->ca()));
    logLine.replace("%SELF%", m_server->url().toString()).replace("%OTHER%", other);

    ActivityLogLines log({"Answer refused", "Redirect to another origin"});
    NotificationRecorder recorder;
    this->exchange(exchange, recorder, QTest::currentDataTag());
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(recorder.names(), QStringList{kNotificationConnectionError});
    QCOMPARE(recorder.posts.front().userInfo.value("message").toString(), CVLocalizedString("login_other_failed"));
    QVERIFY2(log.lines().size() == 1 && log.lines().first().contains(logLine), qPrintable(log.lines().join("\n")));
    // Nothing the request carried went to the other origin, and nothing came from it.
    QCOMPARE(m_other->requests().size(), 0);
}

void TestAdversarialAnswers::followed_data()
{
    QTest::addColumn<QString>("exchange");
    QTest::addColumn<QByteArray>("rule"); // %SELF% stands for the server's own URL
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("requests"); // how many reached the server

    QTest::newRow("307 within the origin, log-on")
        << "logon"
        << QByteArray(R"({"path": "/api.php", "kind": "redirect", "status": 307,)"
                      R"( "location": "/api.php?again", "times": 1})")
        << kNotificationParserDidEnd << 2;
    QTest::newRow("302 within the origin, CA download")
        << "cacert"
        << QByteArray(R"({"path": "/cacert.php", "kind": "redirect",)"
                      R"( "location": "%SELF%/cacert.php?again", "times": 1})")
        << kNotificationTrustedCertificate << 2;
    // The largest answer still read, and the work on it on the main thread.
    QTest::newRow("CA download at the cap")
        << "cacert"
        << QByteArray(R"({"path": "/cacert.php", "kind": "large", "bytes": 1048576,)"
                      R"( "bodyText": "<key>PayloadContent</key><data>QUJDRA==</data>"})")
        << kNotificationNotTrustedCertificate << 1;
    // A sound document too large to be read on the main thread: read on the answer thread, it
    // still ends the exchange with its announcement.
    const QByteArray document = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Note</key><string>"
                                + QByteArray(512 * 1024, 'x') + "</string></dict></plist>";
    QTest::newRow("log-on document read on the answer thread")
        << "logon"
        << QJsonDocument(QJsonObject{{"path", "/api.php"},
                                     {"kind", "large"},
                                     {"bytes", document.size()},
                                     {"bodyText", QString::fromLatin1(document)}})
               .toJson(QJsonDocument::Compact)
        << kNotificationParserDidEnd << 1;
    QTest::newRow("log-on answer at the cap")
        << "logon" << QByteArray(R"({"path": "/api.php", "kind": "large", "bytes": 1048576, "bodyText": "<?xml "})")
        << kNotificationConnectionError << 1;
}

void TestAdversarialAnswers::followed()
{
    QFETCH(QString, exchange);
    QFETCH(QByteArray, rule);
    QFETCH(QString, outcome);
    QFETCH(int, requests);
    m_server = std::make_unique<TestServerProcess>();
    QByteArray scenario = kScenario;
    scenario.chop(1);
    // The server's own URL is only known once it runs: the rule comes with a second start.
    QVERIFY(m_server->start(kScenario));
    rule.replace("%SELF%", m_server->url().toString().toUtf8());
    m_server->admin("POST", "/__admin/scenario", scenario + R"(, "misbehave": [)" + rule + "]}");
    QVERIFY(TrustStore::addUserAnchor(m_server->ca()));

    ActivityLogLines log({"Answer refused", "Redirect to another origin"});
    NotificationRecorder recorder;
    this->exchange(exchange, recorder, QTest::currentDataTag());
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(recorder.names(), QStringList{outcome});
    QCOMPARE(log.lines(), QStringList());
    QCOMPARE(m_server->requests().size(), requests);
    if (requests == 2 && exchange == "logon") // a 307 posts the same body again
        QCOMPARE(m_server->requests().at(1).toObject().value("bodyText"),
                 m_server->requests().at(0).toObject().value("bodyText"));
}

QTEST_GUILESS_MAIN(TestAdversarialAnswers)
#include "tst_adversarialanswers.moc"
