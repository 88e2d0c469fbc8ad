/*
 * Feeds documents to the parser and checks what comes out: the record announced through
 * NotificationCenter, the copy saved under the test home, and the lines that reach the activity
 * log and the console. Most tests are driven by rows and go through parse(), which observes the
 * notification while a parser is built and hands back what was announced. The home and the console
 * sink are set up once for the whole run, so the log grows from test to test, while init() removes
 * the saved copy before each row. A secret with a fixed text stands in the documents, so it can be
 * searched for in each output.
 */
#include "enroll/CorvaneXMLParser.h"

#include "TestHome.h"
#include "log/CVLogger.h"
#include "platform/NotificationCenter.h"

#include <QFile>
#include <QMutex>
#include <QTest>

#include <memory>

namespace {

// Holds no character that XML would escape, so its bytes in a document are the same as the text
// the parser reads from it.
const QString kSecret = QStringLiteral("Zq7-challenge-9Xw");

// The sink locks this as well, so it may be called from a thread other than the test's.
QMutex g_consoleMutex;
QStringList g_console; // guarded by g_consoleMutex

void captureConsole(const QString &message)
{
    QMutexLocker locker(&g_consoleMutex);
    g_console.append(message);
}

struct Outcome
{
    QList<QVariantMap> records;
    // Stays true when nothing was announced, so it only tells something once records has been
    // counted.
    bool allWithoutSender = true;
};

// Building the parser is all it takes: no other call is made on it, so the notification has to
// arrive before this function returns. The observer is therefore registered first. Its lambda
// refers to the local outcome, so the registration must not outlive this call; owner is a local
// too.
Outcome parse(const QByteArray &document)
{
    Outcome outcome;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, kNotificationParserDidEnd,
                                                    [&outcome](const Notification &n) {
                                                        outcome.records.append(n.userInfo);
                                                        // One notification with a sender turns this false
                                                        // for good, whatever follows.
                                                        outcome.allWithoutSender &= n.object == nullptr;
                                                    });
    CorvaneXMLParser parser(document);
    return outcome;
}

// The body goes in as it is, so callers write their own escapes. The document type declaration
// also matters to the entity rules of XML; rows that need a document without one spell it out
// themselves.
QByteArray plist(const QByteArray &dictBody)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           + dictBody + "\n</dict>\n</plist>\n";
}

// An enrollment profile the way the server sends it: an MDM payload next to a SCEP payload.
QByteArray mdmProfile(const QByteArray &challengeElement)
{
    // Takes the whole challenge element and not just its text, so a caller can pad it, escape it
    // or wrap it in CDATA. The MDM payload type comes before the challenge here.
    return plist("<key>PayloadContent</key><array>"
                 "<dict><key>PayloadType</key><string>com.apple.mdm</string></dict>"
                 "<dict><key>PayloadContent</key><dict>"
                 "<key>Challenge</key>"
                 + challengeElement
                 + "<key>URL</key><string>http://scep.example/scep</string>"
                   "</dict><key>PayloadType</key><string>com.apple.security.scep</string></dict>"
                   "</array>");
}

// The document with the challenge in place of each "@SECRET@".
QByteArray withSecret(QByteArray document)
{
    return document.replace("@SECRET@", kSecret.toUtf8());
}

// A missing file and an empty one both give an empty result, so a test that must tell them apart
// asks QFile::exists().
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCorvaneXMLParser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void record_data();
    void record();
    void malformedDocumentIsNotAnnounced_data();
    void malformedDocumentIsNotAnnounced();
    void nothingCarriesOverToTheNextAnswer_data();
    void nothingCarriesOverToTheNextAnswer();
    void megabyteValue_data();
    void megabyteValue();
    void requestStatusCopyMasksTheChallenge_data();
    void requestStatusCopyMasksTheChallenge();
    void requestStatusCopyWithAnUnmaskableChallengeIsNotWritten();
    void challengeNeverReachesTheLog();

private:
    std::unique_ptr<TestHome> m_home;
};

void TestCorvaneXMLParser::initTestCase()
{
    // Made before the first document is parsed, because the saved copy is expected below this
    // home.
    m_home = std::make_unique<TestHome>();
    CVLogger::setConsoleSink(captureConsole);
}

void TestCorvaneXMLParser::init()
{
    // All rows share one path, and a copy left by an earlier row would break those that expect no
    // file. Removing a file that is not there just returns false.
    QFile::remove(CorvaneXMLParser::requestStatusFilepath());
}

void TestCorvaneXMLParser::cleanupTestCase()
{
    // The sink writes to g_console, which is destroyed when the program ends, so the logger must
    // let go of it before that.
    CVLogger::setConsoleSink(nullptr);
}

void TestCorvaneXMLParser::record_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QVariantMap>("expected");

    // An empty list under Subject is not the same as no Subject: the maps are compared whole, and
    // every row but the bare NG expects the key.
    const QStringList none;

    // These two bytes are not XML and still give a record, without a Subject. The equally bare
    // "OK" further down gives none.
    QTest::newRow("NG") << QByteArray("NG") << QVariantMap{{"IsConnected", "false"}};
    QTest::newRow("NG as a key") << plist("<key>NG</key><string>x</string>")
                                 << QVariantMap{{"IsConnected", "false"}, {"Subject", none}};
    QTest::newRow("empty dict, no Subject key") << plist("") << QVariantMap{{"Subject", none}};

    QTest::newRow("chunks reassembled in order")
        << plist("<key>URL</key><string>http://a<![CDATA[/b?c=1]]>&amp;d=&#50;<![CDATA[/e]]></string>")
        << QVariantMap{{"URL", "http://a/b?c=1&d=2/e"}, {"Subject", none}};
    // Trimming applies to the joined text, so the blanks inside the CDATA go too and " 2048 "
    // becomes "2048".
    QTest::newRow("trimmed") << plist("<key>URL</key><string>\n\t  http://scep.example \r\n</string>"
                                      "<key>Keysize</key><string>  <![CDATA[ 2048 ]]>\n</string>")
                             << QVariantMap{{"URL", "http://scep.example"}, {"Keysize", "2048"}, {"Subject", none}};

    // A boolean does not disarm the keys before it. HasSCEPProfile first becomes "true", then the
    // <false/> meant for IsSubmitted is written to both. HasSubmitted does not follow that value
    // and is "true" all the same.
    QTest::newRow("boolean markers stay armed")
        << plist("<key>HasSCEPProfile</key><true/><key>IsSubmitted</key><false/>")
        << QVariantMap{
               {"HasSCEPProfile", "false"}, {"HasSubmitted", "true"}, {"IsSubmitted", "false"}, {"Subject", none}};
    QTest::newRow("PayloadIdentifier") << plist("<key>PayloadIdentifier</key><string>com.example.profile</string>"
                                                "<key>PayloadRemovalDisallowed</key><true/>")
                                       << QVariantMap{{"IsEnroll", "true"}, {"IsSubmitted", "true"}, {"Subject", none}};
    QTest::newRow("Invitation") << plist("<key>Invitation</key><true/>")
                                << QVariantMap{{"Invitation", "true"}, {"Subject", none}};
    // The same rule at work: IsSubmitted has <true/>, but the <false/> of Invitation overwrites
    // it. The two note keys are stored under other names, kNoteFormName and kNote.
    QTest::newRow("log-on answer")
        << plist("<key>IsSubmitted</key><true/><key>Orbi-svVersion</key><string>2.2.0</string>"
                 "<key>Invitation</key><false/><key>NOTE_FORM_NAME</key><string>Device note</string>"
                 "<key>NOTE</key><string>Laptop 3</string>")
        << QVariantMap{{"HasSubmitted", "true"}, {"IsSubmitted", "false"},         {"Orbi-svVersion", "2.2.0"},
                       {"Invitation", "false"},  {"kNoteFormName", "Device note"}, {"kNote", "Laptop 3"},
                       {"Subject", none}};

    // The nested arrays are flattened into one list of alternating names and values. The
    // rfc822Name is added at the end as one more pair, named emailAddress.
    QTest::newRow("subject pairs and rfc822Name")
        << plist("<key>Subject</key><array>"
                 "<array><array><string>CN</string><string>Taro Yamada</string></array></array>"
                 "<array><array><string>O</string><string>Velmora</string></array></array>"
                 "</array>"
                 "<key>SubjectAltName</key><dict><key>rfc822Name</key><string>taro@example.jp</string></dict>")
        << QVariantMap{
               {"Subject", QStringList{"CN", "Taro Yamada", "O", "Velmora", "emailAddress", "taro@example.jp"}}};
    // Unlike rfc822Name, this one keeps its own name in the pair, and it fills the list although
    // the document has no Subject key.
    QTest::newRow("ntPrincipalName") << plist(
        "<key>SubjectAltName</key><dict><key>ntPrincipalName</key><string>taro@CORP</string></dict>")
                                     << QVariantMap{{"Subject", QStringList{"ntPrincipalName", "taro@CORP"}}};

    // The integer's text is not taken, so Keysize goes on waiting. The next string then serves
    // both waiting keys, and the address ends up in Keysize and URL alike.
    QTest::newRow("Keysize as integer takes the next string")
        << plist("<key>Keysize</key><integer>2048</integer><key>URL</key><string>http://scep.example</string>")
        << QVariantMap{{"Keysize", "http://scep.example"}, {"URL", "http://scep.example"}, {"Subject", none}};

    // MailAddress occurs twice and must not overwrite itself: the one under Contact is stored as
    // MailAddress, the one under Application as Mail.
    QTest::newRow("contact block") << plist(
        "<key>Contact</key><dict>"
        "<key>MailAddress</key><string>admin@example.jp</string>"
        "<key>PhoneNumber</key><string>03-1234-5678</string></dict>"
        "<key>Application</key><dict>"
        "<key>MailAddress</key><dict><key>value</key><string>taro@example.jp</string></dict>"
        "<key>Description</key><dict><key>value</key><string>New laptop</string></dict></dict>")
                                   << QVariantMap{{"HasContact", "true"},          {"MailAddress", "admin@example.jp"},
                                                  {"PhoneNumber", "03-1234-5678"}, {"Mail", "taro@example.jp"},
                                                  {"Description", "New laptop"},   {"Subject", none}};

    // HasSCEPProfile keeps "true" here because no other boolean follows it.
    QTest::newRow("enrollment profile") << withSecret(
        plist("<key>HasSCEPProfile</key><true/><key>PayloadContent</key><dict>"
              "<key>Challenge</key><string>@SECRET@</string>"
              "<key>Keysize</key><string>2048</string>"
              "<key>URL</key><string>http://scep.example/scep</string>"
              "<key>Subject</key><array><array><array>"
              "<string>CN</string><string>taro</string></array></array></array></dict>"))
                                        << QVariantMap{{"HasSCEPProfile", "true"},
                                                       {"Challenge", kSecret},
                                                       {"Keysize", "2048"},
                                                       {"URL", "http://scep.example/scep"},
                                                       {"Subject", QStringList{"CN", "taro"}}};
    QTest::newRow("text beyond ASCII") << plist("<key>NOTE</key><string>端末メモ é</string>")
                                       << QVariantMap{{"kNote", "端末メモ é"}, {"Subject", none}};
}

void TestCorvaneXMLParser::record()
{
    QFETCH(QByteArray, document);
    QFETCH(QVariantMap, expected);

    const Outcome outcome = parse(document);
    // Counted first, since first() must not be called on an empty list.
    QCOMPARE(outcome.records.size(), 1);
    QVERIFY(outcome.allWithoutSender);
    QCOMPARE(outcome.records.first(), expected);
}

void TestCorvaneXMLParser::malformedDocumentIsNotAnnounced_data()
{
    QTest::addColumn<QByteArray>("document");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not XML") << QByteArray("OK");
    // "CN" was read in full before the break, yet a partial record must not be announced.
    QTest::newRow("cut off inside a string")
        << QByteArray("<plist><dict><key>Subject</key><array><string>CN</string><string>ta");
    QTest::newRow("mismatched end tag") << QByteArray("<plist><dict><key>URL</key><string>x</string></plist>");
    QTest::newRow("junk after the root") << plist("<key>URL</key><string>x</string>") + "<extra/>";
    // Written without plist(), whose declaration names an external DTD. With such a DTD left
    // unread, XML does not make an undeclared entity a fatal error; without any document type it
    // does.
    QTest::newRow("undeclared entity without a document type")
        << QByteArray("<plist><dict><key>URL</key><string>a&nope;b</string></dict></plist>");
    QTest::newRow("not UTF-8") << plist("<key>NOTE</key><string>\xff\xfe\x80</string>");
    // The length is given because the literal holds a NUL: 15 bytes of key, 8 for <string>, 3 for
    // the text and 9 for </string> make 35. Without it the array would end after the "a".
    QTest::newRow("NUL byte") << plist(QByteArray("<key>NOTE</key><string>a\0b</string>", 35));
    // Every element nested in a subject's string adds the text read so far once more.
    QTest::newRow("subject list over its bound")
        << plist("<key>Subject</key><array><string>" + QByteArray("x<a/>").repeated(20000) + "</string></array>");
}

void TestCorvaneXMLParser::malformedDocumentIsNotAnnounced()
{
    QFETCH(QByteArray, document);

    QCOMPARE(parse(document).records.size(), 0);
}

void TestCorvaneXMLParser::nothingCarriesOverToTheNextAnswer_data()
{
    QTest::addColumn<QByteArray>("previous");

    // Within its document a marker without a value waits for a later string; the document's end,
    // complete or cut off, is as far as it waits.
    QTest::newRow("value marker of a complete answer") << plist("<key>Keysize</key><integer>2048</integer>");
    QTest::newRow("value marker of a cut-off answer") << QByteArray("<plist><dict><key>Challenge</key>");
    QTest::newRow("subject of a complete answer") << plist("<key>Subject</key><string>CN</string>");
    QTest::newRow("subject array cut off")
        << QByteArray("<plist><dict><key>Subject</key><array><array><string>CN</string>");
    // If this marker survived, the next document's address would turn up in its Subject list.
    QTest::newRow("alternative name cut off") << QByteArray("<plist><dict><key>rfc822Name</key>");
    // Were the text kept, the next string would begin with "2.2".
    QTest::newRow("text cut off inside a string")
        << QByteArray("<?xml version=\"1.0\"?><plist><dict><key>Orbi-svVersion</key><string>2.2</dict>");
}

void TestCorvaneXMLParser::nothingCarriesOverToTheNextAnswer()
{
    QFETCH(QByteArray, previous);

    // The result is ignored on purpose: the complete answers announce a record here and the
    // cut-off ones do not.
    parse(previous);
    const Outcome next = parse(plist("<key>URL</key><string>http://next</string>"));
    QCOMPARE(next.records.size(), 1);
    QCOMPARE(next.records.first(), (QVariantMap{{"URL", "http://next"}, {"Subject", QStringList()}}));
}

void TestCorvaneXMLParser::megabyteValue_data()
{
    QTest::addColumn<bool>("savedCopy");
    QTest::newRow("log copy only") << false;
    QTest::newRow("saved copy masked as well") << true;
}

void TestCorvaneXMLParser::megabyteValue()
{
    // A value of a megabyte goes through the scan and through the challenge masking of the log
    // and of the saved copy in one pass each; a pass per character would stall this test.
    QFETCH(bool, savedCopy);
    QByteArray value(1 << 20, 'x');
    // Each replacement is as long as what it replaces, so the size stays 1048576 and the last one,
    // at 1048000, still fits. There are 1049 entities, and each shrinks to a single "&" when
    // parsed.
    for (qsizetype i = 0; i < value.size(); i += 1000)
        value.replace(i, 5, "&amp;");
    // The payload type is what makes the parser save a copy, so without it only the log's copy is
    // masked.
    const QByteArray document =
        plist((savedCopy ? "<key>PayloadType</key><string>com.apple.mdm</string>" : "")
              + QByteArray("<key>Challenge</key><string>") + value + "</string>");

    const Outcome outcome = parse(document);
    QCOMPARE(outcome.records.size(), 1);
    QString expected = QString::fromLatin1(value);
    expected.replace("&amp;", "&");
    QCOMPARE(outcome.records.first().value("Challenge").toString(), expected);
    const QByteArray copy = readAll(CorvaneXMLParser::requestStatusFilepath());
    // With no saved file, copy is empty and contains() gives false, which is what that row
    // expects.
    QCOMPARE(copy.contains("<key>Challenge</key><string>********</string>"), savedCopy);
    QVERIFY(!copy.contains(value));
}

void TestCorvaneXMLParser::requestStatusCopyMasksTheChallenge_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("expectedCopy");

    const QByteArray secret = kSecret.toUtf8();
    // One expected copy serves the next four rows: whatever stands between the string tags,
    // padding and CDATA wrapper included, gives way to the same eight asterisks.
    const QByteArray masked = mdmProfile("<string>********</string>");

    QTest::newRow("challenge after the MDM payload") << mdmProfile("<string>" + secret + "</string>") << masked;
    QTest::newRow("padded challenge") << mdmProfile("<string>\n  " + secret + "\n</string>") << masked;
    // The parser reads this as a&b<c, which does not occur in the document's bytes, so a search
    // for the value alone could not mask it.
    QTest::newRow("escaped challenge") << mdmProfile("<string>a&amp;&#98;&lt;c</string>") << masked;
    QTest::newRow("challenge in CDATA") << mdmProfile("<string><![CDATA[" + secret + "]]></string>") << masked;

    // The challenge marker skips the integer and waits while the contact address is served; it
    // takes a later string that no Challenge key precedes, which is found by its text. The string
    // right after the Challenge key is masked as well.
    const QByteArray late =
        withSecret(plist("<key>Challenge</key><integer>7</integer>"
                         "<key>MailAddress</key><dict><key>value</key><string>taro@example.jp</string></dict>"
                         "<key>Other</key><string>@SECRET@</string>"
                         "<key>PayloadType</key><string>com.apple.mdm</string>"));
    // Two strings are masked, the one after the Challenge key and the one really taken as the
    // challenge. The integer 7 stays readable.
    QByteArray lateMasked = late;
    lateMasked.replace(secret, "********").replace("taro@example.jp", "********");
    QTest::newRow("challenge taken from a later string") << late << lateMasked;

    // The payload type that calls for a copy comes last, so masking has to cover text that was
    // read before it.
    const QByteArray before = withSecret(plist("<key>Challenge</key><string>@SECRET@</string>"
                                               "<key>PayloadType</key><string>com.apple.mdm</string>"));
    QByteArray beforeMasked = before;
    beforeMasked.replace(secret, "********");
    QTest::newRow("challenge before the MDM payload") << before << beforeMasked;

    // The document ends inside a tag and is never complete, but a copy is still expected, and it
    // must be masked.
    const QByteArray broken = withSecret("<plist><dict><key>PayloadType</key><string>com.apple.mdm</string>"
                                         "<key>Challenge</key><string>@SECRET@</string><broken");
    QByteArray brokenMasked = broken;
    brokenMasked.replace(secret, "********");
    QTest::newRow("document breaks off after the MDM payload") << broken << brokenMasked;

    // An empty expected copy means that no file may exist at all.
    QTest::newRow("no MDM payload") << plist("<key>Challenge</key><string>" + secret + "</string>") << QByteArray();
    // The payload name only counts as the text of a string, not as that of a key.
    QTest::newRow("MDM name outside a string") << plist("<key>com.apple.mdm</key><string>x</string>") << QByteArray();
}

void TestCorvaneXMLParser::requestStatusCopyMasksTheChallenge()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, expectedCopy);

    parse(document);

    const QString path = CorvaneXMLParser::requestStatusFilepath();
    QCOMPARE(path, m_home->path() + QStringLiteral("/Documents/mdm.mobileconfig"));
    if (expectedCopy.isEmpty()) {
        QVERIFY(!QFile::exists(path));
        return;
    }
    QCOMPARE(readAll(path), expectedCopy);
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Qt reports the current user's rights next to the owner's, and their meaning depends on the
    // platform, so they are left out. Any right for group or others, or an execute right for the
    // owner, still fails the comparison.
    const QFileDevice::Permissions userView = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    QCOMPARE((QFile::permissions(path) & ~userView).toInt(), ownerOnly.toInt());
}

void TestCorvaneXMLParser::requestStatusCopyWithAnUnmaskableChallengeIsNotWritten()
{
    // The challenge stands in the document type declaration, where masking the string element
    // would leave it readable: no copy rather than a copy with the secret.
    const QByteArray document = withSecret("<!DOCTYPE plist [<!ENTITY c \"@SECRET@\">]><plist><dict>"
                                           "<key>PayloadType</key><string>com.apple.mdm</string>"
                                           "<key>Challenge</key><string>&c;</string></dict></plist>");
    const Outcome outcome = parse(document);
    // Only the copy is held back: the record is announced as usual, with the entity resolved to
    // the challenge.
    QCOMPARE(outcome.records.size(), 1);
    QCOMPARE(outcome.records.first().value(QStringLiteral("Challenge")).toString(), kSecret);
    QVERIFY(!QFile::exists(CorvaneXMLParser::requestStatusFilepath()));
}

void TestCorvaneXMLParser::challengeNeverReachesTheLog()
{
    {
        // The lock ends with this block. The sink takes the same mutex, so holding it while the
        // parser logs could block the test for good.
        QMutexLocker locker(&g_consoleMutex);
        g_console.clear();
    }
    CVLogger::logCenter()->info("Proc: Get Profile");
    // The document is copied to the log and to the saved request, and the challenge also serves
    // the URL marker that a key without a string value left armed.
    QCOMPARE(parse(mdmProfile(withSecret("<string>@SECRET@</string>"))).records.size(), 1);
    // The integer leaves URL waiting, so the challenge string fills both keys. The secret then
    // sits under a name that does not give it away, and must stay out of the log there too.
    const Outcome outcome =
        parse(withSecret(plist("<key>URL</key><integer>1</integer><key>Challenge</key><string>@SECRET@</string>")));
    QCOMPARE(outcome.records.size(), 1);
    QCOMPARE(outcome.records.first().value(QStringLiteral("Challenge")).toString(), kSecret);
    QCOMPARE(outcome.records.first().value(QStringLiteral("URL")).toString(), kSecret);
    // The file is read next, so lines still waiting to be written have to be in it first.
    CVLogger::logCenter()->flush();

    const QByteArray log = readAll(CVLogger::activityLogFilePath());
    QVERIFY(log.contains("Proc: Get Profile")); // the log is where the test looks
    QVERIFY(!log.contains(kSecret.toUtf8()));
    QMutexLocker locker(&g_consoleMutex);
    // With no lines captured, the loop below would pass without checking anything.
    QVERIFY(!g_console.isEmpty());
    for (const QString &line : std::as_const(g_console))
        QVERIFY2(!line.contains(kSecret), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestCorvaneXMLParser)
#include "tst_corvanexmlparser.moc"
