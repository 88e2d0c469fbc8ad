/*
 * Writes and reads dates by a pattern of repeated letters and literal text. The constructor splits
 * the pattern once into m_fields, and stringFromDate and dateFromString both walk that list in
 * order. Formatting appends the text of each field; parsing moves a Reader over the input,
 * collects the parts and builds the date only after the last field. Parsing gives nullopt at the
 * first field that does not fit, and also when text is left over. Both directions work in local
 * time, and Clock is needed only to place two-digit years in a century.
 */
#include "platform/DateFormatter.h"

#include "platform/Clock.h"

#include <QLatin1String>
#include <QTimeZone>

#include <array>

// The pattern language is the Unicode one, not Qt's: Qt's "h" follows an AP marker, its "z" means
// milliseconds and it has no "S", "a" or "Z" in the Unicode sense. Formatting and parsing are
// therefore done here, field by field.

namespace {

// The names are fixed in English, so the texts do not change with the user's locale. The index is
// the month number minus one, for writing and for reading.
constexpr std::array<QLatin1String, 12> kMonthNames = {
    QLatin1String("January"),   QLatin1String("February"), QLatin1String("March"),    QLatin1String("April"),
    QLatin1String("May"),       QLatin1String("June"),     QLatin1String("July"),     QLatin1String("August"),
    QLatin1String("September"), QLatin1String("October"),  QLatin1String("November"), QLatin1String("December")};
constexpr std::array<QLatin1String, 12> kMonthShortNames = {
    QLatin1String("Jan"), QLatin1String("Feb"), QLatin1String("Mar"), QLatin1String("Apr"),
    QLatin1String("May"), QLatin1String("Jun"), QLatin1String("Jul"), QLatin1String("Aug"),
    QLatin1String("Sep"), QLatin1String("Oct"), QLatin1String("Nov"), QLatin1String("Dec")};
// Indexed by QDate::dayOfWeek() - 1: Monday first.
constexpr std::array<QLatin1String, 7> kDayNames = {
    QLatin1String("Monday"), QLatin1String("Tuesday"),  QLatin1String("Wednesday"), QLatin1String("Thursday"),
    QLatin1String("Friday"), QLatin1String("Saturday"), QLatin1String("Sunday")};
constexpr std::array<QLatin1String, 7> kDayShortNames = {
    QLatin1String("Mon"), QLatin1String("Tue"), QLatin1String("Wed"), QLatin1String("Thu"),
    QLatin1String("Fri"), QLatin1String("Sat"), QLatin1String("Sun")};

// Longer numbers cannot be meant and would overflow an int.
constexpr int kMaxDigits = 9;

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isSupportedLetter(QChar c)
{
    // The constructor turns only these letters into fields. A letter added here also needs a case
    // in both switches below, since their default branches pass over it without a word.
    return QStringView(u"GyMLdHhkKmsSaEZxX").contains(c);
}

// Decides whether the parser reads digits for a field and whether two neighbours need a fixed
// width. Months are numbers up to two letters and names from three on. A literal has a null letter
// and so counts as not numeric.
template <typename Field> bool isNumeric(const Field &field)
{
    switch (field.letter.unicode()) {
    case u'y':
    case u'd':
    case u'H':
    case u'h':
    case u'k':
    case u'K':
    case u'm':
    case u's':
    case u'S':
        return true;
    case u'M':
    case u'L':
        return field.count <= 2;
    default:
        return false;
    }
}

void appendNumber(QString &out, qint64 value, int minDigits)
{
    if (value < 0) {
        out += u'-';
        value = -value;
    }
    // The digits are collected from the right and written out backwards. 24 places are enough for
    // the 19 digits a qint64 can have.
    char16_t digits[24];
    int n = 0;
    // The body runs at least once, so that zero yields the digit "0".
    do {
        digits[n++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value > 0);
    // Padding counts digits and not the sign, so -5 with two digits gives "-05". A longer number
    // is never cut.
    for (int i = n; i < minDigits; ++i)
        out += u'0';
    while (n > 0)
        out += QChar(digits[--n]);
}

void appendName(QString &out, QLatin1String name, int length)
{
    // A negative length asks for the whole name.
    out += length < 0 ? name : name.left(length);
}

// For 19800 seconds, "Z" and "x" give "+0530", "xxx" and "ZZZZZ" give "+05:30" and "ZZZZ" gives
// "GMT+05:30". For 32400 seconds "x" gives just "+09".
void appendOffset(QString &out, int offsetSeconds, QChar letter, int count)
{
    // With no offset, "X" and "ZZZZZ" write a plain "Z", whereas "x" keeps the digits and writes
    // "+00".
    const bool zulu = letter == u'X' || (letter == u'Z' && count == 5);
    if (offsetSeconds == 0 && zulu) {
        out += u'Z';
        return;
    }
    const bool gmt = letter == u'Z' && count == 4;
    if (gmt) {
        out += QLatin1String("GMT");
        if (offsetSeconds == 0)
            return;
    }
    // Hours and minutes are taken from the absolute value, because division and remainder of a
    // negative number would put a sign on both parts. The sign is written once, separately.
    const int minutesTotal = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
    out += offsetSeconds < 0 ? u'-' : u'+';
    appendNumber(out, minutesTotal / 60, 2);
    const bool colon = gmt || (letter == u'Z' && count == 5) || (letter != u'Z' && (count == 3 || count == 5));
    if (letter != u'Z' && count == 1 && minutesTotal % 60 == 0)
        return; // "x" and "X" leave out zero minutes
    if (colon)
        out += u':';
    appendNumber(out, minutesTotal % 60, 2);
}

// Reads the text cursor forward; every step either advances or reports failure.
class Reader
{
public:
    explicit Reader(QStringView text)
        : m_text(text)
    {}

    bool atEnd() const { return m_pos >= m_text.size(); }

    // Matches exactly, including case, and leaves the cursor where it was on failure, which lets
    // offset() try one prefix after another.
    bool literal(QStringView expected)
    {
        if (!m_text.mid(m_pos).startsWith(expected))
            return false;
        m_pos += expected.size();
        return true;
    }

    // With exactDigits above zero that many digits must be present; with zero, one to kMaxDigits
    // are taken. A failed read may already have moved the cursor, so a caller has to give up
    // rather than try something else.
    bool number(int exactDigits, int &value, int &digitCount)
    {
        const int maxDigits = exactDigits > 0 ? exactDigits : kMaxDigits;
        value = 0;
        digitCount = 0;
        while (digitCount < maxDigits && m_pos < m_text.size() && m_text[m_pos] >= u'0' && m_text[m_pos] <= u'9') {
            value = value * 10 + (m_text[m_pos].unicode() - u'0');
            ++m_pos;
            ++digitCount;
        }
        return exactDigits > 0 ? digitCount == exactDigits : digitCount > 0;
    }

    // Index of the longest name that the text continues with, ignoring case; -1 for none.
    template <std::size_t N> int name(const std::array<QLatin1String, N> &names)
    {
        int best = -1;
        qsizetype bestLength = 0;
        const QStringView rest = m_text.mid(m_pos);
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i].size() > bestLength && rest.startsWith(names[i], Qt::CaseInsensitive)) {
                best = int(i);
                bestLength = names[i].size();
            }
        }
        // Without a match bestLength is still zero, so the cursor stays put.
        m_pos += bestLength;
        return best;
    }

    // On failure neither the cursor nor isSecond changes.
    bool oneOf(QLatin1String first, QLatin1String second, bool &isSecond)
    {
        const QStringView rest = m_text.mid(m_pos);
        if (rest.startsWith(first, Qt::CaseInsensitive)) {
            m_pos += first.size();
            isSecond = false;
            return true;
        }
        if (rest.startsWith(second, Qt::CaseInsensitive)) {
            m_pos += second.size();
            isSecond = true;
            return true;
        }
        return false;
    }

    // "Z", "GMT", "UTC", or an optional "GMT"/"UTC" followed by +HH, +HHMM or +HH:MM.
    bool offset(int &seconds)
    {
        if (literal(u"Z")) {
            seconds = 0;
            return true;
        }
        const bool named = literal(u"GMT") || literal(u"UTC");
        // Without a sign, "GMT" or "UTC" alone means zero, but a text with neither name nor sign
        // is no offset at all.
        if (m_pos >= m_text.size() || (m_text[m_pos] != u'+' && m_text[m_pos] != u'-')) {
            seconds = 0;
            return named;
        }
        const int sign = m_text[m_pos] == u'-' ? -1 : 1;
        ++m_pos;
        int hours = 0;
        int minutes = 0;
        int digits = 0;
        if (!number(2, hours, digits))
            return false;
        // After a colon the minutes are required. Without one they are read only if a digit
        // follows, so "+09" is complete, while "-0330" gives -(3 * 3600 + 30 * 60) = -12600.
        if (literal(u":")) {
            if (!number(2, minutes, digits))
                return false;
        } else if (m_pos < m_text.size() && m_text[m_pos].isDigit()) {
            if (!number(2, minutes, digits))
                return false;
        }
        if (hours > 23 || minutes > 59)
            return false;
        seconds = sign * (hours * 3600 + minutes * 60);
        return true;
    }

private:
    // A view and not a copy: the text must outlive the Reader. In dateFromString both last for one
    // call.
    QStringView m_text;
    qsizetype m_pos = 0;
};

// A two-digit year lies in the century that starts 80 years before now.
int expandTwoDigitYear(int twoDigits)
{
    const int start = Clock::now().date().year() - 80;
    // If the current year is 2025, start is 1945: 45 stays 1945, but 44 would be 1944, before the
    // start, and becomes 2044.
    int year = start - start % 100 + twoDigits;
    if (year < start)
        year += 100;
    return year;
}

} // namespace

// A run of one supported letter becomes a field with its length as count, and everything else
// gathers in literal until the next field starts. So "yyyy/MM" yields y with 4, the text "/" and M
// with 2.
DateFormatter::DateFormatter(const QString &pattern)
    : m_pattern(pattern)
{
    QString literal;
    const auto endLiteral = [&] {
        // Empty literals are not stored, so letter fields that touch in the pattern are neighbours
        // in m_fields too. The width pass at the end relies on this.
        if (!literal.isEmpty()) {
            m_fields.push_back(Field{QChar(), 0, literal});
            literal.clear();
        }
    };
    const qsizetype n = pattern.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            // Two quotes in a row stand for one quote character and do not open a quoted part.
            if (i + 1 < n && pattern[i + 1] == u'\'') {
                literal += u'\'';
                i += 2;
                continue;
            }
            ++i;
            // Letters inside quotes are plain text, so "h 'o''clock'" gives the hour followed by "
            // o'clock". A quote that is not closed runs to the end of the pattern.
            while (i < n) {
                if (pattern[i] == u'\'') {
                    if (i + 1 < n && pattern[i + 1] == u'\'') {
                        literal += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal += pattern[i++];
            }
            continue;
        }
        if (isAsciiLetter(c)) {
            qsizetype j = i;
            while (j < n && pattern[j] == c)
                ++j;
            if (isSupportedLetter(c)) {
                endLiteral();
                m_fields.push_back(Field{c, int(j - i), {}});
            } else {
                // A letter this formatter does not know stands for itself rather than vanishing.
                literal += QStringView(pattern).mid(i, j - i);
            }
            i = j;
            continue;
        }
        literal += c;
        ++i;
    }
    endLiteral();
    // A number directly before another number must take exactly its count of digits. In "yyyyMMdd"
    // this splits "20240305" into 2024, 03 and 05; otherwise the year would swallow all eight.
    // Writing k + 1 < size() rather than k < size() - 1 avoids unsigned wraparound for an empty
    // list.
    for (std::size_t k = 0; k + 1 < m_fields.size(); ++k)
        m_fields[k].fixedWidth = isNumeric(m_fields[k]) && isNumeric(m_fields[k + 1]);
}

QString DateFormatter::stringFromDate(const QDateTime &date) const
{
    if (!date.isValid())
        return {};
    // A date in UTC or another zone is converted first, so every field below shows the same local
    // clock time.
    const QDateTime local = date.timeSpec() == Qt::LocalTime ? date : date.toLocalTime();
    const QDate day = local.date();
    const QTime time = local.time();
    // Qt counts 1 BC as year -1; the pattern shows the year of its era.
    const int eraYear = day.year() > 0 ? day.year() : -day.year();

    QString out;
    out.reserve(m_pattern.size() + 16);
    for (const Field &f : m_fields) {
        switch (f.letter.unicode()) {
        // A null letter marks literal text.
        case 0:
            out += f.literal;
            break;
        case u'G': {
            const bool ad = day.year() > 0;
            if (f.count == 4)
                out += ad ? QLatin1String("Anno Domini") : QLatin1String("Before Christ");
            else if (f.count == 5)
                out += ad ? u'A' : u'B';
            else
                out += ad ? QLatin1String("AD") : QLatin1String("BC");
            break;
        }
        case u'y':
            // Two letters keep the last two digits, so 2005 gives "05"; other counts only set a
            // minimum width.
            if (f.count == 2)
                appendNumber(out, eraYear % 100, 2);
            else
                appendNumber(out, eraYear, f.count);
            break;
        case u'M':
        case u'L':
            // Three letters give "Jan", four "January", and five or more the first letter alone.
            if (f.count <= 2)
                appendNumber(out, day.month(), f.count);
            else
                appendName(out, (f.count == 3 ? kMonthShortNames : kMonthNames)[std::size_t(day.month() - 1)],
                           f.count >= 5 ? 1 : -1);
            break;
        case u'd':
            appendNumber(out, day.day(), f.count);
            break;
        case u'H':
            appendNumber(out, time.hour(), f.count);
            break;
        case u'h':
            // Midnight and noon both show as 12 here; "k" below instead shows midnight as 24.
            appendNumber(out, time.hour() % 12 == 0 ? 12 : time.hour() % 12, f.count);
            break;
        case u'k':
            appendNumber(out, time.hour() == 0 ? 24 : time.hour(), f.count);
            break;
        case u'K':
            appendNumber(out, time.hour() % 12, f.count);
            break;
        case u'm':
            appendNumber(out, time.minute(), f.count);
            break;
        case u's':
            appendNumber(out, time.second(), f.count);
            break;
        // With 987 ms, "S" gives 9, "SS" gives 98 and "SSSS" gives 9870.
        case u'S': {
            // A fraction of the second, cut (not rounded) to the number of letters.
            int value = time.msec();
            for (int k = f.count; k < 3; ++k)
                value /= 10;
            appendNumber(out, value, qMin(f.count, 3));
            for (int k = 3; k < f.count; ++k)
                out += u'0';
            break;
        }
        case u'a':
            out += time.hour() < 12 ? QLatin1String("AM") : QLatin1String("PM");
            break;
        case u'E': {
            const auto index = std::size_t(day.dayOfWeek() - 1);
            // Four letters give "Monday", five "M", six "Mo" and other counts "Mon".
            if (f.count == 4)
                appendName(out, kDayNames[index], -1);
            else
                appendName(out, kDayShortNames[index], f.count == 5 ? 1 : f.count == 6 ? 2 : -1);
            break;
        }
        case u'Z':
        case u'x':
        case u'X':
            // The offset belongs to this moment, so it includes daylight-saving time when that
            // applies.
            appendOffset(out, local.offsetFromUtc(), f.letter, f.count);
            break;
        default:
            break;
        }
    }
    return out;
}

std::optional<QDateTime> DateFormatter::dateFromString(const QString &text) const
{
    // Parts the pattern does not mention keep these defaults: "HH:mm" alone gives a time on 1
    // January 1970.
    int year = 1970;
    bool bc = false;
    int month = 1;
    int dayOfMonth = 1;
    int hour24 = -1; // from H or k; wins over h/K with a
    int hour12 = -1; // 0..11 from h or K
    bool pm = false;
    int minute = 0;
    int second = 0;
    int msec = 0;
    std::optional<int> offset;

    Reader in(text);
    for (const Field &f : m_fields) {
        if (f.letter.isNull()) {
            if (!in.literal(f.literal))
                return std::nullopt;
            continue;
        }
        int value = 0;
        int digits = 0;
        // Digits for all numeric fields are read here, so the cases below only check the range and
        // store the value. Where the width is not fixed, "MM" accepts "3" as well as "03".
        if (isNumeric(f) && !in.number(f.fixedWidth ? f.count : 0, value, digits))
            return std::nullopt;
        switch (f.letter.unicode()) {
        case u'G': {
            bool isBc = false;
            const bool ok = f.count == 4 ? in.oneOf(QLatin1String("Anno Domini"), QLatin1String("Before Christ"), isBc)
                            : f.count == 5 ? in.oneOf(QLatin1String("A"), QLatin1String("B"), isBc)
                                           : in.oneOf(QLatin1String("AD"), QLatin1String("BC"), isBc);
            if (!ok)
                return std::nullopt;
            bc = isBc;
            break;
        }
        case u'y':
            // Only exactly two digits are given a century; "yy" facing "2024" with a free width
            // keeps 2024.
            year = (f.count == 2 && digits == 2) ? expandTwoDigitYear(value) : value;
            break;
        case u'M':
        case u'L':
            if (f.count == 3 || f.count == 4) {
                const int index = in.name(f.count == 3 ? kMonthShortNames : kMonthNames);
                if (index < 0)
                    return std::nullopt;
                value = index + 1;
            } else if (f.count >= 5) {
                return std::nullopt; // one letter cannot tell June from July
            }
            // Serves month names and numbers alike, as a name has just been turned into its
            // number.
            if (value < 1 || value > 12)
                return std::nullopt;
            month = value;
            break;
        case u'd':
            if (value < 1 || value > 31)
                return std::nullopt;
            dayOfMonth = value;
            break;
        case u'H':
            if (value > 23)
                return std::nullopt;
            hour24 = value;
            break;
        case u'k':
            if (value < 1 || value > 24)
                return std::nullopt;
            // 24 means midnight at the start of the day and becomes hour 0.
            hour24 = value % 24;
            break;
        case u'h':
            if (value < 1 || value > 12)
                return std::nullopt;
            // 12 becomes 0, so that adding 12 for PM gives noon as 12 and leaves midnight at 0.
            hour12 = value % 12;
            break;
        case u'K':
            if (value > 11)
                return std::nullopt;
            hour12 = value;
            break;
        case u'm':
            if (value > 59)
                return std::nullopt;
            minute = value;
            break;
        case u's':
            if (value > 59)
                return std::nullopt;
            second = value;
            break;
        // The digits are a fraction, not a count of milliseconds: "5" becomes 500 and "123456"
        // becomes 123.
        case u'S':
            // Digits beyond the milliseconds are cut, as when formatting.
            for (int k = digits; k < 3; ++k)
                value *= 10;
            for (int k = 3; k < digits; ++k)
                value /= 10;
            msec = value;
            break;
        case u'a':
            // The marker is only remembered here, because it may come before the hour in the
            // pattern.
            if (!in.oneOf(QLatin1String("AM"), QLatin1String("PM"), pm))
                return std::nullopt;
            break;
        case u'E': {
            // The weekday is read for its form only; the date fields decide the day, as the
            // platform formatter does.
            const int index = f.count == 4 ? in.name(kDayNames) : f.count <= 3 ? in.name(kDayShortNames) : -1;
            // Five or more letters give -1 as well, so such short weekday forms can be written but
            // not read.
            if (index < 0)
                return std::nullopt;
            break;
        }
        case u'Z':
        case u'x':
        case u'X': {
            int seconds = 0;
            if (!in.offset(seconds))
                return std::nullopt;
            offset = seconds;
            break;
        }
        default:
            break;
        }
    }
    // Text after the last field makes the whole input fail: "2024/03/05x" does not match
    // "yyyy/MM/dd".
    if (!in.atEnd())
        return std::nullopt;

    if (year == 0)
        return std::nullopt; // the Gregorian era count has no year 0
    // QDate counts 1 BC as -1, so the era year is just negated. The validity test then catches
    // days that passed the 1 to 31 check but are not in the month, such as 31 April.
    const QDate date(bc ? -year : year, month, dayOfMonth);
    if (!date.isValid())
        return std::nullopt;
    int hour = 0;
    // A 24-hour field decides alone and the AM/PM marker is then ignored. Otherwise 3 with PM
    // gives 15, and PM without any hour gives noon.
    if (hour24 >= 0)
        hour = hour24;
    else if (hour12 >= 0)
        hour = hour12 + (pm ? 12 : 0);
    else if (pm)
        hour = 12;
    const QTime time(hour, minute, second, msec);
    // With an offset the parts are clock time in that zone: 12:00 with "+0900" is 03:00 on a
    // machine set to UTC. Without one they are local clock time already.
    const QDateTime result = offset ? QDateTime(date, time, QTimeZone(*offset)).toLocalTime() : QDateTime(date, time);
    if (!result.isValid())
        return std::nullopt;
    return result;
}
