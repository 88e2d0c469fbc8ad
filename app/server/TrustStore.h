#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

struct x509_st;

// The certificate authorities this application trusts: the system's anchors, those in the
// System keychain, and those the user chose to trust in the application. The user's choices are
// kept in the login keystore area (HOME/Keychains/login/anchors, owner-only), one PEM file per
// certificate named by its SHA-256 fingerprint.
class TrustStore
{
public:
    static QString userAnchorDirectory();
    // Settable for tests; default /var/lib/corvane/system-keychain/anchors.
    static QString systemKeychainAnchorDirectory();
    static void setSystemKeychainAnchorDirectory(const QString &dir);

    // ok (when given) is false when the folder exists but cannot be listed or one of its files
    // cannot be read as a certificate: the list may then lack anchors the user chose.
    static QList<QSslCertificate> userAnchors(bool *ok = nullptr);
    // Whether the user's anchor file for this certificate is there, whether or not it reads.
    static bool isUserAnchor(const QSslCertificate &certificate);
    // A change of the anchors takes effect at once, for the next exchange too: connections
    // verified against the old anchors are not reused (SharedNetwork::renewTrust).
    static bool addUserAnchor(const QSslCertificate &certificate);
    static bool removeUserAnchor(const QSslCertificate &certificate);

    // Everything a server's chain may end in: system, System keychain and user anchors.
    static QList<QSslCertificate> allAnchors();

    // Whether the certificate chains to a trusted anchor under the basic X.509 policy (no host
    // name, no key usage). On failure, errorDescription gets the reason.
    static bool evaluate(x509_st *certificate, QString *errorDescription = nullptr);

    // SHA-256 of the DER encoding, upper-case hexadecimal.
    static QString sha256Fingerprint(const QSslCertificate &certificate);

private:
    TrustStore() = delete;
    static QString userAnchorPath(const QSslCertificate &certificate);
};
