/*
 * Sorts the certificates in a SCEP server's answer into the roles of CA, recipient and signer, and
 * reads its capability list. fromGetCACert tries the bytes as one bare certificate first and only
 * then as a PKCS#7 bundle, where the CA flag separates CA from RA certificates and key usage picks
 * among the latter. Pointers taken from a bundle are borrowed from it, so each role takes a
 * reference of its own before the bundle is freed.
 */
#include "enroll/ScepServerAnswers.h"

#include <QList>

#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/x509v3.h>

#include <utility>

namespace {

// Exactly one DER certificate: a bundle, a PEM text or trailing bytes are not one.
OpenSsl::Certificate singleCertificate(const QByteArray &data)
{
    const auto *cursor = reinterpret_cast<const unsigned char *>(data.constData());
    // d2i_X509 moves cursor past the bytes it consumed, so a 900-byte certificate followed by one
    // newline stops at 900 of 901 and is refused.
    OpenSsl::Certificate certificate(d2i_X509(nullptr, &cursor, data.size()));
    if (!certificate || cursor != reinterpret_cast<const unsigned char *>(data.constData()) + data.size())
        return {};
    return certificate;
}

bool isCA(X509 *certificate)
{
    // The flag comes from basicConstraints: a self-signed certificate without CA:TRUE is therefore
    // sorted with the RA certificates.
    return (X509_get_extension_flags(certificate) & EXFLAG_CA) != 0;
}

// Among the RA certificates, the one for usage: the first that names it, else the first that
// names no usage at all; none when every one names other usages.
X509 *raCertificateFor(const QList<X509 *> &raCertificates, uint32_t usage)
{
    for (X509 *certificate : raCertificates)
        if ((X509_get_extension_flags(certificate) & EXFLAG_KUSAGE) && (X509_get_key_usage(certificate) & usage))
            return certificate;
    for (X509 *certificate : raCertificates)
        if (!(X509_get_extension_flags(certificate) & EXFLAG_KUSAGE))
            return certificate;
    return nullptr;
}

OpenSsl::Certificate owned(X509 *certificate)
{
    // The handle frees one reference when it goes, so one is added for it here; a null certificate
    // gives an empty handle, which the callers test for.
    if (certificate == nullptr || X509_up_ref(certificate) != 1)
        return {};
    return OpenSsl::Certificate(certificate);
}

using ScepServerAnswers::ServerCertificates;

std::optional<ServerCertificates> raBundle(const QByteArray &data)
{
    const auto *cursor = reinterpret_cast<const unsigned char *>(data.constData());
    const OpenSsl::Pkcs7 bundle(d2i_PKCS7(nullptr, &cursor, data.size()));
    if (!bundle || cursor != reinterpret_cast<const unsigned char *>(data.constData()) + data.size()
        || !PKCS7_type_is_signed(bundle.get()) || bundle->d.sign == nullptr) {
        ERR_clear_error();
        return std::nullopt;
    }
    QList<X509 *> caCertificates;
    QList<X509 *> raCertificates;
    STACK_OF(X509) *certificates = bundle->d.sign->cert;
    for (int i = 0; i < sk_X509_num(certificates); ++i) {
        X509 *certificate = sk_X509_value(certificates, i);
        (isCA(certificate) ? caCertificates : raCertificates) << certificate;
    }
    if (raCertificates.isEmpty() && caCertificates.size() == 1) {
        ServerCertificates roles{owned(caCertificates[0]), owned(caCertificates[0]), owned(caCertificates[0]), true};
        return roles.ca ? std::optional<ServerCertificates>(std::move(roles)) : std::nullopt;
    }
    // With one RA certificate for digitalSignature and another for keyEncipherment, the second
    // becomes the recipient and the first the signer; a single one naming both, or naming no
    // usage, fills both roles.
    X509 *recipient = raCertificateFor(raCertificates, KU_KEY_ENCIPHERMENT);
    X509 *signer = raCertificateFor(raCertificates, KU_DIGITAL_SIGNATURE);
    if (caCertificates.isEmpty() || recipient == nullptr || signer == nullptr)
        return std::nullopt;
    // The first CA stands unless a later match by names and key identifiers shows which one issued
    // the recipient.
    X509 *ca = caCertificates.first();
    for (X509 *candidate : caCertificates)
        if (X509_check_issued(candidate, recipient) == X509_V_OK) {
            ca = candidate;
            break;
        }
    ServerCertificates roles{owned(ca), owned(recipient), owned(signer), true};
    if (!roles.ca || !roles.recipient || !roles.signer)
        return std::nullopt;
    return roles;
}

} // namespace

namespace ScepServerAnswers {

std::optional<ServerCertificates> fromGetCACert(const QByteArray &data)
{
    std::optional<ServerCertificates> roles;
    // Braced initialisers are evaluated left to right, so both extra references are taken before
    // ca is moved away.
    if (OpenSsl::Certificate ca = singleCertificate(data)) {
        // The CA itself takes the request and signs the reply.
        roles = ServerCertificates{owned(ca.get()), owned(ca.get()), std::move(ca), false};
    } else {
        roles = raBundle(data);
    }
    if (!roles || !roles->ca || !roles->recipient || !roles->signer)
        return std::nullopt;
    return roles;
}

bool offersPostPKIOperation(const std::optional<QByteArray> &answer)
{
    bool offered = false;
    if (answer) {
        // Splitting at "\n" leaves the "\r" of a CRLF line, which trimmed() removes; the whole
        // line has to match, not just a part of it.
        for (const QByteArray &line : answer->split('\n'))
            if (line.trimmed().compare("POSTPKIOperation", Qt::CaseInsensitive) == 0)
                offered = true;
    }
    return offered;
}

} // namespace ScepServerAnswers
