/*
 * Expands printf-style formats over a list of typed arguments. formatArgs() scans the format,
 * splits each specifier into a Conversion and passes it with the next argument to formatNumber(),
 * which lets snprintf do the work, or to padText() for texts. describe() is the separate path that
 * turns a QVariant into nested text; the makeArg() overloads for containers, byte arrays and dates
 * use it before formatting starts.
 */
#include "platform/StringFormat.h"

#include <QTimeZone>

#include <cstdio>

namespace StringFormat {

namespace {

QString indent(int level)
{
    return QString(level * 4, QLatin1Char(' '));
}

// Recursive. The level is the depth of the line the value starts on: the caller has already
// indented that line, so only inner lines and the closing bracket are indented here. A map with a
// = 1 at level 0 gives "{", then "a = 1;" indented by four spaces, then "}".
QString describeNested(const QVariant &value, int level)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QString out = QStringLiteral("{\n");
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out += indent(level + 1) + it.key() + QStringLiteral(" = ") + describeNested(it.value(), level + 1)
                   + QStringLiteral(";\n");
        return out + indent(level) + QLatin1Char('}');
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        QString out = QStringLiteral("(\n");
        for (qsizetype i = 0; i < list.size(); ++i) {
            out += indent(level + 1) + describeNested(list.at(i), level + 1);
            out += (i + 1 < list.size()) ? QStringLiteral(",\n") : QStringLiteral("\n");
        }
        return out + indent(level) + QLatin1Char(')');
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        QString out = QStringLiteral("<");
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            // A space goes before every fifth, ninth and so on byte: the bytes 01 to 05 print as
            // <01020304 05>.
            if (i > 0 && i % 4 == 0)
                out += QLatin1Char(' ');
            out += QString::fromLatin1(bytes.mid(i, 1).toHex());
        }
        return out + QLatin1Char('>');
    }
    case QMetaType::QDateTime:
        // Converted to UTC first, since the "+0000" in the pattern is fixed text.
        return value.toDateTime().toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::UnknownType:
        return QStringLiteral("(null)");
    default:
        return value.toString();
    }
}

// The parts of one specifier as written, without length modifiers: "%-8.3lf" gives flags "-",
// width "8", precision ".3" and conversion 'f'.
struct Conversion
{
    QByteArray flags;
    QByteArray width;
    QByteArray precision; // with its leading '.'
    char conversion = 0;
};

// Rebuilds a C format from the parsed parts and runs snprintf on it. The integer conversions get
// "ll" because Arg stores 64-bit values: "%02X" becomes "%02llX", which prints 10 as "0A". The
// argument is first converted to the type the conversion reads, as a mismatch in a variadic call
// is undefined behaviour.
QString formatNumber(const Conversion &conv, const Arg &arg)
{
    const QByteArray head = QByteArray(1, '%') + conv.flags + conv.width + conv.precision;
    const auto withTail = [&head](const char *tail) { return QByteArray(head + tail); };
    char buffer[512];
    int n = 0;
    switch (conv.conversion) {
    case 'd': case 'i': case 'D': {
        const long long v = arg.kind == Arg::Kind::Double ? static_cast<long long>(arg.d) : arg.s;
        n = std::snprintf(buffer, sizeof buffer, withTail("lld").constData(), v);
        break;
    }
    case 'u': case 'U': case 'x': case 'X': case 'o': case 'O': {
        const unsigned long long v = arg.kind == Arg::Kind::Double ? static_cast<unsigned long long>(arg.d) : arg.u;
        // Standard C has no 'U' or 'O', so they are mapped to their lower-case forms.
        const char c = conv.conversion == 'U' ? 'u' : conv.conversion == 'O' ? 'o' : conv.conversion;
        n = std::snprintf(buffer, sizeof buffer, QByteArray(head + "ll" + c).constData(), v);
        break;
    }
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': {
        const double v = arg.kind == Arg::Kind::Double ? arg.d
                         : arg.kind == Arg::Kind::Unsigned ? static_cast<double>(arg.u)
                                                             : static_cast<double>(arg.s);
        n = std::snprintf(buffer, sizeof buffer, QByteArray(head + conv.conversion).constData(), v);
        break;
    }
    case 'c':
        n = std::snprintf(buffer, sizeof buffer, withTail("c").constData(), static_cast<int>(arg.s));
        break;
    case 'p':
        n = std::snprintf(buffer, sizeof buffer, "%p", arg.p);
        break;
    default:
        return {};
    }
    if (n < 0)
        return {};
    // snprintf returns the length the full text would have had, which can exceed the buffer. The
    // cap keeps the read within the 511 characters actually stored.
    return QString::fromUtf8(buffer, qMin(n, int(sizeof buffer) - 1));
}

// Does for QString what printf does for "%s": precision cuts, then width pads, on the left unless
// '-' is given. "%-8.3@" with "abcdef" gives "abc" and five spaces. A lone "." counts as precision
// 0 and leaves no text; a missing width reads as 0 and pads nothing.
QString padText(const Conversion &conv, QString text)
{
    if (!conv.precision.isEmpty())
        text.truncate(conv.precision.mid(1).toInt());
    const int width = conv.width.toInt();
    if (text.size() < width)
        return conv.flags.contains('-') ? text.leftJustified(width) : text.rightJustified(width);
    return text;
}

QString argAsText(const Arg &arg)
{
    switch (arg.kind) {
    case Arg::Kind::Text:
        return arg.text;
    case Arg::Kind::Signed:
        return QString::number(arg.s);
    case Arg::Kind::Unsigned:
        return QString::number(arg.u);
    case Arg::Kind::Double:
        // Seventeen significant digits are enough to restore a double exactly, at the price of
        // printing 0.1 as 0.10000000000000001.
        return QString::number(arg.d, 'g', 17);
    case Arg::Kind::Pointer:
        return arg.p ? QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(arg.p), 16)
                     : QStringLiteral("(null)");
    }
    return {};
}

} // namespace

QString describe(const QVariant &value)
{
    return describeNested(value, 0);
}

QString formatArgs(QStringView format, const std::vector<Arg> &args)
{
    QString out;
    out.reserve(format.size() + 32);
    // Index of the next unused argument. It moves on for each known conversion, even when the
    // arguments have run out, but not for "%%" or an unknown specifier.
    std::size_t next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = format[i];
        if (ch != u'%') {
            out += ch;
            continue;
        }
        if (i + 1 < n && format[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        const qsizetype start = i;
        Conversion conv;
        qsizetype j = i + 1;
        while (j < n && QStringView(u"-+ #0'").contains(format[j]))
            conv.flags += char(format[j++].unicode());
        while (j < n && format[j].isDigit())
            conv.width += char(format[j++].unicode());
        if (j < n && format[j] == u'.') {
            conv.precision += '.';
            ++j;
            while (j < n && format[j].isDigit())
                conv.precision += char(format[j++].unicode());
        }
        while (j < n && QStringView(u"hlqLzjt").contains(format[j]))
            ++j; // the argument already carries its size
        if (j >= n) {
            out += format.mid(i); // an unfinished specifier is printed as written
            break;
        }
        conv.conversion = char(format[j].unicode());
        // Puts i on the conversion character, so the loop's own ++i continues right after the
        // specifier.
        i = j;
        conv.flags.replace('\'', QByteArray()); // grouping is not wanted in log texts
        const Arg *arg = next < args.size() ? &args[next] : nullptr;
        switch (conv.conversion) {
        case '@': case 's': case 'S':
            ++next;
            if (arg)
                out += padText(conv, argAsText(*arg));
            break;
        case 'd': case 'i': case 'D': case 'u': case 'U': case 'x': case 'X': case 'o': case 'O':
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': case 'c': case 'p':
            ++next;
            // A text argument under a numeric conversion is printed as text, because its numeric
            // fields hold nothing useful.
            if (arg)
                out += arg->kind == Arg::Kind::Text ? padText(conv, arg->text) : formatNumber(conv, *arg);
            break;
        // Also reached by "*", which is not supported as a width: "%*d" prints unchanged and uses
        // up no argument.
        default:
            // Not a conversion this formatter knows: keep the text as it stands.
            out += format.mid(start, j - start + 1);
            break;
        }
    }
    return out;
}

} // namespace StringFormat
