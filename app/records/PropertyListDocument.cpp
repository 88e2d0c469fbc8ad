/*
 * Picks the parser by the leading bytes and looks up dictionary entries by name in the parsed
 * table.
 */
#include "records/PropertyListDocument.h"

std::optional<PropertyListDocument> PropertyListDocument::read(const QByteArray &data)
{
    // A binary list is never handed to the XML reader: damaged is damaged.
    if (data.startsWith("bplist"))
        return readBinary(data);
    return readXml(data);
}

std::optional<quint32> PropertyListDocument::field(const Object &dictionary, QStringView name) const
{
    if (dictionary.kind != Kind::Dictionary)
        return std::nullopt;
    // Scans in stored order, so the first of duplicate keys wins; the result is an index for
    // object().
    for (qsizetype i = 0; i < dictionary.count; ++i) {
        const Object &candidate = object(key(dictionary, i));
        if (candidate.kind == Kind::String && candidate.value.toString() == name)
            return value(dictionary, i);
    }
    return std::nullopt;
}
