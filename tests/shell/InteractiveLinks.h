#pragma once

// Interactive links made the way their producers make them, outside the application: the
// parameters encrypted by the openssl command line, the Base64 text percent-encoded where it
// holds "+", "/" or "=".

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace InteractiveLinks {

inline const QByteArray kDefaultKey = QByteArrayLiteral("t3wz9rk0mqa5fy2jxd8lbn4cg7pve6us");

// The bytes zero-filled (or cut) to the given size, as the key and the vector reach the cipher.
inline QByteArray padded(const QByteArray &bytes, int size)
{
    return bytes.left(size).leftJustified(size, '\0');
}

// openssl enc -aes-256-cbc -A -base64 -K <key> -iv <iv>, key and vector given whole (32 and 16
// bytes). Empty when openssl fails.
inline QString encrypt(const QByteArray &plain, const QByteArray &key, const QByteArray &iv)
{
    if (key.size() != 32 || iv.size() != 16)
        return {};
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {"enc", "-aes-256-cbc", "-A", "-base64", "-K", QString::fromLatin1(key.toHex()),
                                              "-iv", QString::fromLatin1(iv.toHex())});
    if (!openssl.waitForStarted())
        return {};
    openssl.write(plain);
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished() || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return {};
    return QString::fromLatin1(openssl.readAllStandardOutput().trimmed());
}

// The Base64 text as a query item's name.
inline QString percentEncoded(QString base64)
{
    return base64.replace("+", "%2B").replace("/", "%2F").replace("=", "%3D");
}

// The payload for the default key and the link's code as vector, ready for the query.
inline QString payload(const QByteArray &parameters, const QString &code)
{
    return percentEncoded(encrypt(parameters, kDefaultKey, padded(code.toUtf8(), 16)));
}

// velmora-cv://Interactive? followed by the items.
inline QString link(const QStringList &items)
{
    return QStringLiteral("velmora-cv://Interactive?") + items.join(QLatin1Char('&'));
}

} // namespace InteractiveLinks
