// The PKCS#7 flattening on arbitrary bytes.
#include "FuzzHome.h"
#include "enroll/Parser.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    // Every level collects disjoint pieces of its own value, so the result never outgrows the input.
    if (Parser::parsePkcs7SignedData(bytes).size() > bytes.size())
        std::abort();
    if (Parser::isPkcs7SignedData(bytes) != (size > 0 && data[0] == 0x30))
        std::abort();
    if (size <= 64 && Parser::hexStringFromData(bytes).size() != 2 * bytes.size())
        std::abort();
    return 0;
}
