#pragma once

#include <QRegularExpression>
#include <QStringList>

// The contents of every <data> element by the documented regular expression
// "(?s)(?<=<data>)(.*?)(?=</data>)", walked as an expression matcher walks its matches: after an
// empty match the search goes on one character further. The linear <data> scan is checked
// against it.
inline QStringList dataElementsByExpression(const QString &text)
{
    static const QRegularExpression expression(QStringLiteral("(?s)(?<=<data>)(.*?)(?=<\\/data>)"));
    QStringList out;
    qsizetype from = 0;
    while (from <= text.size()) {
        const QRegularExpressionMatch match = expression.match(text, from);
        if (!match.hasMatch())
            break;
        out.append(match.captured(1));
        from = match.capturedEnd() > match.capturedStart() ? match.capturedEnd() : match.capturedEnd() + 1;
    }
    return out;
}
