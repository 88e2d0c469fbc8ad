#pragma once

#include "platform/OpenSslHandles.h"

#include <QByteArray>
#include <QString>

#include <openssl/pkcs7.h>

#include <atomic>
#include <optional>

// Keys, the transaction identifier and the small encoders of the SCEP exchange. Every operation
// is self-contained and keeps no state, so any thread may call any of them; none logs, and a
// failure frees what was made and returns nothing.
class CVCertUtil
{
public:
    // A new RSA key of the given modulus length with the library's default public exponent
    // (65537), or nullptr. Sizes the library refuses (under 512 bits, 0 included) give nullptr.
    // Generating 4096 bits takes seconds: callers keep this off the main thread. When cancelled
    // is given and turns true, the generation stops early with nullptr.
    static OpenSsl::Key create_rsa_key(int bits, const std::atomic<bool> *cancelled = nullptr);

    // 1 with privateKey holding the new key and pubKey a public-only key parsed back from the
    // written SubjectPublicKeyInfo; 0 with both cleared (also when cancelled turned true).
    static int generateKeyPair(OpenSsl::Key &privateKey, OpenSsl::Key &pubKey, int keySize,
                               const std::atomic<bool> *cancelled = nullptr);

    // The 32 hexadecimal digits of a new random UUID, upper case, followed by its first 8 digits
    // again; returns the identifier's length, 40. The public key takes no part in it.
    static int transactionIdGenerator(EVP_PKEY *publicKey, QByteArray &transactionId);

    // Percent-encodes "+", "=", "/" and line feed, the characters of a Base64 text that a URL
    // query would misread; every other character passes unchanged.
    static QString urlEncoding(const QString &text);

    // Base64 of the object's DER encoding in lines of 64 characters, with the line feeds between
    // lines kept and the final one dropped; nothing when it cannot be encoded.
    static std::optional<QByteArray> base64Encode(PKCS7 *pkcs7);

    // The certificate in PEM armour, or nothing.
    static std::optional<QByteArray> X509_to_PEM(X509 *certificate);

    // The certificate's DER encoding, exactly its length, or nothing.
    static std::optional<QByteArray> X509_to_DER(X509 *certificate);

private:
    CVCertUtil() = delete;
};
