/*
 * Builds a signed X.509 certificate whose issuer equals its subject. The public method hands
 * everything to build(), which fills in serial number, validity, names, extensions and key, and
 * signs at the end because the signature covers all of these. A failing step returns nullptr at
 * once, and the wrapper then clears OpenSSL's error queue.
 */
#include "enroll/CVSelfSignedCertificateGenerator.h"

#include "platform/Clock.h"

#include <openssl/err.h>

namespace {

bool addNameEntry(X509_NAME *name, int nid, const char *value)
{
    // An absent attribute counts as success, so the chain in build() moves on. A present one must
    // meet OpenSSL's length limits: an empty text, or a country that is not two characters long,
    // fails the whole certificate.
    if (value == nullptr)
        return true;
    return X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(value), -1,
                                      -1, 0)
           == 1;
}

bool addExtension(X509 *certificate, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    OpenSsl::Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    // X509_add_ext stores a copy, so the handle keeps owning its extension, unlike the stack push
    // in the request generator.
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

OpenSsl::Certificate build(qint64 serialNumber, const char *commonName, const char *countryName, const char *state,
                           const char *locality, const char *organizationName, const char *organizationUnit,
                           const char *emailAddress, EVP_PKEY *publicKey, EVP_PKEY *privateKey,
                           const EVP_MD *signatureAlgorithm)
{
    if (publicKey == nullptr || privateKey == nullptr || signatureAlgorithm == nullptr)
        return nullptr;
    OpenSsl::Certificate certificate(X509_new());
    // The version field counts from zero, so 2 means version 3, which extensions require.
    if (!certificate || X509_set_version(certificate.get(), 2) != 1
        || ASN1_INTEGER_set_int64(X509_get_serialNumber(certificate.get()), serialNumber) != 1)
        return nullptr;

    const time_t now = static_cast<time_t>(Clock::currentMSecsSinceEpoch() / 1000);
    // The start lies about three and a half days back, so a server whose clock runs behind still
    // finds the certificate valid; the end is 1000 hours ahead. UTCTime covers years only up to
    // 2049, and a later date returns nullptr.
    if (ASN1_UTCTIME_set(X509_getm_notBefore(certificate.get()),
                         now - CVSelfSignedCertificateGenerator::kValidBeforeSeconds)
            == nullptr
        || ASN1_UTCTIME_set(X509_getm_notAfter(certificate.get()),
                            now + CVSelfSignedCertificateGenerator::kValidAfterSeconds)
               == nullptr)
        return nullptr;

    // A fixed order, so that the subject does not depend on the order of the profile's list.
    X509_NAME *subject = X509_get_subject_name(certificate.get());
    // subject points into the certificate, so entries are added in place. The issuer is a copy,
    // hence it is set only after the last entry.
    if (!addNameEntry(subject, NID_countryName, countryName) || !addNameEntry(subject, NID_commonName, commonName)
        || !addNameEntry(subject, NID_stateOrProvinceName, state)
        || !addNameEntry(subject, NID_localityName, locality)
        || !addNameEntry(subject, NID_organizationName, organizationName)
        || !addNameEntry(subject, NID_organizationalUnitName, organizationUnit)
        || !addNameEntry(subject, NID_pkcs9_emailAddress, emailAddress)
        || X509_set_issuer_name(certificate.get(), subject) != 1)
        return nullptr;

    if (!addExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE")
        || !addExtension(certificate.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment")
        || !addExtension(certificate.get(), NID_ext_key_usage, "critical,clientAuth"))
        return nullptr;

    // X509_sign returns the signature's length, so zero or less is failure. It does not compare
    // the two keys; the caller must pass halves of one pair.
    if (X509_set_pubkey(certificate.get(), publicKey) != 1
        || X509_sign(certificate.get(), privateKey, signatureAlgorithm) <= 0)
        return nullptr;
    return certificate;
}

} // namespace

OpenSsl::Certificate CVSelfSignedCertificateGenerator::createSelfSignedCertficate(
    qint64 serialNumber, const char *commonName, const char *countryName, const char *state, const char *locality,
    const char *organizationName, const char *organizationUnit, const char *emailAddress, EVP_PKEY *publicKey,
    EVP_PKEY *privateKey, const EVP_MD *signatureAlgorithm)
{
    OpenSsl::Certificate certificate = build(serialNumber, commonName, countryName, state, locality, organizationName,
                                             organizationUnit, emailAddress, publicKey, privateKey,
                                             signatureAlgorithm);
    // The error queue belongs to the thread; entries left here could be mistaken for the failure
    // of a later OpenSSL call.
    if (!certificate)
        ERR_clear_error();
    return certificate;
}
