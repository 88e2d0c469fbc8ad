/*
 * Checks the certificates built by CVSelfSignedCertificateGenerator: the order of subject fields,
 * serial number, validity, extensions, key and signature, and the inputs it must refuse. One key
 * pair is generated before the first slot and used by all the others, as key generation is the
 * slow part. The fields slot fixes the time through Clock so that the validity can be compared to
 * the second, and cleanup resets it. Certificates are read back with OpenSSL's accessors.
 */
#include "enroll/CVSelfSignedCertificateGenerator.h"

#include "enroll/CVCertUtil.h"
#include "platform/Clock.h"

#include <QTest>
#include <QTimeZone>

#include <limits>

namespace {

const char *orNull(const QByteArray &text)
{
    // constData() of a null QByteArray points to an empty string, so the null has to be passed on
    // explicitly to mean an absent field. The pointer is valid as long as text is.
    return text.isNull() ? nullptr : text.constData();
}

QString oneLine(const X509_NAME *name)
{
    char buffer[512];
    // Writes the entries as "/type=value" in their stored order, which is what makes the order
    // testable. Output beyond the buffer would be cut off.
    return QString::fromUtf8(X509_NAME_oneline(name, buffer, sizeof buffer));
}

qint64 secondsFromEpoch(const ASN1_TIME *time)
{
    struct tm parts = {};
    if (ASN1_TIME_to_tm(time, &parts) != 1)
        return -1;
    // The parts are in UTC, so timegm is used; mktime would shift the result by the local time
    // zone.
    return qint64(timegm(&parts));
}

} // namespace

class TestCVSelfSignedCertificateGenerator : public QObject
{
    Q_OBJECT

    OpenSsl::Key m_privateKey;
    // Both keys are filled once by initTestCase and then lent to the generator as raw pointers; no
    // slot may replace them.
    OpenSsl::Key m_publicKey;

private slots:
    // Qt Test runs this before the other slots and skips them if it fails, so they can rely on
    // both keys.
    void initTestCase() { QCOMPARE(CVCertUtil::generateKeyPair(m_privateKey, m_publicKey, 1024), 1); }
    // Runs after each data row, even a failed one, so a fixed time does not reach the next.
    void cleanup() { Clock::reset(); }

    void subjectOrder_data()
    {
        QTest::addColumn<QByteArray>("commonName");
        QTest::addColumn<QByteArray>("country");
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QByteArray>("locality");
        QTest::addColumn<QByteArray>("organization");
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<QByteArray>("email");
        QTest::addColumn<QString>("subject");

        // The subject order differs from the argument order: the common name is passed first, but
        // the country comes first in the name.
        QTest::newRow("all fields in the fixed order")
            << QByteArray("Dev") << QByteArray("JP") << QByteArray("Hyogo") << QByteArray("Kobe")
            << QByteArray("Velmora") << QByteArray("IT") << QByteArray("a@velmora.example")
            << "/C=JP/CN=Dev/ST=Hyogo/L=Kobe/O=Velmora/OU=IT/emailAddress=a@velmora.example";
        QTest::newRow("absent fields are left out")
            << QByteArray("Dev") << QByteArray() << QByteArray() << QByteArray() << QByteArray("Velmora")
            << QByteArray() << QByteArray() << "/CN=Dev/O=Velmora";
        // With every field null the subject is an empty name, which is still a valid certificate;
        // an empty and a null QString compare equal.
        QTest::newRow("no fields at all") << QByteArray() << QByteArray() << QByteArray() << QByteArray()
                                          << QByteArray() << QByteArray() << QByteArray() << QString();
    }

    void subjectOrder()
    {
        QFETCH(QByteArray, commonName);
        QFETCH(QByteArray, country);
        QFETCH(QByteArray, state);
        QFETCH(QByteArray, locality);
        QFETCH(QByteArray, organization);
        QFETCH(QByteArray, unit);
        QFETCH(QByteArray, email);
        QFETCH(QString, subject);

        OpenSsl::Certificate certificate = CVSelfSignedCertificateGenerator::createSelfSignedCertficate(
            1, orNull(commonName), orNull(country), orNull(state), orNull(locality), orNull(organization),
            orNull(unit), orNull(email), m_publicKey.get(), m_privateKey.get(), EVP_sha1());
        QVERIFY(certificate);
        QCOMPARE(oneLine(X509_get_subject_name(certificate.get())), subject);
        // Issuer and subject must be the same name, as the certificate is issued by its own
        // holder.
        QCOMPARE(X509_NAME_cmp(X509_get_issuer_name(certificate.get()), X509_get_subject_name(certificate.get())), 0);
    }

    void fields_data()
    {
        QTest::addColumn<qint64>("serial");
        QTest::newRow("seconds since 1970") << qint64(1718000000);
        // The two rows from here cover the top of the signed 64-bit range and a negative number,
        // so the serial may not be narrowed or lose its sign on the way.
        QTest::newRow("largest 64-bit") << std::numeric_limits<qint64>::max();
        QTest::newRow("negative") << qint64(-5);
    }

    void fields()
    {
        QFETCH(qint64, serial);
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1718000000, QTimeZone::utc());
        Clock::setNow(now);

        OpenSsl::Certificate certificate = CVSelfSignedCertificateGenerator::createSelfSignedCertficate(
            serial, "Dev", "JP", nullptr, nullptr, nullptr, nullptr, nullptr, m_publicKey.get(), m_privateKey.get(),
            EVP_sha1());
        QVERIFY(certificate);
        X509 *cert = certificate.get();

        // X.509 versions count from zero, so 2 means version 3, which extensions require.
        QCOMPARE(X509_get_version(cert), 2L);
        int64_t actualSerial = 0;
        QCOMPARE(ASN1_INTEGER_get_int64(&actualSerial, X509_get0_serialNumber(cert)), 1);
        QCOMPARE(qint64(actualSerial), serial);

        QCOMPARE(ASN1_STRING_type(X509_get0_notBefore(cert)), V_ASN1_UTCTIME);
        // The start lies 300000 seconds before now and the end 3600000 after it: with now at
        // 1718000000, validity runs from 1717700000 to 1721600000.
        QCOMPARE(secondsFromEpoch(X509_get0_notBefore(cert)), now.toSecsSinceEpoch() - 300000);
        QCOMPARE(secondsFromEpoch(X509_get0_notAfter(cert)), now.toSecsSinceEpoch() + 3600000);

        // Exactly three extensions, all critical, in this order.
        QCOMPARE(X509_get_ext_count(cert), 3);
        const int expected[] = {NID_basic_constraints, NID_key_usage, NID_ext_key_usage};
        for (int i = 0; i < 3; ++i) {
            X509_EXTENSION *extension = X509_get_ext(cert, i);
            // The position is compared as well as the type, so adding an extension in the middle
            // fails here.
            QCOMPARE(OBJ_obj2nid(X509_EXTENSION_get_object(extension)), expected[i]);
            QCOMPARE(X509_EXTENSION_get_critical(extension), 1);
        }
        // Basic constraints with no field set encode as an empty sequence.
        const ASN1_OCTET_STRING *constraints = X509_EXTENSION_get_data(X509_get_ext(cert, 0));
        // 30 is the tag of a sequence and 00 its length: the CA flag is left out, not written as
        // false.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(constraints)),
                            ASN1_STRING_length(constraints)),
                 QByteArray::fromHex("3000"));
        QCOMPARE(X509_check_ca(cert), 0);
        QCOMPARE(X509_get_key_usage(cert), uint32_t(KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT));
        QCOMPARE(X509_get_extended_key_usage(cert), uint32_t(XKU_SSL_CLIENT));
        // The flag check above does not reveal usages OpenSSL has no flag for, so the list itself
        // is decoded and counted. The decoded copy belongs to the caller and is freed below.
        auto *usages = static_cast<EXTENDED_KEY_USAGE *>(X509_get_ext_d2i(cert, NID_ext_key_usage, nullptr, nullptr));
        QVERIFY(usages);
        QCOMPARE(sk_ASN1_OBJECT_num(usages), 1);
        QCOMPARE(OBJ_obj2nid(sk_ASN1_OBJECT_value(usages, 0)), NID_client_auth);
        EXTENDED_KEY_USAGE_free(usages);

        QCOMPARE(EVP_PKEY_eq(X509_get0_pubkey(cert), m_publicKey.get()), 1);
        QCOMPARE(X509_get_signature_nid(cert), NID_sha1WithRSAEncryption);
        // Verifying with the certificate's own public key shows that the private key given really
        // signed it; the validity dates play no part here.
        QCOMPARE(X509_verify(cert, m_publicKey.get()), 1);
    }

    void failures_data()
    {
        QTest::addColumn<bool>("publicKey");
        QTest::addColumn<bool>("privateKey");
        QTest::addColumn<bool>("digest");
        QTest::addColumn<QByteArray>("country");
        QTest::newRow("no public key") << false << true << true << QByteArray("JP");
        QTest::newRow("no private key") << true << false << true << QByteArray("JP");
        QTest::newRow("no digest") << true << true << false << QByteArray("JP");
        // Keys and digest are all present in this row, so the refusal can come only from the
        // country, which X.509 limits to two letters.
        QTest::newRow("country name too long for its type") << true << true << true << QByteArray("JPN");
    }

    void failures()
    {
        QFETCH(bool, publicKey);
        QFETCH(bool, privateKey);
        QFETCH(bool, digest);
        QFETCH(QByteArray, country);
        // Each row spoils a single argument and keeps the rest usable, so the empty result points
        // to that one.
        OpenSsl::Certificate certificate = CVSelfSignedCertificateGenerator::createSelfSignedCertficate(
            1, "Dev", country.constData(), nullptr, nullptr, nullptr, nullptr, nullptr,
            publicKey ? m_publicKey.get() : nullptr, privateKey ? m_privateKey.get() : nullptr,
            digest ? EVP_sha1() : nullptr);
        QVERIFY(!certificate);
    }
};

QTEST_GUILESS_MAIN(TestCVSelfSignedCertificateGenerator)
#include "tst_cvselfsignedcertificategenerator.moc"
