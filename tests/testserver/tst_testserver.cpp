// Drives the built corvane-testserver over HTTPS the way a client does, trusting only the CA that
// the server prints.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>

namespace {

// The base scenario; a test row may replace its top-level keys. (One raw literal a line: moc loses
// its way in raw literals that span lines.)
const char *const BaseScenario =
    R"({)"
    R"("serverVersion": "2.3.0",)"
    R"("scep": { "url": "http://127.0.0.1:9/scep", "challenge": "scep-pw", "keysize": 2048 },)"
    R"("users": {)"
    R"("req": { "password": "p&q=r", "approval": "required" },)"
    R"("auto": { "password": "pw", "approval": "auto" },)"
    R"("note": { "password": "pw", "approval": "auto-note", "noteFormName": "Asset", "note": "A-1" },)"
    R"("pend": { "password": "pw",)"
    R"("application": { "status": "pending", "mailAddress": "p@example.com", "description": "laptop" } },)"
    R"("appr": { "password": "pw", "rfc822Name": "appr@example.com",)"
    R"("subject": [["CN", "Appr"], ["O", "Org"]],)"
    R"("application": { "status": "approved", "challenge": "CH1" } },)"
    R"("rej": { "password": "pw",)"
    R"("application": { "status": "rejected", "mailAddress": "r@example.com", "description": "no" } },)"
    R"("inv": { "password": "pw", "invitationCode": "X1" },)"
    R"("forb": { "password": "pw", "answer": "Forbidden" },)"
    R"("noscep": { "password": "pw", "noScepProfile": true },)"
    R"("a.b+c": { "password": "pw" })"
    R"(})"
    R"(})";

// What request() brings back from one HTTP exchange. A status of 0 means that no status line
// arrived, which stall() relies on, and sslErrors stays empty unless the TLS handshake reported
// something.
struct Answer
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QByteArray setCookie;
    QList<QSslError> sslErrors;
    // Counts the readyRead signals and not the pieces sent: pieces that arrive close together can
    // share one signal, so answerInPieces() asks for a lower bound only.
    int reads = 0;
};

// A running corvane-testserver and what it printed.
struct ServerProcess
{
    // Owned by value, so the child's life is bound to this object. serverCertificate() also uses
    // it directly to end the server and look at its exit code.
    QProcess process;
    QString url;
    QString ca;
    // Text for QVERIFY2 after start() has returned false because the program could not be started
    // or went quiet before its ready line.
    QString failure;

    // Starts the server and blocks until it prints "ready". The lines before it are read as
    // key=value: "url=" fills url, "ca=" fills ca, and other lines are skipped. The return value
    // is true only if both were filled by the time "ready" came, so the tests need no default for
    // either.
    bool start(const QStringList &arguments)
    {
        // Sends the child's error output straight to that of the test, so server diagnostics show
        // up in the test log and cannot mix with the lines parsed below.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(CORVANE_BIN_DIR "/corvane-testserver"), arguments);
        if (!process.waitForStarted(10000)) {
            failure = process.errorString();
            return false;
        }
        for (;;) {
            // Lines already buffered have to be used up before waiting again: waitForReadyRead()
            // reports new data only, and the server may print several lines in one go. The 30
            // seconds apply to each wait, not to the whole start. The wait also ends with false if
            // the process exits early.
            while (!process.canReadLine()) {
                if (!process.waitForReadyRead(30000)) {
                    failure = "no ready line";
                    return false;
                }
            }
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (line.startsWith("url="))
                url = line.mid(4);
            else if (line.startsWith("ca="))
                ca = line.mid(3);
            else if (line == "ready")
                return !url.isEmpty() && !ca.isEmpty();
        }
    }

    // Asks the server to end first, since a killed process could not remove its temporary state
    // folder; kill() is the last resort after 10 seconds. A process that a test has already ended
    // is left alone.
    ~ServerProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000))
                process.kill();
        }
    }
};

// Returns an empty array if the file cannot be opened. caDownload() notices that later, when no
// certificate can be parsed from the bytes.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A property list flattened to "path=value" entries: keys joined with "/", array items by index,
// <true/> and <false/> as "true" and "false", data without white space.
QStringList flattenPlist(const QByteArray &xml)
{
    QStringList out;
    QXmlStreamReader reader(xml);
    // Called with the reader on a start element and has to leave it on the matching end element.
    // Each branch does so, and the loops of the callers depend on it: readNextStartElement() then
    // moves to the next sibling, or returns false at the end of the parent. It is a std::function
    // because a lambda held in auto could not call itself by name.
    std::function<void(const QString &)> value = [&](const QString &path) {
        // Copied into a string because reader.name() is only a view of the current token and
        // changes as soon as the reader moves on, while the name is still needed further down.
        const QString name = reader.name().toString();
        if (name == "dict") {
            QString key;
            while (reader.readNextStartElement()) {
                // A plist dict is a flat run of key and value elements, so the key is kept until
                // the element after it is read. The top-level dict has an empty path, which is why
                // its keys get no leading "/".
                if (reader.name() == u"key")
                    key = reader.readElementText();
                else
                    value(path.isEmpty() ? key : path + "/" + key);
            }
        } else if (name == "array") {
            int index = 0;
            while (reader.readNextStartElement())
                value(path + "/" + QString::number(index++));
        } else if (name == "true" || name == "false") {
            out.append(path + "=" + name);
            // <true/> and <false/> have no text to read, but their end element still has to be
            // consumed before the caller looks for the next sibling.
            reader.skipCurrentElement();
        } else {
            QString text = reader.readElementText();
            // Base64 in a plist may be wrapped and indented. Taking the white space out gives one
            // line that can be compared or decoded as it is.
            if (name == "data")
                text.remove(QRegularExpression("\\s"));
            out.append(path + "=" + text);
        }
    };
    // Steps over the plist element to its single value. Well-formed XML with another root gives an
    // empty list and not an error entry.
    if (reader.readNextStartElement() && reader.name() == u"plist" && reader.readNextStartElement())
        value(QString());
    if (reader.hasError())
        return {"not a property list: " + reader.errorString()};
    return out;
}

// Finds the first entry with exactly this path; the "=" in the prefix keeps "Invitation" from
// matching a longer key. Everything after that "=" is returned, so further "=" signs in the value
// survive. A missing path and an empty value both compare equal to an empty string.
QString valueOf(const QStringList &entries, const QString &path)
{
    for (const QString &entry : entries) {
        if (entry.startsWith(path + "="))
            return entry.mid(path.size() + 1);
    }
    return {};
}

} // namespace

// One server process serves all the tests, except for the two that start a second one to vary its
// arguments. Qt Test calls initTestCase() once, then init() before each test function and each
// data row, with rows coming from the slot of the same name ending in _data. The tests post a
// scenario to the admin paths, talk to the client paths, and then look at the answers or at what
// the server recorded. State shared between tests is what init() resets, plus the running server
// and m_tls.
class TestTestServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void probeAnswers200();
    void logonAnswers_data();
    void logonAnswers();
    void applicationNeedsSession();
    void decidePendingApplication_data();
    void decidePendingApplication();
    void withdrawal();
    void profileRequest();
    void caDownload_data();
    void caDownload();
    void requestRecord_data();
    void requestRecord();
    void rejectsMalformedRequests_data();
    void rejectsMalformedRequests();
    void answerInPieces();
    void rawAnswer();
    void closeMidAnswer();
    void stall();
    void largeAndRedirectAnswers_data();
    void largeAndRedirectAnswers();
    void endlessAnswer();
    void misbehaviourNeedsItsSettings_data();
    void misbehaviourNeedsItsSettings();
    void serverCertificate_data();
    void serverCertificate();
    void givenCertificateFiles();

private:
    // An empty base means the shared server; the tests with a server of their own pass its URL. A
    // transferTimeoutMs of 0 sets no transfer timeout.
    Answer request(const QByteArray &method, const QString &path, const QByteArray &body = {},
                   const QList<QPair<QByteArray, QByteArray>> &headers = {}, int transferTimeoutMs = 0,
                   const QString &base = {});
    Answer post(const QString &path, const QByteArray &body) { return request("POST", path, body); }
    // Puts the server into BaseScenario with the patch laid over it. False means that the server
    // refused the scenario.
    bool setScenario(const QByteArray &patch);
    QByteArray rawExchange(const QByteArray &bytes);

    // Declared before m_server on purpose of order: members are destroyed in reverse, so the
    // server has ended before the folder with its state and certificates is deleted.
    QTemporaryDir m_dir;
    ServerProcess m_server;
    // Holds the one CA that is trusted. request() and rawExchange() both use it;
    // serverCertificate() swaps the CA for one request and puts it back.
    QSslConfiguration m_tls;
    // Owns the cookie jar and with it the client's session. Replacing the object is how a test
    // starts again as a client without cookies.
    std::unique_ptr<QNetworkAccessManager> m_network;
};

// Runs once before all the tests. If a check fails here, Qt Test skips the test functions, so they
// can count on a running server and a loaded CA.
void TestTestServer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_server.start({"--dir", m_dir.path()}), qPrintable(m_server.failure));
    QCOMPARE(m_server.ca, m_dir.path() + "/ca.pem");
    QVERIFY(m_server.url.startsWith("https://127.0.0.1:"));
    m_tls = QSslConfiguration::defaultConfiguration();
    // Replaces the default CA list instead of adding to it, so a certificate from a system CA
    // would not pass. fromPath() gives an empty list for an unreadable file, which the size check
    // below catches.
    m_tls.setCaCertificates(QSslCertificate::fromPath(m_server.ca));
    QCOMPARE(m_tls.caCertificates().size(), 1);
}

void TestTestServer::init()
{
    // A fresh cookie jar and scenario (applications and sessions start over) for every test.
    m_network = std::make_unique<QNetworkAccessManager>();
    // An empty patch leaves BaseScenario as it is. The network manager has to be created before
    // this line, because setScenario() already sends its request through it.
    QVERIFY(setScenario({}));
    // Empties the list of recorded requests. requestRecord() and stall() expect exactly one record
    // and would otherwise count those of earlier tests.
    QCOMPARE(request("POST", "/__admin/clear").status, 200);
}

// Sends one request and waits for its end in a local event loop, so tests read as plain sequences.
// Cookies are kept by m_network: a session opened by one call is used by the next ones in the same
// test.
Answer TestTestServer::request(const QByteArray &method, const QString &path, const QByteArray &body,
                               const QList<QPair<QByteArray, QByteArray>> &headers, int transferTimeoutMs,
                               const QString &base)
{
    QNetworkRequest req(QUrl((base.isEmpty() ? m_server.url : base) + path));
    req.setSslConfiguration(m_tls);
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    // Runs after the default content type is set, so a caller can override it, as profileRequest()
    // does with application/xml.
    for (const auto &[name, value] : headers)
        req.setRawHeader(name, value);
    if (transferTimeoutMs > 0)
        req.setTransferTimeout(transferTimeoutMs);
    QNetworkReply *reply = m_network->sendCustomRequest(req, method, body);
    Answer answer;
    // The errors are only noted and not ignored, so a bad certificate still breaks the handshake.
    // serverCertificate() needs both the failure and the list.
    connect(reply, &QNetworkReply::sslErrors, reply,
            [&](const QList<QSslError> &errors) { answer.sslErrors = errors; });
    connect(reply, &QNetworkReply::readyRead, reply, [&] {
        ++answer.reads;
        answer.body += reply->readAll();
    });
    // The wait spins the event loop, and that is what lets the two handlers above run. They use
    // the local answer by reference, which works while this function is still waiting.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(30000))
        qWarning("no answer within 30 s");
    // Picks up what came in after the last readyRead. An aborted reply, for instance after the
    // transfer timeout, may already be closed, and a closed device cannot be read.
    if (reply->isOpen())
        answer.body += reply->readAll();
    answer.error = reply->error();
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.setCookie = reply->rawHeader("Set-Cookie");
    reply->deleteLater();
    return answer;
}

// Merges at the top level only: a patch with "users" would replace the whole user table, not add
// to it. A patch that is empty or does not parse changes nothing, so BaseScenario is sent alone.
// For example, {"serverVersion": "2.1.9"} changes the version and keeps the users and the scep
// block.
bool TestTestServer::setScenario(const QByteArray &patch)
{
    QJsonObject scenario = QJsonDocument::fromJson(BaseScenario).object();
    const QJsonObject changes = QJsonDocument::fromJson(patch).object();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        scenario.insert(it.key(), it.value());
    const Answer answer = post("/__admin/scenario", QJsonDocument(scenario).toJson());
    if (answer.status != 200)
        qWarning("scenario refused: %s", answer.body.constData());
    return answer.status == 200;
}

// Sends bytes over a raw TLS connection and returns everything the server sends until it closes.
QByteArray TestTestServer::rawExchange(const QByteArray &bytes)
{
    QSslSocket socket;
    socket.setSslConfiguration(m_tls);
    socket.connectToHostEncrypted("127.0.0.1", static_cast<quint16>(QUrl(m_server.url).port()));
    if (!socket.waitForEncrypted(10000))
        return "not encrypted: " + socket.errorString().toUtf8();
    socket.write(bytes);
    QByteArray received;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        received += socket.readAll();
    // The state can leave ConnectedState while decrypted bytes are still buffered, so the rest is
    // read after the loop.
    return received + socket.readAll();
}

// An empty post without a session is answered with a document and must not open a session, hence
// no cookie.
void TestTestServer::probeAnswers200()
{
    const Answer answer = post("/api.php", {});
    QCOMPARE(answer.error, QNetworkReply::NoError);
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.setCookie.isEmpty());
    QCOMPARE(valueOf(flattenPlist(answer.body), "Invitation"), "false");
}

// Each row gives a scenario patch, a form body and the expected answer, which is either an exact
// word or a document with certain entries. The cookie column says whether a session must have been
// opened.
void TestTestServer::logonAnswers_data()
{
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("word");     // the exact answer, or empty for a document
    QTest::addColumn<QStringList>("entries"); // entries the document must hold ({url} = server URL)
    QTest::addColumn<bool>("cookie");

    // The password is "p&q=r", so the form has to be split at "&" and "=" before the values are
    // decoded. Decoding first would cut the password down to "p", which is the very value that the
    // "wrong password" row sends.
    const QByteArray req = "Action=logon&UserID=req&Password=p%26q%3Dr&Serial=S1";
    // The version comes from BaseScenario. The contact data is not in the scenario, so the server
    // has to supply it by itself.
    const QStringList head{"Orbi-svVersion=2.3.0", "Contact/MailAddress=admin@example.com",
                           "Contact/PhoneNumber=+1-555-0100"};
    QTest::newRow("approval required") << QByteArray() << req << QByteArray()
                                       << (head + QStringList{"IsSubmitted=false"}) << true;
    QTest::newRow("wrong password") << QByteArray() << QByteArray("Action=logon&UserID=req&Password=p&Serial=S1")
                                    << QByteArray("NG") << QStringList() << false;
    QTest::newRow("unknown user") << QByteArray() << QByteArray("Action=logon&UserID=nobody&Password=pw&Serial=S1")
                                  << QByteArray("NG") << QStringList() << false;
    // "a%2Eb%2Bc" decodes to "a.b+c", a key of the user table. The %2B must become a plus sign and
    // not a space.
    QTest::newRow("user ID decoded like PHP")
        << QByteArray() << QByteArray("Action=logon&UserID=a%2Eb%2Bc&Password=pw&Serial=S1") << QByteArray()
        << QStringList{"IsSubmitted=false"} << true;
    // The user and password are right here, so the empty serial alone causes the refusal, and no
    // session is opened.
    QTest::newRow("no device serial") << QByteArray() << QByteArray("Action=logon&UserID=auto&Password=pw&Serial=")
                                      << QByteArray("Forbidden") << QStringList() << false;
    QTest::newRow("auto-approval") << QByteArray() << QByteArray("Action=logon&UserID=auto&Password=pw&Serial=S1")
                                   << QByteArray()
                                   << QStringList{"PayloadIdentifier=com.example.orbisv.enroll.auto",
                                                  "PayloadContent/URL={url}/profile.php"}
                                   << true;
    QTest::newRow("auto-approval with note form")
        << QByteArray() << QByteArray("Action=logon&UserID=note&Password=pw&Serial=S1") << QByteArray()
        << QStringList{"NOTE_FORM_NAME=Asset", "NOTE=A-1", "PayloadIdentifier=com.example.orbisv.enroll.note"} << true;
    QTest::newRow("already submitted, pending")
        << QByteArray() << QByteArray("Action=logon&UserID=pend&Password=pw&Serial=S1") << QByteArray()
        << QStringList{"IsSubmitted=true", "MailAddress/value=p@example.com", "Description/value=laptop"} << true;
    QTest::newRow("approved") << QByteArray() << QByteArray("Action=logon&UserID=appr&Password=pw&Serial=S1")
                              << QByteArray()
                              << QStringList{"PayloadContent/Challenge=CH1", "PayloadContent/URL={url}/profile.php",
                                             "PayloadIdentifier=com.example.orbisv.enroll.appr"}
                              << true;
    // A rejected application counts as not submitted, but the address and description entered
    // earlier are still handed back. The pending row differs from it in IsSubmitted only.
    QTest::newRow("rejected") << QByteArray() << QByteArray("Action=logon&UserID=rej&Password=pw&Serial=S1")
                              << QByteArray()
                              << QStringList{"IsSubmitted=false", "MailAddress/value=r@example.com",
                                             "Description/value=no"}
                              << true;
    QTest::newRow("invitation required") << QByteArray() << QByteArray("Action=logon&UserID=inv&Password=pw&Serial=S1")
                                         << QByteArray() << QStringList{"Invitation=true"} << true;
    QTest::newRow("invitation code with the log-on")
        << QByteArray() << QByteArray("Action=logon&UserID=inv&Password=pw&Serial=S1&Store=store2&Mode=1&Code=X1")
        << QByteArray() << QStringList{"IsSubmitted=false"} << true;
    // The password was right, so the session cookie is set although the answer is an error. With
    // Action=invite and a wrong code, two rows further down, there is no cookie.
    QTest::newRow("wrong invitation code with the log-on")
        << QByteArray() << QByteArray("Action=logon&UserID=inv&Password=pw&Serial=S1&Store=store1&Mode=1&Code=X2")
        << QByteArray("ERR:You are not invited. Please contact an administrator.") << QStringList() << true;
    QTest::newRow("invitation code") << QByteArray() << QByteArray("Action=invite&UserID=inv&Code=X1&Serial=S1")
                                     << QByteArray() << QStringList{"IsSubmitted=false"} << true;
    QTest::newRow("wrong invitation code")
        << QByteArray() << QByteArray("Action=invite&UserID=inv&Code=X2&Serial=S1")
        << QByteArray("ERR:You are not invited. Please contact an administrator.") << QStringList() << false;
    QTest::newRow("device refused") << QByteArray() << QByteArray("Action=logon&UserID=forb&Password=pw&Serial=S1")
                                    << QByteArray("Forbidden") << QStringList() << false;
    // Here the setting belongs to one user of BaseScenario. The next row reaches the same answer
    // for an ordinary user through the top-level noScepProfile, whose value "logon" names the
    // step; profileRequest() uses "profile".
    QTest::newRow("no enrollment settings for the user")
        << QByteArray() << QByteArray("Action=logon&UserID=noscep&Password=pw&Serial=S1") << QByteArray()
        << QStringList{"HasSCEPProfile=false"} << true;
    QTest::newRow("no enrollment settings at all") << QByteArray(R"({"noScepProfile": "logon"})") << req << QByteArray()
                                                   << QStringList{"HasSCEPProfile=false"} << true;
    // The "answers" patch replaces the reply to a log-on that would succeed otherwise: the body is
    // the same as in the first row, yet no session cookie may come with the canned word.
    QTest::newRow("NG for every log-on") << QByteArray(R"({"answers": {"logon": "NG"}})") << req << QByteArray("NG")
                                         << QStringList() << false;
    QTest::newRow("refused user") << QByteArray(R"({"answers": {"logon": "Unauthorized"}})") << req
                                  << QByteArray("Unauthorized") << QStringList() << false;
    QTest::newRow("service stopped") << QByteArray(R"({"answers": {"*": "Orbi-sv Service is stopped."}})") << req
                                     << QByteArray("Orbi-sv Service is stopped.") << QStringList() << false;
    QTest::newRow("service stopped or failed")
        << QByteArray(R"({"answers": {"*": "Orbi-sv Service is stopped or has occurred some errors."}})") << req
        << QByteArray("Orbi-sv Service is stopped or has occurred some errors.") << QStringList() << false;
    QTest::newRow("predefined error") << QByteArray(R"({"answers": {"logon": "ERR:Maintenance until 10:00"}})") << req
                                      << QByteArray("ERR:Maintenance until 10:00") << QStringList() << false;
    QTest::newRow("older server version") << QByteArray(R"({"serverVersion": "2.1.9"})") << req << QByteArray()
                                          << QStringList{"Orbi-svVersion=2.1.9", "IsSubmitted=false"} << true;
    QTest::newRow("no server version") << QByteArray(R"({"serverVersion": ""})") << req << QByteArray()
                                       << QStringList{"IsSubmitted=false"} << true;
}

void TestTestServer::logonAnswers()
{
    QFETCH(QByteArray, scenario);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, word);
    QFETCH(QStringList, entries);
    QFETCH(bool, cookie);

    QVERIFY(setScenario(scenario));
    const Answer answer = post("/api.php", body);
    QCOMPARE(answer.error, QNetworkReply::NoError);
    QCOMPARE(answer.status, 200);
    // Compares two booleans, so a cookie that should not be there fails the row just as a missing
    // one does.
    QCOMPARE(answer.setCookie.startsWith("PHPSESSID="), cookie);
    // Words must match byte for byte, without a trailing line break. A row with a word has no
    // entries to check, so the test ends here.
    if (!word.isEmpty()) {
        QCOMPARE(answer.body, word);
        return;
    }
    QVERIFY2(answer.body.startsWith("<?xml"), answer.body.constData());
    const QStringList document = flattenPlist(answer.body);
    // Taken by value because replace() edits the string in place and the fetched list is const.
    // The port is part of {url} and is known only once the server runs.
    for (QString entry : entries) {
        entry.replace("{url}", m_server.url);
        QVERIFY2(document.contains(entry), qPrintable(entry + " missing in\n" + document.join("\n")));
    }
    // Rows can only list entries that must be present, so the absence of the version is checked
    // here for the one row that needs it.
    if (QTest::currentDataTag() == QByteArray("no server version"))
        QCOMPARE(valueOf(document, "Orbi-svVersion"), QString());
}

void TestTestServer::applicationNeedsSession()
{
    // Mixes the ways a form value may be written: %2E for a dot, "+" for a space, and a plain
    // space left unencoded. The stored application below has to show them all decoded.
    const QByteArray apply = "Action=apply&MailAddress=u%2Eb@example%2Ecom&Description=new laptop+for "
                             "work&ComputerName=pc%2D1&Store=store1";
    QCOMPARE(post("/api.php", apply).body, QByteArray("No session"));
    // A cookie with an ID that the server did not issue has to count the same as no cookie.
    QCOMPARE(request("POST", "/api.php", apply, {{"Cookie", "PHPSESSID=made-up"}}).body, QByteArray("No session"));

    // The answer is checked, but the cookie that it leaves in m_network matters just as much: the
    // same apply body that was refused above is now accepted.
    QCOMPARE(valueOf(flattenPlist(post("/api.php", "Action=logon&UserID=req&Password=p%26q%3Dr&Serial=S1").body),
                     "IsSubmitted"),
             "false");
    QCOMPARE(post("/api.php", apply).body, QByteArray("OK"));

    const QJsonObject app =
        QJsonDocument::fromJson(request("GET", "/__admin/applications").body).object()["req"].toObject();
    QCOMPARE(app["status"].toString(), "pending");
    QCOMPARE(app["mailAddress"].toString(), "u.b@example.com");
    QCOMPARE(app["description"].toString(), "new laptop for work");
    QCOMPARE(app["computerName"].toString(), "pc-1");
    QCOMPARE(app["store"].toString(), "store1");
    // The apply body carries no serial. The value can only come from the log-on, so the server has
    // to keep it with the session.
    QCOMPARE(app["serial"].toString(), "S1");

    // Logging on again must now show the application as submitted and give back the decoded form
    // values.
    const QStringList again =
        flattenPlist(post("/api.php", "Action=logon&UserID=req&Password=p%26q%3Dr&Serial=S1").body);
    QVERIFY(again.contains("IsSubmitted=true"));
    QVERIFY(again.contains("MailAddress/value=u.b@example.com"));
    QVERIFY(again.contains("Description/value=new laptop for work"));

    // An invited user applies only after giving the code.
    QVERIFY(flattenPlist(post("/api.php", "Action=logon&UserID=inv&Password=pw&Serial=S1").body)
                .contains("Invitation=true"));
    // There is a session this time, so the answer is "Unauthorized" and not "No session". The
    // invite below lifts the block within the same session, and the unchanged body then goes
    // through.
    QCOMPARE(post("/api.php", apply).body, QByteArray("Unauthorized"));
    QVERIFY(flattenPlist(post("/api.php", "Action=invite&UserID=inv&Code=X1&Serial=S1").body)
                .contains("IsSubmitted=false"));
    QCOMPARE(post("/api.php", apply).body, QByteArray("OK"));
}

void TestTestServer::decidePendingApplication_data()
{
    QTest::addColumn<QString>("decision");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("approve") << "approve"
                             << QStringList{"PayloadIdentifier=com.example.orbisv.enroll.pend",
                                            "PayloadContent/URL={url}/profile.php"};
    QTest::newRow("reject") << "reject" << QStringList{"IsSubmitted=false", "MailAddress/value=p@example.com"};
}

// Decides the application through the admin path and then logs on as the user to see the effect.
// "approve" turns the answer into an enrollment document; "reject" turns it back into a form with
// IsSubmitted=false and the old address.
void TestTestServer::decidePendingApplication()
{
    QFETCH(QString, decision);
    QFETCH(QStringList, entries);

    const Answer decided = post("/__admin/" + decision + "?user=pend", {});
    QCOMPARE(decided.status, 200);
    QCOMPARE(QJsonDocument::fromJson(decided.body)["status"].toString(),
             decision == "approve" ? "approved" : "rejected");
    // Only a pending application can be decided. A second decision and an unknown user both give
    // 409.
    QCOMPARE(post("/__admin/" + decision + "?user=pend", {}).status, 409); // decided already
    QCOMPARE(post("/__admin/" + decision + "?user=nobody", {}).status, 409);

    const QStringList document = flattenPlist(post("/api.php", "Action=logon&UserID=pend&Password=pw&Serial=S1").body);
    for (QString entry : entries) {
        entry.replace("{url}", m_server.url);
        QVERIFY2(document.contains(entry), qPrintable(entry + " missing in\n" + document.join("\n")));
    }
    // The scenario gives this user no challenge, unlike "appr" with its fixed CH1, so the server
    // has to make one up on approval, 32 characters long.
    if (decision == "approve")
        QCOMPARE(valueOf(document, "PayloadContent/Challenge").size(), 32);
}

// Follows a session from log-on through withdrawal to expiry. The order matters: the drop needs a
// pending application and a live session, and the repeated drop shows that the session outlives
// the withdrawal.
void TestTestServer::withdrawal()
{
    QCOMPARE(post("/api.php", "Action=drop").body, QByteArray("No session"));
    QVERIFY(flattenPlist(post("/api.php", "Action=logon&UserID=pend&Password=pw&Serial=S1").body)
                .contains("IsSubmitted=true"));

    // The empty post with the session answers the server's facts; it withdraws nothing itself.
    QVERIFY(flattenPlist(post("/api.php", {}).body).contains("Invitation=false"));
    QCOMPARE(post("/api.php", "Action=drop").body, QByteArray("OK"));
    QCOMPARE(QJsonDocument::fromJson(request("GET", "/__admin/applications").body)["pend"]["status"].toString(),
             "withdrawn");
    QCOMPARE(post("/api.php", "Action=drop").body, QByteArray("NG")); // nothing left to withdraw

    QCOMPARE(post("/__admin/expire-sessions", {}).status, 200);
    // The client still sends its old cookie. An empty post with a stale session is refused, while
    // one without any cookie is answered with a document, as in probeAnswers200().
    QCOMPARE(post("/api.php", {}).body, QByteArray("No session"));
    QCOMPARE(post("/api.php", "Action=drop").body, QByteArray("No session"));

    QVERIFY(setScenario(R"({"invitationOnEmptyPost": true})"));
    // The new manager drops the old cookie. With it, the empty post would run into the "No
    // session" answer seen above and not reach the setting under test.
    m_network = std::make_unique<QNetworkAccessManager>();
    QVERIFY(flattenPlist(post("/api.php", {}).body).contains("Invitation=true"));
}

// Takes the two enrollment steps as a client would: the log-on answer supplies the URL and the
// challenge, and the device document sent to profile.php hands the challenge back.
void TestTestServer::profileRequest()
{
    const QStringList approval = flattenPlist(post("/api.php", "Action=logon&UserID=appr&Password=pw&Serial=S1").body);
    const QString url = valueOf(approval, "PayloadContent/URL");
    QCOMPARE(url, m_server.url + "/profile.php");
    // Only %1 is filled in. "%2D1" looks like a second place marker to QString, but a single arg()
    // call replaces just the lowest number, so the note goes out unchanged as "A%2D1".
    const auto document = [](const QString &challenge) {
        return QStringLiteral("<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><plist version='1.0'><dict>"
                              "<key>UDID</key><string>0123abcd</string><key>CHALLENGE</key><string>%1</string>"
                              "<key>STORE</key><string>store1</string><key>NOTE</key><string>A%2D1</string>"
                              "</dict></plist>")
            .arg(challenge)
            .toUtf8();
    };
    const QList<QPair<QByteArray, QByteArray>> xml{{"Content-Type", "application/xml"}};

    const Answer profile =
        request("POST", "/profile.php", document(valueOf(approval, "PayloadContent/Challenge")), xml);
    QCOMPARE(profile.status, 200);
    const QStringList entries = flattenPlist(profile.body);
    // The scenario's subject is a list of pairs, but the profile nests one level deeper: each pair
    // sits in an array of its own. So ["CN", "Appr"] becomes Subject/0/0/0=CN and
    // Subject/0/0/1=Appr, and ["O", "Org"] starts at Subject/1/0/0.
    for (const char *entry :
         {"PayloadContent/0/PayloadContent/URL=http://127.0.0.1:9/scep",
          "PayloadContent/0/PayloadContent/Challenge=scep-pw", "PayloadContent/0/PayloadContent/Keysize=2048",
          "PayloadContent/0/PayloadContent/Subject/0/0/0=CN", "PayloadContent/0/PayloadContent/Subject/0/0/1=Appr",
          "PayloadContent/0/PayloadContent/Subject/1/0/0=O", "PayloadContent/0/PayloadContent/Subject/1/0/1=Org",
          "PayloadContent/0/PayloadContent/SubjectAltName/rfc822Name=appr@example.com",
          "PayloadIdentifier=com.example.orbisv.profile.appr"})
        QVERIFY2(entries.contains(entry), qPrintable(QString(entry) + " missing in\n" + entries.join("\n")));
    const QJsonObject app = QJsonDocument::fromJson(request("GET", "/__admin/applications").body)["appr"].toObject();
    QCOMPARE(app["profilesIssued"].toInt(), 1);
    QCOMPARE(app["device"]["UDID"].toString(), "0123abcd");
    // The percent sequence stays as sent. The device data is XML, so the form decoding that
    // applies to api.php must not touch it.
    QCOMPARE(app["device"]["NOTE"].toString(), "A%2D1");

    QCOMPARE(request("POST", "/profile.php", document("WRONG"), xml).body,
             QByteArray("ERR:The enrollment challenge is not valid."));
    QCOMPARE(request("POST", "/profile.php", "not xml", xml).body,
             QByteArray("ERR:The device registration document could not be read."));
    QVERIFY(setScenario(R"({"noScepProfile": "profile"})"));
    // The scenario has been set anew, but CH1 is written into BaseScenario for this user, so it
    // can be used without another log-on.
    QVERIFY(flattenPlist(request("POST", "/profile.php", document("CH1"), xml).body).contains("HasSCEPProfile=false"));
}

// The certificates column counts the CA certificates expected in the profile. The 404 row has no
// profile, so its last two values are not looked at.
void TestTestServer::caDownload_data()
{
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<int>("certificates");
    QTest::newRow("plain") << QByteArray() << 200 << false << 1;
    QTest::newRow("signed") << QByteArray(R"({"cacert": {"signed": true}})") << 200 << true << 1;
    QTest::newRow("extra untrusted CA") << QByteArray(R"({"cacert": {"extraUntrustedCa": true}})") << 200 << false << 2;
    QTest::newRow("signed, extra CA") << QByteArray(R"({"cacert": {"signed": true, "extraUntrustedCa": true}})") << 200
                                      << true << 2;
    QTest::newRow("not found") << QByteArray(R"({"cacert": {"status": 404}})") << 404 << false << 0;
}

// Reduces the signed and the plain form to the same property list and then checks the certificates
// in it once for both.
void TestTestServer::caDownload()
{
    QFETCH(QByteArray, scenario);
    QFETCH(int, status);
    QFETCH(bool, isSigned);
    QFETCH(int, certificates);

    QVERIFY(setScenario(scenario));
    const Answer answer = request("GET", "/cacert.php");
    QCOMPARE(answer.status, status);
    if (status != 200) {
        QCOMPARE(answer.error, QNetworkReply::ContentNotFoundError);
        return;
    }
    QByteArray profile = answer.body;
    // A signed profile is binary DER, with the XML wrapped inside, so it cannot begin with the XML
    // declaration.
    QCOMPARE(profile.startsWith("<?xml"), !isSigned);
    if (isSigned) {
        // The signature verifies against the printed CA, and its signer is the TLS server certificate.
        const QByteArray caPem = readFile(m_server.ca);
        const QByteArray serverPem = readFile(m_dir.path() + "/server.pem");
        using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
        // BIO_new_mem_buf() reads from the given memory without copying it. The byte arrays
        // therefore have to stay unchanged for as long as the BIOs are read.
        Bio caBio(BIO_new_mem_buf(caPem.constData(), static_cast<int>(caPem.size())), BIO_free);
        Bio serverBio(BIO_new_mem_buf(serverPem.constData(), static_cast<int>(serverPem.size())), BIO_free);
        std::unique_ptr<X509, decltype(&X509_free)> ca(PEM_read_bio_X509(caBio.get(), nullptr, nullptr, nullptr),
                                                       X509_free);
        std::unique_ptr<X509, decltype(&X509_free)> server(
            PEM_read_bio_X509(serverBio.get(), nullptr, nullptr, nullptr), X509_free);
        std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
        QVERIFY(ca && server && store);
        // The store takes a reference of its own, so ca remains owned by its unique_ptr and is
        // released once on each side.
        X509_STORE_add_cert(store.get(), ca.get());
        // PKCS7_verify() checks the signer for S/MIME signing by default. The signer here is a TLS
        // server certificate, which need not be marked for that use, so the purpose check is
        // opened up while the chain is still verified.
        X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
        Bio in(BIO_new_mem_buf(profile.constData(), static_cast<int>(profile.size())), BIO_free);
        std::unique_ptr<PKCS7, decltype(&PKCS7_free)> p7(d2i_PKCS7_bio(in.get(), nullptr), PKCS7_free);
        QVERIFY(p7);
        QVERIFY(PKCS7_type_is_signed(p7.get()));
        // The profile has to be embedded in the signature. That is also why PKCS7_verify() below
        // can be given no separate content.
        QVERIFY(!PKCS7_is_detached(p7.get()));
        Bio out(BIO_new(BIO_s_mem()), BIO_free);
        // Checks the signature and the signer's chain up to the CA in the store, and writes the
        // embedded content to out in the same call.
        QVERIFY2(PKCS7_verify(p7.get(), nullptr, store.get(), nullptr, out.get(), 0) == 1, "signature does not verify");
        STACK_OF(X509) *signers = PKCS7_get0_signers(p7.get(), nullptr, 0);
        QCOMPARE(OPENSSL_sk_num(reinterpret_cast<OPENSSL_STACK *>(signers)), 1);
        QCOMPARE(X509_cmp(static_cast<X509 *>(OPENSSL_sk_value(reinterpret_cast<OPENSSL_STACK *>(signers), 0)),
                          server.get()),
                 0);
        // Frees the list only. The certificates in it still belong to p7, as the get0 in the name
        // of the call says.
        OPENSSL_sk_free(reinterpret_cast<OPENSSL_STACK *>(signers));
        char *data = nullptr;
        // This is the call behind BIO_get_mem_data(). It returns the length and points data into
        // memory owned by out, so the bytes are copied into profile before out is freed at the end
        // of the block.
        const long size = BIO_ctrl(out.get(), BIO_CTRL_INFO, 0, static_cast<void *>(&data));
        profile = QByteArray(data, size);
    }

    QStringList der;
    // Certificates sit at paths such as PayloadContent/0/PayloadContent. Taking everything from
    // the first "=" on keeps base64 padding: "PayloadContent/0/PayloadContent=QUI=" gives "QUI=".
    for (const QString &entry : flattenPlist(profile)) {
        if (entry.contains("/PayloadContent="))
            der.append(entry.section('=', 1));
    }
    QCOMPARE(der.size(), certificates);
    const QSslCertificate ca = QSslCertificate::fromPath(m_server.ca).value(0);
    // The first certificate has to be the server's own CA, and an extra one comes second. The size
    // check above makes at(0) and at(1) valid.
    QCOMPARE(QByteArray::fromBase64(der.at(0).toLatin1()), ca.toDer());
    if (certificates == 2) {
        const QSslCertificate other(QByteArray::fromBase64(der.at(1).toLatin1()), QSsl::Der);
        QVERIFY(!other.isNull());
        QVERIFY(other != ca);
        QVERIFY(other.isSelfSigned());
    }
}

void TestTestServer::requestRecord_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("UTF-8 body") << QByteArray("Action=drop&Note=caf\xc3\xa9");
    QTest::newRow("body that is not UTF-8") << QByteArray("Action=drop&Note=\xff\xfe");
}

// Sends a hand-written request and compares the server's record of it. It goes over a raw socket
// because the header order, the letter case and the odd spacing must arrive exactly as written.
void TestTestServer::requestRecord()
{
    QFETCH(QByteArray, body);
    const QByteArray bytes = "POST /api.php?x=1&y=%20 HTTP/1.1\r\n"
                             "Host: 127.0.0.1\r\n"
                             "X-First: one\r\n"
                             "Cookie: PHPSESSID=abc; other=2\r\n"
                             "x-lower:   Two  \r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\n"
                             "Content-Length: "
                             + QByteArray::number(body.size())
                             + "\r\n"
                               "Connection: close\r\n\r\n"
                             + body;
    QVERIFY(rawExchange(bytes).startsWith("HTTP/1.1 200 OK\r\n"));

    const QJsonArray records = QJsonDocument::fromJson(request("GET", "/__admin/requests").body).array();
    QCOMPARE(records.size(), 1); // admin requests are never recorded
    const QJsonObject record = records.at(0).toObject();
    QCOMPARE(record["method"].toString(), "POST");
    QCOMPARE(record["path"].toString(), "/api.php");
    // The query is recorded undecoded, with %20 still in it.
    QCOMPARE(record["query"].toString(), "x=1&y=%20");
    // Headers are kept as a list of pairs, in the order sent and with the case of their names; a
    // JSON object would lose the order. Only the spaces around a value are trimmed, so "   Two  "
    // becomes "Two".
    const QJsonArray expectedHeaders{QJsonArray{"Host", "127.0.0.1"},
                                     QJsonArray{"X-First", "one"},
                                     QJsonArray{"Cookie", "PHPSESSID=abc; other=2"},
                                     QJsonArray{"x-lower", "Two"},
                                     QJsonArray{"Content-Type", "application/x-www-form-urlencoded"},
                                     QJsonArray{"Content-Length", QString::number(body.size())},
                                     QJsonArray{"Connection", "close"}};
    QCOMPARE(record["headers"].toArray(), expectedHeaders);
    QCOMPARE(record["cookies"].toObject(), (QJsonObject{{"PHPSESSID", "abc"}, {"other", "2"}}));
    // The base64 form has to give back the exact bytes for both rows, whether or not they are
    // text.
    QCOMPARE(QByteArray::fromBase64(record["bodyBase64"].toString().toLatin1()), body);
    // For bytes that are not UTF-8 the key must be there with a JSON null. A missing key would
    // read as undefined, for which isNull() is false.
    if (QTest::currentDataTag() == QByteArray("UTF-8 body"))
        QCOMPARE(record["bodyText"].toString(), QString::fromUtf8(body));
    else
        QVERIFY(record["bodyText"].isNull());
}

// The expected status lines end with a space after the code, so the code is compared in full and
// the reason phrase is left open.
void TestTestServer::rejectsMalformedRequests_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("statusLine");
    // Announces 2,000,000 bytes but sends none, so the refusal has to come from the header alone.
    QTest::newRow("body too large") << QByteArray("POST /api.php HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n")
                                    << QByteArray("HTTP/1.1 413 ");
    QTest::newRow("chunked body") << QByteArray("POST /api.php HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n")
                                  << QByteArray("HTTP/1.1 501 ");
    QTest::newRow("header too large") << ("GET / HTTP/1.1\r\nX: " + QByteArray(40000, 'a') + "\r\n\r\n")
                                      << QByteArray("HTTP/1.1 431 ");
    QTest::newRow("malformed request line") << QByteArray("HELLO\r\n\r\n") << QByteArray("HTTP/1.1 400 ");
    // This request is well formed, so it asks for the connection to be closed; otherwise
    // rawExchange() might sit out its wait.
    QTest::newRow("unknown path") << QByteArray("GET /nothing HTTP/1.1\r\nConnection: close\r\n\r\n")
                                  << QByteArray("HTTP/1.1 404 ");
}

void TestTestServer::rejectsMalformedRequests()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, statusLine);
    const QByteArray answer = rawExchange(bytes);
    QVERIFY2(answer.startsWith(statusLine), answer.left(80).constData());
}

// The rule applies once, so of two identical log-ons the first comes in pieces and the second
// whole, and the second serves as the reference for the first.
void TestTestServer::answerInPieces()
{
    QVERIFY(setScenario(R"({"misbehave": [{"path": "/api.php", "action": "logon", "kind": "pieces",)"
                        R"("pieces": 4, "pauseMs": 150, "times": 1}]})"));
    const QByteArray body = "Action=logon&UserID=req&Password=p%26q%3Dr&Serial=S1";
    const Answer pieces = post("/api.php", body);
    const Answer whole = post("/api.php", body);
    QCOMPARE(pieces.error, QNetworkReply::NoError);
    // Four pieces are sent, but the network may join some of them. Two reads already prove that
    // the body did not arrive at once.
    QVERIFY2(pieces.reads >= 2, qPrintable(QString::number(pieces.reads)));
    QCOMPARE(pieces.body, whole.body);
    QVERIFY(flattenPlist(pieces.body).contains("IsSubmitted=false"));
}

// The body is O, K and the byte 0xFF. That is not valid UTF-8, so the JSON scenario cannot hold it
// as text and carries it in base64.
void TestTestServer::rawAnswer()
{
    QVERIFY(setScenario(R"({"misbehave": [{"path": "/api.php", "action": "apply", "kind": "raw",)"
                        R"("bodyBase64": "T0v/", "status": 500}]})"));
    const Answer answer = post("/api.php", "Action=apply&MailAddress=a@example.com");
    QCOMPARE(answer.status, 500);
    QCOMPARE(answer.body, QByteArray("OK\xff"));
    QCOMPARE(post("/api.php", "Action=drop").body, QByteArray("No session")); // other actions answer normally
}

void TestTestServer::closeMidAnswer()
{
    QVERIFY(setScenario(R"({"misbehave": [{"path": "/cacert.php", "kind": "close"}]})"));
    const Answer answer = request("GET", "/cacert.php");
    QVERIFY2(answer.error != QNetworkReply::NoError, qPrintable(QString::number(answer.error)));
    // A complete profile ends with this line, so its absence shows that the answer was cut off.
    QVERIFY(!answer.body.endsWith("</plist>\n"));
}

void TestTestServer::stall()
{
    QVERIFY(setScenario(R"({"misbehave": [{"path": "/profile.php", "kind": "stall"}]})"));
    // The client gives up after 500 ms. Without the timeout, request() would wait out its 30
    // seconds.
    const Answer stalled = request("POST", "/profile.php", "<plist/>", {}, 500);
    QVERIFY(stalled.error != QNetworkReply::NoError);
    QCOMPARE(stalled.status, 0);
    QVERIFY(stalled.body.isEmpty());
    // The server goes on serving other requests and has recorded the stalled one.
    const QJsonArray records = QJsonDocument::fromJson(request("GET", "/__admin/requests").body).array();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0)["path"].toString(), "/profile.php");
}

void TestTestServer::largeAndRedirectAnswers_data()
{
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<QByteArray>("head");    // a line the header block holds
    QTest::addColumn<QByteArray>("notHead"); // a header it must not hold
    QTest::addColumn<QByteArray>("body");

    // 150,000 times two bytes makes the 300,000 that both rules ask for.
    const QByteArray large = QByteArray("ab").repeated(150000);
    QTest::newRow("large, announced") << QByteArray(R"({"kind": "large", "bytes": 300000, "bodyText": "ab"})")
                                      << QByteArray("\r\nContent-Length: 300000\r\n") << QByteArray() << large;
    // Without an announced length the end of the body is marked by the close of the connection,
    // which rawExchange() waits for anyway.
    QTest::newRow("large, unannounced") << QByteArray(
        R"({"kind": "large", "bytes": 300000, "bodyText": "ab", "announceLength": false})")
                                        << QByteArray("HTTP/1.1 200 ") << QByteArray("Content-Length") << large;
    QTest::newRow("307 elsewhere") << QByteArray(
        R"({"kind": "redirect", "status": 307, "location": "https://127.0.0.1:9/api.php"})")
                                   << QByteArray("\r\nLocation: https://127.0.0.1:9/api.php\r\n") << QByteArray()
                                   << QByteArray("moved\n");
    // Leaves out the status, so 302 has to be the default.
    QTest::newRow("302 by default") << QByteArray(R"({"kind": "redirect", "location": "/again"})")
                                    << QByteArray("HTTP/1.1 302 ") << QByteArray() << QByteArray("moved\n");
}

// Uses the raw exchange because a network manager might follow the redirects and would not show
// the header block as it was sent.
void TestTestServer::largeAndRedirectAnswers()
{
    QFETCH(QByteArray, rule);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, notHead);
    QFETCH(QByteArray, body);
    // Position 1 is just after the opening brace, so {"kind": ...} becomes {"path": "/api.php",
    // "kind": ...}.
    rule.insert(1, R"("path": "/api.php", )");
    QVERIFY(setScenario(R"({"misbehave": [)" + rule + "]}"));
    const QByteArray answer = rawExchange("POST /api.php HTTP/1.1\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    const qsizetype end = answer.indexOf("\r\n\r\n");
    QVERIFY2(end > 0, answer.left(80).constData());
    // The two extra bytes keep the line break of the last header, so an expected "\r\nName:
    // value\r\n" is found even if it is the last one. The body starts after all four bytes of the
    // separator.
    const QByteArray headers = answer.left(end + 2);
    QVERIFY2(headers.contains(head), headers.constData());
    // Every byte array contains the empty one, so rows without a forbidden header have to skip
    // this check.
    if (!notHead.isEmpty())
        QVERIFY2(!headers.contains(notHead), headers.constData());
    QCOMPARE(answer.mid(end + 4), body);
}

// Reads 20 MiB and then checks that the connection is still up. rawExchange() cannot be used,
// since it returns only when the server stops sending.
void TestTestServer::endlessAnswer()
{
    QVERIFY(setScenario(R"({"misbehave": [{"path": "/cacert.php", "kind": "endless"}]})"));
    QSslSocket socket;
    socket.setSslConfiguration(m_tls);
    socket.connectToHostEncrypted("127.0.0.1", static_cast<quint16>(QUrl(m_server.url).port()));
    QVERIFY(socket.waitForEncrypted(10000));
    socket.write("GET /cacert.php HTTP/1.1\r\n\r\n");
    // Far more than any answer, and still coming.
    QByteArray received;
    qint64 total = 0;
    while (total < 20 * 1024 * 1024 && socket.waitForReadyRead(10000)) {
        const QByteArray piece = socket.readAll();
        // Keeps just the beginning, which is enough for the header block and the first body bytes.
        // The rest is only counted, so memory use stays small.
        if (received.size() < 4096)
            received += piece;
        total += piece.size();
    }
    QVERIFY2(total >= 20 * 1024 * 1024, qPrintable(QString::number(total)));
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    QVERIFY(received.startsWith("HTTP/1.1 200 "));
    QVERIFY(!received.left(received.indexOf("\r\n\r\n")).contains("Content-Length"));
    QVERIFY(received.contains("\r\n\r\nxxxx"));
    // Drops the connection at once; the server has to cope with a client that leaves in the middle
    // of an answer.
    socket.abort();
    // The server goes on serving.
    QCOMPARE(request("GET", "/__admin/applications").status, 200);
}

void TestTestServer::misbehaviourNeedsItsSettings_data()
{
    QTest::addColumn<QByteArray>("rule");
    QTest::newRow("large without its size") << QByteArray(R"({"path": "/api.php", "kind": "large"})");
    QTest::newRow("redirect without location") << QByteArray(R"({"path": "/api.php", "kind": "redirect"})");
    // The location is given here, so the status outside 3xx is the only reason left for the
    // refusal.
    QTest::newRow("redirect with a status not 3xx")
        << QByteArray(R"({"path": "/api.php", "kind": "redirect", "status": 200, "location": "/x"})");
}

void TestTestServer::misbehaviourNeedsItsSettings()
{
    QFETCH(QByteArray, rule);
    // setScenario() warns when it is refused. The message is announced beforehand so that it does
    // not clutter the log, and the test fails if it does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^scenario refused"));
    QVERIFY(!setScenario(R"({"misbehave": [)" + rule + "]}"));
}

// The expected error is held as an int and turned back into QSslError::SslError for the comparison
// in the test.
void TestTestServer::serverCertificate_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("sslError");
    QTest::newRow("valid") << "valid" << int(QSslError::NoError);
    QTest::newRow("expired") << "expired" << int(QSslError::CertificateExpired);
    QTest::newRow("not yet valid") << "not-yet-valid" << int(QSslError::CertificateNotYetValid);
}

// The kind of certificate is a start argument, so each row runs its own server. It gets no --dir
// and therefore makes a temporary folder with a CA of its own.
void TestTestServer::serverCertificate()
{
    QFETCH(QString, kind);
    QFETCH(int, sslError);

    ServerProcess other;
    QVERIFY2(other.start({"--server-cert", kind}), qPrintable(other.failure));
    // request() takes its CA from m_tls, so the other server's CA is swapped in for one call. The
    // old value is put back before the next check, because a failing check leaves the function and
    // later tests would be left with the wrong CA.
    const QSslConfiguration saved = m_tls;
    m_tls.setCaCertificates(QSslCertificate::fromPath(other.ca));
    const Answer answer = request("POST", "/api.php", {}, {}, 0, other.url);
    m_tls = saved;

    // The temporary state folder belongs to the server and goes when it ends.
    const QString dir = QFileInfo(other.ca).absolutePath();
    QVERIFY(QFileInfo::exists(dir));
    // Ended by hand, so that the exit code and the removal of the folder can be checked. The
    // destructor then finds nothing running.
    other.process.terminate();
    QVERIFY(other.process.waitForFinished(10000));
    QCOMPARE(other.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(other.process.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(dir));

    if (sslError == QSslError::NoError) {
        QCOMPARE(answer.error, QNetworkReply::NoError);
        QCOMPARE(answer.status, 200);
        return;
    }
    QCOMPARE(answer.error, QNetworkReply::SslHandshakeFailedError);
    QStringList seen;
    bool found = false;
    // One handshake can report several errors, so the expected one is searched for in the list.
    // The texts of all of them go into the failure message.
    for (const QSslError &error : answer.sslErrors) {
        seen.append(error.errorString());
        found = found || error.error() == QSslError::SslError(sslError);
    }
    QVERIFY2(found, qPrintable(seen.join("; ")));
}

// Starts a second server on the files that the shared server wrote to m_dir. Both then use the
// same CA, so m_tls works without a swap.
void TestTestServer::givenCertificateFiles()
{
    ServerProcess other;
    const QString ca = m_dir.path() + "/ca.pem";
    QVERIFY2(other.start({"--ca-cert", ca, "--cert", m_dir.path() + "/server.pem", "--key",
                          m_dir.path() + "/server-key.pem", "--demo"}),
             qPrintable(other.failure));
    QCOMPARE(other.ca, ca);
    const Answer answer =
        request("POST", "/api.php", "Action=logon&UserID=alice&Password=alice-demo&Serial=S1", {}, 0, other.url);
    QCOMPARE(answer.error, QNetworkReply::NoError);
    // This server is sent no scenario and "alice" is not in BaseScenario, so the user can only
    // come from --demo.
    QVERIFY(flattenPlist(answer.body).contains("PayloadIdentifier=com.example.orbisv.enroll.alice"));
}

// Runs the tests with a QCoreApplication and no display. An application object is needed all the
// same, since request() waits in an event loop.
QTEST_GUILESS_MAIN(TestTestServer)
#include "tst_testserver.moc"
