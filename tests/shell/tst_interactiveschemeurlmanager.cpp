/*
 * Sends encrypted links through the shared manager and compares the resulting model, as a map,
 * with the expected one. A link carries a payload item and a code item, and the code supplies the
 * cipher's vector, so a payload built with one code reads correctly only with a code of the same
 * first 16 bytes. Further tests cover the splitting of a query into a dictionary and the whole way
 * from the application delegate to the link source the wizards read. The manager and the link
 * source are shared by the tests, so init() and cleanup() reset them.
 */
#include "InteractiveLinks.h"
#include "TestHome.h"

#include "log/CVLogger.h"
#include "shell/CVAppDelegate.h"
#include "shell/CVCrypto.h"
#include "shell/CVInteractiveSchemeURLManager.h"
#include "workflows/InteractiveLink.h"

#include <QDir>
#include <QTest>

#include <memory>

using namespace InteractiveLinks;

namespace {

const QString kCode = QStringLiteral("Q7-code-2024");
// 48 bytes, a whole number of blocks, so padding adds another block: 64 bytes, whose Base64 ends
// in "==". The row with the payload not percent-encoded depends on that ending.
const QByteArray kRequired = QByteArrayLiteral("host=orbi.example.com&https-port=8443&user=alice");

// What a model holds, as a map; empty for no model.
QVariantMap modelMap(const std::optional<InteractiveSchemeURLModel> &model)
{
    // An empty map can't be mistaken for a model, since a model gives all eight keys even when
    // their values are empty.
    if (!model)
        return {};
    return {{"host", model->host()}, {"httpsPort", model->httpsPort()}, {"user", model->user()},
            {"password", model->password()}, {"store", model->store()}, {"code", model->code()},
            {"serialNumber", model->serialNumber()}, {"mode", model->mode()}};
}

// The model of kRequired with the link's code, changed where told.
QVariantMap expected(const QVariantMap &changes = {})
{
    QVariantMap map{{"host", "orbi.example.com"}, {"httpsPort", "8443"}, {"user", "alice"}, {"password", ""},
                    {"store", ""}, {"code", kCode}, {"serialNumber", ""}, {"mode", 0}};
    // insert() replaces the value of a key already present, so a change overrides the default and
    // the other fields are still compared.
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QString codeItem(const QString &code = kCode)
{
    return QStringLiteral("code=") + code;
}

} // namespace

// Interactive links from outside the application (openssl) through the manager: which payload
// decides, what the model keeps, and what is refused.
class TestInteractiveSchemeURLManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void linkGivesModel_data();
    void linkGivesModel();
    void convertQueryParamToDictionaryFromURL_data();
    void convertQueryParamToDictionaryFromURL();
    void wizardsReadAndEndTheLinkThroughTheDelegate();

private:
    std::unique_ptr<TestHome> m_home;
};

void TestInteractiveSchemeURLManager::init()
{
    m_home = std::make_unique<TestHome>();
    // The manager outlives a single test, so a model from the row before would otherwise still be
    // there.
    CVInteractiveSchemeURLManager::sharedInstance()->clearData();
}

void TestInteractiveSchemeURLManager::cleanup()
{
    // The provider is static state. Without this, the one installed by the delegate test would
    // stay in place for whatever runs next.
    InteractiveLinkSource::setProvider({}, {});
    m_home.reset();
}

// The last row traces a changed vector: "4" (0x34) and "5" (0x35) differ in the lowest bit of byte
// 11, and byte 11 of the plaintext is the "x" of "example". Its 0x78 becomes 0x79, "y", so the
// host reads "orbi.eyample.com" and the link is still accepted.
void TestInteractiveSchemeURLManager::linkGivesModel_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QVariantMap>("model"); // empty: no model

    const QString required = payload(kRequired, kCode);
    const QString undecryptable = QStringLiteral("QUJDRA%3D%3D"); // four bytes: no whole block
    auto with = [](const QByteArray &extra, const QString &code = kCode) { return payload(kRequired + extra, code); };

    QTest::newRow("payload, then code") << link({required, codeItem()}) << expected();
    QTest::newRow("code, then payload, other items ignored")
        << link({codeItem(), "lang=ja", required}) << expected();
    QTest::newRow("code in capitals") << link({required, "CODE=" + kCode}) << expected();
    // The later payload is four bytes and fails to decrypt, so it doesn't displace the earlier
    // one.
    QTest::newRow("two payloads, only the earlier decrypts") << link({required, undecryptable, codeItem()}) << expected();
    // Decrypting is what makes a payload count, not being complete: the later one lacks port and
    // user, and there is no falling back to the earlier, complete one.
    QTest::newRow("two payloads, the later decrypts and is refused: no model")
        << link({required, payload("host=orbi.example.com", kCode), codeItem()}) << QVariantMap();
    QTest::newRow("payload carrying its own code: the link's code stays")
        << link({with("&code=FROM-PAYLOAD"), codeItem()}) << expected();
    // The payload is encrypted with "second". The empty code and the one that decodes to "a=b"
    // come later in the link but are passed over.
    QTest::newRow("the last usable code is the vector")
        << link({payload(kRequired, "second"), "code=first", "code=second", "code=", "code=a%3Db"})
        << expected({{"code", "second"}});
    // The blank has to be made before the escapes are decoded: "a+b%2Bc" becomes "a b%2Bc", then
    // "a b+c". The other way round, the decoded plus would turn into a blank too.
    QTest::newRow("user: + is a blank, escapes decoded")
        << link({payload("host=orbi.example.com&https-port=8443&user=a+b%2Bc", kCode), codeItem()})
        << expected({{"user", "a b+c"}});
    // Decoding would give "pA", so this row shows that the password, unlike the user, is taken
    // over untouched.
    QTest::newRow("mode 1: password kept as written")
        << link({with("&mode=1&password=p%41"), codeItem()}) << expected({{"mode", 1}, {"password", "p%41"}});
    QTest::newRow("mode 1 without password refused") << link({with("&mode=1"), codeItem()}) << QVariantMap();
    QTest::newRow("mode 1 with an empty password refused") << link({with("&mode=1&password="), codeItem()}) << QVariantMap();
    QTest::newRow("mode from its leading digits") << link({with("&mode=1x&password=pw"), codeItem()})
                                                  << expected({{"mode", 1}, {"password", "pw"}});
    // A password outside mode 1 is dropped rather than refused: the model is made, with its
    // password empty.
    QTest::newRow("password only with mode 1") << link({with("&mode=2&password=secret"), codeItem()})
                                               << expected({{"mode", 2}});
    // The serial number stays text, so its leading zero survives.
    QTest::newRow("store and serial number") << link({with("&store=store2&sn=01F4"), codeItem()})
                                             << expected({{"store", "store2"}, {"serialNumber", "01F4"}});
    QTest::newRow("host missing") << link({payload("https-port=8443&user=alice", kCode), codeItem()}) << QVariantMap();
    QTest::newRow("user empty") << link({payload("host=h&https-port=8443&user=", kCode), codeItem()}) << QVariantMap();
    // The payload decrypts, but the unescaped blank in the host keeps the text from parsing as a
    // query, so no field is taken from it.
    QTest::newRow("plaintext that is no URL query")
        << link({payload("host=orbi example&https-port=8443&user=alice", kCode), codeItem()}) << QVariantMap();
    QTest::newRow("no code") << link({required}) << QVariantMap();
    QTest::newRow("code empty or holding =") << link({required, "code=", "code=Q7%3Dx"}) << QVariantMap();
    // "x=1" has a value, so it isn't taken for a payload.
    QTest::newRow("no payload") << link({codeItem(), "x=1"}) << QVariantMap();
    // Its padding "==" makes it an item with a value.
    QTest::newRow("payload not percent-encoded") << link({encrypt(kRequired, kDefaultKey, padded(kCode.toUtf8(), 16)), codeItem()})
                                                 << QVariantMap();
    // The vector is the code's first 16 bytes, zero-filled when shorter.
    const QString longCode = QStringLiteral("0123456789abcdefLONGER");
    QTest::newRow("code longer than 16 bytes") << link({payload(kRequired, longCode), codeItem(longCode)})
                                               << expected({{"code", longCode}});
    // Both codes begin with "0123456789abcdef", so the vector is the same and the payload
    // decrypts. The model keeps the link's whole code, not the 16 bytes used.
    QTest::newRow("code differing after its 16th byte only")
        << link({payload(kRequired, longCode), codeItem("0123456789abcdefOTHER")})
        << expected({{"code", "0123456789abcdefOTHER"}});
    QTest::newRow("code shorter than 16 bytes") << link({payload(kRequired, "C-7"), codeItem("C-7")})
                                                << expected({{"code", "C-7"}});
    // The code is the vector: one bit changed in it changes the same bit of the first block.
    QTest::newRow("another code") << link({required, codeItem("Q7-code-2025")})
                                  << expected({{"host", "orbi.eyample.com"}, {"code", "Q7-code-2025"}});
}

void TestInteractiveSchemeURLManager::linkGivesModel()
{
    QFETCH(QString, url);
    QFETCH(QVariantMap, model);
    CVInteractiveSchemeURLManager *manager = CVInteractiveSchemeURLManager::sharedInstance();
    // A model left from an earlier link goes whatever this one gives.
    manager->updateDataInteractiveWithURL(QUrl(link({payload(kRequired, "earlier"), codeItem("earlier")})));
    // Makes sure there is a model to lose. Otherwise the rows expecting none would pass even if
    // the manager ignored the link.
    QVERIFY(manager->interactiveSchemeURL());

    manager->updateDataInteractiveWithURL(QUrl(url));
    QCOMPARE(modelMap(manager->interactiveSchemeURL()), model);
}

void TestInteractiveSchemeURLManager::convertQueryParamToDictionaryFromURL_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantMap>("dict");

    QTest::newRow("later keys win, no = gives empty")
        << "velmora-cv://Interactive?a=1&a=2&b" << QVariantMap{{"a", "2"}, {"b", ""}};
    // The split is at the first "=", so "k=a=b" gives the value "a=b", while "=v" has no key and
    // is dropped.
    QTest::newRow("empty pieces and keys skipped, value up to the end")
        << "velmora-cv://Interactive?=v&&k=a=b" << QVariantMap{{"k", "a=b"}};
    QTest::newRow("only user decoded") << "velmora-cv://Interactive?user=a+b%2Bc&other=a+b%2Bc"
                                       << QVariantMap{{"user", "a b+c"}, {"other", "a+b%2Bc"}};
    // %FF is not valid UTF-8, so the escape stays as written, but the plus has already become a
    // blank: "%FF+x" gives "%FF x".
    QTest::newRow("user that does not decode keeps its blanks") << "velmora-cv://Interactive?user=%FF+x"
                                                                << QVariantMap{{"user", "%FF x"}};
    QTest::newRow("keys keep their case") << "velmora-cv://Interactive?Host=a&host=b"
                                          << QVariantMap{{"Host", "a"}, {"host", "b"}};
    QTest::newRow("fragment is not query") << "velmora-cv://Interactive?a=1#b=2" << QVariantMap{{"a", "1"}};
    QTest::newRow("no query") << "velmora-cv://Interactive" << QVariantMap();
    // The unescaped blank makes the whole text invalid, so not even "a" is returned.
    QTest::newRow("not a URL") << "velmora-cv://Interactive?a=1 2" << QVariantMap();
}

void TestInteractiveSchemeURLManager::convertQueryParamToDictionaryFromURL()
{
    QFETCH(QString, text);
    QFETCH(QVariantMap, dict);
    QCOMPARE(CVInteractiveSchemeURLManager::convertQueryParamToDictionaryFromURL(text), dict);
}

// Goes the way the application does: the delegate receives the URL, the manager builds the model,
// and InteractiveLinkSource hands it out. The manager has to be installed in the collaborators
// before they are moved into the delegate.
void TestInteractiveSchemeURLManager::wizardsReadAndEndTheLinkThroughTheDelegate()
{
    CVAppDelegate delegate;
    CVAppDelegate::Collaborators collaborators;
    CVInteractiveSchemeURLManager::installAsInteractiveLinkSource(collaborators);
    delegate.setCollaborators(std::move(collaborators));

    const QString password = QStringLiteral("s3cret-Pass");
    delegate.handleURLEvent(link({payload(kRequired + "&mode=1&store=store1&sn=31&password=" + password.toUtf8(), kCode),
                                  codeItem()}));
    const std::optional<InteractiveLink> read = InteractiveLinkSource::interactiveSchemeURL();
    QVERIFY(read);
    QCOMPARE(read->host, QStringLiteral("orbi.example.com"));
    QCOMPARE(read->httpsPort, QStringLiteral("8443"));
    QCOMPARE(read->user, QStringLiteral("alice"));
    QCOMPARE(read->password, password);
    QCOMPARE(read->store, QStringLiteral("store1"));
    QCOMPARE(read->code, kCode);
    QCOMPARE(read->serialNumber, QStringLiteral("31"));
    QCOMPARE(read->mode, 1);

    InteractiveLinkSource::clearData();
    // Clearing through the source must empty the manager too, or the password would stay in memory
    // after the wizard has ended.
    QVERIFY(!CVInteractiveSchemeURLManager::sharedInstance()->interactiveSchemeURL());
    QVERIFY(!InteractiveLinkSource::interactiveSchemeURL());

    // Neither the password nor the key reaches the activity log.
    CVLogger::logCenter()->flush();
    const QDir logs(CVLogger::activityLogDirPath());
    for (const QString &name : logs.entryList(QDir::Files)) {
        QFile file(logs.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // On failure the message names just the file, so the secret itself isn't printed in the
        // test output.
        QVERIFY2(!text.contains(password.toUtf8()) && !text.contains(kDefaultKey), qPrintable(name));
    }
}

QTEST_GUILESS_MAIN(TestInteractiveSchemeURLManager)
#include "tst_interactiveschemeurlmanager.moc"
