/*
 * Makes RSA keys and transaction identifiers, and turns PKCS#7 objects and certificates into
 * Base64, PEM or DER bytes through OpenSSL. generateKeyPair() builds on create_rsa_key() and then
 * derives a public-only key from the result. The encoders write to a memory BIO or a sized buffer
 * and hand back a copy that the caller owns. OpenSSL failures leave through failed(), which
 * empties the thread's error queue before the empty result is returned.
 */
#include "enroll/CVCertUtil.h"

#include <QUuid>

#include <openssl/err.h>
#include <openssl/pem.h>

namespace {

// A failed step leaves its reasons on the thread's OpenSSL error queue; they are dropped so a
// later, unrelated check on the same thread does not read them as its own.
template <typename T> T failed(T value)
{
    ERR_clear_error();
    return value;
}

// Copies the bytes, because the buffer that BIO_get_mem_ptr() exposes still belongs to the BIO and
// disappears with it.
QByteArray memoryContents(BIO *memory)
{
    BUF_MEM *buffer = nullptr;
    BIO_get_mem_ptr(memory, &buffer);
    if (buffer == nullptr || buffer->data == nullptr)
        return {};
    return QByteArray(buffer->data, static_cast<qsizetype>(buffer->length));
}

} // namespace

OpenSsl::Key CVCertUtil::create_rsa_key(int bits, const std::atomic<bool> *cancelled)
{
    OpenSsl::KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!context || EVP_PKEY_keygen_init(context.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), bits) <= 0)
        return failed(OpenSsl::Key());
    if (cancelled) {
        // The prime search reports progress through this callback; a zero answer stops it.
        EVP_PKEY_CTX_set_app_data(context.get(), const_cast<std::atomic<bool> *>(cancelled));
        EVP_PKEY_CTX_set_cb(context.get(), [](EVP_PKEY_CTX *ctx) {
            return static_cast<const std::atomic<bool> *>(EVP_PKEY_CTX_get_app_data(ctx))->load() ? 0 : 1;
        });
    }
    EVP_PKEY *key = nullptr;
    if (EVP_PKEY_generate(context.get(), &key) <= 0) {
        EVP_PKEY_free(key);
        return failed(OpenSsl::Key());
    }
    return OpenSsl::Key(key);
}

int CVCertUtil::generateKeyPair(OpenSsl::Key &privateKey, OpenSsl::Key &pubKey, int keySize,
                                const std::atomic<bool> *cancelled)
{
    // Both outputs are emptied first and filled only once both keys exist, so a failure at any
    // step leaves neither set.
    privateKey.reset();
    pubKey.reset();
    OpenSsl::Key key = create_rsa_key(keySize, cancelled);
    if (!key)
        return 0;

    // The public key that goes into the certificates is a separate object holding only the
    // public half, so nothing signed later can reach the private one through it.
    unsigned char *encoded = nullptr;
    const int length = i2d_PUBKEY(key.get(), &encoded);
    if (length <= 0)
        return failed(0);
    // d2i_PUBKEY() moves the pointer it is given past the bytes it reads, so a second pointer is
    // used and encoded keeps the address that OPENSSL_free() needs.
    const unsigned char *cursor = encoded;
    OpenSsl::Key publicOnly(d2i_PUBKEY(nullptr, &cursor, length));
    OPENSSL_free(encoded);
    if (!publicOnly)
        return failed(0);

    privateKey = std::move(key);
    pubKey = std::move(publicOnly);
    return 1;
}

int CVCertUtil::transactionIdGenerator(EVP_PKEY *publicKey, QByteArray &transactionId)
{
    Q_UNUSED(publicKey)
    const QByteArray uuid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
    // Two UUIDs of 36 characters make 72; without their 8 hyphens 64 remain, and the first 40 are
    // the 32 digits plus the first 8 again.
    QByteArray doubled = uuid + uuid;
    doubled.replace('-', QByteArray());
    transactionId = doubled.left(40);
    return static_cast<int>(transactionId.size());
}

// For example, "a+b=" becomes "a%2Bb%3D". A percent sign is not encoded, so text that is already
// encoded passes through unchanged.
QString CVCertUtil::urlEncoding(const QString &text)
{
    QString encoded;
    encoded.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'+':
            encoded += u"%2B";
            break;
        case u'=':
            encoded += u"%3D";
            break;
        case u'/':
            encoded += u"%2F";
            break;
        case u'\n':
            encoded += u"%0A";
            break;
        default:
            encoded += c;
        }
    }
    return encoded;
}

std::optional<QByteArray> CVCertUtil::base64Encode(PKCS7 *pkcs7)
{
    if (pkcs7 == nullptr)
        return std::nullopt;
    BIO *memory = BIO_new(BIO_s_mem());
    if (memory == nullptr)
        return failed(std::optional<QByteArray>());
    OpenSsl::Bio chain(memory);
    BIO *filter = BIO_new(BIO_f_base64());
    if (filter == nullptr)
        return failed(std::optional<QByteArray>());
    // The memory BIO is released before the reset, which would otherwise free it while the filter
    // is linked to it. From here the chain owns both, and memory remains only a plain pointer for
    // reading the result.
    chain.release();
    chain.reset(BIO_push(filter, memory));
    // The flush makes the filter write its last incomplete group with padding; without it the end
    // of the text would be missing.
    if (i2d_PKCS7_bio(chain.get(), pkcs7) <= 0 || BIO_flush(chain.get()) <= 0)
        return failed(std::optional<QByteArray>());
    const QByteArray text = memoryContents(memory);
    if (text.isEmpty())
        return failed(std::optional<QByteArray>());
    // The filter ends the text with a line feed; the ones between lines stay.
    return text.left(text.size() - 1);
}

std::optional<QByteArray> CVCertUtil::X509_to_PEM(X509 *certificate)
{
    if (certificate == nullptr)
        return std::nullopt;
    OpenSsl::Bio memory(BIO_new(BIO_s_mem()));
    if (!memory || PEM_write_bio_X509(memory.get(), certificate) <= 0)
        return failed(std::optional<QByteArray>());
    // The line feed after the END line is kept here, unlike in base64Encode().
    const QByteArray text = memoryContents(memory.get());
    if (text.isEmpty())
        return failed(std::optional<QByteArray>());
    return text;
}

std::optional<QByteArray> CVCertUtil::X509_to_DER(X509 *certificate)
{
    if (certificate == nullptr)
        return std::nullopt;
    const int length = i2d_X509(certificate, nullptr);
    if (length <= 0)
        return failed(std::optional<QByteArray>());
    QByteArray der(length, Qt::Uninitialized);
    // i2d_X509() advances the pointer it writes through, hence a separate cursor. The first call
    // only measured the length, and the second must write exactly that many bytes.
    auto *cursor = reinterpret_cast<unsigned char *>(der.data());
    if (i2d_X509(certificate, &cursor) != length)
        return failed(std::optional<QByteArray>());
    return der;
}
