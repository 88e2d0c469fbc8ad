// The key-driven scanner on arbitrary server answers.
#include "FuzzHome.h"
#include "enroll/CorvaneXMLParser.h"

#include <QByteArray>

namespace {

// A complete document that serves and closes every marker a previous input left armed, so each
// input starts from the same scanner state and a finding reproduces from its input alone.
const QByteArray kSettleDocument("<plist><array><string>settle</string></array></plist>");

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    {
        const CorvaneXMLParser parser(fuzzBytes(data, size));
    }
    const CorvaneXMLParser settle(kSettleDocument);
    return 0;
}
