#pragma once

#include "platform/OpenSslHandles.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The SCEP PKCSReq message: the envelope signed with the enrollment's self-signed certificate,
// carrying the SCEP attributes, in the text form that goes into the PKIOperation URL.
class CVRequestMessageGenerator
{
public:
    // A PKCS#7 signedData whose data content is the DER encoding of envelopedData, with
    // selfSignedCertificate as its one certificate and one signer (privateKey with
    // signatureAlgorithm), and the signed attributes transId (PrintableString, the bytes of transId
    // up to its NUL), messageType (PrintableString "19"), senderNonce (OCTET STRING, exactly
    // 16 bytes) and contentType data, besides the signing time and message digest. Returned as
    // Base64 in lines of 64 characters, URL-escaped. Nothing when an input is missing, senderNonce
    // is not 16 bytes long, the SCEP attribute types could not be registered, or any step fails.
    // Keeps no state, logs nothing.
    static std::optional<QString> createRequestMessage(PKCS7 *envelopedData, X509 *selfSignedCertificate,
                                                       EVP_PKEY *privateKey, const EVP_MD *signatureAlgorithm,
                                                       const char *transId, const QByteArray &senderNonce);

    static constexpr int kSenderNonceLength = 16;

private:
    CVRequestMessageGenerator() = delete;
};
