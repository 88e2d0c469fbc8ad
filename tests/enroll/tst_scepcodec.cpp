#include "enroll/CVCertResponse.h"
#include "enroll/CVCertUtil.h"
#include "enroll/CVEnvelopedGenerator.h"
#include "enroll/CVRequestMessageGenerator.h"
#include "enroll/CVScepLibrary.h"
#include "enroll/CVX509RequestGenerator.h"

#include "TestCertificates.h"

#include <QTest>

#include <openssl/err.h>

namespace {

const char kTransId[] = "0123456789ABCDEF0123456789ABCDEF01234567";
const QByteArray kNonce = QByteArray::fromHex("00112233445566778899aabbccddeeff");

OpenSsl::Key smallKey()
{
    return OpenSsl::Key(EVP_RSA_gen(1024));
}

OpenSsl::Certificate certificate(const char *name, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey, bool isCA,
                                 long serial)
{
    return OpenSsl::Certificate(
        TestCertificates::makeCertificate(name, key, issuer, issuerKey, isCA, serial).release());
}

QByteArray derOf(PKCS7 *pkcs7)
{
    const int length = i2d_PKCS7(pkcs7, nullptr);
    QByteArray bytes(length, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(bytes.data());
    i2d_PKCS7(pkcs7, &out);
    return bytes;
}

OpenSsl::Pkcs7 pkcs7Of(const QByteArray &der)
{
    const auto *in = reinterpret_cast<const unsigned char *>(der.constData());
    return OpenSsl::Pkcs7(d2i_PKCS7(nullptr, &in, der.size()));
}

QByteArray requestDer(X509_REQ *request)
{
    const int length = i2d_X509_REQ(request, nullptr);
    QByteArray bytes(length, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(bytes.data());
    i2d_X509_REQ(request, &out);
    return bytes;
}

QByteArray stringAttribute(PKCS7_SIGNER_INFO *signer, int nid, int expectedType)
{
    const ASN1_TYPE *value = PKCS7_get_signed_attribute(signer, nid);
    if (value == nullptr || value->type != expectedType)
        return {};
    const ASN1_STRING *text = value->value.asn1_string;
    return QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(text)), ASN1_STRING_length(text));
}

bool addString(PKCS7_SIGNER_INFO *signer, int nid, int type, const QByteArray &bytes)
{
    ASN1_STRING *value = ASN1_STRING_type_new(type);
    if (value == nullptr || ASN1_STRING_set(value, bytes.constData(), static_cast<int>(bytes.size())) != 1
        || PKCS7_add_signed_attribute(signer, nid, type, value) != 1) {
        ASN1_STRING_free(value);
        return false;
    }
    return true;
}

// What the server puts into one CertRep; each test row changes one part.
struct Reply
{
    QByteArray messageType = "3";
    QByteArray pkiStatus = "0";
    QByteArray recipientNonce = kNonce;
    QByteArray transId = kTransId;
    int signerCount = 1;
    bool foreignSigner = false;
};

} // namespace

class TestScepCodec : public QObject
{
    Q_OBJECT

    OpenSsl::Key m_caKey;
    OpenSsl::Certificate m_caCertificate;
    OpenSsl::Key m_otherKey;
    OpenSsl::Certificate m_otherCertificate;
    OpenSsl::Key m_privateKey;
    OpenSsl::Key m_publicKey;
    OpenSsl::Certificate m_selfSigned;
    OpenSsl::Certificate m_issued;

    // A CertRep as the SCEP server would send it: the certificates-only structure (issued, then
    // CA certificate) encrypted to the self-signed certificate, signed with the CA key.
    OpenSsl::Pkcs7 makeReply(const Reply &reply)
    {
        const CVScepLibrary::AttributeNids &nids = CVScepLibrary::setUp();
        OpenSsl::CertificateStack chain(sk_X509_new_null());
        X509_up_ref(m_issued.get());
        sk_X509_push(chain.get(), m_issued.get());
        X509_up_ref(m_caCertificate.get());
        sk_X509_push(chain.get(), m_caCertificate.get());
        OpenSsl::Pkcs7 degenerate(PKCS7_sign(nullptr, nullptr, chain.get(), nullptr, PKCS7_PARTIAL | PKCS7_BINARY));
        if (!degenerate)
            return nullptr;
        const QByteArray degenerateDer = derOf(degenerate.get());

        OpenSsl::CertificateStack recipients(sk_X509_new_null());
        X509_up_ref(m_selfSigned.get());
        sk_X509_push(recipients.get(), m_selfSigned.get());
        OpenSsl::Bio plain(BIO_new_mem_buf(degenerateDer.constData(), static_cast<int>(degenerateDer.size())));
        OpenSsl::Pkcs7 envelope(PKCS7_encrypt(recipients.get(), plain.get(), EVP_aes_256_cbc(), PKCS7_BINARY));
        if (!envelope)
            return nullptr;
        const QByteArray envelopeDer = derOf(envelope.get());

        X509 *signerCertificate = reply.foreignSigner ? m_otherCertificate.get() : m_caCertificate.get();
        EVP_PKEY *signerKey = reply.foreignSigner ? m_otherKey.get() : m_caKey.get();
        const int flags = PKCS7_PARTIAL | PKCS7_BINARY | PKCS7_NOSMIMECAP;
        OpenSsl::Pkcs7 signedReply(PKCS7_sign(nullptr, nullptr, nullptr, nullptr, flags));
        if (!signedReply)
            return nullptr;
        for (int i = 0; i < reply.signerCount; ++i) {
            PKCS7_SIGNER_INFO *signer =
                PKCS7_sign_add_signer(signedReply.get(), signerCertificate, signerKey, EVP_sha256(), flags);
            if (signer == nullptr || !addString(signer, nids.messageType, V_ASN1_PRINTABLESTRING, reply.messageType)
                || !addString(signer, nids.pkiStatus, V_ASN1_PRINTABLESTRING, reply.pkiStatus)
                || !addString(signer, nids.recipientNonce, V_ASN1_OCTET_STRING, reply.recipientNonce)
                || !addString(signer, nids.transId, V_ASN1_PRINTABLESTRING, reply.transId))
                return nullptr;
        }
        OpenSsl::Bio content(BIO_new_mem_buf(envelopeDer.constData(), static_cast<int>(envelopeDer.size())));
        if (PKCS7_final(signedReply.get(), content.get(), PKCS7_BINARY) != 1)
            return nullptr;
        // Sent over the wire and parsed again, as the client sees it.
        return pkcs7Of(derOf(signedReply.get()));
    }

private slots:
    void initTestCase()
    {
        m_caKey = smallKey();
        m_caCertificate = certificate("SCEP CA", m_caKey.get(), nullptr, nullptr, true, 1);
        m_otherKey = smallKey();
        m_otherCertificate = certificate("Other CA", m_otherKey.get(), nullptr, nullptr, true, 2);
        QCOMPARE(CVCertUtil::generateKeyPair(m_privateKey, m_publicKey, 1024), 1);
        m_selfSigned = certificate("Device", m_privateKey.get(), nullptr, nullptr, false, 3);
        m_issued = certificate("Issued", m_publicKey.get(), m_caCertificate.get(), m_caKey.get(), false, 4);
        QVERIFY(m_caCertificate && m_otherCertificate && m_selfSigned && m_issued);
        QVERIFY(CVScepLibrary::setUp().valid());
    }

    void requestMessage()
    {
        const QList<QVariantMap> subjects{{{"key", "CN"}, {"value", "Device"}}};
        const OpenSsl::Request csr = CVX509RequestGenerator::createGenarateReuest(
            EVP_sha256(), subjects, m_publicKey.get(), m_privateKey.get(), "secret");
        QVERIFY(csr);
        const OpenSsl::Pkcs7 envelope = CVEnvelopedGenerator::createEnvelopedData(m_caCertificate.get(), csr.get());
        QVERIFY(envelope);

        const std::optional<QString> text = CVRequestMessageGenerator::createRequestMessage(
            envelope.get(), m_selfSigned.get(), m_privateKey.get(), EVP_sha1(), kTransId, kNonce);
        QVERIFY(text);
        QVERIFY(!text->contains(u'+') && !text->contains(u'/') && !text->contains(u'=') && !text->contains(u'\n'));
        const QByteArray der = QByteArray::fromBase64(QByteArray::fromPercentEncoding(text->toLatin1()));
        const OpenSsl::Pkcs7 message = pkcs7Of(der);
        QVERIFY(message);
        QVERIFY(PKCS7_type_is_signed(message.get()));
        STACK_OF(PKCS7_SIGNER_INFO) *signers = PKCS7_get_signer_info(message.get());
        QCOMPARE(sk_PKCS7_SIGNER_INFO_num(signers), 1);
        PKCS7_SIGNER_INFO *signer = sk_PKCS7_SIGNER_INFO_value(signers, 0);
        QCOMPARE(OBJ_obj2nid(signer->digest_alg->algorithm), NID_sha1);

        const CVScepLibrary::AttributeNids &nids = CVScepLibrary::setUp();
        QCOMPARE(stringAttribute(signer, nids.messageType, V_ASN1_PRINTABLESTRING), QByteArray("19"));
        QCOMPARE(stringAttribute(signer, nids.transId, V_ASN1_PRINTABLESTRING), QByteArray(kTransId));
        const QByteArray nonce = stringAttribute(signer, nids.senderNonce, V_ASN1_OCTET_STRING);
        QCOMPARE(nonce.size(), 16);
        QCOMPARE(nonce, kNonce);
        const ASN1_TYPE *contentType = PKCS7_get_signed_attribute(signer, NID_pkcs9_contentType);
        QVERIFY(contentType && contentType->type == V_ASN1_OBJECT);
        QCOMPARE(OBJ_obj2nid(contentType->value.object), NID_pkcs7_data);

        // The signature holds with the self-signed certificate, and the content it covers is the
        // envelope, which the server opens with its key to find the request.
        OpenSsl::CertificateStack none(sk_X509_new_null());
        OpenSsl::Bio content(BIO_new(BIO_s_mem()));
        QCOMPARE(
            PKCS7_verify(message.get(), none.get(), nullptr, nullptr, content.get(), PKCS7_NOVERIFY | PKCS7_BINARY), 1);
        const OpenSsl::Pkcs7 received(d2i_PKCS7_bio(content.get(), nullptr));
        QVERIFY(received);
        QVERIFY(PKCS7_type_is_enveloped(received.get()));
        QCOMPARE(OBJ_obj2nid(received->d.enveloped->enc_data->algorithm->algorithm), NID_aes_256_cbc);
        OpenSsl::Bio opened(BIO_new(BIO_s_mem()));
        QCOMPARE(PKCS7_decrypt(received.get(), m_caKey.get(), m_caCertificate.get(), opened.get(), 0), 1);
        const OpenSsl::Request request(d2i_X509_REQ_bio(opened.get(), nullptr));
        QVERIFY(request);
        QCOMPARE(requestDer(request.get()), requestDer(csr.get()));
    }

    void requestMessageRefused_data()
    {
        QTest::addColumn<QByteArray>("nonce");
        QTest::addColumn<bool>("withEnvelope");
        QTest::newRow("nonce of 15 bytes") << kNonce.left(15) << true;
        QTest::newRow("nonce of 17 bytes") << kNonce + QByteArray(1, '\0') << true;
        QTest::newRow("no envelope") << kNonce << false;
    }

    void requestMessageRefused()
    {
        QFETCH(QByteArray, nonce);
        QFETCH(bool, withEnvelope);
        const OpenSsl::Pkcs7 envelope = withEnvelope ? OpenSsl::Pkcs7(PKCS7_new()) : OpenSsl::Pkcs7();
        QVERIFY(!CVRequestMessageGenerator::createRequestMessage(envelope.get(), m_selfSigned.get(), m_privateKey.get(),
                                                                 EVP_sha1(), kTransId, nonce));
        QCOMPARE(ERR_peek_error(), 0UL);
    }

    void certRep_data()
    {
        QTest::addColumn<QByteArray>("messageType");
        QTest::addColumn<QByteArray>("pkiStatus");
        QTest::addColumn<QByteArray>("recipientNonce");
        QTest::addColumn<QByteArray>("transId");
        QTest::addColumn<int>("signerCount");
        QTest::addColumn<bool>("foreignSigner");
        QTest::addColumn<bool>("accepted");

        QByteArray offByOne = kNonce;
        offByOne[15] = char(offByOne[15] ^ 1);
        const QByteArray tid(kTransId);

        QTest::newRow("success gives the issued certificate")
            << QByteArray("3") << QByteArray("0") << kNonce << tid << 1 << false << true;
        QTest::newRow("pending") << QByteArray("3") << QByteArray("3") << kNonce << tid << 1 << false << false;
        QTest::newRow("failure") << QByteArray("3") << QByteArray("2") << kNonce << tid << 1 << false << false;
        QTest::newRow("not a CertRep") << QByteArray("19") << QByteArray("0") << kNonce << tid << 1 << false << false;
        QTest::newRow("recipient nonce off by one byte")
            << QByteArray("3") << QByteArray("0") << offByOne << tid << 1 << false << false;
        QTest::newRow("recipient nonce shorter than 16")
            << QByteArray("3") << QByteArray("0") << kNonce.left(15) << tid << 1 << false << false;
        QTest::newRow("transId a prefix")
            << QByteArray("3") << QByteArray("0") << kNonce << tid.left(39) << 1 << false << false;
        QTest::newRow("two signer infos") << QByteArray("3") << QByteArray("0") << kNonce << tid << 2 << false << false;
        QTest::newRow("signed with another key")
            << QByteArray("3") << QByteArray("0") << kNonce << tid << 1 << true << false;
    }

    void certRep()
    {
        QFETCH(QByteArray, messageType);
        QFETCH(QByteArray, pkiStatus);
        QFETCH(QByteArray, recipientNonce);
        QFETCH(QByteArray, transId);
        QFETCH(int, signerCount);
        QFETCH(bool, foreignSigner);
        QFETCH(bool, accepted);

        Reply reply;
        reply.messageType = messageType;
        reply.pkiStatus = pkiStatus;
        reply.recipientNonce = recipientNonce;
        reply.transId = transId;
        reply.signerCount = signerCount;
        reply.foreignSigner = foreignSigner;
        const OpenSsl::Pkcs7 certRep = makeReply(reply);
        QVERIFY(certRep);
        ERR_clear_error();

        const OpenSsl::Certificate issued = CVCertResponse::decryptSignedData(
            certRep.get(), m_privateKey.get(), m_selfSigned.get(), kTransId, kNonce, m_caCertificate.get());
        QCOMPARE(bool(issued), accepted);
        if (accepted)
            QCOMPARE(X509_cmp(issued.get(), m_issued.get()), 0);
        QCOMPARE(ERR_peek_error(), 0UL);
    }

    void certRepMissing()
    {
        QVERIFY(!CVCertResponse::decryptSignedData(nullptr, m_privateKey.get(), m_selfSigned.get(), kTransId, kNonce,
                                                   m_caCertificate.get()));
    }
};

QTEST_GUILESS_MAIN(TestScepCodec)
#include "tst_scepcodec.moc"
