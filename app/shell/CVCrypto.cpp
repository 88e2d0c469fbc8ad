#include "shell/CVCrypto.h"

#include "platform/UserDefaults.h"

#include <QStringDecoder>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace {

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// The bytes in a zero-filled buffer of the given size; longer input is cut.
QByteArray fixedLength(const QByteArray &bytes, int size)
{
    QByteArray buffer(size, '\0');
    std::copy_n(bytes.constData(), std::min<qsizetype>(bytes.size(), size), buffer.data());
    return buffer;
}

// Key material is wiped before its memory goes back, so it does not linger in freed pages.
struct WipedBytes
{
    QByteArray bytes;
    ~WipedBytes()
    {
        if (!bytes.isEmpty())
            OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    }
};

} // namespace

QByteArray CVCrypto::interactiveSchemeKeyBytes()
{
    QString key = UserDefaults::standardUserDefaults().stringForKey(kInteractiveSchemeKey);
    if (key.isEmpty())
        key = kDefaultInteractiveSchemeKey;
    return key.toUtf8().left(kKeySize);
}

std::optional<QByteArray> CVCrypto::aes256Operation(Operation operation, const QByteArray &data, const QByteArray &key,
                                                    const QByteArray &vector)
{
    const WipedBytes keyBytes{fixedLength(key, kKeySize)};
    const QByteArray iv = fixedLength(vector, kBlockSize);
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        return std::nullopt;
    const int encrypt = operation == Operation::Encrypt ? 1 : 0;
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char *>(keyBytes.bytes.constData()),
                          reinterpret_cast<const unsigned char *>(iv.constData()), encrypt)
        != 1)
        return std::nullopt;
    // Padding adds at most one block; decryption never yields more than it was given.
    QByteArray out(data.size() + kBlockSize, '\0');
    auto *outBytes = reinterpret_cast<unsigned char *>(out.data());
    int written = 0;
    if (EVP_CipherUpdate(context.get(), outBytes, &written, reinterpret_cast<const unsigned char *>(data.constData()),
                         int(data.size()))
        != 1)
        return std::nullopt;
    int last = 0;
    if (EVP_CipherFinal_ex(context.get(), outBytes + written, &last) != 1)
        return std::nullopt;
    out.truncate(written + last);
    return out;
}

std::optional<QString> CVCrypto::decryptDataString(const QString &base64, const QString &ivString)
{
    // Strict Base64: the standard alphabet, whole quads, padding only at the end; a line break or
    // any other character makes the text unusable (outside Latin-1 it becomes "?", refused too).
    if (base64.size() % 4 != 0)
        return std::nullopt;
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        base64.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;

    const WipedBytes key{interactiveSchemeKeyBytes()};
    const std::optional<QByteArray> plain = aes256Operation(Operation::Decrypt, decoded.decoded, key.bytes, ivString.toUtf8());
    if (!plain)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(*plain);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}
