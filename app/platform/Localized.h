#pragma once

#include <QString>
#include <QStringList>

// User-facing texts are looked up by key in the application's string tables; a key without an
// entry is shown as it stands.
QString CVLocalizedString(const char *key);

namespace Localized {

// Loads the string table of the first of the preferred languages that has one (English when none
// has) into the running application, replacing a table loaded before. Without a list, the user's
// preferred languages are used. Returns the language code that was loaded.
QString installTranslator(const QStringList &preferredLanguages = {});

} // namespace Localized
