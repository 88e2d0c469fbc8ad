#include "enroll/CVCertResponse.h"
#include "enroll/CVCertUtil.h"
#include "enroll/CVEnvelopedGenerator.h"
#include "enroll/CVRequestMessageGenerator.h"
#include "enroll/CVScepLibrary.h"
#include "enroll/CVX509RequestGenerator.h"

#include "CertRepBuilder.h"
#include "TestCertificates.h"

#include <QTest>

#include <openssl/err.h>

namespace {

using CertRepBuilder::pkcs7Of;
using CertRepBuilder::stringAttribute;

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

QByteArray requestDer(X509_REQ *request)
{
    const int length = i2d_X509_REQ(request, nullptr);
    QByteArray bytes(length, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(bytes.data());
    i2d_X509_REQ(request, &out);
    return bytes;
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

    // A CertRep as the SCEP server would send it: the issued certificate, then the CA
    // certificate, encrypted to the self-signed certificate and signed with the CA key.
    OpenSsl::Pkcs7 makeReply(const Reply &reply)
    {
        CertRepBuilder::Fields fields;
        fields.messageType = reply.messageType;
        fields.pkiStatus = reply.pkiStatus;
        fields.recipientNonce = reply.recipientNonce;
        fields.transId = reply.transId;
        fields.signerCount = reply.signerCount;
        return CertRepBuilder::build({m_issued.get(), m_caCertificate.get()}, m_selfSigned.get(),
                                     reply.foreignSigner ? m_otherCertificate.get() : m_caCertificate.get(),
                                     reply.foreignSigner ? m_otherKey.get() : m_caKey.get(), fields);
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
