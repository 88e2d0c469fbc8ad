#include "enroll/CVMobileConfigParser.h"

namespace {

// Control characters (Cc, and the invisible format characters Cf) and white space of any kind.
bool isRemoved(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Other_Format || c.isSpace();
}

QString cleaned(QStringView content)
{
    QString out;
    out.reserve(content.size());
    for (const QChar c : content) {
        if (!isRemoved(c))
            out.append(c);
    }
    return out;
}

} // namespace

QStringList CVMobileConfigParser::arrayBase64StringFromData(const QByteArray &data)
{
    QStringList result;
    if (data.isEmpty())
        return result;
    const QStringList contents = arrayTextCheckingResultFromContent(QString::fromLatin1(data));
    result.reserve(contents.size());
    for (const QString &content : contents)
        result.append(cleaned(content));
    return result;
}

QStringList CVMobileConfigParser::arrayTextCheckingResultFromContent(const QString &text)
{
    static const QString open = QStringLiteral("<data>");
    static const QString close = QStringLiteral("</data>");
    QStringList result;
    qsizetype from = 0;
    for (;;) {
        const qsizetype opened = text.indexOf(open, from);
        if (opened < 0)
            break;
        const qsizetype start = opened + open.size();
        const qsizetype end = text.indexOf(close, start);
        if (end < 0)
            break; // no closing tag after this one, so none after any later opening tag either
        result.append(text.sliced(start, end - start));
        // The match ends where the closing tag begins; the next opening tag comes after it.
        from = end;
    }
    return result;
}
