// The client's exchanges against a real loopback server: the exact requests on the wire, the
// cookie rules, server trust by flow, CA downloads, and failures on the way.
#include "NotificationRecorder.h"
#include "TestHome.h"
#include "TestServerProcess.h"

#include "enroll/ProfileRecord.h"
#include "platform/CVUtil.h"
#include "platform/Localized.h"
#include "platform/UserDefaults.h"
#include "records/CorvaneKeychain.h"
#include "server/CVConnectionManager.h"
#include "server/TrustStore.h"
#include "shell/CVAppDelegate.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// The password "p&q=r" and the user "a.b+c" hold characters that would break a form body if they
// went raw. The scep values come back in the profile answer, where
// profileRequestCarriesDeviceDocument() compares them. The text has to end with the brace of the
// outermost object, since scenarioWith() cuts off the last character to add members.
const QByteArray kScenario = "{"
                             "\"serverVersion\": \"2.3.0\","
                             "\"scep\": { \"url\": \"http://127.0.0.1:9/scep\", \"challenge\": \"scep-pw\", \"keysize\": 2048 },"
                             "\"users\": {"
                             "\"a.b+c\": { \"password\": \"p&q=r\", \"approval\": \"required\" },"
                             "\"inv\": { \"password\": \"pw\", \"invitationCode\": \"X1\" },"
                             "\"auto\": { \"password\": \"pw\", \"approval\": \"auto\" }"
                             "}}";

// Adds members to the outermost object: chop(1) drops its closing brace, and a comma, the extra
// text and a new brace follow. With "cacert": {} as extra, the scenario ends in ,"cacert": {}} and
// is valid JSON again. The extra text is one or more members without braces around them; an empty
// one would leave a dangling comma.
QByteArray scenarioWith(const QByteArray &extra)
{
    QByteArray scenario = kScenario;
    scenario.chop(1);
    return scenario + "," + extra + "}";
}

// A request without this member gives an empty string, so a missing body shows up as a plain
// mismatch in the comparison.
QString bodyText(const QJsonObject &request)
{
    return request.value("bodyText").toString();
}

} // namespace

// All cases run in one process on the shared manager, so its cookies, flow and timeout last from
// one case to the next. Qt Test calls the slots in the order they are declared here, calls init()
// before each data row, and fills a data table only after initTestCase() is through.
class TestConnectionManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    // Has to stay the first test. It needs a manager that has not talked to any server yet, and
    // each of the other tests that logs on or probes would leave a conversation behind.
    void applicationWithoutLogOnFails();
    void logOnBodies_data();
    void logOnBodies();
    void applicationFollowsLogOnWithItsCookies();
    void refusedLogOnStillRemembersUser();
    void invitationBody();
    void invitationCodeReachesTheServerWhole();
    void probe_data();
    void probe();
    void untrustedServerNeverSeesPassword_data();
    void untrustedServerNeverSeesPassword();
    void caDownload_data();
    void caDownload();
    void profileRequestCarriesDeviceDocument();
    void plainHttpIsRefused();
    void misbehavingServer_data();
    void misbehavingServer();
    void trustedCATakesEffectAtOnce();
    void everyExchangeEndsInAHandledOutcome_data();
    void everyExchangeEndsInAHandledOutcome();

private:
    CVConnectionManager *manager() { return CVConnectionManager::shareInstance(); }
    bool startServer(const QByteArray &scenario, const QStringList &arguments = {});
    // Call it after startServer(), as the CA is taken from the server held in m_server. A test
    // that leaves this call out is one that wants the server to be unknown.
    void trustServer() { QVERIFY(TrustStore::addUserAnchor(m_server->ca())); }

    // Declared first, so it is constructed before the delegate and the server and destroyed after
    // them.
    TestHome m_home;
    CVAppDelegate m_delegate;
    std::unique_ptr<TestServerProcess> m_server;
};

// Assigning the new object destroys the one of the previous row before the new server is started,
// so m_server refers to the current row's server only.
bool TestConnectionManager::startServer(const QByteArray &scenario, const QStringList &arguments)
{
    m_server = std::make_unique<TestServerProcess>();
    return m_server->start(scenario, arguments);
}

void TestConnectionManager::initTestCase()
{
    CVAppDelegate::setApplicationDelegate(&m_delegate);
    bool ready = false;
    CorvaneKeychain::getAPIDLastHalfSync([&] { ready = true; });
    // The callback sets the flag while this macro runs the event loop. Later tests and the table
    // of logOnBodies_data() build their expected texts from getLoginAPID() and getSystemAPID(), so
    // nothing may go on before the callback has come.
    QTRY_VERIFY(ready);
}

void TestConnectionManager::init()
{
    // Trust given by an earlier row would otherwise last, and the rows that expect an unknown CA
    // could meet a server that is already trusted.
    for (const QSslCertificate &anchor : TrustStore::userAnchors())
        TrustStore::removeUserAnchor(anchor);
    // misbehavingServer() lowers the timeout to 1000 ms and some rows set the flow to 2; both are
    // put back here so that the order of the tests does not matter to them.
    manager()->setTimeoutInterval(30000);
    manager()->setFlow(0);
}

void TestConnectionManager::logOnBodies_data()
{
    QTest::addColumn<bool>("isSystem");
    QTest::addColumn<QString>("inviteCode");
    QTest::addColumn<QString>("expectedBody");

    // The form encoding escapes the dot as well: "a.b+c" becomes a%2Eb%2Bc and "p&q=r" becomes
    // p%26q%3Dr. The text stops at "Serial=" because the identifier depends on the keychain
    // chosen. Store, Mode and Code follow only when there is an invitation code, with store2 for
    // the System keychain and store1 for the login keychain.
    const QString base = "Action=logon&UserID=a%2Eb%2Bc&Password=p%26q%3Dr&Serial=";
    QTest::newRow("login keychain") << false << "" << base + CorvaneKeychain::getLoginAPID();
    QTest::newRow("System keychain with invitation code")
        << true << "X1" << base + CorvaneKeychain::getSystemAPID() + "&Store=store2&Mode=1&Code=X1";
    QTest::newRow("login keychain with invitation code")
        << false << "X1" << base + CorvaneKeychain::getLoginAPID() + "&Store=store1&Mode=1&Code=X1";
    // In this code & = + become %26 %3D %2B, the space stays a space, and the two characters
    // beyond ASCII are escaped byte by byte from their UTF-8 form: é gives %C3%A9, and the last
    // one gives the three bytes %E6%97%A5.
    QTest::newRow("invitation code with form characters")
        << false << QStringLiteral("a&b=c+d é日")
        << base + CorvaneKeychain::getLoginAPID() + "&Store=store1&Mode=1&Code=a%26b%3Dc%2Bd %C3%A9%E6%97%A5";
}

void TestConnectionManager::logOnBodies()
{
    QFETCH(bool, isSystem);
    QFETCH(QString, inviteCode);
    QFETCH(QString, expectedBody);
    QVERIFY(startServer(kScenario));
    trustServer();

    NotificationRecorder recorder;
    manager()->SendLogon(m_server->address(), "a.b+c", "p&q=r", isSystem, inviteCode);
    // The outcome is waited for but not compared, since this test is about the request as the
    // server recorded it. Without the wait, lastRequest() could be asked before the log-on has
    // arrived.
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.posts.empty(), 10000);

    const QJsonObject request = m_server->lastRequest();
    QCOMPARE(request.value("method").toString(), QString("POST"));
    QCOMPARE(request.value("path").toString(), QString("/api.php"));
    QCOMPARE(bodyText(request), expectedBody);
    QCOMPARE(TestServerProcess::header(request, "User-Agent"), CVUtil::getUserAgent());
    QCOMPARE(TestServerProcess::header(request, "Accept-Language"), CVUtil::getLanguage());
    QCOMPARE(TestServerProcess::header(request, "Content-Type"), QString("application/x-www-form-urlencoded"));
    QVERIFY(request.value("cookies").toObject().isEmpty()); // the jar is emptied before a log-on
    // The type and the address of the exchange can still be read after its outcome was posted.
    QCOMPARE(manager()->typeConnectServer(), int(CVConnectionManager::ExchangeLogon));
    QCOMPARE(manager()->connectedURL().path(), QString("/api.php"));
}

void TestConnectionManager::applicationFollowsLogOnWithItsCookies()
{
    QVERIFY(startServer(kScenario));
    trustServer();
    NotificationRecorder recorder;
    manager()->SendLogon(m_server->address(), "a.b+c", "p&q=r", false, "");
    QTRY_VERIFY_WITH_TIMEOUT(recorder.names().contains(kNotificationParserDidEnd), 10000);
    // The user's approval is "required" and no application has been sent yet, so the log-on ends
    // in a document that says nothing is submitted.
    QCOMPARE(recorder.posts.back().userInfo.value("IsSubmitted").toString(), QString("false"));

    // The earlier posts have to go before the next exchange starts. Otherwise the wait below would
    // be met at once by the log-on's notification, and the list of names would hold both outcomes.
    recorder.posts.clear();
    manager()->SendApply("u@example.com", "New laptop & more", QStringLiteral("Büro-PC"), true);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.posts.empty(), 10000);
    QCOMPARE(recorder.names(), QStringList{kNotificationRecieveOK});

    const QJsonArray requests = m_server->requests();
    // The log-on and the application are the last two requests, in that order. An additional
    // request between them would shift this index.
    const QJsonObject logon = requests.at(requests.size() - 2).toObject();
    const QJsonObject apply = requests.last().toObject();
    QCOMPARE(apply.value("path").toString(), QString("/api.php"));
    // Only some punctuation is escaped: the dot becomes %2E, the hyphen %2D and & becomes %26,
    // while @ and the spaces go as they are. "Büro-PC" thus becomes B%C3%BCro%2DPC. The last
    // argument, true, selects store2.
    QCOMPARE(bodyText(apply), QString("Action=apply&MailAddress=u@example%2Ecom&Description=New laptop %26 more"
                                      "&ComputerName=B%C3%BCro%2DPC&Store=store2"));
    // The log-on itself went out with an empty jar, so the session cookie seen here can only have
    // been taken from the answer to it.
    QVERIFY(!apply.value("cookies").toObject().value("PHPSESSID").toString().isEmpty());
    QVERIFY(logon.value("cookies").toObject().isEmpty());

    // The withdrawal keeps the conversation too; only a probe or a log-on empties the jar.
    recorder.posts.clear();
    manager()->SendDrop();
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.posts.empty(), 10000);
    QCOMPARE(bodyText(m_server->lastRequest()), QString("Action=drop"));
    QCOMPARE(m_server->lastRequest().value("cookies").toObject(), apply.value("cookies").toObject());

    recorder.posts.clear();
    manager()->Connect(m_server->address(), {});
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.posts.empty(), 10000);
    QVERIFY(m_server->lastRequest().value("cookies").toObject().isEmpty());
}

void TestConnectionManager::refusedLogOnStillRemembersUser()
{
    QVERIFY(startServer(kScenario));
    trustServer();
    // Emptied so that the values compared below must come from this log-on and not from one in an
    // earlier test.
    m_delegate.contact().clear();
    NotificationRecorder recorder;
    manager()->SendLogon(m_server->address(), "a.b+c", "wrong", false, "");
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.posts.empty(), 10000);
    QCOMPARE(recorder.names(), QStringList{kNotificationRecieveError});
    QCOMPARE(recorder.posts[0].userInfo.value("message").toString(), QString("login_failed"));
    // The user name and even the wrong password are kept although the server said no. The log-on
    // stores what was entered without waiting for the server's consent.
    QCOMPARE(UserDefaults::standardUserDefaults().stringForKey("UserID"), QString("a.b+c"));
    QCOMPARE(m_delegate.contact().value("UserID").toString(), QString("a.b+c"));
    QCOMPARE(m_delegate.contact().value("Password").toString(), QString("wrong"));
    QCOMPARE(manager()->flow(), 0);
}

void TestConnectionManager::invitationBody()
{
    QVERIFY(startServer(kScenario));
    trustServer();
    NotificationRecorder recorder;
    // The scenario's code is X1, so "X+1" is not meant to match; it is there to show the plus sign
    // going out as %2B. Unlike a log-on with a code, the invitation carries no Store and no Mode,
    // and the keychain shows only in the identifier sent as Serial.
    manager()->SendInvite(m_server->address(), "inv", "X+1", true);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.posts.empty(), 10000);
    QCOMPARE(bodyText(m_server->lastRequest()),
             "Action=invite&UserID=inv&Code=X%2B1&Serial=" + CorvaneKeychain::getSystemAPID());
    QCOMPARE(manager()->typeConnectServer(), int(CVConnectionManager::ExchangeInvite));
}

void TestConnectionManager::invitationCodeReachesTheServerWhole()
{
    // A code that would split the form if it went raw: the server must find the whole of it.
    const QString code = QStringLiteral("a&b=c+d é日");
    const QJsonObject user{{"password", "pw"}, {"invitationCode", code}};
    // The scenario is built from JSON objects, not spliced from text, so that the code reaches the
    // test server unchanged: toJson() takes care of the quoting and writes UTF-8.
    QVERIFY(startServer(QJsonDocument(QJsonObject{{"users", QJsonObject{{"inv", user}}}}).toJson()));
    trustServer();
    NotificationRecorder recorder;
    manager()->SendLogon(m_server->address(), "inv", "pw", false, code);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.posts.empty(), 10000);
    QCOMPARE(recorder.names(), QStringList{kNotificationParserDidEnd});
    QCOMPARE(recorder.posts[0].userInfo.value("IsSubmitted").toString(), QString("false"));
}

void TestConnectionManager::probe_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("posted");
    // The end of the message, which carries the error code. Rows without a code leave it empty,
    // and as any text ends with the empty string, only the notification's name counts for them.
    QTest::addColumn<QString>("messageEnd");

    QTest::newRow("trusted server") << true << "valid" << kNotificationRecieveOK << QString();
    QTest::newRow("unknown CA") << false << "valid" << kNotificationCACert << QString();
    // The CA is trusted in this row and the next, so that only the certificate's dates can be the
    // reason for refusal. The two cases have different codes, -1201 for expired and -1204 for not
    // yet valid, and here the message ends in the bare number.
    QTest::newRow("expired certificate") << true << "expired" << kNotificationConnectionError << "-1201";
    QTest::newRow("not yet valid") << true << "not-yet-valid" << kNotificationConnectionError << "-1204";
}

void TestConnectionManager::probe()
{
    QFETCH(bool, trusted);
    QFETCH(QString, certificate);
    QFETCH(QString, posted);
    QFETCH(QString, messageEnd);
    QVERIFY(startServer(kScenario, {"--server-cert", certificate}));
    if (trusted)
        trustServer();

    NotificationRecorder recorder;
    bool completedFirst = false;
    // The flag turns true only if the completion runs while nothing has been posted. A completion
    // that comes after the notification, or not at all, leaves it false, so the check below covers
    // both the call and its order.
    manager()->Connect(m_server->address(), [&] { completedFirst = recorder.posts.empty(); });
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.posts.empty(), 10000);
    QVERIFY(completedFirst);
    QCOMPARE(recorder.names(), QStringList{posted});
    QVERIFY(recorder.posts[0].userInfo.value("message").toString().endsWith(messageEnd));
}

void TestConnectionManager::untrustedServerNeverSeesPassword_data()
{
    QTest::addColumn<int>("flow");
    QTest::newRow("first application") << 0;
    QTest::newRow("renewal") << 2;
}

void TestConnectionManager::untrustedServerNeverSeesPassword()
{
    QFETCH(int, flow);
    QVERIFY(startServer(kScenario));
    // trustServer() is left out on purpose: the CA stays unknown, and the log-on must fail on
    // that.
    NotificationRecorder recorder;
    manager()->setFlow(flow);
    manager()->SendLogon(m_server->address(), "a.b+c", "p&q=r", false, "");
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.posts.empty(), 10000);

    QCOMPARE(recorder.names(), QStringList{kNotificationConnectionError});
    QCOMPARE(recorder.posts[0].userInfo.value("isTrustedCertificateServer").toString(), QString("YES"));
    QCOMPARE(recorder.posts[0].userInfo.value("message").toString(), QString("connect_not_orbisv"));
    // The server has recorded no request at all, so the refusal came before the form with the
    // password was sent. The flow is back at 0 afterwards, also in the row that started with 2.
    QCOMPARE(m_server->requests().size(), 0);
    QCOMPARE(manager()->flow(), 0);
}

void TestConnectionManager::caDownload_data()
{
    QTest::addColumn<QByteArray>("cacert");
    QTest::addColumn<bool>("trustServer");
    QTest::addColumn<int>("flow");
    QTest::addColumn<QString>("posted");

    QTest::newRow("trusted CA") << QByteArray("{}") << true << 0 << kNotificationTrustedCertificate;
    // In flow 0 an unknown server may still hand over its CA, since the user has to get it before
    // being able to trust it. In flow 2, the last row, the same server is refused and the download
    // ends in an error.
    QTest::newRow("untrusted server, first application")
        << QByteArray("{}") << false << 0 << kNotificationNotTrustedCertificate;
    // One untrusted certificate among those downloaded is enough for the whole download to count
    // as not trusted, even if the server's own CA is trusted. The signed rows show that the same
    // holds when the profile comes in a signature.
    QTest::newRow("second CA not trusted") << QByteArray("{\"extraUntrustedCa\": true}") << true << 0
                                           << kNotificationNotTrustedCertificate;
    QTest::newRow("signed profile") << QByteArray("{\"signed\": true}") << true << 0
                                    << kNotificationTrustedCertificate;
    QTest::newRow("signed, second not trusted") << QByteArray("{\"signed\": true, \"extraUntrustedCa\": true}")
                                                << true << 0 << kNotificationNotTrustedCertificate;
    QTest::newRow("not found") << QByteArray("{\"status\": 404}") << true << 0 << kNotificationRecieveError;
    QTest::newRow("untrusted server, renewal") << QByteArray("{}") << false << 2 << kNotificationRecieveError;
}

void TestConnectionManager::caDownload()
{
    QFETCH(QByteArray, cacert);
    QFETCH(bool, trustServer);
    QFETCH(int, flow);
    QFETCH(QString, posted);
    QVERIFY(startServer(scenarioWith("\"cacert\": " + cacert)));
    // The fetched bool hides the method of the same name, hence the explicit this.
    if (trustServer)
        this->trustServer();

    NotificationRecorder recorder;
    manager()->setFlow(flow);
    manager()->downloadCACertificate(m_server->address());
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.posts.empty(), 10000);
    // Gives a second notification time to arrive, so that the comparison of the names would catch
    // it.
    QTest::qWait(20);
    QCOMPARE(recorder.names(), QStringList{posted});
    if (posted == kNotificationRecieveError)
        QCOMPARE(recorder.posts[0].userInfo.value("message").toString(), QString("connect_failed"));
    if (posted != kNotificationRecieveError) {
        const QList<QSslCertificate> downloaded = manager()->downloadedCACertificates();
        // The additional CA is counted whether it is trusted or not, and the server's own CA comes
        // first in the list.
        QCOMPARE(downloaded.size(), cacert.contains("extraUntrustedCa") ? 2 : 1);
        QCOMPARE(downloaded.first(), m_server->ca());
    }
    // The renewal row is left out, because its download is refused for want of trust. The row with
    // status 404 is included: its request was still made.
    if (flow == 0) {
        const QJsonObject request = m_server->lastRequest();
        QCOMPARE(request.value("method").toString(), QString("GET"));
        QCOMPARE(request.value("path").toString(), QString("/cacert.php"));
    }
}

// Two exchanges in a chain: the log-on is approved at once and brings a challenge and an address,
// and the profile request takes both to fetch the SCEP settings. Both answers use the keys
// Challenge and URL, first for the profile request and then for SCEP.
void TestConnectionManager::profileRequestCarriesDeviceDocument()
{
    QVERIFY(startServer(kScenario));
    trustServer();
    NotificationRecorder recorder;
    manager()->SendLogon(m_server->address(), "auto", "pw", false, "");
    QTRY_VERIFY_WITH_TIMEOUT(recorder.names().contains(kNotificationParserDidEnd), 10000);
    const QVariantMap approval = recorder.posts.back().userInfo;
    QCOMPARE(approval.value("IsEnroll").toString(), QString("true"));
    const QString challenge = approval.value("Challenge").toString();
    const QString profileURL = approval.value("URL").toString();
    QVERIFY(!challenge.isEmpty());
    QVERIFY(profileURL.startsWith("https://"));

    // Both exchanges end in the same notification. Left in place, the first one would satisfy the
    // next wait, and the approval would be read as if it were the profile.
    recorder.posts.clear();
    manager()->sendSCEPConnect(profileURL, challenge, "desk 4", false);
    QTRY_VERIFY_WITH_TIMEOUT(recorder.names().contains(kNotificationParserDidEnd), 10000);
    const QVariantMap profile = recorder.posts.back().userInfo;
    QCOMPARE(profile.value("Challenge").toString(), QString("scep-pw"));
    QCOMPARE(profile.value("URL").toString(), QString("http://127.0.0.1:9/scep"));
    QCOMPARE(profile.value("Keysize").toString(), QString("2048"));
    QVERIFY(!profile.value("Subject").toStringList().isEmpty());

    const QJsonObject request = m_server->lastRequest();
    QCOMPARE(TestServerProcess::header(request, "Content-Type"), QString("application/xml"));
    const QString document = bodyText(request);
    // The UDID is the login keychain's identifier and STORE is store1, because the last argument
    // of the call is false.
    QVERIFY(document.startsWith("<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><plist version='1.0'>"
                                "<dict><key>UDID</key><string>" + CorvaneKeychain::getLoginAPID() + "</string>"));
    QVERIFY(document.contains("<key>CHALLENGE</key><string>" + challenge + "</string>"));
    QVERIFY(document.contains("<key>STORE</key><string>store1</string>"));
    // The note is escaped differently from the form bodies: its space becomes %20, so "desk 4"
    // arrives as desk%204.
    QVERIFY(document.endsWith("<key>NOTE</key><string>desk%204</string></dict></plist>"));
}

void TestConnectionManager::plainHttpIsRefused()
{
    NotificationRecorder recorder;
    // No server is started for this test. The code -1022 stands for a refused plain HTTP address,
    // so the scheme alone decides and nothing needs to listen there.
    manager()->sendSCEPConnect("http://127.0.0.1:9/profile.php", "c", "", false);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.posts.empty(), 10000);
    QCOMPARE(recorder.names(), QStringList{kNotificationConnectionError});
    QVERIFY(recorder.posts[0].userInfo.value("message").toString().endsWith("( -1022 ) "));
}

void TestConnectionManager::applicationWithoutLogOnFails()
{
    NotificationRecorder recorder;
    manager()->SendDrop(); // a fresh process has no conversation yet
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.posts.empty(), 10000);
    QCOMPARE(recorder.names(), QStringList{kNotificationConnectionError});
    // SendDrop() takes no address, as it goes to the server of the conversation before it. With
    // none to go to, it must still end in one notification, here with the code -1002, so that a
    // caller is not left waiting.
    QVERIFY(recorder.posts[0].userInfo.value("message").toString().endsWith("( -1002 ) "));
}

void TestConnectionManager::misbehavingServer_data()
{
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<QString>("posted");
    QTest::addColumn<QString>("message");

    // The log-on uses a wrong password, so an answer put together properly from its four pieces
    // gives the usual login_failed. A client that judged the first piece alone would post
    // something else, or more than one outcome. The pauses of 50 ms stay well below the timeout of
    // 1000 ms.
    QTest::newRow("answer in pieces") << QByteArray("{\"path\": \"/api.php\", \"action\": \"logon\", \"kind\": \"pieces\","
                                                   " \"pieces\": 4, \"pauseMs\": 50}")
                                      << kNotificationRecieveError << "login_failed";
    QTest::newRow("not UTF-8") << QByteArray("{\"path\": \"/api.php\", \"kind\": \"raw\", \"bodyBase64\": \"//5OAEcA\"}")
                               << kNotificationConnectionError << "login_other_failed";
    // The messages are compared whole, including the blank after the closing bracket.
    QTest::newRow("closed mid-answer")
        << QByteArray("{\"path\": \"/api.php\", \"kind\": \"close\", \"bytes\": 1}") << kNotificationConnectionError
        << "The network connection was lost. ( -1005 ) ";
    QTest::newRow("stalls") << QByteArray("{\"path\": \"/api.php\", \"kind\": \"stall\"}")
                            << kNotificationConnectionError << "The request timed out. ( -1001 ) ";
}

void TestConnectionManager::misbehavingServer()
{
    QFETCH(QByteArray, rule);
    QFETCH(QString, posted);
    QFETCH(QString, message);
    QVERIFY(startServer(scenarioWith("\"misbehave\": [" + rule + "]")));
    trustServer();
    // Needed by the row that stalls: with the 30000 ms set in init(), the wait of 10000 ms below
    // would run out before the client gave up.
    manager()->setTimeoutInterval(1000);

    NotificationRecorder recorder;
    manager()->SendLogon(m_server->address(), "a.b+c", "wrong", false, "");
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.posts.empty(), 10000);
    QTest::qWait(300); // a second notification would come now
    QCOMPARE(recorder.names(), QStringList{posted});
    QCOMPARE(recorder.posts[0].userInfo.value("message").toString(), message);
}

void TestConnectionManager::trustedCATakesEffectAtOnce()
{
    QVERIFY(startServer(kScenario));
    NotificationRecorder recorder;
    // Clears the posts first, so that each call leaves only the outcome of its own log-on for the
    // checks after it.
    const auto logOn = [&] {
        recorder.posts.clear();
        manager()->SendLogon(m_server->address(), "a.b+c", "p&q=r", false, "");
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.posts.empty(), 10000);
    };
    const auto refusedAsUntrusted = [&] {
        QCOMPARE(recorder.names(), QStringList{kNotificationConnectionError});
        QCOMPARE(recorder.posts[0].userInfo.value("isTrustedCertificateServer").toString(), QString("YES"));
    };

    manager()->Connect(m_server->address(), {});
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.posts.empty(), 10000);
    QCOMPARE(recorder.names(), QStringList{kNotificationCACert});
    logOn();
    refusedAsUntrusted();
    // The number of requests tells whether a log-on got through: it is 0 while the CA is unknown,
    // 1 after the trusted log-on, and still 1 after the trust is taken back, so the last attempt
    // did not reach the server either.
    QCOMPARE(m_server->requests().size(), 0);

    // The user trusts the downloaded CA and logs on again straight away.
    trustServer();
    logOn();
    QCOMPARE(recorder.names(), QStringList{kNotificationParserDidEnd});
    QCOMPARE(m_server->requests().size(), 1);

    // Taking the trust back holds for the connection that is still open as well.
    QVERIFY(TrustStore::removeUserAnchor(m_server->ca()));
    logOn();
    refusedAsUntrusted();
    QCOMPARE(m_server->requests().size(), 1);
}

void TestConnectionManager::everyExchangeEndsInAHandledOutcome_data()
{
    QTest::addColumn<QString>("exchange");
    QTest::addColumn<QByteArray>("rule");     // misbehaviour of the server; empty: it answers as usual
    QTest::addColumn<QStringList>("handled"); // what the caller acts on; empty: the exchange's default
    // An empty value expects a connection error with the login_other_failed text. A row that names
    // the connection error itself, such as the empty log-on answer, has only the notification
    // checked and not its message.
    QTest::addColumn<QString>("posted");      // empty: the exchange ends as an unexpected answer

    // Makes a rule that answers with exactly these bytes. Base64 lets the JSON carry any body,
    // including a line break or nothing. Without an action the rule has no "action" member, which
    // the profile rows use because their request is a document and not a form.
    const auto answer = [](const char *path, const char *action, const QByteArray &body) {
        QJsonObject rule{{"path", path}, {"kind", "raw"}, {"bodyBase64", QString::fromLatin1(body.toBase64())}};
        if (action)
            rule.insert("action", action);
        return QJsonDocument(rule).toJson(QJsonDocument::Compact);
    };
    // This one breaks off after a key and cannot be parsed to its end, whereas the next is
    // complete. For a withdrawal both are unexpected, the first because it is broken and the
    // second because a document is no answer to it.
    const QByteArray cutOff = "<?xml version=\"1.0\"?><plist><dict><key>URL</key>";
    const QByteArray document = "<?xml version=\"1.0\"?><plist><dict><key>Other</key><string>x</string></dict></plist>";
    // The usual outcomes of a log-on and OK in addition. The row that uses it gets the same answer
    // as "log-on answered OK" above it, so the different result comes from the caller's list
    // alone.
    const QStringList withOK = CVConnectionManager::handledByDefault(CVConnectionManager::ExchangeKind::Logon)
        << kNotificationRecieveOK;

    // Answers that yield no outcome at all.
    QTest::newRow("log-on answered ok") << "logon" << answer("/api.php", "logon", "ok") << QStringList() << QString();
    QTest::newRow("log-on answered NG and a line break")
        << "logon" << answer("/api.php", "logon", "NG\n") << QStringList() << QString();
    QTest::newRow("invitation answered ERR: alone")
        << "invite" << answer("/api.php", "invite", "ERR:") << QStringList() << QString();
    QTest::newRow("application answered a word")
        << "apply" << answer("/api.php", "apply", "Welcome") << QStringList() << QString();
    QTest::newRow("withdrawal answered a cut-off document")
        << "drop" << answer("/api.php", "drop", cutOff) << QStringList() << QString();
    QTest::newRow("empty post answered ok") << "empty" << answer("/api.php", "empty", "ok") << QStringList() << QString();
    QTest::newRow("profile request answered nothing")
        << "profile" << answer("/profile.php", nullptr, "") << QStringList() << QString();
    // Outcomes nobody waits for.
    QTest::newRow("log-on answered OK") << "logon" << answer("/api.php", "logon", "OK") << QStringList() << QString();
    QTest::newRow("invitation answered OK") << "invite" << answer("/api.php", "invite", "OK") << QStringList()
                                            << QString();
    QTest::newRow("empty post answered OK") << "empty" << answer("/api.php", "empty", "OK") << QStringList() << QString();
    QTest::newRow("profile request answered OK")
        << "profile" << answer("/profile.php", nullptr, "OK") << QStringList() << QString();
    QTest::newRow("withdrawal answered a document")
        << "drop" << answer("/api.php", "drop", document) << QStringList() << QString();
    QTest::newRow("application answered a document")
        << "apply" << answer("/api.php", "apply", document) << QStringList() << QString();
    QTest::newRow("log-on answered OK, a caller that takes it")
        << "logon" << answer("/api.php", "logon", "OK") << withOK << kNotificationRecieveOK;
    // NG is posted as an error by default. This caller handles only the end of a document, so the
    // refusal is turned into a connection error and not dropped.
    QTest::newRow("a caller that takes less than a refusal")
        << "logon" << answer("/api.php", "logon", "NG") << QStringList{kNotificationParserDidEnd} << QString();

    // Sound answers.
    QTest::newRow("log-on answered NG") << "logon" << answer("/api.php", "logon", "NG") << QStringList()
                                        << kNotificationRecieveError;
    QTest::newRow("log-on answered nothing") << "logon" << answer("/api.php", "logon", "") << QStringList()
                                             << kNotificationConnectionError;
    QTest::newRow("log-on answered a document") << "logon" << QByteArray() << QStringList() << kNotificationParserDidEnd;
    QTest::newRow("log-on cut off on the way")
        << "logon" << QByteArray("{\"path\": \"/api.php\", \"kind\": \"close\", \"bytes\": 1}") << QStringList()
        << kNotificationConnectionError;
    QTest::newRow("application answered OK") << "apply" << answer("/api.php", "apply", "OK") << QStringList()
                                             << kNotificationRecieveOK;
    QTest::newRow("withdrawal answered OK") << "drop" << answer("/api.php", "drop", "OK") << QStringList()
                                            << kNotificationRecieveOK;
    // A word the client does not know is an error text for a profile request, while the same kind
    // of answer to an application, "Welcome" above, counts as unexpected.
    QTest::newRow("profile request answered a word")
        << "profile" << answer("/profile.php", nullptr, "Forbidden") << QStringList() << kNotificationRecieveError;
    QTest::newRow("probe") << "probe" << QByteArray() << QStringList() << kNotificationRecieveOK;
    QTest::newRow("CA download") << "cacert" << QByteArray() << QStringList() << kNotificationTrustedCertificate;
    QTest::newRow("CA download cut off on the way")
        << "cacert" << QByteArray("{\"path\": \"/cacert.php\", \"kind\": \"close\", \"bytes\": 1}") << QStringList()
        << kNotificationConnectionError;
}

void TestConnectionManager::everyExchangeEndsInAHandledOutcome()
{
    QFETCH(QString, exchange);
    QFETCH(QByteArray, rule);
    QFETCH(QStringList, handled);
    QFETCH(QString, posted);
    QVERIFY(startServer(rule.isEmpty() ? kScenario : scenarioWith("\"misbehave\": [" + rule + "]")));
    trustServer();
    const QString address = m_server->address();

    NotificationRecorder recorder;
    if (exchange == "apply" || exchange == "drop") {
        // Both go to the conversation of the last empty post.
        manager()->SendEmptyPostToWithdraw(address);
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.posts.empty(), 10000);
        recorder.posts.clear();
    }
    // Comes after the empty post, so that the list is in place for the exchange under test and not
    // for the one that prepares it. An empty column leaves the defaults of the exchange untouched.
    if (!handled.isEmpty())
        manager()->setHandledOutcomes(handled);
    // The names match the first column of the table. Whatever is not listed ends in the CA
    // download, so a new kind of exchange needs its own branch.
    if (exchange == "logon")
        manager()->SendLogon(address, "a.b+c", "p&q=r", false, "");
    else if (exchange == "invite")
        manager()->SendInvite(address, "inv", "X1", false);
    else if (exchange == "apply")
        manager()->SendApply("u@example.com", "d", "pc", false);
    else if (exchange == "drop")
        manager()->SendDrop();
    else if (exchange == "empty")
        manager()->SendEmptyPostToWithdraw(address);
    else if (exchange == "profile")
        manager()->sendSCEPConnect(m_server->url().toString() + "/profile.php", "c", "", false);
    else if (exchange == "probe")
        manager()->Connect(address, {});
    else
        manager()->downloadCACertificate(address);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.posts.empty(), 10000);
    QTest::qWait(100); // a second notification would come now

    // Compares the whole list, so a second outcome fails the test just as a wrong one does.
    QCOMPARE(recorder.names(), QStringList{posted.isEmpty() ? kNotificationConnectionError : posted});
    if (posted.isEmpty())
        QCOMPARE(recorder.posts.front().userInfo.value("message").toString(), CVLocalizedString("login_other_failed"));
}

// Runs the tests with an event loop but without a GUI, which the timers and the network need and a
// machine without a display allows.
QTEST_GUILESS_MAIN(TestConnectionManager)
#include "tst_connectionmanager.moc"
