#pragma once

#include "platform/Keystore.h"

#include <QByteArray>
#include <QString>

// The helper's three writes to the System keychain (the split file keystore under its root),
// each answered with the text the client logs: empty on success, else the failure text of the
// command. The helper runs them one at a time on its only thread, so writes never interleave.
// A CA certificate is stored for building chains only: no trust store of the system is touched.
//
// What a command may add is bounded. Adding a CA certificate needs no administrator (its right
// is "allow") and the public part is read by every user, so without bounds any local user could
// grow the store without end, filling the disk and making every reader parse it. Real CA
// certificates are 1-3 KB of DER: 64 KiB takes any real one, and 256 of them keep the public
// part within 16 MiB at the very worst. An identity's archive needs an administrator, but it is
// outside input all the same: one with a key and a short chain is a few KB, so 256 KiB leaves
// ample room, and a larger one is refused before it is parsed.
class SystemKeychain
{
public:
    // The largest CA certificate (DER) and archive taken, and the most CA certificates the store
    // holds before installCACertToSystemKeychain refuses more.
    static constexpr qsizetype kMaxCACertificateSize = 64 * 1024;
    static constexpr qsizetype kMaxArchiveSize = 256 * 1024;
    static constexpr qsizetype kMaxCACertificates = 256;
    // The status of a store holding its most CA certificates, as the platform names a full disk.
    static constexpr int errSecDiskFull = -34;

    explicit SystemKeychain(const QString &root);

    QString root() const { return m_keystore.root(); }

    // Imports the archive's identity (labelled with the archive's friendly name) and the CA
    // certificates it carries; its key goes to the root-only part. An archive over
    // kMaxArchiveSize is refused before it is read.
    QString installCertToSystemKeychain(const QByteArray &archive, const QString &password);
    // Removes the one item whose DER equals certificate: the identity that has it, with its
    // private key, or else the certificate item. A certificate item of the same DER as an
    // identity stays when the identity goes.
    QString removeCertFromSystemKeychain(const QByteArray &certificate);
    // Adds a CA certificate; "errSecDuplicateItem" when it is there already. One over
    // kMaxCACertificateSize, or one more when the store holds kMaxCACertificates, is refused.
    QString installCACertToSystemKeychain(const QByteArray &certificate);

private:
    // The status of reaching the keystore: 0 when it can be read (a root not made yet is an
    // empty store), else the keystore's status.
    int openStatus() const;
    // errSecDiskFull when the store holds its most CA certificates and certificate is not one of
    // them, else 0.
    int roomForCACertificate(const QByteArray &certificate) const;

    Keystore m_keystore;
};
