/*
 * Feeds server answers, connection failures and probe results to the connection manager and checks
 * which notification it posts and with what contents. Most tests are a table of rows and a slot
 * that runs once per row. The manager is one shared instance, so its error flag and login data
 * carry over from row to row and from slot to slot. A recorder has to exist before the manager is
 * called, and its posts are read straight after the call, without running the event loop.
 */
#include "NotificationRecorder.h"
#include "TestHome.h"

#include "server/CVConnectionManager.h"

#include <QTest>

// Answers and failures decide the one notification a screen sees; these tables pin each rule.
class TestResponseClassification : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void errorFlagLastsUntilNextAnswer();
    void xmlAfterPrefixGoesToParser();
    void failures_data();
    void failures();
    void libraryFailures_data();
    void libraryFailures();
    void probe_data();
    void probe();
    void formEncoding_data();
    void formEncoding();

private:
    TestHome m_home;
};

// Each row gives the raw answer, the names expected in order, the contents of the first post and
// the state of the error flag afterwards. An empty list of names means that the answer is passed
// over in silence.
void TestResponseClassification::answers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("posted");
    QTest::addColumn<QVariantMap>("userInfo");
    QTest::addColumn<bool>("isReponseError");

    const QString err = kNotificationRecieveError;
    QTest::newRow("OK") << QByteArray("OK") << QStringList{kNotificationRecieveOK} << QVariantMap() << false;
    // The short answers are matched exactly: another letter case, or a line break at the end as in
    // the "NG" row below, posts nothing at all.
    QTest::newRow("ok in lower case") << QByteArray("ok") << QStringList() << QVariantMap() << false;
    QTest::newRow("NG") << QByteArray("NG") << QStringList{err} << QVariantMap{{"message", "login_failed"}} << false;
    QTest::newRow("NG with line break") << QByteArray("NG\n") << QStringList() << QVariantMap() << false;
    QTest::newRow("stopped") << QByteArray("Orbi-sv Service is stopped.") << QStringList{err}
                             << QVariantMap{{"message", "orbisv_stopped"}} << false;
    // This text begins like the previous answer but needs a different message, so matching on the
    // common beginning would mix the two up.
    QTest::newRow("stopped or failed") << QByteArray("Orbi-sv Service is stopped or has occurred some errors.")
                                       << QStringList{err} << QVariantMap{{"message", "orbisv_stopped_other"}} << false;
    QTest::newRow("no session") << QByteArray("No session") << QStringList{err}
                                << QVariantMap{{"message", "session_timeout"}} << false;
    QTest::newRow("forbidden") << QByteArray("Forbidden") << QStringList{err}
                               << QVariantMap{{"message", "devicecheck_error"}} << false;
    QTest::newRow("unauthorized") << QByteArray("Unauthorized") << QStringList{err}
                                  << QVariantMap{{"message", "unauthorized"}} << false;
    // What follows the prefix becomes the message unchanged, and this is the one kind of answer in
    // the table that raises the error flag.
    QTest::newRow("predefined error") << QByteArray("ERR:Quota exceeded") << QStringList{err}
                                      << QVariantMap{{"message", "Quota exceeded"}} << true;
    // The bare prefix has no message to show, so it posts nothing. Coming right after a row that
    // raised the flag, it also shows that such an answer clears it.
    QTest::newRow("ERR: alone") << QByteArray("ERR:") << QStringList() << QVariantMap() << false;
    QTest::newRow("empty") << QByteArray() << QStringList{kNotificationConnectionError}
                           << QVariantMap{{"message", "login_other_failed"}} << false;
    // The explicit length of 6 is needed because the data holds zero bytes, at which a plain C
    // string would end. The bytes are "NG" in UTF-16 with its byte order mark; they are not valid
    // UTF-8 and are reported just like an empty answer.
    QTest::newRow("not UTF-8") << QByteArray("\xff\xfeN\x00G\x00", 6) << QStringList{kNotificationConnectionError}
                               << QVariantMap{{"message", "login_other_failed"}} << false;
    QTest::newRow("other text") << QByteArray("Welcome") << QStringList() << QVariantMap() << false;
}

void TestResponseClassification::answers()
{
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, posted);
    QFETCH(QVariantMap, userInfo);
    QFETCH(bool, isReponseError);

    CVConnectionManager *manager = CVConnectionManager::shareInstance();
    NotificationRecorder recorder;
    manager->checkReceivedData(answer);
    QCOMPARE(recorder.names(), posted);
    // With nothing posted there is no first element to look at. For "OK" the comparison does run
    // and requires empty contents.
    if (!posted.isEmpty())
        QCOMPARE(recorder.posts.front().userInfo, userInfo);
    QCOMPARE(manager->isReponseError(), isReponseError);
}

// Follows the flag and the login data through a sequence of calls on the shared manager, so the
// order of the steps matters: an answer sets or clears the flag, a failure does neither.
void TestResponseClassification::errorFlagLastsUntilNextAnswer()
{
    CVConnectionManager *manager = CVConnectionManager::shareInstance();
    manager->checkReceivedData("ERR:x");
    QVERIFY(manager->isReponseError());
    manager->errorCheck(URLError::make(URLError::TimedOut, "https://h/api.php"));
    QVERIFY(manager->isReponseError()); // failures leave it alone
    manager->checkReceivedData("NG");
    QVERIFY(!manager->isReponseError());
    QVERIFY(!manager->loginData().isEmpty());
    manager->checkReceivedData("OK");
    // The earlier "NG" answer left login data behind; a successful answer must not keep the old
    // error message in it.
    QVERIFY(!manager->loginData().contains("message"));
}

// Text before the XML declaration is skipped, not treated as an unknown answer. The parser's
// notification is the only one, and its contents carry the plist's keys, here version 2.2.0.
void TestResponseClassification::xmlAfterPrefixGoesToParser()
{
    NotificationRecorder recorder;
    CVConnectionManager::shareInstance()->checkReceivedData(
        "garbage<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
        "<key>Orbi-svVersion</key><string>2.2.0</string></dict></plist>");
    QCOMPARE(recorder.names(), QStringList{"kNotificationParserDidEnd"});
    QCOMPARE(recorder.posts.front().userInfo.value("Orbi-svVersion").toString(), QStringLiteral("2.2.0"));
}

void TestResponseClassification::failures_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QVariantMap>("userInfo");

    const QVariantMap secure{{"message", "connect_not_orbisv"}, {"isTrustedCertificateServer", "YES"}};
    // Seven codes, from -1200 down to -1206, share one fixed message and the extra "YES" entry,
    // which is a string and not a bool.
    for (int code = -1200; code >= -1206; --code)
        QTest::addRow("secure connection %d", code) << code << secure;
    // Other failures show their description followed by the code as " ( -1001 ) ". The space at
    // the end is part of the expected text.
    QTest::newRow("time-out") << int(URLError::TimedOut)
                              << QVariantMap{{"message", "The request timed out. ( -1001 ) "}};
    QTest::newRow("cannot connect") << int(URLError::CannotConnectToHost)
                                    << QVariantMap{{"message", "Could not connect to the server. ( -1004 ) "}};
}

void TestResponseClassification::failures()
{
    QFETCH(int, code);
    QFETCH(QVariantMap, userInfo);
    NotificationRecorder recorder;
    CVConnectionManager::shareInstance()->errorCheck(URLError::make(code, "https://h:8443/api.php"));
    QCOMPARE(recorder.names(), QStringList{kNotificationConnectionError});
    QCOMPARE(recorder.posts.front().userInfo, userInfo);
}

// Covers how a network library error becomes a URLError and then a message. Errors with a
// URL-loading counterpart take over its negative code and its wording, and the library's text is
// dropped. The rest keep the library's positive number and its text, as in "Too many redirects (
// 10 ) ".
void TestResponseClassification::libraryFailures_data()
{
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<QString>("errorString"); // what the network library says
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("refused: the URL-loading code")
        << QNetworkReply::ConnectionRefusedError << "Connection refused" << int(URLError::CannotConnectToHost)
        << "Could not connect to the server. ( -1004 ) ";
    QTest::newRow("host not found: the URL-loading code")
        << QNetworkReply::HostNotFoundError << "Host h not found" << int(URLError::CannotFindHost)
        << "A server with the specified hostname could not be found. ( -1003 ) ";
    QTest::newRow("proxy refused: the library's own")
        << QNetworkReply::ProxyConnectionRefusedError << "Connection to proxy refused"
        << int(QNetworkReply::ProxyConnectionRefusedError) << "Connection to proxy refused ( 101 ) ";
    QTest::newRow("too many redirects: the library's own")
        << QNetworkReply::TooManyRedirectsError << "Too many redirects" << int(QNetworkReply::TooManyRedirectsError)
        << "Too many redirects ( 10 ) ";
    QTest::newRow("unknown network error: the library's own")
        << QNetworkReply::UnknownNetworkError << "Network unreachable" << int(QNetworkReply::UnknownNetworkError)
        << "Network unreachable ( 99 ) ";
}

void TestResponseClassification::libraryFailures()
{
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QString, errorString);
    QFETCH(int, code);
    QFETCH(QString, message);

    // The conversion is checked on its own first, so a wrong code is told apart from a wrong
    // message in the notification.
    const URLError failure = URLError::fromReply(error, {}, false, QUrl("https://h/api.php"), errorString);
    QCOMPARE(failure.code, code);
    QCOMPARE(failure.failingURL, QString("https://h/api.php"));
    NotificationRecorder recorder;
    CVConnectionManager::shareInstance()->errorCheck(failure);
    QCOMPARE(recorder.names(), QStringList{kNotificationConnectionError});
    QCOMPARE(recorder.posts.front().userInfo, (QVariantMap{{"message", message}}));
}

// A probe reports either a failure or an HTTP status. Its messages differ from those of
// errorCheck(): the code follows the description directly, as in "The request timed out.-1001".
void TestResponseClassification::probe_data()
{
    QTest::addColumn<int>("failureCode"); // 0: no failure
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("posted");
    QTest::addColumn<QString>("message");

    QTest::newRow("reached") << 0 << 200 << kNotificationRecieveOK << QString();
    QTest::newRow("other status") << 0 << 500 << kNotificationConnectionError << "connect_failed";
    QTest::newRow("untrusted certificate") << int(URLError::ServerCertificateUntrusted) << 0 << kNotificationCACert
                                           << QString();
    // Code -1203 gives the fixed "connect_not_orbisv" message in errorCheck(), but here it keeps
    // its own description.
    QTest::newRow("unknown root") << int(URLError::ServerCertificateHasUnknownRoot) << 0
                                  << kNotificationConnectionError
                                  << "The certificate for this server was signed by an unknown certifying authority.-1203";
    QTest::newRow("time-out") << int(URLError::TimedOut) << 0 << kNotificationConnectionError
                              << "The request timed out.-1001";
}

void TestResponseClassification::probe()
{
    QFETCH(int, failureCode);
    QFETCH(int, status);
    QFETCH(QString, posted);
    QFETCH(QString, message);
    NotificationRecorder recorder;
    const URLError failure = URLError::make(failureCode, "https://h/api.php");
    // The failure object is always built, but code 0 passes a null pointer instead, and only then
    // does the status decide.
    CVConnectionManager::shareInstance()->probeOutcome(failureCode ? &failure : nullptr, status);
    QCOMPARE(recorder.names(), QStringList{posted});
    // A missing message reads as an empty string, so rows that expect none also pass when the key
    // is absent.
    QCOMPARE(recorder.posts.front().userInfo.value("message").toString(), message);
}

void TestResponseClassification::formEncoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("user ID") << "a.b+c" << "a%2Eb%2Bc";
    // Left alone, the "&" and "=" would split the password into further form fields.
    QTest::newRow("password") << "p&q=r" << "p%26q%3Dr";
    // A percent sign in the input becomes "%25", while those written by the encoding itself are
    // not encoded again: "!#" gives "%21%23", not "%2521%23".
    QTest::newRow("the twenty") << "!#$%&'-*+/=?^_`{|}~."
                                << "%21%23%24%25%26%27%2D%2A%2B%2F%3D%3F%5E%5F%60%7B%7C%7D%7E%2E";
    // Spaces, "@" and the other characters here pass through unchanged, so this is not the usual
    // URL encoding, and a general-purpose encoder in its place would change what is sent.
    QTest::newRow("left as they are") << "a b@c;d:e\"()<>,[]\\" << "a b@c;d:e\"()<>,[]\\";
    // Each byte of the UTF-8 form is encoded, so "é" gives two groups and "日" gives three.
    QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("é日") << "%C3%A9%E6%97%A5";
    QTest::newRow("empty") << "" << "";
}

void TestResponseClassification::formEncoding()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(CVConnectionManager::uriEncodeForString(text), encoded);
}

QTEST_GUILESS_MAIN(TestResponseClassification)
#include "tst_responseclassification.moc"
