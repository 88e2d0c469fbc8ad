#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// AES-256 in CBC mode with PKCS#7 padding, for the encrypted parameters of interactive links.
// The link's producer and this application share the key, the setting InteractiveSchemeKey: its
// bytes fill a 32-byte key, the rest zero. The vector comes with each link as text: its first 16
// bytes, zero-filled when shorter. The key is never logged.
class CVCrypto
{
public:
    enum class Operation { Encrypt, Decrypt };

    static constexpr int kKeySize = 32;
    static constexpr int kBlockSize = 16;

    // Where an administrator puts the key, and the key when the setting is absent or empty.
    static inline const QString kInteractiveSchemeKey = QStringLiteral("InteractiveSchemeKey");
    static inline const QString kDefaultInteractiveSchemeKey = QStringLiteral("t3wz9rk0mqa5fy2jxd8lbn4cg7pve6us");

    // The Base64 text (standard alphabet, padded, no line breaks) decrypted with the key of the
    // setting and the vector's UTF-8 bytes; the plaintext as UTF-8 text. Nothing when the text is
    // not such Base64, the decryption fails or the plaintext is not UTF-8.
    static std::optional<QString> decryptDataString(const QString &base64, const QString &ivString);

    // One AES-256-CBC pass over data. The key is cut or zero-filled to 32 bytes, the vector to 16.
    // Nothing when the cipher refuses the data (a wrong padding after decryption, a length that is
    // not a whole number of blocks).
    static std::optional<QByteArray> aes256Operation(Operation operation, const QByteArray &data, const QByteArray &key,
                                                     const QByteArray &vector);

    // The key's bytes as the cipher takes them: the setting's UTF-8 bytes, at most 32.
    static QByteArray interactiveSchemeKeyBytes();
};
