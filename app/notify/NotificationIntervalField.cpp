/*
 * Turns the typed interval text into a corrected text, an integer or a stepper position;
 * correctedText and stepperValue both build on integerValue, and nothing is stored between calls.
 */
#include "notify/NotificationIntervalField.h"

#include <algorithm>
#include <limits>

namespace NotificationIntervalField {

std::optional<QString> correctedText(const QString &text)
{
    if (text.isEmpty() || !(text.front() >= QLatin1Char('0') && text.front() <= QLatin1Char('9')))
        return QStringLiteral("1");
    if (text == QLatin1String("0"))
        return QStringLiteral("1");
    // "200" becomes "120", while "12a" reads as 12 and stands with its tail.
    if (integerValue(text) > kMaximum)
        return QString::number(kMaximum);
    return std::nullopt;
}

int integerValue(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    // Kept one past the integer range at most, so a long run of digits cannot overflow.
    constexpr qint64 limit = qint64(std::numeric_limits<int>::max()) + 1;
    qint64 value = 0;
    // "42" builds 4, then 4 * 10 + 2; capping each round keeps the next product well inside 64
    // bits.
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i)
        value = std::min(limit, value * 10 + (text.at(i).unicode() - u'0'));
    // The cap of 2147483648 is exactly what the lowest int needs once negated.
    if (negative)
        return static_cast<int>(std::max(-value, qint64(std::numeric_limits<int>::min())));
    return static_cast<int>(std::min(value, qint64(std::numeric_limits<int>::max())));
}

int stepperValue(const QString &text)
{
    // "00" reads as 0, so the stepper shows 1.
    return std::clamp(integerValue(text), kMinimum, kMaximum);
}

} // namespace NotificationIntervalField
