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
    qsizetype from = 0; // the first position where the next match may start
    for (;;) {
        // A match starts right after an opening tag, which may end exactly where the search starts.
        const qsizetype opened = text.indexOf(open, qMax<qsizetype>(0, from - open.size()));
        if (opened < 0)
            break;
        const qsizetype start = opened + open.size();
        const qsizetype end = text.indexOf(close, start);
        if (end < 0)
            break; // no closing tag after this one, so none after any later opening tag either
        result.append(text.sliced(start, end - start));
        // The match ends where the closing tag begins. A content that ends in an opening tag
        // ("<data>a<data></data>") starts an empty match right there; after an empty match the
        // search moves on by one.
        from = end > start ? end : end + 1;
    }
    return result;
}
