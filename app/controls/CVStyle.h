#pragma once

#include <QString>

class QPalette;

// The one stylesheet of the application, with the light palette it is drawn over.
namespace CVStyle {

// Fusion, the light palette and the stylesheet for the whole application; harmless to repeat.
void installApplicationStyle();
QString applicationStyleSheet();
QPalette lightPalette();

// Object names and properties the stylesheet knows.
inline const char *const kPrimaryProperty = "primary";   // a QPushButton drawn as the primary action
inline const char *const kHeadingName = "heading";        // a screen's one heading
inline const char *const kExplanationName = "explanation"; // its one-line explanation

} // namespace CVStyle
