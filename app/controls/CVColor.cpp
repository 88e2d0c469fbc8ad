/*
 * Turns hex colour text into a QColor, checking the length before the digits.
 */
#include "controls/CVColor.h"

namespace CVColor {

QColor colorWithHexString(const QString &hex)
{
    QString digits = hex.trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    if (digits.size() != 6 && digits.size() != 8)
        return {};
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok)
        return {};
    // Six digits carry no alpha, so "#1D6FD8" becomes 0xFF1D6FD8, fully opaque.
    if (digits.size() == 6)
        return QColor::fromRgb(0xFF000000u | value);
    return QColor::fromRgba(value);
}

} // namespace CVColor
