// The file of the SCEP CA certificates remembered by server URL, on arbitrary bytes. A file that
// decodes holds Base64 texts only, and the file with one more server, written as remembering
// writes it, decodes again.
#include "FuzzHome.h"
#include "enroll/CVCertUtil.h"
#include "enroll/ScepCAMemory.h"

#include <QJsonDocument>

#include <openssl/err.h>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<QJsonObject> entries = ScepCAMemory::decodeFile(fuzzBytes(data, size));
    if (!entries)
        return 0;
    OpenSsl::Certificate previous;
    for (auto entry = entries->begin(); entry != entries->end(); ++entry) {
        if (!entry.value().isString())
            std::abort();
        const QString text = entry.value().toString();
        OpenSsl::Certificate certificate = ScepCAMemory::decodeCertificate(text);
        if (!certificate)
            continue;
        // What the enrollment asks of a remembered CA: its fingerprint for the question about a
        // change, and its DER when it is remembered again.
        ScepCAMemory::fingerprint(certificate.get());
        CVCertUtil::X509_to_DER(certificate.get());
        if (previous)
            ScepCAMemory::compare(previous.get(), certificate.get());
        previous = std::move(certificate);
    }
    // What remembering another server writes, read back.
    QJsonObject more = *entries;
    more.insert(QStringLiteral("https://scep.example/scep"), QStringLiteral("AAAA"));
    if (!ScepCAMemory::decodeFile(QJsonDocument(more).toJson(QJsonDocument::Indented)))
        std::abort();
    ERR_clear_error();
    return 0;
}
