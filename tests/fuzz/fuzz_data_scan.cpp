// The <data> scan on arbitrary bytes, checked against the regular expression it stands for.
#include "DataElementExpression.h"
#include "FuzzHome.h"
#include "enroll/CVMobileConfigParser.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstdlib>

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
    if (size <= 8192 && contents != dataElementsByExpression(text))
        std::abort();
    if (base64.size() != contents.size())
        std::abort();
    return 0;
}
