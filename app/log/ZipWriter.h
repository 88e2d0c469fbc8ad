#pragma once

#include <QString>
#include <QStringList>

// Writes standard zip archives through minizip.
namespace ZipWriter {

// Makes a zip at path that holds each input at its top level under its own file name (the last
// path component), deflated at the default level, without a password, with the input's
// modification time and permissions. Only regular files go in: a link is not followed (it could
// pull any file of the user's into the archive) and an input that cannot be opened is left out.
// The archive is written beside path and moved there once complete and owner-only, so path holds
// either a whole archive or nothing new. True when the archive is there.
bool createZipFileAtPath(const QString &path, const QStringList &inputs);

} // namespace ZipWriter
