#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

struct evp_pkey_st;
struct x509_st;

// Turns an issued certificate and the key made for it into a keystore identity, by way of a
// PKCS#12 archive built in memory. Keeps no state.
class CVImportX509Certificate
{
public:
    // The archive and the passphrase that opens it. The passphrase is made fresh for every archive
    // and lives only in memory, beside the archive, until the import has used it.
    struct PKCS12Archive
    {
        QByteArray der;
        QByteArray passphrase;
    };

    // Key and certificate bags under pbeWithSHA1And3-KeyTripleDES-CBC with 2048 iterations, and a
    // SHA-1 MAC with 2048 iterations and a random salt: what older PKCS#12 importers still open.
    static std::optional<PKCS12Archive> createPKCS12DataWithCertificate(x509_st *certificate, evp_pkey_st *privateKey,
                                                                        const QString &friendlyName);

    // Imports into the login keystore under the label "Velmora Corvane <commonName>".
    // 1 when the identity is in the keystore, -1 otherwise.
    static int importX509Certificate(x509_st *certificate, evp_pkey_st *privateKey, const char *friendlyName);

    // Hands the archive to the privileged helper for the System keystore and waits for its
    // answer, keeping the main event loop turning in slices of at most one second meanwhile.
    // 1 when the helper reports success, -1 otherwise.
    static int importX509CertificateToSystem(x509_st *certificate, evp_pkey_st *privateKey,
                                             const char *friendlyName);

    static QString friendlyNameFor(const char *commonName);

    // Tests only: sees every passphrase as it is made, so a test can look for it where no secret
    // may be (the log, the diagnostic archive). An empty function stops it.
    using PassphraseObserver = std::function<void(const QByteArray &passphrase)>;
    static void setPassphraseObserver(PassphraseObserver observer);

private:
    CVImportX509Certificate() = delete;
};
