#pragma once

#include <QString>

// Checks the wizard runs on what the user typed before it is sent anywhere.
namespace Validation {

// A mail address the server accepts: the permitted ASCII signs only, one "@", a local part that
// does not end in a dot and a domain without empty labels.
bool isValidEmail(const QString &text);
// Whether any character lies above U+FEFF. Characters outside the Basic Multilingual Plane count
// as one character each (and are above it); an unpaired surrogate counts as well.
bool isConstainFullWidthCharacter(const QString &text);
// Whether every character is a decimal digit of some script; the empty text passes.
bool isNumber(const QString &text);

} // namespace Validation
