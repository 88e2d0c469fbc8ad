// What the windowless reminder delivery hands over with the home, on arbitrary bytes: as they
// come (the hand-over itself) and as the launch reads them from the socket's Base64 line. Whatever
// is taken must hand over again unchanged: encoding what was decoded, and decoding and encoding
// that, must give the same bytes.
#include "FuzzHome.h"
#include "notify/BackgroundReminders.h"

#include <cstdlib>

namespace {

void check(const QByteArray &bytes)
{
    const ReminderHandOver handOver = ReminderHandOver::decode(bytes);
    for (const ShownNotification &shown : handOver.shown) {
        if (shown.notificationId == 0 || shown.request.identifier.isEmpty())
            std::abort();
    }
    if (handOver.response && handOver.response->actionIdentifier.isEmpty())
        std::abort();
    const QByteArray written = handOver.encode();
    const ReminderHandOver again = ReminderHandOver::decode(written);
    if (again.shown.size() != handOver.shown.size() || again.response.has_value() != handOver.response.has_value()
        || again.encode() != written)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    check(bytes);
    check(QByteArray::fromBase64(bytes.trimmed()));
    return 0;
}
