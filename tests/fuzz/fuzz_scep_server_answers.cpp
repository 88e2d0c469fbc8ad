// The SCEP server's first answers on arbitrary bytes: GetCACert's CA certificate or CA/RA bundle,
// and GetCACaps' capability list. The roles taken from GetCACert must all be there, and a bare
// certificate must fill every role itself.
#include "FuzzHome.h"
#include "enroll/ScepCAMemory.h"
#include "enroll/ScepServerAnswers.h"

#include <openssl/err.h>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    if (const std::optional<ScepServerAnswers::ServerCertificates> roles = ScepServerAnswers::fromGetCACert(bytes)) {
        if (!roles->ca || !roles->recipient || !roles->signer)
            std::abort();
        if (!roles->fromBundle && (roles->recipient.get() != roles->ca.get() || roles->signer.get() != roles->ca.get()))
            std::abort();
        // What the enrollment does with the CA next: its fingerprint, and the comparison with a
        // remembered one.
        if (ScepCAMemory::fingerprint(roles->ca.get()).isEmpty()
            || ScepCAMemory::compare(roles->ca.get(), roles->ca.get()) != ScepCAMemory::Comparison::Same)
            std::abort();
        ScepCAMemory::compare(roles->ca.get(), roles->recipient.get());
    }
    ScepServerAnswers::offersPostPKIOperation(bytes);
    ERR_clear_error();
    return 0;
}
