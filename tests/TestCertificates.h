/*
 * Builds keys and X.509 certificates in memory with OpenSSL and converts them to DER, PEM or Qt's
 * type. A chain grows from the top: a key signs its own root, then that root and its key are
 * passed in as issuer for the next certificate. Keys and certificates are held by owning pointers,
 * while the functions take raw pointers and leave ownership with the caller.
 */
#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QString>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

// Small certificate authorities and leaves made on the spot, so trust tests need no files.
namespace TestCertificates {

struct KeyDeleter
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertDeleter
{
    void operator()(X509 *cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

inline Key makeKey()
{
    return Key(EVP_RSA_gen(2048));
}

// Both certificates go into the context because some extension values are computed from them:
// "hash" is worked out from the subject's public key, so the key must be set on cert first.
inline void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for subject CN=name signed by issuerKey (self-signed when issuer is null).
inline Cert makeCertificate(const char *name, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey, bool isCA,
                            long serial = 1)
{
    Cert cert(X509_new());
    // The field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago, for 365 days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
    X509_NAME *subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(name), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : subject);
    X509_set_pubkey(cert.get(), key);
    X509 *issuerCert = issuer ? issuer : cert.get();
    if (isCA) {
        addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    addExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash");
    // Signing comes last, since the signature covers every field set above.
    X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

inline QByteArray der(X509 *cert)
{
    const int length = i2d_X509(cert, nullptr);
    QByteArray bytes(length, Qt::Uninitialized);
    // i2d_X509 moves the pointer it is given past the bytes written, hence a separate variable.
    auto *out = reinterpret_cast<unsigned char *>(bytes.data());
    i2d_X509(cert, &out);
    return bytes;
}

// The key as PEM PKCS#8, as the keystore keeps it.
inline QByteArray keyPem(EVP_PKEY *key)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // The memory belongs to the BIO, so it is copied before the BIO is freed.
    QByteArray pem(data, static_cast<qsizetype>(length));
    BIO_free(bio);
    return pem;
}

inline QSslCertificate toQt(X509 *cert)
{
    return QSslCertificate(der(cert), QSsl::Der);
}

} // namespace TestCertificates
