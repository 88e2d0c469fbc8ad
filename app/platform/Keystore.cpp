#include "platform/Keystore.h"

#include "platform/AppPaths.h"
#include "platform/KeystoreFormat.h"
#include "platform/OpenSslHandles.h"
#include "platform/OpenSslProviders.h"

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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// The split layout's two parts.
const QString kKeyFile = QStringLiteral("private/keys.cbor");
const QString kCertificateFile = QStringLiteral("public/certificates.cbor");

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kWorldReadable = kOwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;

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

enum class PartState { Missing, Closed, Read, Failed };

// Only a file that is not there is missing. One this user may not reach is closed; anything else
// that keeps it from being read (a folder in its place, a link loop, an I/O error) is a failure,
// so that no one takes an unread store for an empty one and writes over it. The open does not
// wait: a FIFO put in the file's place is refused, not waited on.
PartState readPart(const QString &path, QByteArray &bytes, struct stat *found = nullptr)
{
    bytes.clear();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return PartState::Missing;
        return errno == EACCES ? PartState::Closed : PartState::Failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return PartState::Failed;
    }
    if (found)
        *found = info;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return PartState::Failed;
    }
    bytes = file.readAll();
    return file.error() == QFileDevice::NoError ? PartState::Read : PartState::Failed;
}

// Replaces path whole: the mode is set on the temporary file before anything is written to it.
int writePart(const QString &path, QFileDevice::Permissions permissions, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Keystore::errSecIO;
    if (!file.setPermissions(permissions)) {
        file.cancelWriting();
        return Keystore::errSecIO;
    }
    // The explicit flush: commit() does not see a buffered write that the disk cut short (a
    // full disk, a size limit) and would put the shortened store in place of the old one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return Keystore::errSecIO;
    }
    return file.commit() ? Keystore::errSecSuccess : Keystore::errSecIO;
}

// Whether path holds these bytes already, in a file of the writer's own with these permissions.
bool holdsAlready(const QString &path, QFileDevice::Permissions permissions, const QByteArray &bytes)
{
    // Qt's owner, group and other bits, each three wide, as the file mode has them.
    const int bits = permissions.toInt();
    const mode_t mode = mode_t((((bits >> 12) & 07) << 6) | (((bits >> 4) & 07) << 3) | (bits & 07));
    QByteArray current;
    struct stat info {};
    return readPart(path, current, &info) == PartState::Read && info.st_uid == ::geteuid()
        && (info.st_mode & 07777) == mode && current == bytes;
}

// Writes a part of the split layout unless it holds these bytes already: a change of the
// certificates leaves the key file alone, and one of the secrets the file every user reads. An
// unchanged part is still rewritten when its mode or owner is not the part's.
int replacePart(const QString &path, QFileDevice::Permissions permissions, const QByteArray &bytes)
{
    return holdsAlready(path, permissions, bytes) ? Keystore::errSecSuccess : writePart(path, permissions, bytes);
}

// A folder of the split layout, made when missing and given its mode. Only a folder of the
// writer's own is used: keys written into one that another user owns would be theirs to read,
// and a link in place of a part's folder would send the part elsewhere.
bool prepareFolder(const QString &path, mode_t mode, bool mayBeLink)
{
    if (!AppPaths::makeDirectory(path, mode))
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    const int found = mayBeLink ? ::stat(native.constData(), &info) : ::lstat(native.constData(), &info);
    return found == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && ::chmod(native.constData(), mode) == 0;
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

Keystore::Keystore(const QString &root, Layout layout)
    : m_root(root)
    , m_layout(layout)
{
}

Keystore Keystore::login()
{
    return Keystore(AppPaths::home() + QStringLiteral("/Keychains/login"));
}

Keystore Keystore::system()
{
    return Keystore(systemRoot(), Layout::Split);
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
    return m_root + QLatin1Char('/') + (m_layout == Layout::Split ? kCertificateFile : kStoreFileName);
}

QString Keystore::keyFile() const
{
    return m_root + QLatin1Char('/') + (m_layout == Layout::Split ? kKeyFile : kStoreFileName);
}

int Keystore::load(KeystoreContents &contents, Reach reach) const
{
    contents = KeystoreContents();
    QByteArray bytes;
    if (m_layout == Layout::OneFile) {
        const PartState state = readPart(storeFile(), bytes);
        if (state == PartState::Missing)
            return errSecSuccess;
        if (state != PartState::Read)
            return errSecNotAvailable;
        if (!KeystoreFormat::decodeOneFile(bytes, contents)) {
            contents = KeystoreContents();
            return errSecInvalidKeychain;
        }
        if (reach == Reach::PublicPart)
            for (KeystoreIdentity &identity : contents.identities)
                identity.privateKey.clear();
        return errSecSuccess;
    }

    // The certificate part first: the helper writes it last, so what it names has its key
    // written already (or removed on purpose).
    const PartState certificates = readPart(storeFile(), bytes);
    if (certificates != PartState::Missing && certificates != PartState::Read)
        return errSecNotAvailable;
    if (certificates == PartState::Read && !KeystoreFormat::decodeCertificatePart(bytes, contents)) {
        contents = KeystoreContents();
        return errSecInvalidKeychain;
    }
    if (reach == Reach::PublicPart)
        return errSecSuccess;

    const PartState keys = readPart(keyFile(), bytes);
    // An ordinary user: the identities as the certificate part tells them, without keys.
    if (keys == PartState::Closed && reach == Reach::Readable)
        return errSecSuccess;
    QHash<QString, QByteArray> keyByFingerprint;
    if (keys == PartState::Closed || keys == PartState::Failed
        || (keys == PartState::Read
            && !KeystoreFormat::decodeKeyPart(bytes, contents.genericPasswords, keyByFingerprint))) {
        contents = KeystoreContents();
        return keys == PartState::Read ? errSecInvalidKeychain : errSecNotAvailable;
    }
    // A key that no identity names (a change cut short between the two parts) is left out, and
    // so dropped at the next write.
    for (KeystoreIdentity &identity : contents.identities) {
        identity.privateKey = keyByFingerprint.value(identity.fingerprint());
        identity.hasKey = !identity.privateKey.isEmpty();
    }
    return errSecSuccess;
}

int Keystore::save(const KeystoreContents &contents) const
{
    if (m_layout == Layout::OneFile) {
        if (!AppPaths::makePrivateDirectory(m_root) || !QFileInfo(m_root).isDir())
            return errSecNotAvailable;
        // The folder may have been made by someone else with a wider mode; it holds secrets.
        QFile::setPermissions(m_root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return writePart(storeFile(), kOwnerOnly, KeystoreFormat::encodeOneFile(contents));
    }

    const QString privateFolder = QFileInfo(keyFile()).path();
    const QString publicFolder = QFileInfo(storeFile()).path();
    if (!prepareFolder(m_root, 0755, true) || !prepareFolder(privateFolder, 0700, false)
        || !prepareFolder(publicFolder, 0755, false))
        return errSecNotAvailable;
    // Keys first: a crash before the certificate part leaves a key no identity names, never an
    // identity whose key was not written. A part is written only when it changes; a key that no
    // identity names is a change of the key part, so it still goes at the next change of either.
    if (const int status = replacePart(keyFile(), kOwnerOnly, KeystoreFormat::encodeKeyPart(contents));
        status != errSecSuccess)
        return status;
    return replacePart(storeFile(), kWorldReadable, KeystoreFormat::encodeCertificatePart(contents));
}

// ---- generic passwords

int Keystore::addGenericPassword(const KeystoreGenericPassword &item)
{
    QMutexLocker locker(&storeMutex());
    KeystoreContents contents;
    if (const int status = load(contents, Reach::Everything); status != errSecSuccess)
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
    KeystoreContents contents;
    if (const int status = load(contents, Reach::Everything); status != errSecSuccess)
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
    KeystoreContents contents;
    const int status = load(contents, Reach::Everything);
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
    KeystoreContents contents;
    if (const int status = load(contents, Reach::Everything); status != errSecSuccess)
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
    KeystoreContents contents;
    if (const int status = load(contents, Reach::Everything); status != errSecSuccess)
        return status;
    const qsizetype removed = contents.genericPasswords.removeIf(
        [&query](const KeystoreGenericPassword &item) { return query.matches(item); });
    return removed > 0 ? save(contents) : errSecItemNotFound;
}

int Keystore::changeGenericPasswords(
    const std::function<int(QList<KeystoreGenericPassword> &items, bool &written)> &change)
{
    QMutexLocker locker(&storeMutex());
    KeystoreContents contents;
    if (const int status = load(contents, Reach::Everything); status != errSecSuccess)
        return status;
    bool written = false;
    if (const int status = change(contents.genericPasswords, written); status != errSecSuccess || !written)
        return status;
    return save(contents);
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
    KeystoreContents contents;
    if (const int status = load(contents, Reach::Everything); status != errSecSuccess)
        return status;
    if (contents.certificateIndex(item.fingerprint()) >= 0)
        return errSecDuplicateItem;
    contents.certificates.append(item);
    return save(contents);
}

int Keystore::findCertificate(const QString &fingerprint, KeystoreCertificate *found) const
{
    QMutexLocker locker(&storeMutex());
    KeystoreContents contents;
    if (const int status = load(contents, Reach::Readable); status != errSecSuccess)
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
    KeystoreContents contents;
    const int status = load(contents, Reach::Readable);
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
    KeystoreContents contents;
    if (const int status = load(contents, Reach::Everything); status != errSecSuccess)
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
    identity.hasKey = true;
    if (identity.privateKey.isEmpty())
        return errSecParam;

    QMutexLocker locker(&storeMutex());
    KeystoreContents contents;
    if (const int status = load(contents, Reach::Everything); status != errSecSuccess)
        return status;
    if (contents.identityIndex(identity.fingerprint()) >= 0)
        return errSecDuplicateItem;
    contents.identities.append(identity);
    return save(contents);
}

int Keystore::findIdentity(const QString &fingerprint, KeystoreIdentity *found) const
{
    QMutexLocker locker(&storeMutex());
    KeystoreContents contents;
    if (const int status = load(contents, Reach::Readable); status != errSecSuccess)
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
    KeystoreContents contents;
    if (const int status = load(contents, Reach::Readable); status != errSecSuccess)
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
    return listIdentitiesReaching(Reach::Readable, found);
}

int Keystore::listIdentitiesWithoutKeys(QList<KeystoreIdentity> *found) const
{
    return listIdentitiesReaching(Reach::PublicPart, found);
}

int Keystore::listIdentitiesReaching(Reach reach, QList<KeystoreIdentity> *found) const
{
    QMutexLocker locker(&storeMutex());
    KeystoreContents contents;
    const int status = load(contents, reach);
    if (found)
        *found = status == errSecSuccess ? contents.identities : QList<KeystoreIdentity>();
    return status;
}

int Keystore::deleteIdentity(const QString &fingerprint)
{
    QMutexLocker locker(&storeMutex());
    KeystoreContents contents;
    if (const int status = load(contents, Reach::Everything); status != errSecSuccess)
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
    identity.hasKey = true;
    if (label.isEmpty()) {
        // PKCS12_parse hands the certificate bag's friendly name over as the certificate's alias.
        int length = 0;
        if (const unsigned char *alias = X509_alias_get0(cert.get(), &length); alias && length > 0)
            identity.label = QString::fromUtf8(reinterpret_cast<const char *>(alias), length);
    }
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
    KeystoreContents contents;
    if (const int status = load(contents, Reach::Everything); status != errSecSuccess)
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
