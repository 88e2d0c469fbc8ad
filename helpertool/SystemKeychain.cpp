#include "helpertool/SystemKeychain.h"

#include <openssl/x509.h>

#include <memory>

namespace {

// One DER certificate and nothing after it.
bool isDerCertificate(const QByteArray &der)
{
    if (der.isEmpty())
        return false;
    const auto *in = reinterpret_cast<const unsigned char *>(der.constData());
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(d2i_X509(nullptr, &in, long(der.size())), &X509_free);
    return certificate && in == reinterpret_cast<const unsigned char *>(der.constData()) + der.size();
}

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

    QString fingerprint;
    for (const KeystoreCertificate &item : std::as_const(certificates))
        if (!certificate.isEmpty() && item.der == certificate)
            fingerprint = item.fingerprint();
    for (const KeystoreIdentity &identity : std::as_const(identities))
        if (!certificate.isEmpty() && identity.certificate == certificate)
            fingerprint = identity.fingerprint();
    if (fingerprint.isEmpty())
        return QStringLiteral("removeCertFromSystemKeychain SecItemDelete ERROR! :%1").arg(Keystore::errSecItemNotFound);

    // The certificate goes with its identity and key: a key without its certificate serves nothing.
    status = m_keystore.deleteCertificate(fingerprint);
    if (status != Keystore::errSecSuccess)
        return QStringLiteral("removeCertFromSystemKeychain SecItemDelete ERROR! :%1").arg(status);
    return {};
}

QString SystemKeychain::installCACertToSystemKeychain(const QByteArray &certificate)
{
    const int open = openStatus();
    if (!isDerCertificate(certificate))
        return QStringLiteral("errSecCertificateCreateWithData");
    const int status = m_keystore.addCACertificate(certificate);
    if (status == Keystore::errSecSuccess)
        return {};
    if (status == Keystore::errSecDuplicateItem)
        return QStringLiteral("errSecDuplicateItem");
    return statusLines(open, "SecItemAdd", status);
}
