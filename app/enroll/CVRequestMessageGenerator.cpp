/*
 * Signs an enveloped certificate request into a PKCS#7 message and returns it as URL-escaped
 * Base64 text. OpenSSL needs the steps in this order: type and content, signer and certificate,
 * the envelope written through a digest stream, the signed attributes, and last the call that
 * signs. The message, stream and attribute stack sit in owning handles, so an early return
 * releases them.
 */
#include "enroll/CVRequestMessageGenerator.h"

#include "enroll/CVCertUtil.h"
#include "enroll/CVScepLibrary.h"

#include <openssl/err.h>

#include <cstring>

namespace {

std::optional<QString> failed()
{
    // The reasons of a failed step would otherwise be read by a later check on this thread.
    ERR_clear_error();
    return std::nullopt;
}

bool appendAttribute(STACK_OF(X509_ATTRIBUTE) * attributes, int nid, int type, const void *bytes, int length)
{
    X509_ATTRIBUTE *attribute = X509_ATTRIBUTE_create_by_NID(nullptr, nid, type, bytes, length);
    if (attribute == nullptr)
        return false;
    // The push stores the pointer itself and returns the new element count. At zero or below the
    // stack has not taken ownership, so the attribute is freed here.
    if (sk_X509_ATTRIBUTE_push(attributes, attribute) <= 0) {
        X509_ATTRIBUTE_free(attribute);
        return false;
    }
    return true;
}

} // namespace

std::optional<QString>
CVRequestMessageGenerator::createRequestMessage(PKCS7 *envelopedData, X509 *selfSignedCertificate, EVP_PKEY *privateKey,
                                                const EVP_MD *signatureAlgorithm, const char *transId,
                                                const QByteArray &senderNonce)
{
    // The nonce length is checked up front because the attribute below reads kSenderNonceLength
    // bytes from its buffer, whatever its real size.
    if (envelopedData == nullptr || selfSignedCertificate == nullptr || privateKey == nullptr
        || signatureAlgorithm == nullptr || transId == nullptr || senderNonce.size() != kSenderNonceLength)
        return std::nullopt;
    const CVScepLibrary::AttributeNids &nids = CVScepLibrary::setUp();
    if (!nids.valid())
        return std::nullopt;

    OpenSsl::Pkcs7 message(PKCS7_new());
    if (!message || PKCS7_set_type(message.get(), NID_pkcs7_signed) != 1
        || PKCS7_content_new(message.get(), NID_pkcs7_data) != 1)
        return failed();
    // The signer info belongs to the message; it is not freed here.
    PKCS7_SIGNER_INFO *signer =
        PKCS7_add_signature(message.get(), selfSignedCertificate, privateKey, signatureAlgorithm);
    if (signer == nullptr || PKCS7_add_certificate(message.get(), selfSignedCertificate) != 1)
        return failed();

    unsigned char *encoded = nullptr;
    const int encodedLength = i2d_PKCS7(envelopedData, &encoded);
    // i2d_PKCS7 allocated this buffer; the handle takes it before the length check, so both paths
    // free it.
    const OpenSsl::Bytes envelopeDer(encoded);
    if (encodedLength <= 0)
        return failed();

    // The data stream computes the digest of what is written into it; dataFinal then signs.
    OpenSsl::Bio stream(PKCS7_dataInit(message.get(), nullptr));
    if (!stream || BIO_write(stream.get(), envelopeDer.get(), encodedLength) != encodedLength)
        return failed();

    OpenSsl::AttributeStack attributes(sk_X509_ATTRIBUTE_new_null());
    const int transIdLength = static_cast<int>(std::strlen(transId));
    // sizeof counts the closing NUL, so the length passed below is 3 - 1 = 2, the digits alone.
    static constexpr char kPkcsReq[] = "19";
    if (!attributes || !appendAttribute(attributes.get(), nids.transId, V_ASN1_PRINTABLESTRING, transId, transIdLength)
        || !appendAttribute(attributes.get(), nids.messageType, V_ASN1_PRINTABLESTRING, kPkcsReq,
                            static_cast<int>(sizeof kPkcsReq - 1))
        || !appendAttribute(attributes.get(), nids.senderNonce, V_ASN1_OCTET_STRING, senderNonce.constData(),
                            kSenderNonceLength))
        return failed();
    // The signer takes copies of the attributes; the stack stays ours.
    if (PKCS7_set_signed_attributes(signer, attributes.get()) != 1
        || PKCS7_add_signed_attribute(signer, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data)) != 1)
        return failed();

    // With signed attributes present, this adds the message digest to them and signs their
    // encoding, so an attribute set later would not be covered.
    if (PKCS7_dataFinal(message.get(), stream.get()) != 1)
        return failed();

    const std::optional<QByteArray> base64 = CVCertUtil::base64Encode(message.get());
    if (!base64)
        return failed();
    // Base64 can hold "+", "/", "=" and line ends, which would not survive unescaped in a query.
    return CVCertUtil::urlEncoding(QString::fromLatin1(*base64));
}
