#pragma once

#include "platform/OpenSslHandles.h"

#include <QByteArray>

#include <optional>

// Takes apart the SCEP server's CertRep answer to the application's one PKCSReq.
class CVCertResponse
{
public:
    // The issued certificate from reply, or nullptr. The reply is accepted only when, in this
    // order: it is a signedData with exactly one signer info; its signed attributes hold a
    // messageType beginning with "3" (CertRep), a transId equal to transId (same length, same
    // bytes), a recipientNonce equal to senderNonce and a pkiStatus beginning with "0" (SUCCESS,
    // so PENDING and FAILURE are refused); its signature, over the signed attributes and the
    // digest of its content, verifies with the public key of scepCertificate (the certificate
    // that signs the server's replies: the GetCACert certificate, or the RA's signing certificate;
    // its chain is not checked here). Its content must then be an envelopedData that privateKey
    // and selfSignedCertificate open, holding a certificates-only signedData; the certificate
    // returned is the one whose public key is privateKey's, wherever it stands among them (servers
    // may put the CA certificate first). When the reply is a FAILURE (pkiStatus beginning with
    // "2") for this transaction and nonce, failInfo (when given) receives its failInfo attribute,
    // empty when it has none; otherwise it is left as it is. Any failure frees what was made; nothing is logged or posted.
    // Keeps no state.
    static OpenSsl::Certificate decryptSignedData(PKCS7 *reply, EVP_PKEY *privateKey, X509 *selfSignedCertificate,
                                                  const char *transId, const QByteArray &senderNonce,
                                                  X509 *scepCertificate, std::optional<QByteArray> *failInfo = nullptr);

private:
    CVCertResponse() = delete;
};
