#pragma once

#include "platform/OpenSslHandles.h"

// The envelope of the SCEP request: the certificate request encrypted to the SCEP server.
class CVEnvelopedGenerator
{
public:
    // A PKCS#7 envelopedData with one recipient, certificate (the SCEP server's certificate from
    // GetCACert), whose AES-256-CBC encrypted content is the DER encoding of csr as raw bytes.
    // nullptr when either input is missing or any step fails. Keeps no state, logs nothing.
    static OpenSsl::Pkcs7 createEnvelopedData(X509 *certificate, X509_REQ *csr);

private:
    CVEnvelopedGenerator() = delete;
};
