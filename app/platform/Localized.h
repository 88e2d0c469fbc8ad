#pragma once

#include <QString>

// User-facing texts are looked up by key in the application's string tables; a key without an
// entry is shown as it stands.
QString CVLocalizedString(const char *key);

namespace Localized {

// Loads the string table of the user's first preferred language (English when there is none)
// into the running application. Returns the language code that was loaded.
QString installTranslator();

} // namespace Localized
