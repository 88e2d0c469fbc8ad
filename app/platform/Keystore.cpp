#include "platform/Keystore.h"

#include "platform/AppPaths.h"
#include "platform/OpenSslHandles.h"
#include "platform/OpenSslProviders.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>

#include <cerrno>
#include <sys/stat.h>

namespace {

// One lock for every instance: two Keystore objects on the same root must not interleave their
// read-modify-write cycles.
QMutex &storeMutex()
{
    static QMutex mutex;
    return mutex;
}

QString &systemRootStorage()
{
    static QString root = QStringLiteral("/var/lib/corvane/system-keychain");
    return root;
}

const QString kStoreFileName = QStringLiteral("keystore.cbor");
constexpr int kFormatVersion = 1;

using Bio = OpenSsl::Bio;
using Cert = OpenSsl::Certificate;
using Key = OpenSsl::Key;
using Pkcs12 = OpenSsl::Pkcs12;
using CertStack = OpenSsl::CertificateStack;

Cert certificateFromDer(const QByteArray &der)
{
    const auto *in = reinterpret_cast<const unsigned char *>(der.constData());
    Cert cert(d2i_X509(nullptr, &in, der.size()));
    // Trailing bytes would make the stored DER differ from what the fingerprint describes.
    if (cert && in != reinterpret_cast<const unsigned char *>(der.constData()) + der.size())
        return nullptr;
    return cert;
}

QByteArray derFromCertificate(X509 *cert)
{
    const int length = i2d_X509(cert, nullptr);
    if (length <= 0)
        return {};
    QByteArray bytes(length, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(bytes.data());
    i2d_X509(cert, &out);
    return bytes;
}

Key keyFromPem(const QByteArray &pem)
{
    Bio bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!bio)
        return nullptr;
    return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

QByteArray pemFromKey(EVP_PKEY *key)
{
    Bio bio(BIO_new(BIO_s_secmem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(length));
}

bool keyMatches(X509 *cert, EVP_PKEY *key)
{
    return X509_check_private_key(cert, key) == 1;
}

bool text(const QCborValue &entry, const char *key, QString &out)
{
    const QCborValue value = entry[QLatin1String(key)];
    out = value.toString();
    return value.isString();
}

bool bytesOf(const QCborValue &entry, const char *key, QByteArray &out)
{
    const QCborValue value = entry[QLatin1String(key)];
    out = value.toByteArray();
    return value.isByteArray();
}

} // namespace

bool KeystoreGenericPasswordQuery::matches(const KeystoreGenericPassword &item) const
{
    return (!service || *service == item.service) && (!account || *account == item.account)
        && (!description || *description == item.description) && (!label || *label == item.label);
}

QString KeystoreCertificate::sha1Fingerprint(const QByteArray &der)
{
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha1).toHex().toUpper());
}

struct Keystore::Contents
{
    QList<KeystoreGenericPassword> genericPasswords;
    QList<KeystoreCertificate> certificates;
    QList<KeystoreIdentity> identities;

    int certificateIndex(const QString &fingerprint) const
    {
        for (qsizetype i = 0; i < certificates.size(); ++i)
            if (certificates.at(i).fingerprint() == fingerprint)
                return static_cast<int>(i);
        return -1;
    }
    int identityIndex(const QString &fingerprint) const
    {
        for (qsizetype i = 0; i < identities.size(); ++i)
            if (identities.at(i).fingerprint() == fingerprint)
                return static_cast<int>(i);
        return -1;
    }
};

Keystore::Keystore(const QString &root)
    : m_root(root)
{
}

Keystore Keystore::login()
{
    return Keystore(AppPaths::home() + QStringLiteral("/Keychains/login"));
}

Keystore Keystore::system()
{
    return Keystore(systemRoot());
}

QString Keystore::systemRoot()
{
    QMutexLocker locker(&storeMutex());
    return systemRootStorage();
}

void Keystore::setSystemRoot(const QString &root)
{
    QMutexLocker locker(&storeMutex());
    systemRootStorage() = root;
}

QString Keystore::storeFile() const
{
    return m_root + QLatin1Char('/') + kStoreFileName;
}

int Keystore::load(Contents &contents) const
{
    contents = Contents();
    // Only a store that is not there is empty. One that is there but cannot be reached (a folder
    // this user may not enter, an I/O error) is a failure: reading it as empty would let the
    // next change write an empty store over it.
    struct stat info {};
    if (::stat(QFile::encodeName(storeFile()).constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? errSecSuccess : errSecNotAvailable;
    QFile file(storeFile());
    if (!file.open(QIODevice::ReadOnly))
        return errSecNotAvailable;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return errSecNotAvailable;
    return decode(bytes, contents) ? errSecSuccess : errSecInvalidKeychain;
}

// All or nothing: a store that is cut short, carries bytes after its end, or holds an entry of
// another shape is refused whole. Keeping the part that did decode would lose the rest at the
// next change.
bool Keystore::decode(const QByteArray &bytes, Contents &contents)
{
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError || error.offset != bytes.size() || !value.isMap())
        return false;
    const QCborMap document = value.toMap();
    const QCborValue version = document.value(QLatin1String("version"));
    if (!version.isInteger() || version.toInteger() != kFormatVersion)
        return false;
    const QCborValue passwords = document.value(QLatin1String("genericPasswords"));
    const QCborValue certificates = document.value(QLatin1String("certificates"));
    const QCborValue identities = document.value(QLatin1String("identities"));
    if (!passwords.isArray() || !certificates.isArray() || !identities.isArray())
        return false;

    for (const QCborValue &entry : passwords.toArray()) {
        KeystoreGenericPassword item;
        if (!entry.isMap() || !text(entry, "service", item.service) || !text(entry, "account", item.account)
            || !text(entry, "description", item.description) || !text(entry, "label", item.label)
            || !bytesOf(entry, "data", item.data))
            return false;
        contents.genericPasswords.append(item);
    }
    for (const QCborValue &entry : certificates.toArray()) {
        KeystoreCertificate item;
        const QCborValue authority = entry[QLatin1String("authority")];
        if (!entry.isMap() || !bytesOf(entry, "der", item.der) || !text(entry, "label", item.label)
            || !authority.isBool())
            return false;
        item.isAuthority = authority.toBool();
        contents.certificates.append(item);
    }
    for (const QCborValue &entry : identities.toArray()) {
        KeystoreIdentity item;
        if (!entry.isMap() || !bytesOf(entry, "certificate", item.certificate)
            || !bytesOf(entry, "privateKey", item.privateKey) || !text(entry, "label", item.label))
            return false;
        contents.identities.append(item);
    }
    return true;
}

int Keystore::save(const Contents &contents) const
{
    if (!AppPaths::makePrivateDirectory(m_root) || !QFileInfo(m_root).isDir())
        return errSecNotAvailable;
    // The folder may have been made by someone else with a wider mode; it holds secrets.
    QFile::setPermissions(m_root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QCborArray passwords;
    for (const KeystoreGenericPassword &item : contents.genericPasswords) {
        QCborMap entry;
        entry[QLatin1String("service")] = item.service;
        entry[QLatin1String("account")] = item.account;
        entry[QLatin1String("description")] = item.description;
        entry[QLatin1String("label")] = item.label;
        entry[QLatin1String("data")] = item.data;
        passwords.append(entry);
    }
    QCborArray certificates;
    for (const KeystoreCertificate &item : contents.certificates) {
        QCborMap entry;
        entry[QLatin1String("der")] = item.der;
        entry[QLatin1String("label")] = item.label;
        entry[QLatin1String("authority")] = item.isAuthority;
        certificates.append(entry);
    }
    QCborArray identities;
    for (const KeystoreIdentity &item : contents.identities) {
        QCborMap entry;
        entry[QLatin1String("certificate")] = item.certificate;
        entry[QLatin1String("privateKey")] = item.privateKey;
        entry[QLatin1String("label")] = item.label;
        identities.append(entry);
    }
    QCborMap document;
    document[QLatin1String("version")] = kFormatVersion;
    document[QLatin1String("genericPasswords")] = passwords;
    document[QLatin1String("certificates")] = certificates;
    document[QLatin1String("identities")] = identities;

    QSaveFile file(storeFile());
    if (!file.open(QIODevice::WriteOnly))
        return errSecIO;
    // Set on the temporary file before any secret is written to it.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return errSecIO;
    }
    const QByteArray bytes = document.toCborValue().toCbor();
    // The explicit flush: commit() does not see a buffered write that the disk cut short (a
    // full disk, a size limit) and would put the shortened store in place of the old one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return errSecIO;
    }
    return file.commit() ? errSecSuccess : errSecIO;
}

// ---- generic passwords

int Keystore::addGenericPassword(const KeystoreGenericPassword &item)
{
    QMutexLocker locker(&storeMutex());
    Contents contents;
    if (const int status = load(contents); status != errSecSuccess)
        return status;
    for (const KeystoreGenericPassword &existing : contents.genericPasswords)
        if (existing.service == item.service && existing.account == item.account)
            return errSecDuplicateItem;
    contents.genericPasswords.append(item);
    return save(contents);
}

int Keystore::findGenericPassword(const KeystoreGenericPasswordQuery &query, KeystoreGenericPassword *found) const
{
    QMutexLocker locker(&storeMutex());
    Contents contents;
    if (const int status = load(contents); status != errSecSuccess)
        return status;
    for (const KeystoreGenericPassword &item : contents.genericPasswords) {
        if (query.matches(item)) {
            if (found)
                *found = item;
            return errSecSuccess;
        }
    }
    return errSecItemNotFound;
}

int Keystore::listGenericPasswords(const KeystoreGenericPasswordQuery &query,
                                   QList<KeystoreGenericPassword> *found) const
{
    QMutexLocker locker(&storeMutex());
    Contents contents;
    const int status = load(contents);
    if (found) {
        found->clear();
        for (const KeystoreGenericPassword &item : std::as_const(contents.genericPasswords))
            if (status == errSecSuccess && query.matches(item))
                found->append(item);
    }
    return status;
}

int Keystore::updateGenericPassword(const KeystoreGenericPasswordQuery &query, const QByteArray &data)
{
    QMutexLocker locker(&storeMutex());
    Contents contents;
    if (const int status = load(contents); status != errSecSuccess)
        return status;
    bool any = false;
    for (KeystoreGenericPassword &item : contents.genericPasswords) {
        if (query.matches(item)) {
            item.data = data;
            any = true;
        }
    }
    return any ? save(contents) : errSecItemNotFound;
}

int Keystore::deleteGenericPassword(const KeystoreGenericPasswordQuery &query)
{
    QMutexLocker locker(&storeMutex());
    Contents contents;
    if (const int status = load(contents); status != errSecSuccess)
        return status;
    const qsizetype removed = contents.genericPasswords.removeIf(
        [&query](const KeystoreGenericPassword &item) { return query.matches(item); });
    return removed > 0 ? save(contents) : errSecItemNotFound;
}

// ---- certificates

int Keystore::addCertificate(const QByteArray &der, const QString &label)
{
    return addCertificateItem(der, label, false);
}

int Keystore::addCACertificate(const QByteArray &der, const QString &label)
{
    return addCertificateItem(der, label, true);
}

int Keystore::addCertificateItem(const QByteArray &der, const QString &label, bool isAuthority)
{
    if (der.isEmpty() || !certificateFromDer(der))
        return errSecParam;
    KeystoreCertificate item;
    item.der = der;
    item.label = label;
    item.isAuthority = isAuthority;

    QMutexLocker locker(&storeMutex());
    Contents contents;
    if (const int status = load(contents); status != errSecSuccess)
        return status;
    if (contents.certificateIndex(item.fingerprint()) >= 0)
        return errSecDuplicateItem;
    contents.certificates.append(item);
    return save(contents);
}

int Keystore::findCertificate(const QString &fingerprint, KeystoreCertificate *found) const
{
    QMutexLocker locker(&storeMutex());
    Contents contents;
    if (const int status = load(contents); status != errSecSuccess)
        return status;
    if (const int index = contents.certificateIndex(fingerprint); index >= 0) {
        if (found)
            *found = contents.certificates.at(index);
        return errSecSuccess;
    }
    if (const int index = contents.identityIndex(fingerprint); index >= 0) {
        if (found) {
            found->der = contents.identities.at(index).certificate;
            found->label = contents.identities.at(index).label;
            found->isAuthority = false;
        }
        return errSecSuccess;
    }
    return errSecItemNotFound;
}

int Keystore::listCertificates(QList<KeystoreCertificate> *found) const
{
    QMutexLocker locker(&storeMutex());
    Contents contents;
    const int status = load(contents);
    if (found)
        *found = status == errSecSuccess ? contents.certificates : QList<KeystoreCertificate>();
    return status;
}

int Keystore::listCACertificates(QList<KeystoreCertificate> *found) const
{
    QList<KeystoreCertificate> all;
    const int status = listCertificates(&all);
    all.removeIf([](const KeystoreCertificate &item) { return !item.isAuthority; });
    if (found)
        *found = all;
    return status;
}

int Keystore::deleteCertificate(const QString &fingerprint)
{
    QMutexLocker locker(&storeMutex());
    Contents contents;
    if (const int status = load(contents); status != errSecSuccess)
        return status;
    const qsizetype removed =
        contents.certificates.removeIf([&](const KeystoreCertificate &item) { return item.fingerprint() == fingerprint; })
        + contents.identities.removeIf([&](const KeystoreIdentity &item) { return item.fingerprint() == fingerprint; });
    return removed > 0 ? save(contents) : errSecItemNotFound;
}

// ---- identities

int Keystore::addIdentity(const QByteArray &certificateDer, const QByteArray &privateKeyPem, const QString &label)
{
    const Cert cert = certificateFromDer(certificateDer);
    const Key key = keyFromPem(privateKeyPem);
    if (!cert || !key || !keyMatches(cert.get(), key.get()))
        return errSecParam;
    KeystoreIdentity identity;
    identity.certificate = certificateDer;
    // Stored in one normal form (PKCS#8 PEM) whatever PEM flavour came in.
    identity.privateKey = pemFromKey(key.get());
    identity.label = label;
    if (identity.privateKey.isEmpty())
        return errSecParam;

    QMutexLocker locker(&storeMutex());
    Contents contents;
    if (const int status = load(contents); status != errSecSuccess)
        return status;
    if (contents.identityIndex(identity.fingerprint()) >= 0)
        return errSecDuplicateItem;
    contents.identities.append(identity);
    return save(contents);
}

int Keystore::findIdentity(const QString &fingerprint, KeystoreIdentity *found) const
{
    QMutexLocker locker(&storeMutex());
    Contents contents;
    if (const int status = load(contents); status != errSecSuccess)
        return status;
    const int index = contents.identityIndex(fingerprint);
    if (index < 0)
        return errSecItemNotFound;
    if (found)
        *found = contents.identities.at(index);
    return errSecSuccess;
}

int Keystore::findIdentityByLabel(const QString &label, KeystoreIdentity *found) const
{
    QMutexLocker locker(&storeMutex());
    Contents contents;
    if (const int status = load(contents); status != errSecSuccess)
        return status;
    for (const KeystoreIdentity &identity : contents.identities) {
        if (identity.label == label) {
            if (found)
                *found = identity;
            return errSecSuccess;
        }
    }
    return errSecItemNotFound;
}

int Keystore::listIdentities(QList<KeystoreIdentity> *found) const
{
    QMutexLocker locker(&storeMutex());
    Contents contents;
    const int status = load(contents);
    if (found)
        *found = status == errSecSuccess ? contents.identities : QList<KeystoreIdentity>();
    return status;
}

int Keystore::deleteIdentity(const QString &fingerprint)
{
    QMutexLocker locker(&storeMutex());
    Contents contents;
    if (const int status = load(contents); status != errSecSuccess)
        return status;
    const qsizetype removed =
        contents.identities.removeIf([&](const KeystoreIdentity &item) { return item.fingerprint() == fingerprint; });
    return removed > 0 ? save(contents) : errSecItemNotFound;
}

// ---- PKCS#12

int Keystore::importPKCS12(const QByteArray &archive, const QString &passphrase, const QString &label,
                           QString *fingerprint)
{
    OpenSslProviders::ensureLoaded();
    const auto *in = reinterpret_cast<const unsigned char *>(archive.constData());
    const Pkcs12 p12(archive.isEmpty() ? nullptr : d2i_PKCS12(nullptr, &in, archive.size()));
    if (!p12)
        return errSecDecode;

    const QByteArray pass = passphrase.toUtf8();
    if (PKCS12_mac_present(p12.get())) {
        // An empty passphrase may have been encoded as no password at all; try both forms, as
        // PKCS12_parse does.
        const bool macOk = PKCS12_verify_mac(p12.get(), pass.constData(), static_cast<int>(pass.size())) == 1
            || (pass.isEmpty() && PKCS12_verify_mac(p12.get(), nullptr, 0) == 1);
        if (!macOk)
            return errSecAuthFailed;
    }

    EVP_PKEY *rawKey = nullptr;
    X509 *rawCert = nullptr;
    STACK_OF(X509) *rawCas = nullptr;
    const int parsed = PKCS12_parse(p12.get(), pass.constData(), &rawKey, &rawCert, &rawCas);
    const Key key(rawKey);
    const Cert cert(rawCert);
    const CertStack cas(rawCas);
    if (parsed != 1 || !key || !cert || !keyMatches(cert.get(), key.get()))
        return errSecDecode;

    KeystoreIdentity identity;
    identity.certificate = derFromCertificate(cert.get());
    identity.privateKey = pemFromKey(key.get());
    identity.label = label;
    if (identity.certificate.isEmpty() || identity.privateKey.isEmpty())
        return errSecDecode;

    QList<KeystoreCertificate> authorities;
    for (int i = 0; cas && i < sk_X509_num(cas.get()); ++i) {
        KeystoreCertificate item;
        item.der = derFromCertificate(sk_X509_value(cas.get(), i));
        item.isAuthority = true;
        if (!item.der.isEmpty())
            authorities.append(item);
    }

    QMutexLocker locker(&storeMutex());
    Contents contents;
    if (const int status = load(contents); status != errSecSuccess)
        return status;
    if (contents.identityIndex(identity.fingerprint()) >= 0)
        return errSecDuplicateItem;
    contents.identities.append(identity);
    for (const KeystoreCertificate &item : std::as_const(authorities))
        if (contents.certificateIndex(item.fingerprint()) < 0)
            contents.certificates.append(item);
    // One write for the identity and its CA certificates: either all are stored or none.
    if (const int status = save(contents); status != errSecSuccess)
        return status;
    if (fingerprint)
        *fingerprint = identity.fingerprint();
    return errSecSuccess;
}

// ---- plain listings

QList<KeystoreGenericPassword> Keystore::genericPasswords(const KeystoreGenericPasswordQuery &query) const
{
    QList<KeystoreGenericPassword> found;
    listGenericPasswords(query, &found);
    return found;
}

QList<KeystoreCertificate> Keystore::certificates() const
{
    QList<KeystoreCertificate> found;
    listCertificates(&found);
    return found;
}

QList<KeystoreCertificate> Keystore::caCertificates() const
{
    QList<KeystoreCertificate> found;
    listCACertificates(&found);
    return found;
}

QList<KeystoreIdentity> Keystore::identities() const
{
    QList<KeystoreIdentity> found;
    listIdentities(&found);
    return found;
}
