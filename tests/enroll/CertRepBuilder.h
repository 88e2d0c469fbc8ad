#pragma once

#include "enroll/CVScepLibrary.h"
#include "platform/OpenSslHandles.h"

#include <QByteArray>
#include <QList>

// Builds the SCEP server's side of the exchange with OpenSSL, so the client's checks can be
// shown against replies no real server would send.
namespace CertRepBuilder {

inline QByteArray derOf(PKCS7 *pkcs7)
{
    const int length = i2d_PKCS7(pkcs7, nullptr);
    if (length <= 0)
        return {};
    QByteArray bytes(length, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(bytes.data());
    i2d_PKCS7(pkcs7, &out);
    return bytes;
}

inline OpenSsl::Pkcs7 pkcs7Of(const QByteArray &der)
{
    const auto *in = reinterpret_cast<const unsigned char *>(der.constData());
    return OpenSsl::Pkcs7(d2i_PKCS7(nullptr, &in, der.size()));
}

inline bool addString(PKCS7_SIGNER_INFO *signer, int nid, int type, const QByteArray &bytes)
{
    ASN1_STRING *value = ASN1_STRING_type_new(type);
    if (value == nullptr || ASN1_STRING_set(value, bytes.constData(), static_cast<int>(bytes.size())) != 1
        || PKCS7_add_signed_attribute(signer, nid, type, value) != 1) {
        ASN1_STRING_free(value);
        return false;
    }
    return true;
}

// A signed attribute's string bytes, empty when it is missing or of another ASN.1 type.
inline QByteArray stringAttribute(PKCS7_SIGNER_INFO *signer, int nid, int expectedType)
{
    const ASN1_TYPE *value = PKCS7_get_signed_attribute(signer, nid);
    if (value == nullptr || value->type != expectedType)
        return {};
    const ASN1_STRING *text = value->value.asn1_string;
    return QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(text)), ASN1_STRING_length(text));
}

// The signed attributes of one CertRep; a test changes the part it is about.
struct Fields
{
    QByteArray messageType = "3";
    QByteArray pkiStatus = "0";
    QByteArray recipientNonce;
    QByteArray transId;
    QByteArray failInfo; // added as an attribute when not empty
    int signerCount = 1;
};

// The certificates-only structure holding chain (in the order given), encrypted to recipient
// (the client's self-signed certificate), as DER; empty when OpenSSL fails.
inline QByteArray envelope(const QList<X509 *> &chain, X509 *recipient)
{
    OpenSsl::CertificateStack certificates(sk_X509_new_null());
    for (X509 *certificate : chain) {
        X509_up_ref(certificate);
        sk_X509_push(certificates.get(), certificate);
    }
    OpenSsl::Pkcs7 degenerate(
        PKCS7_sign(nullptr, nullptr, certificates.get(), nullptr, PKCS7_PARTIAL | PKCS7_BINARY));
    if (!degenerate)
        return {};
    const QByteArray degenerateDer = derOf(degenerate.get());

    OpenSsl::CertificateStack recipients(sk_X509_new_null());
    X509_up_ref(recipient);
    sk_X509_push(recipients.get(), recipient);
    OpenSsl::Bio plain(BIO_new_mem_buf(degenerateDer.constData(), static_cast<int>(degenerateDer.size())));
    OpenSsl::Pkcs7 enveloped(PKCS7_encrypt(recipients.get(), plain.get(), EVP_aes_256_cbc(), PKCS7_BINARY));
    return enveloped ? derOf(enveloped.get()) : QByteArray();
}

// A CertRep around content (whatever bytes; a real server puts the envelope there), signed by
// signerCertificate/signerKey with the given attributes, as DER; empty when OpenSSL fails.
inline QByteArray signedReply(const QByteArray &content, X509 *signerCertificate, EVP_PKEY *signerKey,
                              const Fields &fields)
{
    const CVScepLibrary::AttributeNids &nids = CVScepLibrary::setUp();
    const int flags = PKCS7_PARTIAL | PKCS7_BINARY | PKCS7_NOSMIMECAP;
    OpenSsl::Pkcs7 reply(PKCS7_sign(nullptr, nullptr, nullptr, nullptr, flags));
    if (!reply)
        return {};
    for (int i = 0; i < fields.signerCount; ++i) {
        PKCS7_SIGNER_INFO *signer = PKCS7_sign_add_signer(reply.get(), signerCertificate, signerKey, EVP_sha256(), flags);
        if (signer == nullptr || !addString(signer, nids.messageType, V_ASN1_PRINTABLESTRING, fields.messageType)
            || !addString(signer, nids.pkiStatus, V_ASN1_PRINTABLESTRING, fields.pkiStatus)
            || !addString(signer, nids.recipientNonce, V_ASN1_OCTET_STRING, fields.recipientNonce)
            || !addString(signer, nids.transId, V_ASN1_PRINTABLESTRING, fields.transId)
            || (!fields.failInfo.isEmpty()
                && !addString(signer, nids.failInfo, V_ASN1_PRINTABLESTRING, fields.failInfo)))
            return {};
    }
    OpenSsl::Bio bio(BIO_new_mem_buf(content.constData(), static_cast<int>(content.size())));
    if (PKCS7_final(reply.get(), bio.get(), PKCS7_BINARY) != 1)
        return {};
    return derOf(reply.get());
}

// A CertRep: the envelope of chain to recipient, signed as above. Parsed back from its DER form,
// as a client receives it.
inline OpenSsl::Pkcs7 build(const QList<X509 *> &chain, X509 *recipient, X509 *signerCertificate, EVP_PKEY *signerKey,
                            const Fields &fields)
{
    const QByteArray content = envelope(chain, recipient);
    if (content.isEmpty())
        return nullptr;
    const QByteArray der = signedReply(content, signerCertificate, signerKey, fields);
    return der.isEmpty() ? nullptr : pkcs7Of(der);
}

} // namespace CertRepBuilder
