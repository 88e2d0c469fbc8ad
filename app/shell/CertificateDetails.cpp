/*
 * Reads a certificate's DER bytes with OpenSSL into plain display values and looks up the issuers
 * above it. fromDer parses once and passes the parsed object to the file-local helpers, which give
 * an empty value where a name, a date or the serial number cannot be converted. chainOf parses for
 * itself, collects the candidate issuers once, and climbs from each certificate to its issuer. The
 * two entry points share no state and can be called in either order.
 */
#include "shell/CertificateDetails.h"

#include "platform/Keystore.h"
#include "platform/OpenSslHandles.h"
#include "server/TrustStore.h"

#include <QCryptographicHash>
#include <QSet>
#include <QSslCertificate>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/objects.h>

#include <memory>

namespace {

OpenSsl::Certificate parse(const QByteArray &der)
{
    // d2i_X509 advances the pointer it is given, so it works on a local one. Bytes that do not
    // parse give a null handle, which callers test before use.
    const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
    return OpenSsl::Certificate(d2i_X509(nullptr, &bytes, long(der.size())));
}

QString asn1Text(const ASN1_STRING *value)
{
    unsigned char *utf8 = nullptr;
    // OpenSSL allocates the buffer, which must go back through OPENSSL_free; after a negative
    // length there is none to release.
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0)
        return {};
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(utf8), length);
    OPENSSL_free(utf8);
    return text;
}

CertificateDetails::Name nameOf(const X509_NAME *name)
{
    CertificateDetails::Name entries;
    const int count = X509_NAME_entry_count(name);
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, i);
        const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
        QString key;
        // OBJ_nid2sn has a name even for NID_undef, so without this test unregistered attributes
        // would all share one meaningless key.
        if (const char *shortName = nid != NID_undef ? OBJ_nid2sn(nid) : nullptr) {
            key = QString::fromLatin1(shortName);
        } else {
            char oid[80] = {};
            OBJ_obj2txt(oid, sizeof oid, X509_NAME_ENTRY_get_object(entry), 1);
            key = QString::fromLatin1(oid);
        }
        entries.append({key, asn1Text(X509_NAME_ENTRY_get_data(entry))});
    }
    return entries;
}

QDateTime timeOf(const ASN1_TIME *time)
{
    struct tm parts = {};
    // ASN1_TIME_to_tm reads a null time as the current moment, so null has to be caught first.
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    // struct tm counts years from 1900 and months from 0: March 2025 arrives as 125 and 2.
    const QDateTime utc(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                        QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
    return utc.toLocalTime();
}

struct BigNumDeleter
{
    void operator()(BIGNUM *number) const { BN_free(number); }
};

QString serialOf(X509 *certificate)
{
    // The certificate keeps its serial number; the BIGNUM made from it belongs to this function.
    std::unique_ptr<BIGNUM, BigNumDeleter> number(ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr));
    if (!number)
        return {};
    char *hex = BN_bn2hex(number.get());
    if (!hex)
        return {};
    QString text = QString::fromLatin1(hex).toUpper();
    OPENSSL_free(hex);
    // A negative serial number loses its sign, which would otherwise take a place in the first
    // pair.
    if (text.startsWith(QLatin1Char('-')))
        text.remove(0, 1);
    // Pairs are cut from the left, so an odd count would shift them: "A1B" would become "A1:B"
    // instead of "0A:1B".
    if (text.size() % 2)
        text.prepend(QLatin1Char('0'));
    return CertificateDetails::grouped(text);
}

QString keyAlgorithmOf(EVP_PKEY *key)
{
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
        return QStringLiteral("RSA");
    case EVP_PKEY_EC:
        return QStringLiteral("EC");
    case EVP_PKEY_ED25519:
        return QStringLiteral("Ed25519");
    case EVP_PKEY_ED448:
        return QStringLiteral("Ed448");
    case EVP_PKEY_DSA:
        return QStringLiteral("DSA");
    default:
        return QString::fromLatin1(EVP_PKEY_get0_type_name(key));
    }
}

// Every certificate the keystores and the user's trusted authorities hold, as candidates for
// issuers. A part that cannot be read only shortens the chain.
QList<QByteArray> knownCertificates()
{
    QList<QByteArray> known;
    // The order matters to chainOf, which takes the first match: login keystore, System keystore,
    // then the user's authorities. Duplicates may stay in the list.
    for (const Keystore &store : {Keystore::login(), Keystore::system()}) {
        QList<KeystoreCertificate> certificates;
        if (store.listCertificates(&certificates) == Keystore::errSecSuccess) {
            for (const KeystoreCertificate &certificate : std::as_const(certificates))
                known.append(certificate.der);
        }
        QList<KeystoreIdentity> identities;
        if (store.listIdentitiesWithoutKeys(&identities) == Keystore::errSecSuccess) {
            for (const KeystoreIdentity &identity : std::as_const(identities))
                known.append(identity.certificate);
        }
    }
    for (const QSslCertificate &anchor : TrustStore::userAnchors())
        known.append(anchor.toDer());
    return known;
}

} // namespace

QString CertificateDetails::grouped(const QString &hex)
{
    QStringList pairs;
    for (qsizetype i = 0; i < hex.size(); i += 2)
        pairs.append(hex.mid(i, 2));
    return pairs.join(QLatin1Char(':'));
}

QString CertificateDetails::nameText(const Name &name)
{
    QStringList parts;
    for (const auto &[key, value] : name)
        parts.append(key + QLatin1Char('=') + value);
    return parts.join(QStringLiteral(", "));
}

std::optional<CertificateDetails> CertificateDetails::fromDer(const QByteArray &der)
{
    OpenSsl::Certificate certificate = parse(der);
    if (!certificate)
        return std::nullopt;
    CertificateDetails details;
    details.der = der;
    details.subject = nameOf(X509_get_subject_name(certificate.get()));
    details.issuer = nameOf(X509_get_issuer_name(certificate.get()));
    for (const auto &[key, value] : std::as_const(details.subject)) {
        // The loop runs on, so the last of several common names becomes the title; if that one is
        // empty, the whole subject does.
        if (key == u"CN")
            details.title = value;
    }
    if (details.title.isEmpty())
        details.title = nameText(details.subject);
    details.serialNumber = serialOf(certificate.get());
    details.notBefore = timeOf(X509_get0_notBefore(certificate.get()));
    details.notAfter = timeOf(X509_get0_notAfter(certificate.get()));
    // The key still belongs to the certificate and is not freed here. Without a readable key the
    // algorithm stays empty and the size 0.
    if (EVP_PKEY *key = X509_get0_pubkey(certificate.get())) {
        details.keyAlgorithm = keyAlgorithmOf(key);
        details.keyBits = EVP_PKEY_get_bits(key);
    }
    details.sha1 = grouped(QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha1).toHex().toUpper()));
    details.sha256 = grouped(QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().toUpper()));
    // This compares names and key identifiers and verifies no signature.
    details.selfIssued = X509_check_issued(certificate.get(), certificate.get()) == X509_V_OK;
    return details;
}

QList<QByteArray> CertificateDetails::chainOf(const QByteArray &der)
{
    OpenSsl::Certificate current = parse(der);
    if (!current)
        return {};
    QList<QByteArray> chain{der};
    // Candidates already in the chain are skipped, so two certificates that name each other as
    // issuer cannot keep the loop running.
    QSet<QByteArray> seen{der};
    const QList<QByteArray> known = knownCertificates();
    // Each round adds one new certificate or ends the loop. A leaf, an intermediate and a
    // self-issued root take two rounds and give a chain of three.
    while (X509_check_issued(current.get(), current.get()) != X509_V_OK) {
        OpenSsl::Certificate issuer;
        QByteArray issuerDer;
        for (const QByteArray &candidate : known) {
            if (seen.contains(candidate))
                continue;
            OpenSsl::Certificate parsed = parse(candidate);
            if (parsed && X509_check_issued(parsed.get(), current.get()) == X509_V_OK) {
                issuer = std::move(parsed);
                issuerDer = candidate;
                break;
            }
        }
        // With no issuer found, the chain so far is still returned.
        if (!issuer)
            break;
        chain.append(issuerDer);
        seen.insert(issuerDer);
        current = std::move(issuer);
    }
    return chain;
}
