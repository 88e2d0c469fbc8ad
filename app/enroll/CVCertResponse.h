#pragma once

#include "platform/OpenSslHandles.h"

#include <QByteArray>

// Takes apart the SCEP server's CertRep answer to the application's one PKCSReq.
class CVCertResponse
{
public:
    // The issued certificate from reply, or nullptr. The reply is accepted only when, in this
    // order: it is a signedData with exactly one signer info; its signed attributes hold a
    // messageType beginning with "3" (CertRep), a transId equal to transId (same length, same
    // bytes), a recipientNonce equal to senderNonce and a pkiStatus beginning with "0" (SUCCESS,
    // so PENDING and FAILURE are refused); its signature, over the signed attributes and the
    // digest of its content, verifies with the public key of scepCertificate (the GetCACert
    // certificate; its chain is not checked here). Its content must then be an envelopedData that
    // privateKey and selfSignedCertificate open, holding a certificates-only signedData with at
    // least one certificate; the first one is returned. Any failure frees what was made; nothing
    // is logged or posted. Keeps no state.
    static OpenSsl::Certificate decryptSignedData(PKCS7 *reply, EVP_PKEY *privateKey, X509 *selfSignedCertificate,
                                                  const char *transId, const QByteArray &senderNonce,
                                                  X509 *scepCertificate);

private:
    CVCertResponse() = delete;
};
