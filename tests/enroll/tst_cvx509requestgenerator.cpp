/*
 * Checks the certificate signing requests that CVX509RequestGenerator builds with OpenSSL. The
 * helpers turn "key=value" texts into the generator's input and turn OpenSSL structures back into
 * text, so a table row can state both sides. One RSA key pair, made before the first test, signs
 * the requests. The main table covers subject order, alternative names, challenge and extensions;
 * separate tests cover a non-ASCII name, an empty challenge and the inputs that must give no
 * request at all.
 */
#include "enroll/CVX509RequestGenerator.h"

#include "enroll/CVCertUtil.h"

#include <QTest>

namespace {

struct ExtensionsDeleter
{
    // X509_REQ_get_extensions() hands its caller a newly built stack, so both the stack and the
    // extensions in it have to be freed here.
    void operator()(STACK_OF(X509_EXTENSION) * extensions) const
    {
        sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    }
};

// "key=value" texts make the tables readable; the value is everything after the first "=".
QList<QVariantMap> subjectList(const QStringList &entries)
{
    QList<QVariantMap> list;
    for (const QString &entry : entries) {
        // Only the first "=" divides the entry, so a value may hold more of them. Without any "=",
        // split is -1 and both key and value become the whole entry.
        const qsizetype split = entry.indexOf(u'=');
        list.append(QVariantMap{{"key", entry.left(split)}, {"value", entry.mid(split + 1)}});
    }
    return list;
}

QString oneLine(const X509_NAME *name)
{
    // X509_NAME_oneline() writes "/CN=Dev/O=Velmora" into the buffer and cuts what does not fit in
    // 512 bytes. An empty name gives an empty text, which compares equal to the QString() in the
    // tables.
    char buffer[512];
    return QString::fromUtf8(X509_NAME_oneline(name, buffer, sizeof buffer));
}

QString text(const ASN1_STRING *string)
{
    // The length is passed on because an ASN.1 string may contain zero bytes. The bytes are read
    // as UTF-8, so this suits UTF8String and the ASCII types but not BMPString.
    return QString::fromUtf8(reinterpret_cast<const char *>(ASN1_STRING_get0_data(string)),
                             ASN1_STRING_length(string));
}

// The alternative names as "email:<address>" and "msUPN:<name>"; anything else is named by its type.
QStringList altNames(X509_EXTENSION *extension)
{
    QStringList out;
    // An extension that cannot be decoded gives null. sk_GENERAL_NAME_num() then returns -1, the
    // loop does not run, freeing null does nothing, and the caller sees an empty list.
    auto *names = static_cast<GENERAL_NAMES *>(X509V3_EXT_d2i(extension));
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(names, i);
        if (name->type == GEN_EMAIL) {
            out << u"email:" + text(name->d.rfc822Name);
        } else if (name->type == GEN_OTHERNAME && OBJ_obj2nid(name->d.otherName->type_id) == NID_ms_upn
                   && name->d.otherName->value->type == V_ASN1_UTF8STRING) {
            out << u"msUPN:" + text(name->d.otherName->value->value.utf8string);
        } else {
            out << QStringLiteral("type %1").arg(name->type);
        }
    }
    // The decoded names belong to this function; text() has already copied what goes into out.
    GENERAL_NAMES_free(names);
    return out;
}

} // namespace

class TestCVX509RequestGenerator : public QObject
{
    Q_OBJECT

    OpenSsl::Key m_privateKey;
    OpenSsl::Key m_publicKey;

private slots:
    // If this comparison fails, Qt Test runs none of the other test functions, so they can use
    // both keys without checking them.
    void initTestCase() { QCOMPARE(CVCertUtil::generateKeyPair(m_privateKey, m_publicKey, 1024), 1); }

    void request_data()
    {
        // Each row gives the entries handed to the generator, the subject expected in one-line
        // form, and the alternative names expected in altNames() form.
        QTest::addColumn<QStringList>("subjects");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QStringList>("alternativeNames"); // empty: no subjectAltName extension

        QTest::newRow("CN then O") << QStringList{"CN=Dev", "O=Velmora"} << "/CN=Dev/O=Velmora" << QStringList{};
        QTest::newRow("the list's order is the subject's order")
            << QStringList{"O=Velmora", "OU=IT", "CN=Dev", "L=Kobe", "ST=Hyogo", "C=JP"}
            << "/O=Velmora/OU=IT/CN=Dev/L=Kobe/ST=Hyogo/C=JP" << QStringList{};
        QTest::newRow("e-mail entry and its alternative name")
            << QStringList{"CN=Dev", "emailAddress=a@velmora.example", "subjectAltName=email:a@velmora.example"}
            << "/CN=Dev/emailAddress=a@velmora.example" << QStringList{"email:a@velmora.example"};
        // The second subjectAltName replaces the first instead of adding to it: two names are
        // expected, not the address twice and then the UPN.
        QTest::newRow("e-mail and Microsoft UPN")
            << QStringList{"emailAddress=a@velmora.example", "subjectAltName=email:a@velmora.example",
                           "subjectAltName=email:a@velmora.example,otherName:msUPN;UTF8:alice@corp"}
            << "/emailAddress=a@velmora.example" << QStringList{"email:a@velmora.example", "msUPN:alice@corp"};
        // Both entries are alternative names, so the subject itself stays empty.
        QTest::newRow("the last alternative name wins")
            << QStringList{"subjectAltName=otherName:msUPN;UTF8:alice@corp", "subjectAltName=email:b@velmora.example"}
            << QString() << QStringList{"email:b@velmora.example"};
        // The request is still made; only the extension is left out, so request() expects
        // clientAuth as the single extension. A refused name entry is treated differently, see
        // failures_data().
        QTest::newRow("an unparsable alternative name contributes nothing")
            << QStringList{"CN=Dev", "subjectAltName=nonsense:value"} << "/CN=Dev" << QStringList{};
        QTest::newRow("other keys are skipped")
            << QStringList{"DC=example", "CN=Dev", "serialNumber=42"} << "/CN=Dev" << QStringList{};
        QTest::newRow("empty subject list") << QStringList{} << QString() << QStringList{};
    }

    void request()
    {
        QFETCH(QStringList, subjects);
        QFETCH(QString, subject);
        QFETCH(QStringList, alternativeNames);

        OpenSsl::Request request = CVX509RequestGenerator::createGenarateReuest(
            EVP_sha1(), subjectList(subjects), m_publicKey.get(), m_privateKey.get(), "s3cret-challenge");
        QVERIFY(request);
        X509_REQ *req = request.get();

        QCOMPARE(oneLine(X509_REQ_get_subject_name(req)), subject);
        // The version is left at its default, which is written as 0.
        unsigned char *der = nullptr;
        // With der null, i2d_X509_REQ() allocates the buffer itself. d2i_X509_REQ() moves the
        // pointer it is given, which is why cursor is a copy and der still points at the start
        // when it is freed.
        const int derLength = i2d_X509_REQ(req, &der);
        QVERIFY(derLength > 0);
        const unsigned char *cursor = der;
        OpenSsl::Request parsed(d2i_X509_REQ(nullptr, &cursor, derLength));
        OPENSSL_free(der);
        QVERIFY(parsed);
        QCOMPARE(X509_REQ_get_version(parsed.get()), 0L);
        // EVP_PKEY_eq() returns 0 for different keys and negative values when it cannot compare
        // them, so the result is held against 1 and not just tested for being non-zero.
        QCOMPARE(EVP_PKEY_eq(X509_REQ_get0_pubkey(req), m_publicKey.get()), 1);
        QCOMPARE(X509_REQ_get_signature_nid(req), NID_sha1WithRSAEncryption);
        // Verifying with the public key also shows that the private key passed to the generator
        // made the signature.
        QCOMPARE(X509_REQ_verify(req, m_publicKey.get()), 1);

        // A start position of -1 searches from the first attribute; the result is an index, or -1
        // when the attribute is absent.
        const int challengeIndex = X509_REQ_get_attr_by_NID(req, NID_pkcs9_challengePassword, -1);
        QVERIFY(challengeIndex >= 0);
        X509_ATTRIBUTE *challenge = X509_REQ_get_attr(req, challengeIndex);
        QCOMPARE(X509_ATTRIBUTE_count(challenge), 1);
        const ASN1_TYPE *value = X509_ATTRIBUTE_get0_type(challenge, 0);
        QCOMPARE(text(value->value.asn1_string), QStringLiteral("s3cret-challenge"));

        // The alternative names (when any) come first, then clientAuth; neither is critical.
        std::unique_ptr<STACK_OF(X509_EXTENSION), ExtensionsDeleter> extensions(X509_REQ_get_extensions(req));
        QVERIFY(extensions);
        const int count = sk_X509_EXTENSION_num(extensions.get());
        // clientAuth is expected in every row, so the count is 1 without alternative names and 2
        // with them, however many names the one extension holds.
        QCOMPARE(count, alternativeNames.isEmpty() ? 1 : 2);
        for (int i = 0; i < count; ++i)
            QCOMPARE(X509_EXTENSION_get_critical(sk_X509_EXTENSION_value(extensions.get(), i)), 0);
        if (!alternativeNames.isEmpty()) {
            X509_EXTENSION *san = sk_X509_EXTENSION_value(extensions.get(), 0);
            QCOMPARE(OBJ_obj2nid(X509_EXTENSION_get_object(san)), NID_subject_alt_name);
            QCOMPARE(altNames(san), alternativeNames);
        }
        // The last position holds clientAuth in both cases: index 0 of one extension, index 1 of
        // two.
        X509_EXTENSION *eku = sk_X509_EXTENSION_value(extensions.get(), count - 1);
        QCOMPARE(OBJ_obj2nid(X509_EXTENSION_get_object(eku)), NID_ext_key_usage);
        auto *usages = static_cast<EXTENDED_KEY_USAGE *>(X509V3_EXT_d2i(eku));
        QVERIFY(usages);
        QCOMPARE(sk_ASN1_OBJECT_num(usages), 1);
        QCOMPARE(OBJ_obj2nid(sk_ASN1_OBJECT_value(usages, 0)), NID_client_auth);
        EXTENDED_KEY_USAGE_free(usages);
    }

    void utf8Subject()
    {
        const QString name = QStringLiteral("山田 太郎");
        OpenSsl::Request request = CVX509RequestGenerator::createGenarateReuest(
            EVP_sha1(), subjectList({u"CN=" + name}), m_publicKey.get(), m_privateKey.get(), "pw");
        QVERIFY(request);
        X509_NAME *subject = X509_REQ_get_subject_name(request.get());
        // The family name, space and given name must stay one CN entry, stored as UTF8String;
        // another string type could hold the same name in different bytes.
        QCOMPARE(X509_NAME_entry_count(subject), 1);
        const ASN1_STRING *value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, 0));
        QCOMPARE(ASN1_STRING_type(value), V_ASN1_UTF8STRING);
        QCOMPARE(text(value), name);
    }

    // A server without a challenge gets a request without the attribute, not a failure.
    void emptyChallenge()
    {
        const OpenSsl::Request request = CVX509RequestGenerator::createGenarateReuest(
            EVP_sha1(), subjectList({"CN=Dev"}), m_publicKey.get(), m_privateKey.get(), "");
        QVERIFY(request);
        // -1 means that the attribute is missing altogether, which differs from an attribute with
        // an empty value. A null challenge, by contrast, is a failure in failures_data().
        QCOMPARE(X509_REQ_get_attr_by_NID(request.get(), NID_pkcs9_challengePassword, -1), -1);
        QCOMPARE(X509_REQ_verify(request.get(), m_publicKey.get()), 1);
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("subjects");
        QTest::addColumn<bool>("keys");
        QTest::addColumn<bool>("challenge");
        // A country name has exactly two letters, so OpenSSL rejects "JPN". The valid CN before it
        // must not lead to a request with part of the subject.
        QTest::newRow("name entry the library refuses") << QStringList{"CN=Dev", "C=JPN"} << true << true;
        QTest::newRow("no keys") << QStringList{"CN=Dev"} << false << true;
        QTest::newRow("no challenge") << QStringList{"CN=Dev"} << true << false;
    }

    void failures()
    {
        QFETCH(QStringList, subjects);
        QFETCH(bool, keys);
        QFETCH(bool, challenge);
        // The keys column removes both keys together; the challenge column switches between "pw"
        // and a null pointer, not an empty text.
        OpenSsl::Request request = CVX509RequestGenerator::createGenarateReuest(
            EVP_sha1(), subjectList(subjects), keys ? m_publicKey.get() : nullptr,
            keys ? m_privateKey.get() : nullptr, challenge ? "pw" : nullptr);
        QVERIFY(!request);
    }
};

QTEST_GUILESS_MAIN(TestCVX509RequestGenerator)
#include "tst_cvx509requestgenerator.moc"
