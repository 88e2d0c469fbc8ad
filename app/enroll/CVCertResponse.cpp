#include "enroll/CVCertResponse.h"

#include "enroll/CVScepLibrary.h"

#include <openssl/err.h>

#include <cstring>
#include <optional>

namespace {

OpenSsl::Certificate failed()
{
    // The reasons of a failed step would otherwise be read by a later check on this thread.
    ERR_clear_error();
    return nullptr;
}

// The bytes of a signed attribute that holds a string, or nothing when it is absent or of
// another kind.
std::optional<QByteArray> attributeBytes(PKCS7_SIGNER_INFO *signer, int nid)
{
    const ASN1_TYPE *value = PKCS7_get_signed_attribute(signer, nid);
    if (value == nullptr)
        return std::nullopt;
    switch (value->type) {
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_OCTET_STRING:
    case V_ASN1_UTF8STRING:
    case V_ASN1_IA5STRING:
        break;
    default:
        return std::nullopt;
    }
    const ASN1_STRING *text = value->value.asn1_string;
    if (text == nullptr || ASN1_STRING_length(text) < 0)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(text)), ASN1_STRING_length(text));
}

bool beginsWith(const std::optional<QByteArray> &value, char first)
{
    return value && !value->isEmpty() && value->front() == first;
}

} // namespace

OpenSsl::Certificate CVCertResponse::decryptSignedData(PKCS7 *reply, EVP_PKEY *privateKey, X509 *selfSignedCertificate,
                                                       const char *transId, const QByteArray &senderNonce,
                                                       X509 *scepCertificate, std::optional<QByteArray> *failInfo)
{
    if (reply == nullptr || privateKey == nullptr || selfSignedCertificate == nullptr || transId == nullptr
        || senderNonce.isEmpty() || scepCertificate == nullptr)
        return nullptr;
    const CVScepLibrary::AttributeNids &nids = CVScepLibrary::setUp();
    if (!nids.valid())
        return nullptr;

    // Only a signedData has signer infos; anything else gives none.
    STACK_OF(PKCS7_SIGNER_INFO) *signers = PKCS7_get_signer_info(reply);
    if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) != 1)
        return failed();
    PKCS7_SIGNER_INFO *signer = sk_PKCS7_SIGNER_INFO_value(signers, 0);

    const QByteArray expectedTransId(transId, static_cast<qsizetype>(std::strlen(transId)));
    if (!beginsWith(attributeBytes(signer, nids.messageType), '3')
        || attributeBytes(signer, nids.transId) != expectedTransId
        || attributeBytes(signer, nids.recipientNonce) != senderNonce)
        return failed();
    const std::optional<QByteArray> status = attributeBytes(signer, nids.pkiStatus);
    if (beginsWith(status, '2') && failInfo != nullptr && nids.failInfo > 0)
        *failInfo = attributeBytes(signer, nids.failInfo).value_or(QByteArray());
    if (!beginsWith(status, '0') || !PKCS7_type_is_signed(reply))
        return failed();

    // Reading the content through the data stream lets the digest filters in it see every byte,
    // which the signature check then compares with the signed message digest.
    OpenSsl::Bio stream(PKCS7_dataInit(reply, nullptr));
    OpenSsl::Bio content(BIO_new(BIO_s_mem()));
    if (!stream || !content)
        return failed();
    char block[1024];
    for (;;) {
        const int read = BIO_read(stream.get(), block, sizeof block);
        if (read <= 0)
            break;
        if (BIO_write(content.get(), block, read) != read)
            return failed();
    }
    if (PKCS7_signatureVerify(stream.get(), reply, signer, scepCertificate) != 1)
        return failed();

    OpenSsl::Pkcs7 envelope(d2i_PKCS7_bio(content.get(), nullptr));
    OpenSsl::Bio decrypted(BIO_new(BIO_s_mem()));
    if (!envelope || !decrypted
        || PKCS7_decrypt(envelope.get(), privateKey, selfSignedCertificate, decrypted.get(), 0) != 1)
        return failed();

    OpenSsl::Pkcs7 issued(d2i_PKCS7_bio(decrypted.get(), nullptr));
    if (!issued || !PKCS7_type_is_signed(issued.get()) || issued->d.sign == nullptr)
        return failed();
    STACK_OF(X509) *certificates = issued->d.sign->cert;
    for (int i = 0; i < sk_X509_num(certificates); ++i) {
        X509 *certificate = sk_X509_value(certificates, i);
        const EVP_PKEY *key = certificate ? X509_get0_pubkey(certificate) : nullptr;
        if (key != nullptr && EVP_PKEY_eq(key, privateKey) == 1) {
            if (X509_up_ref(certificate) != 1)
                return failed();
            // A certificate whose key could not be read leaves its reasons behind.
            ERR_clear_error();
            return OpenSsl::Certificate(certificate);
        }
    }
    return failed();
}
