#pragma once

#include <QString>

#include <functional>
#include <optional>

// The registry class. This part holds the APID: the 40 lower-case hexadecimal characters by
// which the server tells this device (first half) and this user (second half) apart.
class CorvaneKeychain
{
public:
    // SHA-1 of the device's 40-character serial text, first 20 characters.
    static QString getAPIDFirstHalf();
    // The user half once getAPIDLastHalfSync has computed it; nothing before.
    static std::optional<QString> getAPIDLastHalf();
    // Runs continuation at once when the user half is cached; otherwise computes it on a
    // background thread and, on the main thread, caches it and runs every waiting continuation
    // in the order they were handed in. Only one computation runs at a time.
    static void getAPIDLastHalfSync(std::function<void()> continuation);
    // Device half followed by the cached user half (only the device half before it is cached).
    static QString getLoginAPID();
    // All 40 characters of the SHA-1 of the device's 40-character serial text: the same for every
    // user of the machine.
    static QString getSystemAPID();
    // Lower-case hexadecimal SHA-1 of the text's UTF-8 bytes.
    static QString sha1(const QString &text);

    // Forgets the cached user half so a test can compute it again. A computation already under
    // way still completes and caches its result.
    static void resetAPIDCacheForTests();

private:
    CorvaneKeychain() = delete;
};
