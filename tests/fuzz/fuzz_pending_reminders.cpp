// The reader of the pending-reminder file on arbitrary bytes. Whatever it reads must write and
// read back as a whole list with the same bytes, and every request's moment must be computable.
#include "FuzzHome.h"
#include "notify/PendingNotificationStore.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using Verdict = PendingNotificationStore::Verdict;
    const PendingNotificationStore::Decoded decoded = PendingNotificationStore::decode(fuzzBytes(data, size));
    const bool read = decoded.verdict == Verdict::Whole || decoded.verdict == Verdict::Partial;
    if (!read && !decoded.requests.isEmpty())
        std::abort(); // a list kept aside must not also be read
    if (!read)
        return 0;
    for (const NotificationRequest &request : decoded.requests) {
        if (request.identifier.isEmpty())
            std::abort();
        request.nextTriggerDate();
    }
    const QByteArray written = PendingNotificationStore::encode(decoded.requests);
    const PendingNotificationStore::Decoded again = PendingNotificationStore::decode(written);
    if (again.verdict != Verdict::Whole || again.requests.size() != decoded.requests.size()
        || PendingNotificationStore::encode(again.requests) != written)
        std::abort();
    return 0;
}
