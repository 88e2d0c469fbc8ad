// The identities the registry's records point to, in the login and the System keystore.

#include "records/CorvaneKeychain.h"

#include "log/CVLogger.h"
#include "log/OncePerRun.h"
#include "platform/Keystore.h"
#include "records/NssPublication.h"

#include <QCryptographicHash>

#include <openssl/pem.h>

namespace {

// A login identity comes with its key. A System identity comes without: its key stays in the
// part of the System keystore only the helper reads, so the key here is null.
std::optional<CertificateAndKey> parse(const KeystoreIdentity &identity, bool isSystemKeychain)
{
    const auto *cursor = reinterpret_cast<const unsigned char *>(identity.certificate.constData());
    OpenSsl::Certificate certificate(d2i_X509(nullptr, &cursor, identity.certificate.size()));
    if (!certificate)
        return std::nullopt;
    if (isSystemKeychain)
        return CertificateAndKey{std::move(certificate), nullptr, true};
    OpenSsl::Bio keyText(BIO_new_mem_buf(identity.privateKey.constData(), int(identity.privateKey.size())));
    OpenSsl::Key key(keyText ? PEM_read_bio_PrivateKey(keyText.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key)
        return std::nullopt;
    return CertificateAndKey{std::move(certificate), std::move(key), false};
}

// The login keystore first, then the System keystore, the latter from the part every user may
// read. A keystore that exists but cannot be read makes the whole answer a failure (logged,
// nothing returned): an identity that is there but unseen must not read as gone.
std::optional<QList<std::pair<KeystoreIdentity, bool>>> identities()
{
    QList<std::pair<KeystoreIdentity, bool>> all;
    for (const auto &[store, isSystem] : {std::pair{Keystore::login(), false}, std::pair{Keystore::system(), true}}) {
        QList<KeystoreIdentity> found;
        const int status = isSystem ? store.listIdentitiesWithoutKeys(&found) : store.listIdentities(&found);
        if (status != Keystore::errSecSuccess) {
            // Logged the first time in a run: every read meets it (the registry's reads too).
            if (OncePerRun::first(QStringLiteral("keystore ") + store.root()))
                CVLogger::logCenter()->error("Read Identities Failure %ld: %@", long(status), store.root());
            return std::nullopt;
        }
        for (const KeystoreIdentity &identity : std::as_const(found))
            all.append({identity, isSystem});
    }
    return all;
}

// The identities, with ok (when asked for) telling whether they could be read.
QList<std::pair<KeystoreIdentity, bool>> identities(bool *ok)
{
    std::optional<QList<std::pair<KeystoreIdentity, bool>>> all = identities();
    if (ok)
        *ok = all.has_value();
    return all.value_or(QList<std::pair<KeystoreIdentity, bool>>());
}

} // namespace

QString CorvaneKeychain::sha1ByData(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex().toUpper());
}

std::optional<CertificateAndKey> CorvaneKeychain::getCertificateAndKey(const QString &sha1, bool *ok)
{
    if (ok)
        *ok = true;
    if (sha1.isEmpty())
        return std::nullopt;
    for (const auto &[identity, isSystem] : identities(ok))
        if (sha1ByData(identity.certificate) == sha1)
            return parse(identity, isSystem);
    return std::nullopt;
}

QList<QByteArray> CorvaneKeychain::allIdentity(bool *ok)
{
    QList<QByteArray> certificates;
    for (const auto &entry : identities(ok))
        certificates.append(entry.first.certificate);
    return certificates;
}

std::vector<CertificateAndKey> CorvaneKeychain::getIdentitiesTypeRef(bool *ok)
{
    std::vector<CertificateAndKey> list;
    for (const auto &[identity, isSystem] : identities(ok))
        if (std::optional<CertificateAndKey> parsed = parse(identity, isSystem))
            list.push_back(std::move(*parsed));
    return list;
}

QList<QVariantMap> CorvaneKeychain::getPrivateKeys(bool *ok)
{
    QList<QVariantMap> list;
    for (const auto &entry : identities(ok))
        if (entry.first.hasKey)
            list.append(QVariantMap{{QStringLiteral("sha1"), sha1ByData(entry.first.certificate)}});
    return list;
}

bool CorvaneKeychain::deleteCertificate(X509 *certificate)
{
    int status = Keystore::errSecParam;
    if (certificate) {
        const int length = i2d_X509(certificate, nullptr);
        QByteArray der(length > 0 ? length : 0, Qt::Uninitialized);
        auto *out = reinterpret_cast<unsigned char *>(der.data());
        if (length > 0 && i2d_X509(certificate, &out) == length)
            status = Keystore::login().deleteCertificate(sha1ByData(der));
        if (status == Keystore::errSecSuccess)
            NssPublication::withdrawCertificate(der);
    }
    CVLogger *log = CVLogger::logCenter();
    if (status == Keystore::errSecSuccess) {
        log->info("Delete Cert Success");
        return true;
    }
    log->error("Delete Cert Failure %ld", long(status));
    return false;
}
