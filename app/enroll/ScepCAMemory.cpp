/*
 * Remembers one CA certificate per server URL in a JSON file, as base64 of its DER form, and
 * judges a newly received certificate against the remembered one. Lookups and updates both read
 * and check the whole file first; nothing is cached between calls. A missing file counts as empty,
 * while a damaged one is reported as unreadable, so a caller can tell a new server from lost
 * knowledge.
 */
#include "enroll/ScepCAMemory.h"

#include "enroll/CVCertUtil.h"
#include "platform/AppPaths.h"
#include "platform/PrivateFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/err.h>

namespace {

// A file of this size holds thousands of servers; anything larger is not ours.
constexpr qint64 kMaximumFileSize = 4 * 1024 * 1024;

// The remembered certificates by URL, an empty object when there is no file yet, nothing when the
// file cannot be read or decoded.
std::optional<QJsonObject> readAll()
{
    QFile file(ScepCAMemory::filePath());
    if (!file.exists())
        return QJsonObject();
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaximumFileSize)
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return ScepCAMemory::decodeFile(bytes);
}

} // namespace

std::optional<QJsonObject> ScepCAMemory::decodeFile(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject entries = document.object();
    // One value that is not a string rejects the whole file; toString() would otherwise turn it
    // into an empty string later.
    for (auto entry = entries.begin(); entry != entries.end(); ++entry)
        if (!entry.value().isString())
            return std::nullopt;
    return entries;
}

OpenSsl::Certificate ScepCAMemory::decodeCertificate(const QString &base64)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    const QByteArray &der = *decoded;
    const auto *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    OpenSsl::Certificate certificate(d2i_X509(nullptr, &cursor, der.size()));
    // d2i_X509 moves the cursor past what it parsed, so the certificate must fill the input
    // exactly: 800 bytes of DER followed by one stray byte leave the cursor at 800 of 801 and are
    // refused.
    if (!certificate || cursor != reinterpret_cast<const unsigned char *>(der.constData()) + der.size()) {
        ERR_clear_error();
        return {};
    }
    return certificate;
}

QString ScepCAMemory::filePath()
{
    return AppPaths::home() + QStringLiteral("/Keychains/SCEPAuthorities.json");
}

ScepCAMemory::Lookup ScepCAMemory::find(const QString &url, OpenSsl::Certificate &certificate)
{
    certificate.reset();
    const std::optional<QJsonObject> entries = readAll();
    if (!entries)
        return Lookup::Unreadable;
    if (!entries->contains(url))
        return Lookup::Unknown;
    certificate = decodeCertificate(entries->value(url).toString());
    // An entry that is present but does not decode is Unreadable, not Unknown, so it cannot pass
    // for a first contact.
    return certificate ? Lookup::Remembered : Lookup::Unreadable;
}

std::optional<QString> ScepCAMemory::remember(const QString &url, X509 *certificate)
{
    const std::optional<QByteArray> der = CVCertUtil::X509_to_DER(certificate);
    if (!der)
        return QStringLiteral("the certificate cannot be encoded");
    std::optional<QJsonObject> entries = readAll();
    // Stopping here keeps the other entries: going on with an empty object would overwrite the
    // file with this one server.
    if (!entries)
        return QStringLiteral("%1 cannot be read").arg(filePath());
    // Replaces an earlier certificate for the same URL.
    entries->insert(url, QString::fromLatin1(der->toBase64()));
    if (!AppPaths::makePrivateDirectory(QFileInfo(filePath()).absolutePath()))
        return QStringLiteral("%1 cannot be made").arg(QFileInfo(filePath()).absolutePath());
    return PrivateFile::replaceWhole(filePath(), QJsonDocument(*entries).toJson(QJsonDocument::Indented));
}

ScepCAMemory::Comparison ScepCAMemory::compare(X509 *remembered, X509 *received)
{
    if (X509_cmp(remembered, received) == 0)
        return Comparison::Same;
    // The names and key identifiers say who claims to have issued it; only the signature proves it.
    EVP_PKEY *rememberedKey = X509_get0_pubkey(remembered);
    const bool issued = X509_check_issued(remembered, received) == X509_V_OK && rememberedKey != nullptr
                        && X509_verify(received, rememberedKey) == 1;
    // A failed check can leave errors in OpenSSL's per-thread queue, where a later call's error
    // handling would find them.
    ERR_clear_error();
    return issued ? Comparison::IssuedByRemembered : Comparison::Changed;
}

QString ScepCAMemory::fingerprint(X509 *certificate)
{
    const std::optional<QByteArray> der = CVCertUtil::X509_to_DER(certificate);
    if (!der)
        return QString();
    // Upper-case pairs joined by colons, such as 2A:86; the 32 bytes of SHA-256 give 95
    // characters.
    return QString::fromLatin1(QCryptographicHash::hash(*der, QCryptographicHash::Sha256).toHex(':').toUpper());
}
