/*
 * Wraps a certificate request, DER encoded in a memory BIO, in a PKCS#7 envelope that only the
 * holder of the recipient certificate's private key can open.
 */
#include "enroll/CVEnvelopedGenerator.h"

#include "enroll/CVScepLibrary.h"

#include <openssl/err.h>

OpenSsl::Pkcs7 CVEnvelopedGenerator::createEnvelopedData(X509 *certificate, X509_REQ *csr)
{
    if (certificate == nullptr || csr == nullptr)
        return nullptr;
    CVScepLibrary::setUp();

    const EVP_CIPHER *cipher = EVP_aes_256_cbc();
    OpenSsl::CertificateStack recipients(sk_X509_new_null());
    // The stack needs a reference of its own, as the caller keeps the one it passed in.
    if (!recipients || X509_up_ref(certificate) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    if (sk_X509_push(recipients.get(), certificate) <= 0) {
        // The failed push did not take over the extra reference, so it is given back here.
        X509_free(certificate);
        ERR_clear_error();
        return nullptr;
    }

    OpenSsl::Bio request(BIO_new(BIO_s_mem()));
    if (!request || i2d_X509_REQ_bio(request.get(), csr) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    // The request is binary: the text conversion of the encrypt operation would corrupt it.
    OpenSsl::Pkcs7 envelope(PKCS7_encrypt(recipients.get(), request.get(), cipher, PKCS7_BINARY));
    if (!envelope)
        ERR_clear_error();
    return envelope;
}
