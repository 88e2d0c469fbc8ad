#pragma once

#include <QString>

#include <optional>

// What the keystores hold, in the shapes the server exchanges and the reminders ask for.
class InstalledIdentities
{
public:
    // The identities of the login and the System keystore as pretty-printed JSON: a list of
    // {"CN", "SN", "SHA1", "Expiration" ("yyyy-MM-dd HH:mm:ss")}; empty when it cannot be written;
    // nothing when a keystore cannot be read (an empty list would claim there are none).
    static std::optional<QString> getListCertificate();
    // Whether an installed identity has exactly this fingerprint (upper-case hexadecimal);
    // nothing when a keystore could not be read, so no one drops a record or a reminder on a
    // failed read.
    static std::optional<bool> isExistCert(const QString &sha1);

private:
    InstalledIdentities() = delete;
};
