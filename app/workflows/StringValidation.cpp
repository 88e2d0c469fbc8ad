#include "workflows/StringValidation.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Calls visit with each character of the text as a code point, a surrogate pair as one; an
// unpaired surrogate is handed over as U+FFFD. Stops at the first false.
template<typename Visit>
bool allCodePoints(const QString &text, Visit visit)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        char32_t code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text.at(i + 1));
            ++i;
        } else if (c.isSurrogate()) {
            code = QChar::ReplacementCharacter;
        }
        if (!visit(code))
            return false;
    }
    return true;
}

} // namespace

namespace Validation {

bool isValidEmail(const QString &text)
{
    if (isConstainFullWidthCharacter(text))
        return false;

    // The whole text must match, as a MATCHES predicate requires; "@" is outside both classes, so
    // exactly one may appear.
    static const QRegularExpression pattern(QStringLiteral(
        "\\A[-0-9a-zA-Z'!#$%&*+/=?^_`{|}~.]*[-0-9a-zA-Z'!#$%&*+/=?^_`{|}~]@[-0-9a-zA-Z'!#$%&*+/=?^_`{|}~.]+\\z"));
    if (!pattern.match(text).hasMatch())
        return false;

    const QStringList parts = text.split(QLatin1Char('@'));
    if (parts.size() < 2)
        return false;
    const QStringList labels = parts.at(1).split(QLatin1Char('.'));
    for (const QString &label : labels) {
        if (label.isEmpty())
            return false;
    }
    return true;
}

bool isConstainFullWidthCharacter(const QString &text)
{
    return !allCodePoints(text, [](char32_t code) { return code <= 0xFEFF; });
}

bool isNumber(const QString &text)
{
    return allCodePoints(text, [](char32_t code) { return QChar::isDigit(code); });
}

} // namespace Validation
