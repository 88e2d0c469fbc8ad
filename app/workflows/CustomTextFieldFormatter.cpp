#include "workflows/CustomTextFieldFormatter.h"

namespace {

// One signed decimal integer filling the text: white space before it, then an optional sign,
// then at least one digit and nothing else. Only ASCII digits count, since these fields feed
// URLs and numbers that the server reads; its size is left to the length limit.
bool readsAsOneInteger(const QString &text)
{
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size && text.at(i).isSpace())
        ++i;
    if (i < size && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    const qsizetype firstDigit = i;
    while (i < size && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'))
        ++i;
    return i > firstDigit && i == size;
}

} // namespace

bool CustomTextFieldFormatter::isPartialStringValid(const QString &newText) const
{
    if (newText.size() > m_maxLength)
        return false;
    if (m_isOnlyDigits && !newText.isEmpty())
        return readsAsOneInteger(newText);
    return true;
}
