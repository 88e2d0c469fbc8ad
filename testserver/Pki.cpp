/*
 * Makes or loads the certificates of the test server and signs content with them. generate and
 * load are the two ways to a usable Pki: both fill ca, cert and key or return nothing, so the
 * methods after them read these without checks. Results leave as PEM through memory BIOs or as DER
 * in buffers measured beforehand. OpenSSL objects are held in Ptr, so an early return frees them.
 */
#include "Pki.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace testserver {

namespace {

struct Free
{
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(BIO *p) const { BIO_free(p); }
    void operator()(PKCS7 *p) const { PKCS7_free(p); }
    void operator()(BIGNUM *p) const { BN_free(p); }
    void operator()(X509_EXTENSION *p) const { X509_EXTENSION_free(p); }
    // Frees only the stack's own array, not the certificates in it: sign puts the borrowed CA
    // there, which Keys goes on owning.
    void operator()(STACK_OF(X509) * p) const { OPENSSL_sk_free(reinterpret_cast<OPENSSL_STACK *>(p)); }
};
template <typename T> using Ptr = std::unique_ptr<T, Free>;

// Reports the oldest queued error, then empties the queue so that a later failure cannot show a
// leftover of this one.
QString opensslError(const char *step)
{
    const unsigned long code = ERR_get_error();
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QLatin1String(text));
}

// The data pointer belongs to the BIO and ends with it, so the bytes are copied out.
QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_ctrl(bio, BIO_CTRL_INFO, 0, static_cast<void *>(&data));
    return size > 0 && data ? QByteArray(data, size) : QByteArray();
}

// The BIO reads straight from the array's memory without a copy, so bytes must outlive it and stay
// unchanged.
Ptr<BIO> memoryBio(const QByteArray &bytes)
{
    return Ptr<BIO>(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())));
}

Ptr<EVP_PKEY> newRsaKey()
{
    // The bit count goes through variadic arguments, where nothing converts it, so it has to be a
    // size_t already.
    return Ptr<EVP_PKEY>(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}));
}

bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    Ptr<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

bool addName(X509_NAME *name, const char *field, const char *value)
{
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(value), -1,
                                      -1, 0)
           == 1;
}

struct CertShape
{
    const char *commonName;
    long notBeforeOffset; // seconds from now
    long notAfterOffset;
    bool ca;
};

// A version 3 certificate for key, signed by issuerKey (self-signed when issuer is null).
Ptr<X509> makeCertificate(const CertShape &shape, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey)
{
    // A random 64-bit serial whose top bit is set, hence never zero. The version field counts from
    // zero, so 2 means version 3, which extensions require.
    Ptr<X509> cert(X509_new());
    Ptr<BIGNUM> serial(BN_new());
    if (!cert || !serial || BN_rand(serial.get(), 64, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) != 1
        || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) || X509_set_version(cert.get(), 2) != 1)
        return nullptr;
    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), shape.notBeforeOffset)
        || !X509_gmtime_adj(X509_getm_notAfter(cert.get()), shape.notAfterOffset))
        return nullptr;
    X509_NAME *subject = X509_get_subject_name(cert.get());
    if (!addName(subject, "O", "Corvane Test") || !addName(subject, "CN", shape.commonName))
        return nullptr;
    // A self-signed certificate is its own issuer, so its subject has to be complete before it is
    // copied as the issuer name.
    X509 *issuerCert = issuer ? issuer : cert.get();
    if (X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert)) != 1
        || X509_set_pubkey(cert.get(), key) != 1)
        return nullptr;
    // The order matters: "hash" works on the public key set above, and "keyid:always" copies the
    // issuer's subject key identifier. When the certificate is its own issuer, that identifier is
    // the one added just before.
    bool ok = addExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash")
              && addExtension(cert.get(), issuerCert, NID_authority_key_identifier, "keyid:always");
    if (shape.ca) {
        ok = ok && addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE")
             && addExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:FALSE")
             && addExtension(cert.get(), issuerCert, NID_key_usage, "critical,digitalSignature,keyEncipherment")
             && addExtension(cert.get(), issuerCert, NID_ext_key_usage, "serverAuth")
             && addExtension(cert.get(), issuerCert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    }
    // Signing comes last because the signature covers all fields and extensions; a change after it
    // would make the signature invalid.
    if (!ok || X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

QByteArray certificatePem(X509 *cert)
{
    Ptr<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        return {};
    return bioBytes(bio.get());
}

QByteArray certificateDer(X509 *cert)
{
    // The first call only measures. The second writes and moves its pointer past the end, so it
    // gets p, a separate pointer.
    const int size = i2d_X509(cert, nullptr);
    if (size <= 0)
        return {};
    QByteArray out(size, Qt::Uninitialized);
    auto *p = reinterpret_cast<unsigned char *>(out.data());
    i2d_X509(cert, &p);
    return out;
}

std::optional<QByteArray> readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    return file.readAll();
}

constexpr long Day = 24 * 60 * 60;

} // namespace

struct Pki::Keys
{
    Ptr<X509> ca;
    Ptr<X509> cert;
    Ptr<EVP_PKEY> key;
    QByteArray untrustedCa;
};

Pki::Pki()
    : d(std::make_unique<Keys>())
{}
// Keys is complete only in this source file, so the members that move or destroy its unique_ptr
// are defined here. A moved-from Pki has no Keys left and may only be destroyed or assigned to.
Pki::Pki(Pki &&) noexcept = default;
Pki &Pki::operator=(Pki &&) noexcept = default;
Pki::~Pki() = default;

std::optional<Pki> Pki::generate(Validity validity, QString *error)
{
    Pki pki;
    // The CA key lives only in this function. Keys does not keep it, so no further certificate can
    // be issued by this CA afterwards.
    Ptr<EVP_PKEY> caKey = newRsaKey();
    pki.d->key = newRsaKey();
    if (!caKey || !pki.d->key) {
        if (error)
            *error = opensslError("RSA key generation");
        return std::nullopt;
    }
    pki.d->ca = makeCertificate({"Corvane Test Server CA", -Day, 3650 * Day, true}, caKey.get(), nullptr, nullptr);
    // Only the server certificate follows validity; the CA is made the same way each time. Expired
    // runs from 30 days ago to yesterday, NotYetValid from tomorrow to 30 days ahead.
    CertShape server{"localhost", -Day, 365 * Day, false};
    if (validity == Validity::Expired)
        server = {"localhost", -30 * Day, -Day, false};
    else if (validity == Validity::NotYetValid)
        server = {"localhost", Day, 30 * Day, false};
    if (pki.d->ca)
        pki.d->cert = makeCertificate(server, pki.d->key.get(), pki.d->ca.get(), caKey.get());
    if (!pki.d->ca || !pki.d->cert) {
        if (error)
            *error = opensslError("certificate generation");
        return std::nullopt;
    }
    return pki;
}

std::optional<Pki> Pki::load(const QString &caPath, const QString &certPath, const QString &keyPath, QString *error)
{
    // All three are read before the check, so with several unreadable files error names the last
    // of them.
    const auto caPem = readFile(caPath, error);
    const auto certPem = readFile(certPath, error);
    const auto keyPem = readFile(keyPath, error);
    if (!caPem || !certPem || !keyPem)
        return std::nullopt;
    Pki pki;
    Ptr<BIO> caBio = memoryBio(*caPem);
    Ptr<BIO> certBio = memoryBio(*certPem);
    Ptr<BIO> keyBio = memoryBio(*keyPem);
    pki.d->ca.reset(PEM_read_bio_X509(caBio.get(), nullptr, nullptr, nullptr));
    pki.d->cert.reset(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    pki.d->key.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    if (!pki.d->ca || !pki.d->cert || !pki.d->key) {
        if (error)
            *error = opensslError("reading the PEM files");
        return std::nullopt;
    }
    if (X509_check_private_key(pki.d->cert.get(), pki.d->key.get()) != 1) {
        if (error)
            *error = QStringLiteral("%1 does not belong to %2").arg(keyPath, certPath);
        return std::nullopt;
    }
    return pki;
}

QByteArray Pki::caPem() const
{
    return certificatePem(d->ca.get());
}

QByteArray Pki::caDer() const
{
    return certificateDer(d->ca.get());
}

QByteArray Pki::certPem() const
{
    return certificatePem(d->cert.get());
}

QByteArray Pki::keyPem() const
{
    Ptr<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), d->key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    return bioBytes(bio.get());
}

QByteArray Pki::untrustedCaDer()
{
    // After a failure the cache stays empty, so the next call tries again. The key is dropped at
    // the end of the block, since only the certificate is handed out.
    if (d->untrustedCa.isEmpty()) {
        Ptr<EVP_PKEY> key = newRsaKey();
        Ptr<X509> ca;
        if (key)
            ca = makeCertificate({"Corvane Untrusted Test CA", -Day, 3650 * Day, true}, key.get(), nullptr, nullptr);
        if (ca)
            d->untrustedCa = certificateDer(ca.get());
    }
    return d->untrustedCa;
}

QByteArray Pki::sign(const QByteArray &content) const
{
    Ptr<BIO> in = memoryBio(content);
    // The CA goes along as an extra certificate beside the signer's. The push returns the new
    // count, which is zero on failure.
    Ptr<STACK_OF(X509)> chain(reinterpret_cast<STACK_OF(X509) *>(OPENSSL_sk_new_null()));
    if (!in || !chain || !OPENSSL_sk_push(reinterpret_cast<OPENSSL_STACK *>(chain.get()), d->ca.get()))
        return {};
    // Without PKCS7_BINARY the content would be converted to text form with CRLF line ends.
    // PKCS7_DETACHED is not set, so the content is carried inside.
    Ptr<PKCS7> p7(PKCS7_sign(d->cert.get(), d->key.get(), chain.get(), in.get(), PKCS7_BINARY));
    if (!p7)
        return {};
    const int size = i2d_PKCS7(p7.get(), nullptr);
    if (size <= 0)
        return {};
    QByteArray out(size, Qt::Uninitialized);
    auto *p = reinterpret_cast<unsigned char *>(out.data());
    i2d_PKCS7(p7.get(), &p);
    return out;
}

} // namespace testserver
