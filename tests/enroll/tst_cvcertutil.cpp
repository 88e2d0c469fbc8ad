/*
 * Checks CVCertUtil's RSA key pairs, transaction ids, and the Base64, percent-escaped, PEM and DER
 * forms of certificates and PKCS#7 data. Results are mostly compared with what OpenSSL or Qt
 * encodes or parses from the same input, not with stored blobs. Helpers in the anonymous namespace
 * build PKCS#7 input of a chosen length and look for the private part of a key. pemAndDer chains
 * two classes: a generated pair goes into the self-signed generator, and that certificate is
 * encoded and parsed back. The class has no fields, so each slot builds its own input.
 */
#include "enroll/CVCertUtil.h"
#include "enroll/CVSelfSignedCertificateGenerator.h"

#include <QRegularExpression>
#include <QTest>

#include <openssl/err.h>
#include <QUrl>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include <memory>

namespace {

struct Pkcs7Deleter
{
    void operator()(PKCS7 *p7) const { PKCS7_free(p7); }
};
using Pkcs7 = std::unique_ptr<PKCS7, Pkcs7Deleter>;

// A PKCS#7 data object whose content is the given number of bytes, to steer the encoded length.
Pkcs7 dataObject(int contentLength)
{
    Pkcs7 p7(PKCS7_new());
    // PKCS7_set_type allocates the octet string behind d.data, so it has to run before the content
    // is stored. On a failed step the smart pointer frees the half-built object.
    if (!p7 || PKCS7_set_type(p7.get(), NID_pkcs7_data) != 1)
        return nullptr;
    const QByteArray content(contentLength, 'x');
    // The bytes are copied into the object, so content may go out of scope afterwards.
    if (ASN1_OCTET_STRING_set(p7->d.data, reinterpret_cast<const unsigned char *>(content.constData()),
                              contentLength)
        != 1)
        return nullptr;
    return p7;
}

QByteArray derOf(PKCS7 *p7)
{
    // A null output pointer makes i2d_PKCS7 allocate the buffer, which then belongs to the caller.
    // The bytes are copied into der before that buffer is released.
    unsigned char *out = nullptr;
    const int length = i2d_PKCS7(p7, &out);
    QByteArray der(reinterpret_cast<const char *>(out), length);
    OPENSSL_free(out);
    return der;
}

bool hasPrivateHalf(EVP_PKEY *key)
{
    BIGNUM *d = nullptr;
    // With d null the call allocates the BIGNUM. A key without a private exponent makes it fail
    // and leaves d null, which BN_free accepts.
    const bool has = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_D, &d) == 1;
    BN_free(d);
    return has;
}

} // namespace

class TestCVCertUtil : public QObject
{
    Q_OBJECT

private slots:
    void generateKeyPair_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("no size from the profile") << 0 << false;
        QTest::newRow("negative") << -1024 << false;
        QTest::newRow("below the library's minimum") << 256 << false;
        QTest::newRow("1024") << 1024 << true;
        QTest::newRow("2048") << 2048 << true;
    }

    void generateKeyPair()
    {
        QFETCH(int, bits);
        QFETCH(bool, succeeds);
        // Stale keys in the outputs must not survive a failure.
        OpenSsl::Key privateKey(EVP_RSA_gen(1024));
        OpenSsl::Key publicKey(EVP_RSA_gen(1024));
        const int result = CVCertUtil::generateKeyPair(privateKey, publicKey, bits);
        // A refused size must give 0 and empty both outputs, and create_rsa_key must refuse the
        // same size by itself.
        if (!succeeds) {
            QCOMPARE(result, 0);
            QVERIFY(!privateKey);
            QVERIFY(!publicKey);
            QVERIFY(!CVCertUtil::create_rsa_key(bits));
            return;
        }
        QCOMPARE(result, 1);
        QVERIFY(privateKey);
        QVERIFY(publicKey);
        // The halves must be separate objects. EVP_PKEY_eq compares public parts alone, so it
        // holds for a pair even though one side lacks the private exponent; that difference is
        // checked separately below.
        QVERIFY(privateKey.get() != publicKey.get());
        QCOMPARE(EVP_PKEY_get_bits(privateKey.get()), bits);
        QVERIFY(EVP_PKEY_is_a(privateKey.get(), "RSA"));
        QCOMPARE(EVP_PKEY_eq(privateKey.get(), publicKey.get()), 1);
        QVERIFY(hasPrivateHalf(privateKey.get()));
        QVERIFY(!hasPrivateHalf(publicKey.get()));

        BIGNUM *exponent = nullptr;
        QCOMPARE(EVP_PKEY_get_bn_param(privateKey.get(), OSSL_PKEY_PARAM_RSA_E, &exponent), 1);
        QCOMPARE(BN_get_word(exponent), static_cast<BN_ULONG>(65537));
        BN_free(exponent);
    }

    // A search that has lost the race stops instead of running on for seconds.
    void cancelledGenerationStops()
    {
        // The flag is already set when the call starts, and 16384 bits is large enough that an
        // ignored flag would show up as a very long run.
        std::atomic<bool> cancelled{true};
        OpenSsl::Key privateKey(EVP_RSA_gen(512));
        OpenSsl::Key publicKey(EVP_RSA_gen(512));
        QCOMPARE(CVCertUtil::generateKeyPair(privateKey, publicKey, 16384, &cancelled), 0);
        QVERIFY(!privateKey && !publicKey);
        // A cancelled run must also leave OpenSSL's per-thread error queue empty, or a later
        // caller could take the leftover entry for its own failure.
        QCOMPARE(ERR_peek_error(), 0UL);

        // With the flag cleared the same outputs are filled again, so passing a flag does not by
        // itself stop a run.
        cancelled = false;
        QCOMPARE(CVCertUtil::generateKeyPair(privateKey, publicKey, 1024, &cancelled), 1);
        QVERIFY(privateKey && publicKey);
    }

    void transactionIdGenerator()
    {
        const QRegularExpression upperHex(QStringLiteral("^[0-9A-F]{40}$"));
        QByteArray first;
        QCOMPARE(CVCertUtil::transactionIdGenerator(nullptr, first), 40);
        QCOMPARE(first.size(), 40);
        // Index 40 is one past the text: the id must be usable as a C string of exactly 40
        // characters.
        QCOMPARE(first.constData()[40], '\0');
        QVERIFY2(upperHex.match(QString::fromLatin1(first)).hasMatch(), first.constData());
        // The last 8 characters repeat the first 8, so at most 32 of the 40 can differ freely
        // between ids.
        QCOMPARE(first.right(8), first.left(8));

        QByteArray second;
        QCOMPARE(CVCertUtil::transactionIdGenerator(nullptr, second), 40);
        QVERIFY(first != second);
    }

    void urlEncoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("plain Base64 digits") << "MIIBaz09" << "MIIBaz09";
        QTest::newRow("plus") << "a+b" << "a%2Bb";
        QTest::newRow("equals padding") << "QQ==" << "QQ%3D%3D";
        QTest::newRow("slash") << "a/b" << "a%2Fb";
        QTest::newRow("line feed") << "ab\ncd" << "ab%0Acd";
        // Only plus, equals, slash and line feed are escaped. A percent sign passes as it is, so
        // text that already holds escapes could not be told apart after encoding.
        QTest::newRow("other reserved characters pass") << "a b&c?d%e#f\r" << "a b&c?d%e#f\r";
        // Each line feed grows from one character to three and so do the plus and slash, taking
        // the 132 characters to 140.
        QTest::newRow("two full lines and a short one")
            << QString(64, u'A') + u'\n' + QString(64, u'B') + u'\n' + u"+/"
            << QString(64, u'A') + u"%0A" + QString(64, u'B') + u"%0A" + u"%2B%2F";
    }

    void urlEncoding()
    {
        QFETCH(QString, text);
        QFETCH(QString, encoded);
        QCOMPARE(CVCertUtil::urlEncoding(text), encoded);
    }

    void base64Encode_data()
    {
        QTest::addColumn<int>("contentLength");
        QTest::addColumn<int>("lines");
        // A data object's DER is 17 bytes longer than its content while under 128 bytes.
        QTest::newRow("short") << 1 << 1;
        // 31 content bytes give 48 bytes of DER, which is 64 Base64 digits. 79 give 96 bytes and
        // 128 digits, two full lines without an empty third; one byte more gives 132 digits and a
        // last line of 4.
        QTest::newRow("exactly one line") << 31 << 1;
        QTest::newRow("exactly two lines") << 79 << 2;
        QTest::newRow("two lines and a short one") << 80 << 3;
        // Here the lengths need longer DER headers: 1000 content bytes become 1023, then 1364
        // digits, which is 21 full lines and one of 20.
        QTest::newRow("many lines") << 1000 << 22;
    }

    void base64Encode()
    {
        QFETCH(int, contentLength);
        QFETCH(int, lines);
        Pkcs7 p7 = dataObject(contentLength);
        QVERIFY(p7);
        const std::optional<QByteArray> text = CVCertUtil::base64Encode(p7.get());
        QVERIFY(text);
        // qstrlen stops at the first zero byte, so equality rules out a terminator counted in the
        // size.
        QCOMPARE(qsizetype(qstrlen(text->constData())), text->size());

        const QList<QByteArray> split = text->split('\n');
        QCOMPARE(split.size(), lines);
        QVERIFY(!text->endsWith('\n'));
        for (qsizetype i = 0; i + 1 < split.size(); ++i)
            QCOMPARE(split.at(i).size(), 64);
        QVERIFY(!split.last().isEmpty() && split.last().size() <= 64);
        // Joining without the line feeds and decoding has to give OpenSSL's DER byte for byte, so
        // wrapping may neither drop nor add a digit.
        QCOMPARE(QByteArray::fromBase64(split.join()), derOf(p7.get()));

        // Escaped for a query, the text keeps none of the characters a URL would misread and
        // comes back whole.
        const QString escaped = CVCertUtil::urlEncoding(QString::fromLatin1(*text));
        for (const QChar c : {u'\n', u'+', u'/', u'='})
            QVERIFY(!escaped.contains(c));
        // Base64 text has no percent sign of its own, so decoding the escapes restores it exactly.
        QCOMPARE(QUrl::fromPercentEncoding(escaped.toLatin1()).toLatin1(), *text);
    }

    void nothingToEncode()
    {
        QVERIFY(!CVCertUtil::base64Encode(nullptr));
        QVERIFY(!CVCertUtil::X509_to_PEM(nullptr));
        QVERIFY(!CVCertUtil::X509_to_DER(nullptr));
    }

    void pemAndDer()
    {
        OpenSsl::Key privateKey;
        OpenSsl::Key publicKey;
        QCOMPARE(CVCertUtil::generateKeyPair(privateKey, publicKey, 1024), 1);
        OpenSsl::Certificate certificate = CVSelfSignedCertificateGenerator::createSelfSignedCertficate(
            7, "Device", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, publicKey.get(), privateKey.get(),
            EVP_sha1());
        QVERIFY(certificate);

        const std::optional<QByteArray> der = CVCertUtil::X509_to_DER(certificate.get());
        QVERIFY(der);
        // With a null output i2d_X509 writes nothing and just returns the encoded length.
        QCOMPARE(der->size(), qsizetype(i2d_X509(certificate.get(), nullptr)));
        // d2i_X509 advances the pointer it is given, hence a separate cursor.
        const auto *cursor = reinterpret_cast<const unsigned char *>(der->constData());
        OpenSsl::Certificate fromDer(d2i_X509(nullptr, &cursor, int(der->size())));
        QVERIFY(fromDer);
        QCOMPARE(X509_cmp(fromDer.get(), certificate.get()), 0);

        const std::optional<QByteArray> pem = CVCertUtil::X509_to_PEM(certificate.get());
        QVERIFY(pem);
        QVERIFY(pem->startsWith("-----BEGIN CERTIFICATE-----\n"));
        QVERIFY(pem->endsWith("-----END CERTIFICATE-----\n"));
        QCOMPARE(qsizetype(qstrlen(pem->constData())), pem->size());
        // The memory BIO reads from pem's buffer without copying it, so pem has to outlive it.
        OpenSsl::Bio memory(BIO_new_mem_buf(pem->constData(), int(pem->size())));
        OpenSsl::Certificate fromPem(PEM_read_bio_X509(memory.get(), nullptr, nullptr, nullptr));
        QVERIFY(fromPem);
        QCOMPARE(X509_cmp(fromPem.get(), certificate.get()), 0);
    }
};

// Expands to a main() with a QCoreApplication, so no display is needed. As the Q_OBJECT class is
// defined in a .cpp, the moc output must be included after it.
QTEST_GUILESS_MAIN(TestCVCertUtil)
#include "tst_cvcertutil.moc"
