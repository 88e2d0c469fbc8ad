#pragma once

#include <QString>
#include <QVariant>

#include <limits>

// The length and digit limits of a text field. It judges every proposed text as a whole (a paste
// that would overflow the field is refused whole, not cut), and passes values through unchanged.
class CustomTextFieldFormatter
{
public:
    void setMaximumLength(qint32 maxLength) { m_maxLength = maxLength; }
    qint32 maximumLength() const { return m_maxLength; }
    void setIsOnlyDigits(bool isOnlyDigits) { m_isOnlyDigits = isOnlyDigits; }
    bool onlyDigits() const { return m_isOnlyDigits; }

    // Whether the field may take newText in place of its current text. Length counts UTF-16
    // units. A digits-only field takes an optionally signed run of ASCII digits after optional
    // white space, and nothing after it; the empty text is always taken. The caller sounds the
    // beep on a refusal.
    bool isPartialStringValid(const QString &newText) const;

    static QString stringForObjectValue(const QVariant &value) { return value.toString(); }
    static bool getObjectValue(QVariant *value, const QString &string)
    {
        if (value)
            *value = string;
        return true;
    }

private:
    qint32 m_maxLength = std::numeric_limits<qint32>::max();
    bool m_isOnlyDigits = false;
};
