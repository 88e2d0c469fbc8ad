#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Files that only their owner may read, replaced whole: a reader sees the old contents or the
// new, never a part, and a write the disk cuts short leaves the old file in place.
class PrivateFile
{
public:
    // Replaces the file at path with bytes through a temporary file beside it, owner-only;
    // nothing on success, else what went wrong (the previous file then stays as it was).
    static std::optional<QString> replaceWhole(const QString &path, const QByteArray &bytes);

private:
    PrivateFile() = delete;
};
