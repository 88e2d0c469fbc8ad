/*
 * Turns the "key"/"value" subject list into a signed PKCS#10 request. build() gathers the name
 * entries and the alternative-name text in one pass, then adds subject, challenge, extensions and
 * key before signing, since the signature covers them all. An extension text that cannot be parsed
 * is skipped, whereas a failed name, attribute or signing step gives nullptr and the public method
 * clears the error queue.
 */
#include "enroll/CVX509RequestGenerator.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <openssl/err.h>

#include <optional>

namespace {

// Built once on first use and not changed afterwards; returning a reference lets the iterators
// from constFind() and constEnd() belong to the same hash.
const QHash<QString, int> &nameTypes()
{
    static const QHash<QString, int> types{
        {QStringLiteral("C"), NID_countryName},
        {QStringLiteral("CN"), NID_commonName},
        {QStringLiteral("ST"), NID_stateOrProvinceName},
        {QStringLiteral("L"), NID_localityName},
        {QStringLiteral("O"), NID_organizationName},
        {QStringLiteral("OU"), NID_organizationalUnitName},
        {QStringLiteral("emailAddress"), NID_pkcs9_emailAddress},
    };
    return types;
}

// Appends the extension made from an OpenSSL configuration string; a string the library cannot
// parse adds nothing and is not a failure.
bool appendExtension(STACK_OF(X509_EXTENSION) * extensions, X509_REQ *request, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, nullptr, nullptr, request, nullptr, 0);
    OpenSsl::Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    if (!extension) {
        ERR_clear_error();
        return true;
    }
    // The push stores the pointer itself. Ownership is released only after it succeeds: releasing
    // earlier would leak the extension on failure, and not releasing would leave it with two
    // owners.
    if (sk_X509_EXTENSION_push(extensions, extension.get()) <= 0)
        return false;
    extension.release();
    return true;
}

OpenSsl::Request build(const EVP_MD *digest, const QList<QVariantMap> &subjects, EVP_PKEY *publicKey,
                       EVP_PKEY *privateKey, const char *challenge)
{
    // A null challenge is refused here, while an empty one passes and merely leaves the attribute
    // out further down.
    if (digest == nullptr || publicKey == nullptr || privateKey == nullptr || challenge == nullptr)
        return nullptr;
    OpenSsl::Request request(X509_REQ_new());
    OpenSsl::Name name(X509_NAME_new());
    if (!request || !name)
        return nullptr;

    std::optional<QByteArray> altNames;
    for (const QVariantMap &entry : subjects) {
        const QString key = entry.value(QStringLiteral("key")).toString();
        const QByteArray value = entry.value(QStringLiteral("value")).toString().toUtf8();
        // Repeated keys are kept: two "OU" entries give two name entries. An empty value breaks
        // OpenSSL's minimum length and fails the whole request.
        if (const auto type = nameTypes().constFind(key); type != nameTypes().constEnd()) {
            if (X509_NAME_add_entry_by_NID(name.get(), type.value(), MBSTRING_UTF8,
                                           reinterpret_cast<const unsigned char *>(value.constData()), -1, -1, 0)
                != 1)
                return nullptr;
        } else if (key == QLatin1String("subjectAltName")) {
            // Overwriting is intended, as a later expression from splitSubjectNameD() can already
            // contain the earlier one: "email:a@b" gives way to
            // "email:a@b,otherName:msUPN;UTF8:u@d".
            altNames = value;
        }
    }
    if (X509_REQ_set_subject_name(request.get(), name.get()) != 1)
        return nullptr;

    // An empty challengePassword is not a valid attribute value; a server that needs no challenge
    // gets a request without one.
    if (*challenge != '\0'
        && X509_REQ_add1_attr_by_NID(request.get(), NID_pkcs9_challengePassword, MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char *>(challenge), -1)
               != 1)
        return nullptr;

    OpenSsl::ExtensionStack extensions(sk_X509_EXTENSION_new_null());
    if (!extensions)
        return nullptr;
    // The optional tells a list without alternative names from one whose expression is empty; only
    // the former skips the parser.
    if (altNames
        && !appendExtension(extensions.get(), request.get(), NID_subject_alt_name, altNames->constData()))
        return nullptr;
    if (!appendExtension(extensions.get(), request.get(), NID_ext_key_usage, "clientAuth"))
        return nullptr;
    // Both extensions go into one extension-request attribute, so the stack must be complete
    // before this call. The count is tested because appendExtension() may succeed without adding
    // anything.
    if (sk_X509_EXTENSION_num(extensions.get()) > 0 && X509_REQ_add_extensions(request.get(), extensions.get()) != 1)
        return nullptr;

    // Nothing may be changed after signing, or the signature no longer matches. As with
    // certificates, the result is a length, so success is above zero.
    if (X509_REQ_set_pubkey(request.get(), publicKey) != 1 || X509_REQ_sign(request.get(), privateKey, digest) <= 0)
        return nullptr;
    return request;
}

} // namespace

OpenSsl::Request CVX509RequestGenerator::createGenarateReuest(const EVP_MD *digest, const QList<QVariantMap> &subjects,
                                                            EVP_PKEY *publicKey, EVP_PKEY *privateKey,
                                                            const char *challenge)
{
    OpenSsl::Request request = build(digest, subjects, publicKey, privateKey, challenge);
    if (!request)
        ERR_clear_error();
    return request;
}
