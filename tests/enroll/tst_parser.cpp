/*
 * Exercises Parser, which flattens the DER of a signed configuration profile into the bytes of its
 * values, and CVMobileConfigParser, which picks the certificates out of that result. Small
 * hand-written DER inputs fix how containers, object identifiers and odd lengths are treated. A
 * generated input with extreme nesting checks the depth limit. The last test signs a whole profile
 * with OpenSSL and follows it through detection, flattening and certificate extraction.
 */
#include "enroll/Parser.h"

#include "enroll/CVMobileConfigParser.h"

#include <QTest>

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// Builds a self-signed version 3 certificate. The pointer comes back empty when signing fails, so
// callers test it before use.
Certificate makeCertificate(EVP_PKEY *key, const char *commonName, long serial)
{
    Certificate cert(X509_new(), &X509_free);
    // X.509 counts versions from zero: the value 2 stands for version 3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    // The offsets are in seconds from now, so the certificate is valid for one day.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    // This pointer refers to the name inside the certificate, so the entry added below changes the
    // certificate directly and the name must not be freed.
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(commonName), -1, -1,
                               0);
    // Issuer and subject are the same name. This has to come before X509_sign(), because the
    // signature covers the fields as they are at that moment.
    X509_set_issuer_name(cert.get(), name);
    if (X509_sign(cert.get(), key, EVP_sha256()) <= 0)
        cert.reset();
    return cert;
}

QByteArray der(X509 *cert)
{
    unsigned char *out = nullptr;
    const int length = i2d_X509(cert, &out);
    // QByteArray copies the bytes, so the buffer allocated by OpenSSL can be freed right after.
    QByteArray bytes(reinterpret_cast<const char *>(out), length);
    OPENSSL_free(out);
    return bytes;
}

// Base64 wrapped the way configuration profiles carry it: short lines indented with tabs.
QByteArray wrapped(const QByteArray &base64)
{
    QByteArray out;
    // For 100 characters this gives a line of 52 and a line of 48, each after a line break and
    // three tabs. The parser has to remove all of that to match the unwrapped text.
    for (qsizetype i = 0; i < base64.size(); i += 52)
        out += "\n\t\t\t" + base64.mid(i, 52);
    return out + "\n\t\t\t";
}

// Writes the headers from the outside in, followed by the leaf. With depth 2 and a three-byte
// leaf, the outer length is 3 + 6 = 9, the inner one 3, and the result has 15 bytes.
QByteArray nestedSequences(int depth, const QByteArray &leaf)
{
    // Four-byte lengths throughout, so every header is six bytes and the lengths are known up front.
    QByteArray out;
    out.reserve(qsizetype(depth) * 6 + leaf.size());
    for (int level = depth - 1; level >= 0; --level) {
        const auto length = static_cast<quint32>(leaf.size() + qsizetype(level) * 6);
        // 0x30 is the SEQUENCE tag and 0x84 announces four length bytes, which follow with the
        // highest byte first.
        out += QByteArray("\x30\x84", 2);
        out += static_cast<char>(length >> 24);
        out += static_cast<char>(length >> 16);
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(length);
    }
    return out + leaf;
}

} // namespace

class TestParser : public QObject
{
    Q_OBJECT

private slots:
    void isPkcs7SignedData_data();
    void isPkcs7SignedData();
    void hexStringFromData_data();
    void hexStringFromData();
    void parsePkcs7SignedData_data();
    void parsePkcs7SignedData();
    void deepNestingIsBounded();
    void signedProfileYieldsItsTextAndCertificates();
};

void TestParser::isPkcs7SignedData_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("expected");

    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("XML") << QByteArray("<?xml version=\"1.0\"?><plist/>") << false;
    QTest::newRow("DER SEQUENCE") << QByteArray::fromHex("3003020101") << true;
    QTest::newRow("DER SET") << QByteArray::fromHex("3100") << false;
}

void TestParser::isPkcs7SignedData()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, expected);

    QCOMPARE(Parser::isPkcs7SignedData(data), expected);
}

void TestParser::hexStringFromData_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("two bytes") << QByteArray("\x2a\x86", 2) << QStringLiteral("2a86");
    // The size is given because the literal begins with a zero byte. Each byte must give two
    // digits: 0x0f becomes "0f", and 0xff must not be widened as a negative char.
    QTest::newRow("zero and high bytes") << QByteArray("\x00\x0f\xf0\xff", 4) << QStringLiteral("000ff0ff");
}

void TestParser::hexStringFromData()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);

    QCOMPARE(Parser::hexStringFromData(data), expected);
}

void TestParser::parsePkcs7SignedData_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expected");

    const auto hex = [](const char *digits) { return QByteArray::fromHex(digits); }; // spaces are skipped
    // The complete element for the PKCS#7 data identifier: tag, length 9, then the identifier. In
    // the row that uses it, the 5 before it on the same level is dropped, while the 7 one level up
    // stays.
    const QByteArray dataOid = hex("06 09 2a864886f70d010701");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("one byte") << hex("04") << QByteArray();
    QTest::newRow("primitive value") << hex("04 03 616263") << QByteArray("abc");
    // The SEQUENCE holds OCTET STRING "a" and a SET with INTEGER 0x62, which is "b", and a NULL.
    // Only the value bytes remain, and the NULL has none.
    QTest::newRow("SEQUENCE and SET flattened") << hex("30 0a 04 01 61 31 05 02 01 62 05 00") << QByteArray("ab");
    QTest::newRow("context-specific flattened") << hex("a0 03 04 01 78") << QByteArray("x");
    QTest::newRow("other OBJECT IDENTIFIER kept") << hex("30 0b 06 09 2a864886f70d010702") << hex("2a864886f70d010702");
    // SEQUENCE { INTEGER 7, SEQUENCE { INTEGER 5, OID data, [0] { OCTET STRING "xyz" } } }
    QTest::newRow("data OBJECT IDENTIFIER drops what came before on its level")
        << hex("30 1a 02 01 07 30 15 02 01 05") + dataOid + hex("a0 05 04 03 78797a") << QByteArray("\x07xyz");
    QTest::newRow("long form length") << hex("04 81 03 616263") << QByteArray("abc");
    QTest::newRow("indefinite length stepped into") << hex("30 80 04 01 61 00 00") << QByteArray("a");
    // The header claims five bytes but three follow. They are then read as elements of their own:
    // 04 01 7a is the OCTET STRING "z".
    QTest::newRow("value past the end stepped into") << hex("04 05 04 01 7a") << QByteArray("z");
    // 0x84 promises four length bytes and only two are left. Parsing ends there and keeps the "a"
    // found before.
    QTest::newRow("ends inside a length field") << hex("04 01 61 04 84 00 00") << QByteArray("a");
    QTest::newRow("ends after a long-form length byte") << hex("04 01 61 30 82") << QByteArray("a");
    // Nine length bytes do not fit a 64-bit number. They are skipped together with the header, and
    // parsing goes on at 04 01 71, the "q".
    QTest::newRow("length wider than any buffer stepped into")
        << hex("04 89 ffffffffffffffffff 04 01 71") << QByteArray("q");
}

void TestParser::parsePkcs7SignedData()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, expected);

    // Copied into a buffer of exactly its size, so the sanitizers see any read past the end.
    const std::unique_ptr<char[]> exact(new char[static_cast<size_t>(qMax<qsizetype>(data.size(), 1))]);
    // fromRawData() does not copy, so the parser works on this very buffer and exact must outlive
    // the call. For the empty row nothing is copied into its single byte.
    std::copy(data.cbegin(), data.cend(), exact.get());
    QCOMPARE(Parser::parsePkcs7SignedData(QByteArray::fromRawData(exact.get(), data.size())), expected);
}

void TestParser::deepNestingIsBounded()
{
    // Deep enough that one stack frame per level would overflow the stack.
    const int depth = 200000;
    // The leaf is a three-byte OCTET STRING holding "x", so the whole input has 200000 * 6 + 3 =
    // 1200003 bytes.
    const QByteArray data = nestedSequences(depth, QByteArray("\x04\x01"
                                                              "x",
                                                              3));
    const qsizetype header = 6;
    // Past the limit the rest is returned as it stands, headers included. The parser steps through
    // kMaxNestingDepth + 1 headers of six bytes: a limit of 2 would remove 18 bytes.
    QCOMPARE(Parser::parsePkcs7SignedData(data), data.mid(header * (Parser::kMaxNestingDepth + 1)));
}

void TestParser::signedProfileYieldsItsTextAndCertificates()
{
    Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    QVERIFY(key);
    const Certificate signer = makeCertificate(key.get(), "Profile Signer", 1);
    const Certificate root = makeCertificate(key.get(), "Velmora Root CA", 2);
    const Certificate issuing = makeCertificate(key.get(), "Velmora Issuing CA", 3);
    QVERIFY(signer && root && issuing);
    // toBase64() adds no line breaks. These texts are also the expected result at the end, while
    // the profile carries them wrapped.
    const QByteArray rootBase64 = der(root.get()).toBase64();
    const QByteArray issuingBase64 = der(issuing.get()).toBase64();

    const QByteArray profile =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>PayloadContent</key>\n\t<array>\n"
        "\t\t<dict>\n\t\t\t<key>PayloadContent</key>\n\t\t\t<data>"
        + wrapped(rootBase64)
        + "</data>\n"
          "\t\t\t<key>PayloadType</key>\n\t\t\t<string>com.apple.security.root</string>\n\t\t</dict>\n"
          "\t\t<dict>\n\t\t\t<key>PayloadContent</key>\n\t\t\t<data>"
        + wrapped(issuingBase64)
        + "</data>\n"
          "\t\t\t<key>PayloadType</key>\n\t\t\t<string>com.apple.security.pkcs1</string>\n\t\t</dict>\n"
          "\t</array>\n\t<key>PayloadDisplayName</key>\n\t<string>ヴェルモラ 認証局</string>\n"
          "</dict>\n</plist>\n";

    // The BIO reads the profile's memory without copying it, so profile must stay unchanged until
    // the signature is made.
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(profile.constData(), int(profile.size())), &BIO_free);
    // sk_X509_free() releases the stack alone. The certificate pushed onto it still belongs to
    // root, and freeing it here too would release it twice.
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509) *)> chain(sk_X509_new_null(),
                                                                      [](STACK_OF(X509) * s) { sk_X509_free(s); });
    sk_X509_push(chain.get(), root.get());
    // Without PKCS7_DETACHED the profile is embedded in the signature. PKCS7_BINARY keeps its line
    // breaks as they are; otherwise they would be turned into CR LF and the profile would not be
    // found again unchanged.
    std::unique_ptr<PKCS7, decltype(&PKCS7_free)> signature(
        PKCS7_sign(signer.get(), key.get(), chain.get(), in.get(), PKCS7_BINARY), &PKCS7_free);
    QVERIFY(signature);
    unsigned char *out = nullptr;
    const int length = i2d_PKCS7(signature.get(), &out);
    QVERIFY(length > profile.size());
    const QByteArray signedProfile(reinterpret_cast<const char *>(out), length);
    OPENSSL_free(out);

    QVERIFY(Parser::isPkcs7SignedData(signedProfile));
    const QByteArray flattened = Parser::parsePkcs7SignedData(signedProfile);
    QVERIFY(flattened.contains(profile));
    QVERIFY(flattened.size() > profile.size()); // the signer's certificate fields stay around it
    // The two certificates come back in document order with the wrapping removed. The signer's
    // certificate and the root in the signature's chain are raw DER outside the profile and must
    // not add entries.
    QCOMPARE(CVMobileConfigParser::arrayBase64StringFromData(flattened),
             (QStringList{QString::fromLatin1(rootBase64), QString::fromLatin1(issuingBase64)}));
}

QTEST_GUILESS_MAIN(TestParser)
#include "tst_parser.moc"
