#include "log/DiagnosticArchiveCopy.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

constexpr qint64 kChunk = 64 * 1024;

QString failure(const QString &path, const QString &reason)
{
    return QStringLiteral("%1: %2").arg(path, reason);
}

} // namespace

namespace DiagnosticArchiveCopy {

std::optional<QString> copyArchive(const QString &archive, const QString &destination)
{
    QFile source(archive);
    // An archive that could not be made leaves nothing at its path: that is said, not copied.
    if (!QFileInfo(archive).isFile() || !source.open(QIODevice::ReadOnly))
        return failure(archive, source.errorString());
    QSaveFile target(destination);
    if (!target.open(QIODevice::WriteOnly))
        return failure(destination, target.errorString());
    if (!target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        target.cancelWriting();
        return failure(destination, target.errorString());
    }
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(kChunk);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError) {
            target.cancelWriting();
            return failure(archive, source.errorString());
        }
        if (target.write(chunk) != chunk.size()) {
            // The partly written file beside destination goes with the cancelled save.
            const QString reason = target.errorString();
            target.cancelWriting();
            return failure(destination, reason);
        }
    }
    if (!target.commit())
        return failure(destination, target.errorString());
    return std::nullopt;
}

} // namespace DiagnosticArchiveCopy
