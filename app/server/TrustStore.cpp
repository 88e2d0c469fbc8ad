/*
 * Keeps the certificate authorities that the application trusts and checks certificates against
 * them. Anchors come from the system, from a configurable System keychain folder and from the
 * user's folder, where each is a PEM file named by fingerprint. Adding or removing a user anchor,
 * or changing the System keychain folder, ends with SharedNetwork::renewTrust so that connections
 * pick up the new set. allAnchors returns the combined list, while evaluate builds an OpenSSL
 * store of its own for a single certificate.
 */
#include "server/TrustStore.h"

#include "platform/AppPaths.h"
#include "platform/OpenSslHandles.h"
#include "platform/SharedNetwork.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSslConfiguration>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <optional>


namespace {

// Guards g_systemDir, which can be read and replaced from different threads.
QMutex g_systemDirMutex;
QString g_systemDir = QStringLiteral("/var/lib/corvane/system-keychain/anchors"); // guarded

// What can be read; ok (when given) is false when the folder exists but cannot be listed or a
// file in it cannot be read or holds no certificate.
QList<QSslCertificate> certificatesIn(const QString &dir, bool *ok = nullptr)
{
    QList<QSslCertificate> certificates;
    const QDir directory(dir);
    // A missing folder counts as complete, since having no anchors is a normal state; a folder
    // that exists but cannot be listed does not.
    bool complete = !directory.exists() || directory.isReadable();
    const QStringList names = directory.entryList({QStringLiteral("*.pem")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        QFile file(directory.filePath(name));
        const QList<QSslCertificate> read =
            file.open(QIODevice::ReadOnly) ? QSslCertificate::fromData(file.readAll(), QSsl::Pem) : QList<QSslCertificate>();
        // One bad file clears the flag for good, but the loop goes on so that the readable anchors
        // are still returned.
        complete = complete && !read.isEmpty();
        certificates += read;
    }
    if (ok)
        *ok = complete;
    return certificates;
}

// Reading the system's bundle parses a few hundred certificates, far too slow to repeat on the
// main thread for every request; it is read once per process (the bundle changes with system
// updates, not while the application runs).
QList<QSslCertificate> systemAnchors()
{
    static QMutex mutex;
    static std::optional<QList<QSslCertificate>> anchors;
    // Held during the first load too, so that concurrent callers wait for it instead of parsing
    // the bundle twice.
    QMutexLocker lock(&mutex);
    if (!anchors)
        anchors = QSslConfiguration::systemCaCertificates();
    return *anchors;
}

bool addToStore(X509_STORE *store, const QSslCertificate &certificate)
{
    // Kept in a named variable because the pointer below refers into its buffer.
    const QByteArray der = certificate.toDer();
    // d2i_X509 advances the pointer it is given, so it gets this separate one.
    const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
    OpenSsl::Certificate x509(d2i_X509(nullptr, &bytes, der.size()));
    // The store takes its own reference, so the local handle can be released on return.
    return x509 && X509_STORE_add_cert(store, x509.get()) == 1;
}

} // namespace

QString TrustStore::userAnchorDirectory()
{
    return AppPaths::home() + QStringLiteral("/Keychains/login/anchors");
}

QString TrustStore::systemKeychainAnchorDirectory()
{
    QMutexLocker locker(&g_systemDirMutex);
    return g_systemDir;
}

void TrustStore::setSystemKeychainAnchorDirectory(const QString &dir)
{
    {
        QMutexLocker locker(&g_systemDirMutex);
        g_systemDir = dir;
    }
    // Called after the lock is released: the mutex is not recursive, so reading the folder from
    // here would otherwise deadlock.
    SharedNetwork::renewTrust();
}

QString TrustStore::sha256Fingerprint(const QSslCertificate &certificate)
{
    // The 32 digest bytes give 64 characters. Anchor files are named by this string, so changing
    // its form would orphan those already saved.
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex().toUpper());
}

QList<QSslCertificate> TrustStore::userAnchors(bool *ok)
{
    return certificatesIn(userAnchorDirectory(), ok);
}

QString TrustStore::userAnchorPath(const QSslCertificate &certificate)
{
    return userAnchorDirectory() + QLatin1Char('/') + sha256Fingerprint(certificate) + QStringLiteral(".pem");
}

bool TrustStore::isUserAnchor(const QSslCertificate &certificate)
{
    return QFileInfo::exists(userAnchorPath(certificate));
}

bool TrustStore::addUserAnchor(const QSslCertificate &certificate)
{
    if (certificate.isNull())
        return false;
    if (!AppPaths::makePrivateDirectory(userAnchorDirectory()))
        return false;
    QSaveFile file(userAnchorPath(certificate));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Set while the file is still empty, so the contents are not written under wider permissions.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    const QByteArray pem = certificate.toPem();
    // Flushed before the commit, which would not see a buffered write the disk cut short.
    if (file.write(pem) != pem.size() || !file.flush() || !file.commit())
        return false;
    // Reached only once the file is in place, so the renewed trust can include it.
    SharedNetwork::renewTrust();
    return true;
}

bool TrustStore::removeUserAnchor(const QSslCertificate &certificate)
{
    // Also fails when the certificate was not an anchor, and then connections are left alone.
    if (!QFile::remove(userAnchorPath(certificate)))
        return false;
    SharedNetwork::renewTrust();
    return true;
}

QList<QSslCertificate> TrustStore::allAnchors()
{
    // The lists are joined without removing duplicates, so an anchor in two places appears twice.
    return systemAnchors() + certificatesIn(systemKeychainAnchorDirectory()) + userAnchors();
}

bool TrustStore::evaluate(x509_st *certificate, QString *errorDescription)
{
    const auto fail = [errorDescription](const QString &reason) {
        if (errorDescription)
            *errorDescription = reason;
        return false;
    };
    if (!certificate)
        return fail(QStringLiteral("no certificate"));
    OpenSsl::Store store(X509_STORE_new());
    OpenSsl::StoreContext context(X509_STORE_CTX_new());
    if (!store || !context)
        return fail(QStringLiteral("the trust evaluation could not be set up"));
    X509_STORE_set_default_paths(store.get());
    // Both folders are read again on each call, so a changed anchor counts without a restart.
    for (const QSslCertificate &anchor : certificatesIn(systemKeychainAnchorDirectory()) + userAnchors())
        addToStore(store.get(), anchor);
    // The null argument means no untrusted intermediates are supplied: any issuer needed for the
    // chain must come from the store.
    if (X509_STORE_CTX_init(context.get(), store.get(), certificate, nullptr) != 1)
        return fail(QStringLiteral("the trust evaluation could not be set up"));
    if (X509_verify_cert(context.get()) == 1)
        return true;
    // The reason is held in the context, so it is read before the context goes out of scope.
    const int error = X509_STORE_CTX_get_error(context.get());
    return fail(QString::fromUtf8(X509_verify_cert_error_string(error)));
}
