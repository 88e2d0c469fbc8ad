// The <data> scan on arbitrary bytes, checked against the regular expression it stands for.
#include "FuzzHome.h"
#include "enroll/CVMobileConfigParser.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstdlib>

namespace {

// (?s)(?<=<data>)(.*?)(?=</data>) over the whole text; after an empty match the search goes on
// one character further.
QStringList expressionContents(const QString &text)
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const QStringList base64 = CVMobileConfigParser::arrayBase64StringFromData(bytes);

    const QString text = QString::fromLatin1(bytes);
    const QStringList contents = CVMobileConfigParser::arrayTextCheckingResultFromContent(text);
    // The expression engine is the slow oracle; it only sees inputs of ordinary size.
    if (size <= 8192 && contents != expressionContents(text))
        std::abort();
    if (base64.size() != contents.size())
        std::abort();
    return 0;
}
