/*
 * Packs a certificate and its private key into a PKCS#12 archive under a fresh random passphrase
 * and delivers it to one of two keystores. Both import methods build the label with
 * friendlyNameFor() and the archive with createPKCS12DataWithCertificate(), and differ only in the
 * delivery. One imports directly into the login keystore and then publishes the identity through
 * NssPublication; the other goes through CVHelper and waits for it. The only shared state is the
 * passphrase observer, guarded by a mutex.
 */
#include "enroll/CVImportX509Certificate.h"

#include "helperclient/CVHelper.h"
#include "platform/Keystore.h"
#include "platform/OpenSslHandles.h"
#include "platform/OpenSslProviders.h"
#include "platform/StringFormat.h"
#include "records/NssPublication.h"


#include <QMutex>
#include <QMutexLocker>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>


namespace {

constexpr int kIterations = 2048;
constexpr int kPassphraseBytes = 24; // 192 bits, written as 48 hexadecimal characters

// Held while the observer is replaced and also while it runs. The mutex is not recursive, so an
// observer that calls setPassphraseObserver() would deadlock.
QMutex observerMutex;
CVImportX509Certificate::PassphraseObserver &passphraseObserver()
{
    static CVImportX509Certificate::PassphraseObserver observer;
    return observer;
}

std::optional<QByteArray> randomPassphrase()
{
    unsigned char bytes[kPassphraseBytes];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return std::nullopt;
    // Hexadecimal keeps the passphrase free of zero bytes, which would cut it short as a C string
    // below, and makes the later fromLatin1() conversion lossless.
    QByteArray passphrase = QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex();
    OPENSSL_cleanse(bytes, sizeof bytes);
    QMutexLocker locker(&observerMutex);
    if (passphraseObserver())
        passphraseObserver()(passphrase);
    return passphrase;
}

} // namespace

void CVImportX509Certificate::setPassphraseObserver(PassphraseObserver observer)
{
    QMutexLocker locker(&observerMutex);
    passphraseObserver() = std::move(observer);
}

QString CVImportX509Certificate::friendlyNameFor(const char *commonName)
{
    // A null name becomes an empty string, since %s needs a valid pointer.
    return CVFormat("%s %s", "Velmora Corvane", commonName ? commonName : "");
}

std::optional<CVImportX509Certificate::PKCS12Archive>
CVImportX509Certificate::createPKCS12DataWithCertificate(X509 *certificate, EVP_PKEY *privateKey,
                                                         const QString &friendlyName)
{
    if (!certificate || !privateKey)
        return std::nullopt;
    OpenSslProviders::ensureLoaded();
    std::optional<QByteArray> passphrase = randomPassphrase();
    if (!passphrase)
        return std::nullopt;
    const QByteArray name = friendlyName.toUtf8();
    // The null argument after the certificate means that no further CA certificates go into the
    // archive.
    OpenSsl::Pkcs12 archive(PKCS12_create(
        passphrase->constData(), name.constData(), privateKey, certificate, nullptr,
        NID_pbe_WithSHA1And3_Key_TripleDES_CBC, NID_pbe_WithSHA1And3_Key_TripleDES_CBC, kIterations, kIterations, 0));
    if (!archive)
        return std::nullopt;
    // PKCS12_create() has already added a MAC with the library's default digest; this call
    // replaces it with a SHA-1 one. The -1 has the passphrase measured as a C string, and the null
    // salt with length 0 asks for a random one.
    if (PKCS12_set_mac(archive.get(), passphrase->constData(), -1, nullptr, 0, kIterations, EVP_sha1()) != 1)
        return std::nullopt;
    unsigned char *der = nullptr;
    const int length = i2d_PKCS12(archive.get(), &der);
    if (length <= 0)
        return std::nullopt;
    // The bytes are copied into the result before OpenSSL's buffer is freed.
    PKCS12Archive result{QByteArray(reinterpret_cast<const char *>(der), length), *passphrase};
    OPENSSL_free(der);
    return result;
}

int CVImportX509Certificate::importX509Certificate(X509 *certificate, EVP_PKEY *privateKey, const char *friendlyName)
{
    const QString name = friendlyNameFor(friendlyName);
    const std::optional<PKCS12Archive> archive = createPKCS12DataWithCertificate(certificate, privateKey, name);
    if (!archive)
        return -1;
    const int status = Keystore::login().importPKCS12(archive->der, QString::fromLatin1(archive->passphrase), name);
    if (status != Keystore::errSecSuccess)
        return -1;
    // Reached only once the login keystore has accepted the identity; the return value does not
    // depend on this step.
    NssPublication::publishIdentity(archive->der, archive->passphrase, name);
    return 1;
}

int CVImportX509Certificate::importX509CertificateToSystem(X509 *certificate, EVP_PKEY *privateKey,
                                                           const char *friendlyName)
{
    const QString name = friendlyNameFor(friendlyName);
    const std::optional<PKCS12Archive> archive = createPKCS12DataWithCertificate(certificate, privateKey, name);
    if (!archive)
        return -1;
    CVHelper *helper = CVHelper::helperCenter();
    helper->installCertificateAction(archive->der, QString::fromLatin1(archive->passphrase));
    // The status is read only after this wait, because the action's outcome is not known before
    // the command has ended.
    helper->waitForCommandEnd();
    return helper->status() == 0 ? 1 : -1;
}
