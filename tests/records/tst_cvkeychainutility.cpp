/*
 * Builds certificates in memory with chosen serials, names and expiry times and checks the text
 * read back from them, first straight through CVKeychainUtility, then through the list and lookups
 * over identities stored in keystores. The direct tests are mostly table-driven: a _data function
 * fills rows and the function of the same name runs once per row. The keystore tests point the
 * system root into a TestHome, add one identity and set the root back on their last line. Lookup
 * results there have three states, because an empty optional means a keystore could not be read,
 * not that nothing was found.
 */
#include "records/CVKeychainUtility.h"

#include "records/InstalledIdentities.h"

#include "platform/CVUtil.h"
#include "platform/Keystore.h"
#include "records/CorvaneKeychain.h"

#include "DamagedKeystore.h"
#include "TestCertificates.h"
#include "TestHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <openssl/bn.h>

namespace {

// A certificate with the given serial (hexadecimal, a leading "-" for negative) and common names.
TestCertificates::Cert certificate(EVP_PKEY *key, const QByteArray &serialHex, const QList<QByteArray> &commonNames,
                                   const QDateTime &notAfter)
{
    TestCertificates::Cert cert(X509_new());
    // The version field counts from zero, so 2 makes an X.509 version 3 certificate.
    X509_set_version(cert.get(), 2);
    BIGNUM *serial = nullptr;
    // With a null pointer passed in, BN_hex2bn allocates the number, which is why it is freed
    // below once the certificate holds its own copy. A leading "-" becomes the sign, so "-2A"
    // gives -42.
    BN_hex2bn(&serial, serialHex.constData());
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
    BN_free(serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // ASN1_TIME_set chooses the encoding by year: UTCTime up to 2049, GeneralizedTime from 2050.
    ASN1_TIME_set(X509_getm_notAfter(cert.get()), time_t(notAfter.toSecsSinceEpoch()));
    // The pointer refers to the name inside the certificate, so entries added through it take
    // effect directly. The organisation goes in first, so a reader must look past it to find a
    // common name, and the subject is not empty even when commonNames is.
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("Velmora"), -1, -1, 0);
    for (const QByteArray &cn : commonNames)
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cn.constData()),
                                   -1, -1, 0);
    // The issuer is a copy of the subject, so it is set after the last name entry. Signing comes
    // last because the signature covers the fields set before it.
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key);
    X509_sign(cert.get(), key, EVP_sha256());
    return cert;
}

} // namespace

// One key serves every certificate of the run. It is made with the test object, which Qt Test
// keeps for all functions and rows, so the rows share the cost of generating it.
class TestCVKeychainUtility : public QObject
{
    Q_OBJECT

    TestCertificates::Key m_key = TestCertificates::makeKey();

private slots:
    void inspection_data()
    {
        QTest::addColumn<QByteArray>("serialHex");
        QTest::addColumn<QList<QByteArray>>("commonNames");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QVariant>("commonName"); // invalid: none

        // 0x100000005 needs 33 bits; a reader that kept only the low 32 would answer 5.
        QTest::newRow("2^32 + 5") << QByteArray("100000005") << QList<QByteArray>{"Device"} << "4294967301"
                                  << QVariant("Device");
        // Forty hex digits fill twenty bytes, and the leading 7F leaves the top bit clear, so the
        // encoding needs no extra zero byte to stay positive. The value is far beyond 64-bit
        // arithmetic.
        QTest::newRow("20-byte serial") << QByteArray("7FEEDDCCBBAA99887766554433221100FFEEDDCC")
                                        << QList<QByteArray>{"Device"}
                                        << "730368726734123118469632302676385618847016607180" << QVariant("Device");
        QTest::newRow("negative serial") << QByteArray("-2A") << QList<QByteArray>{"Device"} << "-42"
                                         << QVariant("Device");
        QTest::newRow("two common names: the first") << QByteArray("1") << QList<QByteArray>{"First", "Second"}
                                                      << "1" << QVariant("First");
        QTest::newRow("UTF-8 common name") << QByteArray("1") << QList<QByteArray>{"証明書 Ünïcode"} << "1"
                                           << QVariant(QString::fromUtf8("証明書 Ünïcode"));
        QTest::newRow("no common name") << QByteArray("1") << QList<QByteArray>{} << "1" << QVariant();
    }

    void inspection()
    {
        QFETCH(QByteArray, serialHex);
        QFETCH(QList<QByteArray>, commonNames);
        QFETCH(QString, serial);
        QFETCH(QVariant, commonName);

        const QDateTime expiry(QDate(2031, 3, 4), QTime(5, 6, 7), Qt::UTC);
        const TestCertificates::Cert cert = certificate(m_key.get(), serialHex, commonNames, expiry);
        const CVKeychainUtility *utility = CVKeychainUtility::shareInstance();
        QCOMPARE(utility->serialNumber(cert.get()), serial);
        const std::optional<QString> name = utility->subjectCommonName(cert.get());
        // Mapping an absent name to an invalid QVariant keeps "no common name" distinct from an
        // empty one, which value_or would blur.
        QCOMPARE(name ? QVariant(*name) : QVariant(), commonName);
        // The expected text is built in the machine's own time zone, so the check holds anywhere:
        // 05:06:07 UTC reads 06:06:07 one hour further east.
        QCOMPARE(utility->notAfter(cert.get()), expiry.toLocalTime().toString("yyyy/MM/dd HH:mm:ss"));
    }

    void stringTypesAndTimes_data()
    {
        QTest::addColumn<int>("stringType");
        QTest::addColumn<QByteArray>("nameBytes");
        QTest::addColumn<QString>("commonName");
        QTest::addColumn<QByteArray>("generalizedTime");
        QTest::addColumn<QDateTime>("expiry");

        const QDateTime plain(QDate(2031, 3, 4), QTime(5, 6, 7), Qt::UTC);
        // BMPString holds two bytes per character, high byte first: 8A3C is 証 and 0041 is A. The
        // length 4 is given because the zero byte would otherwise end the text early.
        QTest::newRow("BMPString") << int(V_ASN1_BMPSTRING) << QByteArray("\x8a\x3c\x00\x41", 4)
                                   << QString::fromUtf8("証A") << QByteArray("20310304050607Z") << plain;
        QTest::newRow("T61String, Latin-1") << int(V_ASN1_T61STRING) << QByteArray("Caf\xe9") << QString::fromUtf8("Café")
                                            << QByteArray("20310304050607Z") << plain;
        // The fraction is dropped from the expected time: 05:06:07.123 is shown as 05:06:07.
        QTest::newRow("fractional seconds") << int(V_ASN1_UTF8STRING) << QByteArray("Device") << QStringLiteral("Device")
                                            << QByteArray("20310304050607.123Z") << plain;
        // UTCTime has a two-digit year that reaches only 2049, so 2070 has to be a
        // GeneralizedTime.
        QTest::newRow("after 2049") << int(V_ASN1_UTF8STRING) << QByteArray("Device") << QStringLiteral("Device")
                                    << QByteArray("20700102030405Z") << QDateTime(QDate(2070, 1, 2), QTime(3, 4, 5), Qt::UTC);
    }

    void stringTypesAndTimes()
    {
        QFETCH(int, stringType);
        QFETCH(QByteArray, nameBytes);
        QFETCH(QString, commonName);
        QFETCH(QByteArray, generalizedTime);
        QFETCH(QDateTime, expiry);
        // Made without a common name, so the entry added below is the only one. The expiry given
        // here is overwritten.
        TestCertificates::Cert cert = certificate(m_key.get(), "1", {}, QDateTime::currentDateTimeUtc().addDays(1));
        X509_NAME *name = X509_get_subject_name(cert.get());
        // A plain V_ASN1 type, unlike the MBSTRING ones in certificate(), stores the bytes
        // unconverted under that tag.
        QVERIFY(X509_NAME_add_entry_by_NID(name, NID_commonName, stringType,
                                           reinterpret_cast<const unsigned char *>(nameBytes.constData()),
                                           int(nameBytes.size()), -1, 0));
        // This replaces the type of the time as well as its text, so even the 2031 rows are read
        // from a GeneralizedTime. The certificate is not signed again; only its fields are read
        // here.
        QVERIFY(ASN1_GENERALIZEDTIME_set_string(X509_getm_notAfter(cert.get()), generalizedTime.constData()));
        const CVKeychainUtility *utility = CVKeychainUtility::shareInstance();
        QCOMPARE(utility->subjectCommonName(cert.get()).value_or(QString()), commonName);
        QCOMPARE(utility->notAfter(cert.get()), expiry.toLocalTime().toString("yyyy/MM/dd HH:mm:ss"));
    }

    void missingCertificate()
    {
        const CVKeychainUtility *utility = CVKeychainUtility::shareInstance();
        QVERIFY(!utility->subjectCommonName(nullptr));
        QCOMPARE(utility->serialNumber(nullptr), QString());
        QCOMPARE(utility->notAfter(nullptr), QString());
    }

    void listAndExistence()
    {
        TestHome home;
        Keystore::setSystemRoot(home.path() + "/system-keychain");
        const QDateTime expiry(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC);
        const TestCertificates::Cert cert = certificate(m_key.get(), "100000005", {"Laptop"}, expiry);
        const QByteArray der = TestCertificates::der(cert.get());
        // The last argument differs from the common name, so the "Laptop" expected in the list
        // below cannot be this text.
        QCOMPARE(Keystore::login().addIdentity(der, TestCertificates::keyPem(m_key.get()), "Velmora Corvane Laptop"), 0);
        const QString sha1 = CorvaneKeychain::sha1ByData(der);

        // Comparing with a filled optional makes an unanswered lookup fail too, where a bare "not
        // true" would accept it. The lookup is case-sensitive: the same fingerprint in lower case
        // is not found.
        QVERIFY(InstalledIdentities::isExistCert(sha1) == std::optional<bool>(true));
        QVERIFY(InstalledIdentities::isExistCert(sha1.toLower()) == std::optional<bool>(false));
        QVERIFY(InstalledIdentities::isExistCert(QString(40, u'0')) == std::optional<bool>(false));

        // An unanswered list becomes empty text and then an empty array, so it fails at the size
        // check.
        const QJsonArray list =
            QJsonDocument::fromJson(InstalledIdentities::getListCertificate().value_or(QString()).toUtf8()).array();
        QCOMPARE(list.size(), 1);
        const QJsonObject entry = list[0].toObject();
        QCOMPARE(entry.value("CN").toString(), "Laptop");
        QCOMPARE(entry.value("SN").toString(), "4294967301");
        QCOMPARE(entry.value("SHA1").toString(), sha1);
        // The list writes dates with dashes, whereas notAfter() uses slashes.
        QCOMPARE(entry.value("Expiration").toString(), expiry.toLocalTime().toString("yyyy-MM-dd HH:mm:ss"));
        Keystore::setSystemRoot("/var/lib/corvane/system-keychain");
    }

    void unreadableKeystore_data()
    {
        QTest::addColumn<bool>("systemKeystore");
        QTest::newRow("login keystore") << false;
        QTest::newRow("System keystore") << true;
    }

    // A keystore that cannot be read leaves the existence test and the list unanswered; an
    // answer of "not there" or "none" would let a caller drop what is still installed.
    void unreadableKeystore()
    {
        QFETCH(bool, systemKeystore);
        TestHome home;
        Keystore::setSystemRoot(home.path() + "/system-keychain");
        const TestCertificates::Cert cert = certificate(m_key.get(), "1", {"Laptop"}, QDateTime::currentDateTimeUtc());
        const QByteArray der = TestCertificates::der(cert.get());
        QCOMPARE(Keystore::login().addIdentity(der, TestCertificates::keyPem(m_key.get()), "Laptop"), 0);

        // The damage comes after the identity is stored. In the System row the login keystore
        // still holds it, yet the lookups must stay unanswered: one unreadable keystore is enough.
        QVERIFY(damageKeystore(systemKeystore ? Keystore::system() : Keystore::login()));

        QVERIFY(!InstalledIdentities::isExistCert(CorvaneKeychain::sha1ByData(der)).has_value());
        QVERIFY(!InstalledIdentities::isExistCert(QString(40, u'0')).has_value());
        QVERIFY(!InstalledIdentities::getListCertificate().has_value());
        // Starts as true, so the false checked below can only have been set by allIdentity.
        bool ok = true;
        QVERIFY(CorvaneKeychain::allIdentity(&ok).isEmpty());
        QVERIFY(!ok);
        QVERIFY(!CorvaneKeychain::getCertificateAndKey(CorvaneKeychain::sha1ByData(der), &ok));
        QVERIFY(!ok);
        Keystore::setSystemRoot("/var/lib/corvane/system-keychain");
    }
};

QTEST_GUILESS_MAIN(TestCVKeychainUtility)
#include "tst_cvkeychainutility.moc"
