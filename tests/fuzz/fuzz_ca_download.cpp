// The first-contact CA download on arbitrary bodies: a profile, signed or not, whose <data>
// elements carry the CA certificates. Every certificate kept must come from one of the texts.
#include "FuzzHome.h"
#include "server/CADownloadBody.h"

#include <openssl/err.h>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const CADownloadBody body = CADownloadBody::read(fuzzBytes(data, size));
    if (body.certificates.size() > body.base64Certificates.size())
        std::abort();
    for (const QSslCertificate &certificate : body.certificates) {
        // What the user is shown of it.
        certificate.subjectDisplayName();
        certificate.issuerDisplayName();
        certificate.expiryDate();
        if (certificate.toDer().isEmpty())
            std::abort();
    }
    ERR_clear_error();
    return 0;
}
