#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// Formats and parses dates with a Unicode date pattern ("yyyy/MM/dd HH:mm:ss",
// "yyyy-MM-dd HH:mm:ss.SSS", "yyyyMMdd") in the one configuration the application uses: the
// POSIX locale (English names, ASCII digits), the Gregorian calendar and the machine's local
// time zone. The pattern is compiled once; a formatter is immutable and safe to share.
class DateFormatter
{
public:
    explicit DateFormatter(const QString &pattern);

    const QString &pattern() const { return m_pattern; }

    QString stringFromDate(const QDateTime &date) const;
    // Nothing when the text does not match the pattern or names no valid moment.
    std::optional<QDateTime> dateFromString(const QString &text) const;

private:
    struct Field
    {
        QChar letter; // pattern letter; null for a literal
        int count = 0;
        QString literal;
        // A number directly followed by another number ("yyyyMMdd") has no separator to end it,
        // so it is read with exactly `count` digits.
        bool fixedWidth = false;
    };

    QString m_pattern;
    std::vector<Field> m_fields;
};
