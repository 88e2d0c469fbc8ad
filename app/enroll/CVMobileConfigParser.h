#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reads the Base64 text of the certificates that a configuration profile carries in its <data>
// elements; the CA download checks the trust of each. Stateless and safe from any thread.
class CVMobileConfigParser
{
public:
    // The content of every <data> element of the document, in document order, with all control
    // and white-space characters removed. The bytes are read one character each (Latin-1), so
    // the binary bytes that surround the text of a flattened signed profile cost nothing: the
    // contents themselves are plain ASCII. Empty input gives an empty list.
    static QStringList arrayBase64StringFromData(const QByteArray &data);

    // The text of each shortest run between "<data>" and the next "</data>", line ends included,
    // in order, as the expression (?s)(?<=<data>)(.*?)(?=</data>) matches them over the whole
    // text. Scanned without a regular-expression engine, so a hostile document with many opening
    // tags costs linear time. An empty text gives an empty list.
    static QStringList arrayTextCheckingResultFromContent(const QString &text);

private:
    CVMobileConfigParser() = delete;
};
