#pragma once

#include <QString>

#include <optional>

// The copy of a diagnostic archive that the user keeps where they chose.
namespace DiagnosticArchiveCopy {

// Copies the archive to destination through a file beside it that takes destination's place only
// once complete, so destination holds the whole copy, or whatever it held before (nothing, or the
// previous file), never part of one; nothing of the attempt is left behind. The copy is
// owner-only, as the archive is. Nothing on success, else what went wrong, for the log and the
// user.
std::optional<QString> copyArchive(const QString &archive, const QString &destination);

} // namespace DiagnosticArchiveCopy
