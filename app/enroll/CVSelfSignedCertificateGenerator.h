#pragma once

#include "platform/OpenSslHandles.h"

#include <QtGlobal>

// The short-lived self-signed certificate over the enrollment key: it signs the SCEP request and
// is what the SCEP server encrypts its answer to.
class CVSelfSignedCertificateGenerator
{
public:
    // An X.509 version 3 certificate with the given serial number, valid from 300000 seconds
    // before now until 3600000 seconds after it; subject and issuer made of the present (non-null)
    // texts in the order C, CN, ST, L, O, OU, emailAddress whatever order the caller has them in;
    // the critical extensions basic constraints (not a CA), key usage (digitalSignature,
    // keyEncipherment) and extended key usage (clientAuth), in that order; publicKey as its key,
    // signed with privateKey and signatureAlgorithm. nullptr when any step fails. Keeps no state.
    static OpenSsl::Certificate createSelfSignedCertficate(qint64 serialNumber, const char *commonName,
                                                          const char *countryName, const char *state,
                                                          const char *locality, const char *organizationName,
                                                          const char *organizationUnit, const char *emailAddress,
                                                          EVP_PKEY *publicKey, EVP_PKEY *privateKey,
                                                          const EVP_MD *signatureAlgorithm);

    // Seconds that the validity reaches back before and forward after the moment of making.
    static constexpr long kValidBeforeSeconds = 300000;
    static constexpr long kValidAfterSeconds = 3600000;

private:
    CVSelfSignedCertificateGenerator() = delete;
};
