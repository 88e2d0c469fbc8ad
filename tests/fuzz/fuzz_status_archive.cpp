// The registry's reader on arbitrary bytes: the status dictionary (a binary or XML property list,
// or a keyed archive) and the previous version's list of installed certificates. Whatever reads
// as a status dictionary must write, and read back to the same bytes again.
#include "FuzzHome.h"
#include "records/StatusArchive.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    if (const std::optional<QVariantMap> dictionary = StatusArchive::decode(bytes)) {
        const QByteArray written = StatusArchive::encode(*dictionary);
        const std::optional<QVariantMap> again = StatusArchive::decode(written);
        if (written.isEmpty() || !again || StatusArchive::encode(*again) != written)
            std::abort();
    }
    StatusArchive::decodeArrayOfMaps(bytes);
    return 0;
}
