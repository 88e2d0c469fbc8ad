#pragma once

#include "platform/OpenSslHandles.h"

#include <QList>
#include <QVariantMap>

// The PKCS#10 certificate request that the SCEP request carries.
class CVX509RequestGenerator
{
public:
    // A request whose subject holds the entries of subjects ("key"/"value" maps) in their order
    // for the keys "C", "CN", "ST", "L", "O", "OU" and "emailAddress"; the last "subjectAltName"
    // value is an OpenSSL configuration string ("email:...", "otherName:msUPN;UTF8:...") for the
    // alternative names, dropped when the library cannot parse it; other keys are skipped. It
    // carries challenge as its challengePassword attribute (left out when challenge is empty) and
    // an extension request with the alternative names (when any) and the extended key usage
    // clientAuth, neither critical. Its key is publicKey, signed with privateKey and digest. nullptr when any step fails, a null
    // challenge included. Keeps no state; the challenge is never logged.
    static OpenSsl::Request createGenarateReuest(const EVP_MD *digest, const QList<QVariantMap> &subjects,
                                                 EVP_PKEY *publicKey, EVP_PKEY *privateKey, const char *challenge);

private:
    CVX509RequestGenerator() = delete;
};
