#pragma once

#include "platform/Keystore.h"

#include <QByteArray>
#include <QString>

// The helper's three writes to the System keychain (the split file keystore under its root),
// each answered with the text the client logs: empty on success, else the failure text of the
// command. The helper runs them one at a time on its only thread, so writes never interleave.
// A CA certificate is stored for building chains only: no trust store of the system is touched.
class SystemKeychain
{
public:
    explicit SystemKeychain(const QString &root);

    QString root() const { return m_keystore.root(); }

    // Imports the archive's identity (labelled with the archive's friendly name) and the CA
    // certificates it carries; its key goes to the root-only part.
    QString installCertToSystemKeychain(const QByteArray &archive, const QString &password);
    // Removes the identity or certificate whose DER equals certificate, with its private key.
    QString removeCertFromSystemKeychain(const QByteArray &certificate);
    // Adds a CA certificate; "errSecDuplicateItem" when it is there already.
    QString installCACertToSystemKeychain(const QByteArray &certificate);

private:
    // The status of reaching the keystore: 0 when it can be read (a root not made yet is an
    // empty store), else the keystore's status.
    int openStatus() const;

    Keystore m_keystore;
};
