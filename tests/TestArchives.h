#pragma once

#include <QByteArray>

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

// PKCS#12 archives made on the spot for the keystore tests.
namespace TestArchives {

// An archive as the enrollment makes it: triple-DES bags, SHA-1 MAC, 2048 iterations; the
// friendly name is left out when null.
inline QByteArray pkcs12(EVP_PKEY *key, X509 *cert, X509 *ca, const char *passphrase,
                         const char *friendlyName = "Velmora Corvane leaf")
{
    STACK_OF(X509) *cas = sk_X509_new_null();
    if (ca) {
        X509_up_ref(ca);
        sk_X509_push(cas, ca);
    }
    PKCS12 *p12 = PKCS12_create(passphrase, friendlyName, key, cert, cas, NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
                                NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 2048, 2048, 0);
    sk_X509_pop_free(cas, X509_free);
    if (!p12)
        return {};
    PKCS12_set_mac(p12, passphrase, -1, nullptr, 0, 2048, EVP_sha1());
    const int length = i2d_PKCS12(p12, nullptr);
    QByteArray bytes(length, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(bytes.data());
    i2d_PKCS12(p12, &out);
    PKCS12_free(p12);
    return bytes;
}

} // namespace TestArchives
