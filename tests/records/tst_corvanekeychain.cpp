/*
 * Exercises the registry of certificate requests that CorvaneKeychain keeps as one generic
 * password item in the login keystore: a dictionary of records under keys made of server, user,
 * APID and fingerprint. Tests store records through the public calls, or plant raw item bytes with
 * putItemData(), then check return codes, keys, notifications, log lines and the bytes left
 * behind. Every test runs in a fresh home with the clock pinned to m_now, so expiry can be checked
 * to the second. Identities live in the keystores apart from the registry, and several tests check
 * how lists combine the two or report that one could not be read.
 */
#include "records/CorvaneKeychain.h"

#include "platform/Clock.h"
#include "platform/CVUtil.h"
#include "platform/Keystore.h"
#include "log/CVLogger.h"
#include "records/StatusArchive.h"

#include "ActivityLogLines.h"
#include "DamagedKeystore.h"
#include "TestCertificates.h"
#include "TestHome.h"
#include "server/NotificationRecorder.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

const QString kHost = "https://orbis.velmora.example";

// The fingerprint is left out altogether when empty, so the record looks like a first application,
// not a renewal. There is no OrbisvVersion either, so keys made from it carry no APID unless a
// test adds that field.
StatusRecord record(const QString &status, const QString &user = "alice", const QString &sha1 = {})
{
    StatusRecord r{{"HostName", kHost}, {"UserID", user}, {"KeyChain", "user"}, {"Status", status}};
    if (!sha1.isEmpty())
        r.insert("kSHA1Attrs", sha1);
    return r;
}

// A certificate record expiring at the given moment.
StatusRecord certificateRecord(const QString &sha1, const QDateTime &expiry, bool before, qint64 days)
{
    // The user name carries the first four characters of the fingerprint, so FFFF... is listed as
    // "cert-FFFF" and tests can tell records apart by name.
    StatusRecord r = record(CorvaneKeychain::kStatusInstalled, "cert-" + sha1.left(4), sha1);
    // The expiry is stored as text, so the refresh works from what this format preserves; the
    // one-second cases in refresh_data() rely on it keeping seconds.
    r.insert("kExpireDateAttrs", CVUtil::dateStringWithDefaultFormatFromDate(expiry));
    r.insert("kIsEnableAttrs", true);
    r.insert("kIsEnableBeforeAttrs", before);
    r.insert("kDateIntervalAttrs", days);
    return r;
}

// Takes the separate arguments from the record itself, so key and content agree. Tests that need
// them to differ call setStatusDictionary() directly or plant the item.
int store(const StatusRecord &r)
{
    return CorvaneKeychain::setStatusDictionary(r.value("HostName").toString(), r.value("UserID").toString(),
                                                r.value("Status").toString(), r.value("kSHA1Attrs").toString(), r);
}

// Keeps the list's order, so comparing the result also checks how a query sorts.
QStringList statuses(const QList<StatusRecord> &list)
{
    QStringList out;
    for (const StatusRecord &r : list)
        out << r.value("UserID").toString() + ":" + r.value("Status").toString();
    return out;
}

// The item as the earlier platform's archiver wrote it, in the XML form of a property list:
// {"host()bob": {"HostName": "host", "UserID": "bob", "Status": "WAITING APPROVAL",
//  "ApplyDate": 2023-11-14 22:13:20 UTC, "kIsEnableAttrs": 1}}, with mutable strings and
// dictionaries as that archiver makes them. `extra` is spliced into the inner record's values.
QByteArray keyedArchive(const QByteArray &innerKey = "kIsEnableAttrs", const QByteArray &innerValue = "<integer>1</integer>",
                        const QByteArray &extraObject = {})
{
    // The XML form of a property list has no type for object references, so a reference is written
    // as a dictionary with the single key CF$UID.
    auto uid = [](int n) -> QByteArray { return "<dict><key>CF$UID</key><integer>" + QByteArray::number(n) + "</integer></dict>"; };
    auto classInfo = [](const QByteArray &name, const QByteArray &chain) -> QByteArray {
        return "<dict><key>$classname</key><string>" + name + "</string><key>$classes</key><array>" + chain
               + "</array></dict>";
    };
    // Builds one archived dictionary: the reference at each position in keys pairs with the one at
    // the same position in values, so both lists need equal lengths. Object 4 supplies the class.
    auto instance = [&](const QList<int> &keys, const QList<int> &values) -> QByteArray {
        QByteArray text = "<dict><key>NS.keys</key><array>";
        for (int k : keys)
            text += uid(k);
        text += "</array><key>NS.objects</key><array>";
        for (int v : values)
            text += uid(v);
        return text + "</array><key>$class</key>" + uid(4) + "</dict>";
    };
    // References are positions in this table, given by the trailing numbers, so an entry inserted
    // in the middle would shift every later reference. Key 9 and value 15 are the replaceable
    // pair. The date counts seconds from 2001-01-01 UTC: 978307200 + 721692800 = 1700000000 in
    // Unix time, which is 2023-11-14 22:13:20.
    const QList<QByteArray> objects{
        "<string>$null</string>",                                                             // 0
        instance({2}, {3}),                                                                   // 1
        "<string>host()bob</string>",                                                         // 2
        instance({5, 6, 7, 8, 9}, {10, 11, 12, 13, 15}),                                      // 3
        classInfo("NSMutableDictionary",
                  "<string>NSMutableDictionary</string><string>NSDictionary</string><string>NSObject</string>"), // 4
        "<string>HostName</string>",                                                          // 5
        "<string>UserID</string>",                                                            // 6
        "<string>Status</string>",                                                            // 7
        "<string>ApplyDate</string>",                                                         // 8
        "<string>" + innerKey + "</string>",                                                  // 9
        "<string>host</string>",                                                              // 10
        "<dict><key>NS.string</key><string>bob</string><key>$class</key>" + uid(16) + "</dict>", // 11
        "<string>WAITING APPROVAL</string>",                                                  // 12
        "<dict><key>NS.time</key><real>721692800</real><key>$class</key>" + uid(14) + "</dict>", // 13
        classInfo("NSDate", "<string>NSDate</string><string>NSObject</string>"),             // 14
        innerValue,                                                                           // 15
        classInfo("NSMutableString",
                  "<string>NSMutableString</string><string>NSString</string><string>NSObject</string>"), // 16
    };
    // The root points at object 1, the outer dictionary. The table above ends at 16, so an extra
    // object gets index 17, and a replaced value can refer to it by that number.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>$archiver</key><string>NSKeyedArchiver</string><key>$version</key><integer>100000</integer>"
           "<key>$top</key><dict><key>root</key>"
           + uid(1) + "</dict><key>$objects</key><array>" + objects.join() + extraObject + "</array></dict></plist>\n";
}

// The same archive in the binary form the earlier platform's archiver writes (with real UIDs,
// and the flag as a boolean).
const QByteArray kBinaryKeyedArchive = QByteArray::fromBase64(
    "YnBsaXN0MDDUAQIDBAUGPkFZJGFyY2hpdmVyWCRvYmplY3RzVCR0b3BYJHZlcnNpb25fEA9OU0tleWVkQXJjaGl2ZXKvEBEHCBESICcoKSor"
    "LC0xMjY5OlUkbnVsbNMJCgsMDQ9WJGNsYXNzV05TLmtleXNaTlMub2JqZWN0c4AEoQ6AAqEQgANZaG9zdCgpYm9i0wkKCxMUGoAEpRUWFxgZ"
    "gAWABoAHgAiACaUbHB0eH4AKgAuADIANgA/SISIjJFgkY2xhc3Nlc1okY2xhc3NuYW1loyQlJl8QE05TTXV0YWJsZURpY3Rpb25hcnlcTlNE"
    "aWN0aW9uYXJ5WE5TT2JqZWN0WEhvc3ROYW1lVlVzZXJJRFZTdGF0dXNZQXBwbHlEYXRlXmtJc0VuYWJsZUF0dHJzVGhvc3TSCS4vMFlOUy5z"
    "dHJpbmeAEFNib2JfEBBXQUlUSU5HIEFQUFJPVkFM0gkzNDVXTlMudGltZYAOI0HFghRAAAAA0iEiNziiOCZWTlNEYXRlCdIhIjs8ozw9Jl8Q"
    "D05TTXV0YWJsZVN0cmluZ1hOU1N0cmluZ9E/QFRyb290gAESAAGGoAAIABEAGwAkACkAMgBEAFgAXgBlAGwAdAB/AIEAgwCFAIcAiQCTAJoA"
    "nACiAKQApgCoAKoArACyALQAtgC4ALoAvADBAMoA1QDZAO8A/AEFAQ4BFQEcASYBNQE6AT8BSQFLAU8BYgFnAW8BcQF6AX8BggGJAYoBjwGT"
    "AaUBrgGxAbYBuAAAAAAAAAIBAAAAAAAAAEIAAAAAAAAAAAAAAAAAAAG9");

// Writes to the keystore directly, past the registry's own encoding, so a test can plant any
// bytes. It needs a keystore without the item, since a second add is refused as a duplicate.
void putItemData(const QByteArray &data)
{
    KeystoreGenericPassword item;
    item.account = "RequestStatusAccount";
    item.description = "RequestStatus";
    item.data = data;
    QCOMPARE(Keystore::login().addGenericPassword(item), Keystore::errSecSuccess);
}

// The empty query sets no conditions, which is enough because the tests using it keep a single
// item. A failed lookup gives empty data, which cannot equal the bytes a test planted.
QByteArray storedItemData()
{
    KeystoreGenericPassword item;
    if (Keystore::login().findGenericPassword({}, &item) != Keystore::errSecSuccess)
        return {};
    return item.data;
}

// "<login>" and "<system>" stand for the two APIDs.
QString withApids(QString text)
{
    // The text is a by-value copy edited in place, so the caller's template stays usable.
    return text.replace("<login>", CorvaneKeychain::getLoginAPID()).replace("<system>", CorvaneKeychain::getSystemAPID());
}

// The log sink is a plain function without state of its own, so the lines collect here; init()
// empties the list for each test and each data row.
QStringList g_logLines;
void captureLogLine(const QString &message)
{
    g_logLines << message;
}

} // namespace

class TestCorvaneKeychain : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    // The pinned current time. Expiry and application dates are given relative to it, which keeps
    // results independent of the day the tests run.
    QDateTime m_now;

    // An identity in the login keystore; its fingerprint.
    QString addIdentity(const char *commonName)
    {
        const TestCertificates::Key key = TestCertificates::makeKey();
        const TestCertificates::Cert cert =
            TestCertificates::makeCertificate(commonName, key.get(), nullptr, nullptr, false, 7);
        const QByteArray der = TestCertificates::der(cert.get());
        // Returns an empty fingerprint on failure, so callers check for that before building
        // records with it.
        if (Keystore::login().addIdentity(der, TestCertificates::keyPem(key.get()), commonName) != 0)
            return {};
        // The fingerprint is taken over the DER bytes, the same bytes stored in the keystore, so
        // records made with it name this identity.
        return CorvaneKeychain::sha1ByData(der);
    }

private slots:
    void initTestCase() { CVLogger::setConsoleSink(&captureLogLine); }
    void cleanupTestCase() { CVLogger::setConsoleSink(nullptr); }

    void init()
    {
        g_logLines.clear();
        m_home = std::make_unique<TestHome>();
        // Moves the System keystore into the test's own home, so tests that damage it do so on a
        // private copy that goes away with the home.
        Keystore::setSystemRoot(m_home->path() + "/system-keychain");
        m_now = QDateTime(QDate(2026, 6, 1), QTime(12, 0));
        Clock::setNow(m_now);
    }
    void cleanup()
    {
        Clock::reset();
        // Lines still waiting for the log writer go to this home before it is removed.
        CVLogger::logCenter()->flush();
        // The home goes last because the flush above still writes into it.
        m_home.reset();
    }

    void statusKey_data()
    {
        QTest::addColumn<StatusRecord>("dict");
        QTest::addColumn<QString>("sha1Switch"); // null: the one-argument form
        QTest::addColumn<QString>("expected");   // "<login>" and "<system>" stand for the APIDs

        const StatusRecord plain = record("WAITING APPROVAL");
        // OrbisvVersion marks a newer server and is what brings an APID into the key; the KeyChain
        // field then picks the system or login form.
        StatusRecord versioned = plain;
        versioned.insert("OrbisvVersion", "2.2.0");
        StatusRecord system = versioned;
        system.insert("KeyChain", "system");
        StatusRecord renewal = versioned;
        renewal.insert("kSHA1Attrs", "AB12");

        QTest::newRow("old server: no APID") << plain << QString() << kHost + "()alice";
        QTest::newRow("new server: login APID") << versioned << QString() << kHost + "()alice()<login>";
        QTest::newRow("new server, System keychain: system APID") << system << QString() << kHost + "()alice()<system>";
        QTest::newRow("renewal adds the fingerprint") << renewal << QString() << kHost + "()alice()<login>()AB12";
        // An empty string that is not null, so the test takes the two-argument form. An empty
        // switch drops the fingerprint, while a null one stands for not passing a switch.
        QTest::newRow("empty switch leaves the fingerprint out") << renewal << QString("") << kHost + "()alice()<login>";
        // Only whether the switch is empty matters, not its text: FFFF is passed, yet the key ends
        // in the record's own AB12.
        QTest::newRow("switch puts the record's own fingerprint in")
            << renewal << QString("FFFF") << kHost + "()alice()<login>()AB12";
    }

    void statusKey()
    {
        QFETCH(StatusRecord, dict);
        QFETCH(QString, sha1Switch);
        QFETCH(QString, expected);
        // The placeholders are resolved here because a data function runs before init() has
        // prepared the home for its rows.
        expected.replace("<login>", CorvaneKeychain::getLoginAPID()).replace("<system>", CorvaneKeychain::getSystemAPID());
        const QString key = sha1Switch.isNull() ? CorvaneKeychain::makeStatusKey(dict)
                                                : CorvaneKeychain::makeStatusKey(dict, sha1Switch);
        QCOMPARE(key, expected);
    }

    void storeAddsThenUpdatesAndNotifies()
    {
        // Created before the first store, so it sees the posts of both the add and the update.
        NotificationRecorder recorder;
        // An empty user is refused with -1 before anything is written. The next line confirms that
        // no item exists, which is a different result from an item holding no records.
        QCOMPARE(CorvaneKeychain::setStatusDictionary(kHost, "", "WAITING APPROVAL", {}, record("WAITING APPROVAL")), -1);
        QVERIFY(!CorvaneKeychain::getStatusDictionary());

        QCOMPARE(store(record("WAITING APPROVAL", "alice")), 0); // add
        QCOMPARE(store(record("WAITING APPROVAL", "bob")), 0);   // update
        QCOMPARE(recorder.names(), QStringList({kNotificationUpdateRequestStatus, kNotificationUpdateRequestStatus}));
        QCOMPARE(recorder.posts[1].userInfo.value("request").toMap().value("UserID").toString(), "bob");

        // Quiet updates and deletions post nothing.
        QCOMPARE(CorvaneKeychain::updateCertificateStatusDictionary({}, {}, {}, {}, record("REJECTED", "carol")), 0);
        QCOMPARE(CorvaneKeychain::deleteStatusDictionary(kHost, "bob", {}), 0);
        QCOMPARE(recorder.posts.size(), size_t(2));

        // The fallback turns a missing item into an empty map, so a failure shows up as a key
        // mismatch instead of reading an empty optional. Map keys come out sorted, hence alice
        // before carol.
        const QVariantMap dictionary = CorvaneKeychain::getStatusDictionary().value_or(QVariantMap());
        QCOMPARE(dictionary.keys(), QStringList({kHost + "()alice", kHost + "()carol"}));
        // The item is the one generic password with the registry's account and description.
        const QList<KeystoreGenericPassword> items = Keystore::login().genericPasswords();
        // Three users have been stored by now, yet there is one item: records share it, and each
        // change rewrites the whole dictionary.
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].account, "RequestStatusAccount");
        QCOMPARE(items[0].description, "RequestStatus");
    }

    void waitingApplicationFoundWithoutFingerprint()
    {
        StatusRecord renewal = record("WAITING APPROVAL", "alice", "AB12");
        // Together with the fingerprint this makes the record a renewal, whose key ends in AB12.
        // The lookup below knows only server and user and has to find it all the same.
        renewal.insert("IsUpdate", "YES");
        QCOMPARE(store(renewal), 0);
        QCOMPARE(CorvaneKeychain::getStatusDictionary()->keys(), QStringList{kHost + "()alice()AB12"});

        const std::optional<StatusRecord> found = CorvaneKeychain::checkHasStatusDictionary(kHost, "alice");
        QVERIFY(found);
        QCOMPARE(found->value("IsUpdate").toString(), "YES");
        // The user must match as a whole; "ali" is a prefix of the stored "alice" and finds
        // nothing.
        QVERIFY(!CorvaneKeychain::checkHasStatusDictionary(kHost, "ali"));
        QVERIFY(!CorvaneKeychain::checkHasStatusDictionaryWithDict({}));
        QCOMPARE(CorvaneKeychain::deleteStatusDictionary(kHost, "alice"), 0);
        // Deleting the last record leaves the item in place with an empty dictionary, so the
        // optional still holds a value. The repeated delete then returns -1 because nothing
        // matches.
        QVERIFY(CorvaneKeychain::getStatusDictionary()->isEmpty());
        QCOMPARE(CorvaneKeychain::deleteStatusDictionary(kHost, "alice"), -1);
    }

    void deleteWithDictDropsCallersFingerprint()
    {
        QCOMPARE(store(record("WAITING APPROVAL", "alice")), 0);
        // The stored key has no fingerprint but this record does. The empty switch below removes
        // the field from the caller's own record, and the key made afterwards matches the stored
        // one.
        StatusRecord mine = record("WAITING APPROVAL", "alice", "AB12");
        QCOMPARE(CorvaneKeychain::deleteStatusDictionaryWithDict(mine, QString()), 0);
        QVERIFY(!mine.contains("kSHA1Attrs"));
        QVERIFY(CorvaneKeychain::getStatusDictionary()->isEmpty());
        QCOMPARE(CorvaneKeychain::deleteStatusDictionaryWithDict(mine, QString()), -1);
    }

    void refresh_data()
    {
        // The window opens the given number of days before expiry and both of its ends are strict.
        // With 30 days that is 2592000 seconds: 2591999 left gives UPDATE, exactly 2592000 stays
        // INSTALLED, 0 left is still UPDATE and -1 is EXPIRED. The early reminder switch affects
        // only UPDATE, never EXPIRED.
        QTest::addColumn<qint64>("secondsToExpiry");
        QTest::addColumn<bool>("before");
        QTest::addColumn<qint64>("days");
        QTest::addColumn<QString>("expected");

        const qint64 day = 86400;
        QTest::newRow("20 days left, 30-day window, early reminder on") << 20 * day << true << qint64(30) << "UPDATE";
        QTest::newRow("20 days left, early reminder off") << 20 * day << false << qint64(30) << "INSTALLED";
        QTest::newRow("one second past the window start") << 30 * day - 1 << true << qint64(30) << "UPDATE";
        QTest::newRow("exactly at the window start") << 30 * day << true << qint64(30) << "INSTALLED";
        QTest::newRow("expiring this very second is not yet expired") << qint64(0) << true << qint64(30) << "UPDATE";
        QTest::newRow("one second past expiry") << qint64(-1) << true << qint64(30) << "EXPIRED";
        QTest::newRow("past expiry, early reminder off") << -day << false << qint64(30) << "EXPIRED";
    }

    void refresh()
    {
        QFETCH(qint64, secondsToExpiry);
        QFETCH(bool, before);
        QFETCH(qint64, days);
        QFETCH(QString, expected);

        NotificationRecorder recorder;
        const QString sha1 = "00112233445566778899AABBCCDDEEFF00112233";
        // Stored as INSTALLED whatever its expiry, so any other status seen later comes from the
        // refresh.
        QCOMPARE(store(certificateRecord(sha1, m_now.addSecs(secondsToExpiry), before, days)), 0);
        CorvaneKeychain::updateCertificateStatus();
        const QList<StatusRecord> certificates = CorvaneKeychain::getCertificate();
        QCOMPARE(certificates.size(), 1);
        QCOMPARE(certificates[0].value("Status").toString(), expected);
        // Looked up by fingerprint, and true for EXPIRED alone; a certificate in its renewal
        // window does not count.
        QCOMPARE(CorvaneKeychain::isExpiredCertificate(sha1), expected == u"EXPIRED");
        QCOMPARE(recorder.posts.size(), size_t(1)); // the add only: the refresh is quiet
    }

    void queriesOrderAndIdentities()
    {
        const QString present = addIdentity("Present");
        QVERIFY(!present.isEmpty());
        // A well-formed fingerprint with no identity behind it, for a record whose certificate has
        // left the keystore.
        const QString gone = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
        QCOMPARE(store(certificateRecord(present, m_now.addDays(200), true, 30)), 0);
        QCOMPARE(store(certificateRecord(gone, m_now.addDays(100), true, 30)), 0);
        StatusRecord renewal = record("WAITING APPROVAL", "renewer", present);
        renewal.insert("IsUpdate", "YES");
        renewal.insert("ApplyDate", m_now);
        QCOMPARE(store(renewal), 0);
        StatusRecord rejected = record("REJECTED", "older");
        rejected.insert("ApplyDate", m_now.addDays(-3));
        QCOMPARE(store(rejected), 0);

        // Sorted by expiry, soonest first: 100 days comes before 200 although it was stored
        // second. Installed identities play no part in this list.
        QCOMPARE(statuses(CorvaneKeychain::getCertificate()),
                 QStringList({"cert-FFFF:INSTALLED", "cert-" + present.left(4) + ":INSTALLED"}));
        // This list keeps only records whose identity is really in a keystore, so the FFFF record
        // drops out.
        QCOMPARE(statuses(CorvaneKeychain::getOrbisvCertificate()), QStringList{"cert-" + present.left(4) + ":INSTALLED"});
        QVERIFY(CorvaneKeychain::checkHasOrbisvCertificate());
        // A waiting renewal names a present identity too.
        QCOMPARE(CorvaneKeychain::getAllCertificateInKeyChain().size(), 2);
        // Newest application first: the renewal dated now comes before the rejection of three days
        // ago. Rejected requests are listed along with waiting ones.
        QCOMPARE(statuses(CorvaneKeychain::getApprovalConfirmation()),
                 QStringList({"renewer:WAITING APPROVAL", "older:REJECTED"}));
        // Two entries are listed, so the check for exactly one fails.
        QVERIFY(!CorvaneKeychain::checkHasOneApprovalConfirmation());
        QCOMPARE(CorvaneKeychain::getListCertificateEnableNotification().size(), 1);
        // Looking up a record by fingerprint ignores case, whereas fetching the identity further
        // down needs the exact upper-case form.
        QVERIFY(CorvaneKeychain::getStatusDictionary(present.toLower()));

        const std::optional<CertificateAndKey> identity = CorvaneKeychain::getCertificateAndKey(present);
        QVERIFY(identity && identity->cert && identity->key && !identity->isSystemKeychain);
        // OpenSSL returns 1 when the private key belongs to the certificate, so this shows that
        // the pair was not mixed up.
        QCOMPARE(X509_check_private_key(identity->cert.get(), identity->key.get()), 1);
        QVERIFY(!CorvaneKeychain::getCertificateAndKey(present.toLower()));
        QCOMPARE(CorvaneKeychain::allIdentity().size(), 1);

        // Removes the identity but not its record: once the FFFF record is deleted too,
        // getCertificate() still lists one.
        QVERIFY(CorvaneKeychain::deleteCertificate(identity->cert.get()));
        QVERIFY(!CorvaneKeychain::checkHasOrbisvCertificate());
        QCOMPARE(CorvaneKeychain::deleteStatusDictionaryWithSha1(gone), 0);
        QCOMPARE(CorvaneKeychain::getCertificate().size(), 1);
    }

    void itemData_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("readable");
        QTest::newRow("keyed archive of the earlier platform") << kBinaryKeyedArchive << true;
        QTest::newRow("keyed archive in XML form") << keyedArchive() << true;
        // A single value of a type the registry does not take makes the whole archive unreadable;
        // the record is not returned without it.
        QTest::newRow("keyed archive holding an array")
            << keyedArchive("kIsEnableAttrs", "<array><integer>1</integer></array>") << false;
        QTest::newRow("keyed archive holding data")
            << keyedArchive("kIsEnableAttrs", "<data>AAEC</data>") << false;
        // The value refers to index 17, where the extra object lands, and that object names a
        // class the reader does not accept.
        QTest::newRow("keyed archive with an unknown class")
            << keyedArchive("kIsEnableAttrs",
                            "<dict><key>NS.relative</key><string>x</string><key>$class</key><dict><key>CF$UID</key>"
                            "<integer>17</integer></dict></dict>",
                            "<dict><key>$classname</key><string>NSURL</string></dict>")
            << false;
        // The length is given because the bytes start with a zero, where a plain C string would
        // end: 2 control bytes and 7 letters make 9.
        QTest::newRow("not a property list") << QByteArray("\x00\x01garbage", 9) << false;
    }

    void itemData()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, readable);
        putItemData(data);
        const std::optional<QVariantMap> dictionary = CorvaneKeychain::getStatusDictionary();
        QCOMPARE(bool(dictionary), readable);
        if (readable) {
            const QVariantMap bob = dictionary->value("host()bob").toMap();
            QCOMPARE(bob.value("UserID").toString(), "bob");
            QCOMPARE(bob.value("Status").toString(), "WAITING APPROVAL");
            QCOMPARE(bob.value("ApplyDate").toDateTime().toUTC(), QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), Qt::UTC));
            // The binary archive holds this flag as a boolean and the XML one as the integer 1, so
            // both conversions have to work for either source.
            QCOMPARE(bob.value("kIsEnableAttrs").toLongLong(), 1);
            QVERIFY(bob.value("kIsEnableAttrs").toBool());
            // Found as a waiting application, and written back in the current form on the next store.
            QVERIFY(CorvaneKeychain::checkHasStatusDictionary("host", "bob"));
            QCOMPARE(store(record("WAITING APPROVAL", "alice")), 0);
            // The old record has survived the rewrite beside the new one, so storing into an
            // archive of the earlier form loses nothing.
            QCOMPARE(CorvaneKeychain::getStatusDictionary()->size(), 2);
        }
        if (!readable) {
            // An item that does not decode counts as none: the next store tries to add one and
            // the keystore refuses the duplicate, leaving the item as it was.
            QCOMPARE(store(record("WAITING APPROVAL", "alice")), -1);
            KeystoreGenericPassword item;
            QCOMPARE(Keystore::login().findGenericPassword({}, &item), Keystore::errSecSuccess);
            // Compared byte for byte, so even rewriting the item with equivalent content would
            // fail.
            QCOMPARE(item.data, data);
        }
    }

    // No change is ever written over an item whose data does not decode: each fails with its
    // own log line (after the item's, told the first time it is read) and leaves the bytes as
    // they were.
    void undecodableItemIsKeptByEveryChange_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("result"); // of an operation without one: 0
        QTest::addColumn<QStringList>("logLines");

        // These three deletions add a line of their own, while the two others that expect -1 with
        // an empty list report the failure through the return value alone.
        const QStringList deleteFailure{"Delete Status Failure -26275"};
        QTest::newRow("delete by server, user and fingerprint") << "delete key" << -1 << deleteFailure;
        QTest::newRow("delete with a record") << "delete record" << -1 << deleteFailure;
        QTest::newRow("legacy delete by fingerprint") << "delete legacy" << -1 << deleteFailure;
        QTest::newRow("delete the waiting application") << "delete waiting" << -1 << QStringList();
        QTest::newRow("delete by fingerprint alone") << "delete sha1" << -1 << QStringList();
        QTest::newRow("update") << "update" << -1 << QStringList{"Update Status Failure -26275"};
        QTest::newRow("quiet update") << "quiet update" << -1 << QStringList();
        QTest::newRow("store: the add is refused as a duplicate")
            << "store" << -1 << QStringList{"Add Status Failure -25299"};
        // The refresh returns nothing, so the result keeps its initial 0; the log and the
        // untouched bytes are the evidence here.
        QTest::newRow("status refresh") << "refresh" << 0 << QStringList();
    }

    void undecodableItemIsKeptByEveryChange()
    {
        QFETCH(QString, operation);
        QFETCH(int, result);
        QFETCH(QStringList, logLines);

        const QByteArray undecodable("\x00\x01garbage", 9);
        putItemData(undecodable);
        const QString sha1 = "00112233445566778899AABBCCDDEEFF00112233";
        StatusRecord mine = record(CorvaneKeychain::kStatusInstalled, "alice", sha1);
        int got = 0;
        // The deletions share a name and differ by arguments: three give server, user and
        // fingerprint, two mean the waiting application, and one is the legacy form by
        // fingerprint.
        if (operation == u"delete key")
            got = CorvaneKeychain::deleteStatusDictionary(kHost, "alice", sha1);
        else if (operation == u"delete record")
            got = CorvaneKeychain::deleteStatusDictionaryWithDict(mine);
        else if (operation == u"delete legacy")
            got = CorvaneKeychain::deleteStatusDictionary(sha1);
        else if (operation == u"delete waiting")
            got = CorvaneKeychain::deleteStatusDictionary(kHost, "alice");
        else if (operation == u"delete sha1")
            got = CorvaneKeychain::deleteStatusDictionaryWithSha1(sha1);
        else if (operation == u"update")
            got = CorvaneKeychain::updateStatusDictionary(kHost, "alice", {}, sha1, mine);
        else if (operation == u"quiet update")
            got = CorvaneKeychain::updateCertificateStatusDictionary(kHost, "alice", {}, sha1, mine);
        else if (operation == u"store")
            got = store(mine);
        else if (operation == u"refresh")
            CorvaneKeychain::updateCertificateStatus();
        QCOMPARE(got, result);
        // The read failure comes first and once, however many reads the operation makes. Every row
        // expects it afresh, although all rows run in one process.
        QCOMPARE(g_logLines, QStringList{"Read Status Failure -26275: the item does not decode"} + logLines);
        QCOMPARE(storedItemData(), undecodable);
    }

    // A damaged store is logged at error level the first time it is met in a run, however often
    // it is read, and every read still fails.
    void damagedStoreToldOncePerRun_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("logLine"); // <login>, <system>: the keystores' folders

        QTest::newRow("registry item does not decode") << "item"
                                                       << "[ERRR] Read Status Failure -26275: the item does not decode";
        QTest::newRow("login keystore does not decode") << "login"
                                                        << "[ERRR] Read Status Failure -25295: <login>";
        QTest::newRow("System keystore does not decode") << "system"
                                                         << "[ERRR] Read Identities Failure -25295: <system>";
    }

    void damagedStoreToldOncePerRun()
    {
        QFETCH(QString, damage);
        QFETCH(QString, logLine);

        // Bad item bytes leave the login keystore itself readable, while damaging that keystore
        // takes the registry and its identities down together.
        if (damage == u"item")
            putItemData(QByteArray("\x00\x01garbage", 9));
        else
            QVERIFY(damageKeystore(damage == u"login" ? Keystore::login() : Keystore::system()));
        ActivityLogLines log({"Failure"});
        // The second round shows that a repeated read fails again, not that it starts succeeding
        // once the damage has been logged.
        for (int round = 0; round < 2; ++round) {
            // In the System row this is empty simply because no registry item was stored; the
            // login keystore is sound there.
            QVERIFY(!CorvaneKeychain::getStatusDictionary());
            // Starts as true so that the call itself has to clear it. Only keystore damage does,
            // since identities can still be read when just the registry item is bad.
            bool identitiesRead = true;
            CorvaneKeychain::getIdentitiesTypeRef(&identitiesRead);
            QCOMPARE(identitiesRead, damage == u"item");
        }
        CorvaneKeychain::updateCertificateStatus();
        // The folders depend on the test's home, so they are filled in here and not in the data
        // function. The refresh above reads once more and must not add a line.
        QCOMPARE(
            log.lines(),
            QStringList{
                logLine.replace("<login>", Keystore::login().root()).replace("<system>", Keystore::system().root())});
    }

    // The certificate list tells a store it could not read from an empty one: the registry, the
    // login keystore it lives in, or the System keystore. With only a keystore of identities
    // unread, the records that name an identity stay listed, whether or not it is installed.
    void certificateListTellsAnUnreadableStore_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("listed");

        // The order is by expiry: the record ending in 100 days precedes the one ending in 200.
        const QStringList both{"cert-FFFF", "present"};
        QTest::newRow("sound stores") << "" << true << QStringList{"present"};
        QTest::newRow("registry item does not decode") << "item" << false << QStringList();
        QTest::newRow("login keystore does not decode") << "login" << false << QStringList();
        QTest::newRow("System keystore does not decode") << "system" << false << both;
    }

    void certificateListTellsAnUnreadableStore()
    {
        QFETCH(QString, damage);
        QFETCH(bool, ok);
        QFETCH(QStringList, listed);

        const QString present = addIdentity("Present");
        QVERIFY(!present.isEmpty());
        StatusRecord installed = certificateRecord(present, m_now.addDays(200), true, 30);
        // The generated certificate's fingerprint is not known to the data function, so the record
        // gets a fixed name that the expected lists can use.
        installed.insert("UserID", "present");
        QCOMPARE(store(installed), 0);
        QCOMPARE(store(certificateRecord("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", m_now.addDays(100), true, 30)), 0);
        // Names no certificate, so it is missing from every expected list, even when the System
        // keystore cannot be read.
        QCOMPARE(store(record("WAITING APPROVAL", "applicant")), 0);
        KeystoreGenericPasswordQuery registry;
        // The item already exists at this point, so its data is replaced through an update found
        // by description; another add would be refused as a duplicate.
        registry.description = "RequestStatus";
        if (damage == u"item")
            QCOMPARE(Keystore::login().updateGenericPassword(registry, QByteArray("\x00\x01garbage", 9)),
                     Keystore::errSecSuccess);
        else if (!damage.isEmpty())
            QVERIFY(damageKeystore(damage == u"login" ? Keystore::login() : Keystore::system()));

        // Starts as the opposite of the expected value, so a call that never sets the flag fails
        // the test in every row.
        bool read = !ok;
        QStringList users;
        for (const StatusRecord &r : CorvaneKeychain::getAllCertificateInKeyChain(&read))
            users << r.value("UserID").toString();
        QCOMPARE(read, ok);
        QCOMPARE(users, listed);
        // Other callers keep what they had: only identities seen count.
        QCOMPARE(CorvaneKeychain::getAllCertificateInKeyChain().size(), damage.isEmpty() ? 1 : 0);
    }

    // A deletion of the waiting application removes the key it was found under, whether or not
    // that key ends with the fingerprint of the certificate being renewed.
    void waitingApplicationDeletedUnderItsKey_data()
    {
        QTest::addColumn<bool>("keyWithFingerprint"); // as the application was stored
        QTest::addColumn<bool>("byRecord");           // deleted with a record, else by server and user

        QTest::newRow("by server and user, key without the fingerprint") << false << false;
        QTest::newRow("by server and user, key with the fingerprint") << true << false;
        QTest::newRow("by a record without fingerprint, key without it") << false << true;
        QTest::newRow("by a record without fingerprint, key with it") << true << true;
    }

    void waitingApplicationDeletedUnderItsKey()
    {
        QFETCH(bool, keyWithFingerprint);
        QFETCH(bool, byRecord);

        StatusRecord renewal = record(CorvaneKeychain::kStatusWaitingApproval, "alice", "AB12");
        renewal.insert("IsUpdate", "YES");
        // The fingerprint argument alone decides whether the key ends in AB12; the record carries
        // it in both cases. That gives the two key forms a deletion has to cope with.
        QCOMPARE(CorvaneKeychain::setStatusDictionary(kHost, "alice", {}, keyWithFingerprint ? "AB12" : "", renewal), 0);
        // A bystander under the same server, there to show that the deletion takes the one
        // matching record and no more.
        QCOMPARE(store(record(CorvaneKeychain::kStatusInstalled, "bob")), 0);
        // The two stores log lines too; clearing them leaves just what the deletion writes.
        g_logLines.clear();

        // The record still holds AB12, but the empty switch drops it first, so the stored key with
        // the fingerprint has to be found without its help.
        const int result = byRecord ? CorvaneKeychain::deleteStatusDictionaryWithDict(renewal, QString())
                                    : CorvaneKeychain::deleteStatusDictionary(kHost, "alice");
        QCOMPARE(result, 0);
        QCOMPARE(g_logLines, QStringList{"Delete Status Success"});
        QCOMPARE(CorvaneKeychain::getStatusDictionary()->keys(), QStringList{kHost + "()bob"});
        QVERIFY(!CorvaneKeychain::checkHasStatusDictionary(kHost, "alice"));
    }

    // The refresh stores each certificate record under the key the record makes now; a record
    // read under another key (an earlier APID, another keystore kind) leaves it.
    void refreshStoresUnderCurrentKey_data()
    {
        QTest::addColumn<QStringList>("storedKeys"); // one record each, in the order of `records`
        QTest::addColumn<QList<QVariantMap>>("records");
        QTest::addColumn<QStringList>("expectedKeys");

        const QString sha1 = "00112233445566778899AABBCCDDEEFF00112233";
        // The current key of a versioned record: server, user, login APID and fingerprint. The
        // placeholder is resolved in the test body, once the home is ready.
        const QString key = kHost + "()alice()<login>()" + sha1;
        // Seven months after the pinned clock and with the early reminder off, so the status stays
        // INSTALLED and only the keys can change.
        StatusRecord versioned = certificateRecord(sha1, QDateTime(QDate(2027, 1, 1), QTime(0, 0)), false, 30);
        versioned.insert("UserID", "alice");
        versioned.insert("OrbisvVersion", "2.2.0");
        StatusRecord system = versioned;
        system.insert("KeyChain", "system");
        // Without a version the current key has no APID part, which makes it the shorter form
        // ending directly in the fingerprint.
        StatusRecord unversioned = versioned;
        unversioned.remove("OrbisvVersion");

        QTest::newRow("key already current") << QStringList{key} << QList<QVariantMap>{versioned} << QStringList{key};
        QTest::newRow("earlier APID") << QStringList{kHost + "()alice()0123456789012345678901234567890123456789()" + sha1}
                                      << QList<QVariantMap>{versioned} << QStringList{key};
        QTest::newRow("keystore kind changed to System") << QStringList{key} << QList<QVariantMap>{system}
                                                         << QStringList{kHost + "()alice()<system>()" + sha1};
        // The first record's current key is the one the second still occupies, while the second
        // belongs under the versioned key. Moving them one after the other in place could
        // overwrite a record before it has moved; both must survive.
        QTest::newRow("one record moves onto the key another leaves")
            << QStringList{kHost + "()alice()OLD()" + sha1, kHost + "()alice()" + sha1}
            << QList<QVariantMap>{unversioned, versioned}
            << QStringList{kHost + "()alice()" + sha1, key};
    }

    void refreshStoresUnderCurrentKey()
    {
        QFETCH(QStringList, storedKeys);
        QFETCH(QList<QVariantMap>, records);
        QFETCH(QStringList, expectedKeys);

        QVariantMap dictionary;
        for (qsizetype i = 0; i < storedKeys.size(); ++i)
            dictionary.insert(withApids(storedKeys[i]), records[i]);
        // Encoded and planted directly, because storing through the public calls would file each
        // record under its current key and leave nothing to move.
        putItemData(StatusArchive::encode(dictionary));
        CorvaneKeychain::updateCertificateStatus();

        const QVariantMap after = CorvaneKeychain::getStatusDictionary().value_or(QVariantMap());
        QStringList expected;
        for (const QString &key : expectedKeys)
            expected << withApids(key);
        // The map returns its keys sorted, and the order of the expected ones depends on the APIDs
        // just filled in.
        expected.sort();
        QCOMPARE(after.keys(), expected);
        // Matching key sets would not reveal two records that swapped places, so each record must
        // also produce the key it is stored under.
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            QCOMPARE(CorvaneKeychain::makeStatusKey(it.value().toMap()), it.key());
    }

    void failedWriteKeepsPreviousContent()
    {
        QCOMPARE(store(record("WAITING APPROVAL", "alice")), 0);
        // Reads the whole store file as it stands after the good write, for the byte comparison at
        // the end.
        const QByteArray before = QFile(Keystore::login().storeFile()).exists()
                                      ? [] {
                                            QFile f(Keystore::login().storeFile());
                                            f.open(QIODevice::ReadOnly);
                                            return f.readAll();
                                        }()
                                      : QByteArray();
        // A value the archive cannot hold fails the write as a whole.
        StatusRecord bad = record("WAITING APPROVAL", "bob");
        // The archive does not take lists as record values, so encoding fails and the store
        // returns -1, with alice's record untouched.
        bad.insert("Attachments", QVariantList{1, 2});
        QCOMPARE(store(bad), -1);
        // A write interrupted after its temporary file was begun leaves that file beside the store.
        QFile partial(Keystore::login().storeFile() + ".a1b2c3");
        QVERIFY(partial.open(QIODevice::WriteOnly));
        // Half of a valid store under a neighbouring name: a reader that picked it up would get
        // cut-off data.
        partial.write(before.left(before.size() / 2));
        partial.close();

        QFile after(Keystore::login().storeFile());
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
        // Reads through the registry as well, showing that the leftover file beside the store does
        // not disturb later reads.
        QCOMPARE(CorvaneKeychain::getStatusDictionary()->keys(), QStringList{kHost + "()alice"});
    }
};

// Runs without a GUI application, which these tests do not need. The generated moc source is
// included below because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestCorvaneKeychain)
#include "tst_corvanekeychain.moc"
