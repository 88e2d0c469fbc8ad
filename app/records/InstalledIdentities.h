#pragma once

#include <QString>

// What the keystores hold, in the shapes the server exchanges and the reminders ask for.
class InstalledIdentities
{
public:
    // The identities of the login and the System keystore as pretty-printed JSON: a list of
    // {"CN", "SN", "SHA1", "Expiration" ("yyyy-MM-dd HH:mm:ss")}; empty when it cannot be written.
    static QString getListCertificate();
    // Whether an installed identity has exactly this fingerprint (upper-case hexadecimal).
    static bool isExistCert(const QString &sha1);

private:
    InstalledIdentities() = delete;
};
