#include "helpertool/SystemKeychain.h"

#include "helpertool/HelperCommandArguments.h"

#include <algorithm>

namespace {

QString statusLines(int openStatus, const char *operation, int status)
{
    return QStringLiteral("SecKeychainOpen: %1\n%2: %3\n").arg(openStatus).arg(QLatin1String(operation)).arg(status);
}

} // namespace

SystemKeychain::SystemKeychain(const QString &root)
    : m_keystore(root, Keystore::Layout::Split)
{
}

int SystemKeychain::openStatus() const
{
    QList<KeystoreIdentity> identities;
    return m_keystore.listIdentities(&identities);
}

QString SystemKeychain::installCertToSystemKeychain(const QByteArray &archive, const QString &password)
{
    const int open = openStatus();
    // Refused unread: parsing is where an archive's size costs.
    if (archive.size() > kMaxArchiveSize)
        return statusLines(open, "SecPKCS12Import", Keystore::errSecParam);
    // No label of our own: the identity takes the archive's friendly name.
    const int status = m_keystore.importPKCS12(archive, password, QString());
    if (status == Keystore::errSecSuccess)
        return {};
    return statusLines(open, "SecPKCS12Import", status);
}

QString SystemKeychain::removeCertFromSystemKeychain(const QByteArray &certificate)
{
    QList<KeystoreCertificate> certificates;
    QList<KeystoreIdentity> identities;
    int status = m_keystore.listCertificates(&certificates);
    if (status == Keystore::errSecSuccess)
        status = m_keystore.listIdentities(&identities);
    if (status != Keystore::errSecSuccess)
        return QStringLiteral("removeCertFromSystemKeychain SecItemCopyMatching ERROR! :%1").arg(status);

    const auto isIt = [&certificate](const QByteArray &der) { return !certificate.isEmpty() && der == certificate; };
    const bool isIdentity =
        std::any_of(identities.cbegin(), identities.cend(),
                    [&isIt](const KeystoreIdentity &identity) { return isIt(identity.certificate); });
    const bool isItem = std::any_of(certificates.cbegin(), certificates.cend(),
                                    [&isIt](const KeystoreCertificate &item) { return isIt(item.der); });
    // One item goes: the identity when there is one (its key with it, since a key without its
    // certificate serves nothing), else the certificate item. A certificate item of the same DER
    // stays when the identity goes: it was added, and is removed, on its own.
    const QString fingerprint = KeystoreCertificate::sha1Fingerprint(certificate);
    status = Keystore::errSecItemNotFound;
    if (isIdentity)
        status = m_keystore.deleteIdentity(fingerprint);
    else if (isItem)
        // No identity has it, so this takes the certificate item alone.
        status = m_keystore.deleteCertificate(fingerprint);
    if (status != Keystore::errSecSuccess)
        return QStringLiteral("removeCertFromSystemKeychain SecItemDelete ERROR! :%1").arg(status);
    return {};
}

QString SystemKeychain::installCACertToSystemKeychain(const QByteArray &certificate)
{
    const int open = openStatus();
    if (certificate.size() > kMaxCACertificateSize)
        return statusLines(open, "SecItemAdd", Keystore::errSecParam);
    if (!HelperCommandArguments::isDerCertificate(certificate))
        return QStringLiteral("errSecCertificateCreateWithData");
    if (const int status = roomForCACertificate(certificate); status != Keystore::errSecSuccess)
        return statusLines(open, "SecItemAdd", status);
    const int status = m_keystore.addCACertificate(certificate);
    if (status == Keystore::errSecSuccess)
        return {};
    if (status == Keystore::errSecDuplicateItem)
        return QStringLiteral("errSecDuplicateItem");
    return statusLines(open, "SecItemAdd", status);
}

int SystemKeychain::roomForCACertificate(const QByteArray &certificate) const
{
    QList<KeystoreCertificate> authorities;
    // A store that cannot be read is left for the add to report.
    if (m_keystore.listCACertificates(&authorities) != Keystore::errSecSuccess
        || authorities.size() < kMaxCACertificates)
        return Keystore::errSecSuccess;
    // One already there is a duplicate, not one more.
    const bool present =
        std::any_of(authorities.cbegin(), authorities.cend(),
                    [&certificate](const KeystoreCertificate &item) { return item.der == certificate; });
    return present ? Keystore::errSecSuccess : errSecDiskFull;
}
