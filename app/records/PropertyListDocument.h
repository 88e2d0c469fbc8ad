#pragma once

#include <QByteArray>
#include <QStringView>
#include <QVariant>

#include <optional>
#include <vector>

// A property list read into a flat table of objects whose containers name their members by
// index. An object that a binary list references from many places is held once, so reading
// costs time and memory in proportion to the bytes read, however the references are arranged;
// what a reader makes of the references (and how far it may follow them) is its own affair.
//
// Binary lists ("bplist00") are read here, with dates as the format's 64-bit floating-point
// seconds (no 2038 or 2069 limit); XML lists through libplist, whose date accessors give whole
// seconds from 1933 to 2069 (the registry itself is always written in the binary form).
class PropertyListDocument
{
public:
    enum class Kind { Null, Boolean, Integer, Real, Date, Data, String, Uid, Array, Dictionary, Other };

    struct Object
    {
        Kind kind = Kind::Other;
        // Boolean: bool; Integer: qint64 (64-bit two's complement); Real: double; Date: double,
        // seconds since 2001-01-01 00:00:00 UTC; Data: QByteArray; String: QString; Uid: quint64.
        QVariant value;
        // Members: an array's at [first, first + count), a dictionary's keys there and its
        // values at [first + count, first + 2 * count) of the reference table.
        qsizetype first = 0;
        qsizetype count = 0;
    };

    // Nothing when the bytes are no property list, a binary one is damaged, or an XML one nests
    // deeper than any property list of this application.
    static std::optional<PropertyListDocument> read(const QByteArray &data);

    quint32 top() const { return m_top; }
    const Object &object(quint32 index) const { return m_objects[index]; }
    // The index of an array's member i, a dictionary's key i or its value i.
    quint32 member(const Object &array, qsizetype i) const { return m_refs[std::size_t(array.first + i)]; }
    quint32 key(const Object &dictionary, qsizetype i) const { return m_refs[std::size_t(dictionary.first + i)]; }
    quint32 value(const Object &dictionary, qsizetype i) const
    {
        return m_refs[std::size_t(dictionary.first + dictionary.count + i)];
    }
    // The value of the dictionary's entry whose key is the string name.
    std::optional<quint32> field(const Object &dictionary, QStringView name) const;

private:
    static std::optional<PropertyListDocument> readBinary(const QByteArray &data);
    static std::optional<PropertyListDocument> readXml(const QByteArray &data);

    std::vector<Object> m_objects;
    std::vector<quint32> m_refs;
    quint32 m_top = 0;
};
