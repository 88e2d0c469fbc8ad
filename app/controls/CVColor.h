#pragma once

#include <QColor>
#include <QString>

// The application's colours, by role. Screens use these names, never literals.
namespace CVColor {

// "#RRGGBB" or "#AARRGGBB" (the "#" may be left out); an invalid colour for anything else.
QColor colorWithHexString(const QString &hex);

inline const QString kContentBackground = QStringLiteral("#F5F6F6");
inline const QString kText = QStringLiteral("#1F2328");
inline const QString kSecondaryText = QStringLiteral("#5A6270");
inline const QString kAccent = QStringLiteral("#1D6FD8");
inline const QString kAccentPressed = QStringLiteral("#1A5FB8");
inline const QString kAccentDisabled = QStringLiteral("#A9C4EC");
inline const QString kDestructive = QStringLiteral("#C93C3C");
inline const QString kSuccess = QStringLiteral("#2E9E5B");
inline const QString kWarning = QStringLiteral("#C98A00");
inline const QString kExpired = QStringLiteral("#C93C3C");
inline const QString kCardBackground = QStringLiteral("#FFFFFF");
inline const QString kCardBorder = QStringLiteral("#E1E4E8");
inline const QString kCardHover = QStringLiteral("#F0F5FD");
inline const QString kFieldBorder = QStringLiteral("#C9CED6");
inline const QString kMenuGradientTop = QStringLiteral("#1B3350");
inline const QString kMenuGradientBottom = QStringLiteral("#24507A");
inline const QString kMenuText = QStringLiteral("#FFFFFF");

} // namespace CVColor
