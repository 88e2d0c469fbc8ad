#include "records/BinaryPropertyListWriter.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <bit>
#include <optional>
#include <string>
#include <vector>

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime kReferenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

// The bytes are gathered in a std::string, whose appends of a byte or a few stay inline: a
// registry of thousands of records is written with hundreds of thousands of them.
void appendNumber(std::string &out, quint64 value, int size)
{
    char bytes[8] = {};
    for (int i = 0; i < size; ++i)
        bytes[i] = char((value >> ((size - 1 - i) * 8)) & 0xFF);
    out.append(bytes, size);
}

// The fewest of 1, 2, 4 or 8 bytes that hold value.
int sizeFor(quint64 value)
{
    return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFFu ? 4 : 8;
}

// An integer object: 1, 2 or 4 bytes for what fits unsigned, else 8 bytes two's complement.
void appendInteger(std::string &out, qint64 value)
{
    const int size = value < 0 ? 8 : sizeFor(quint64(value));
    out.push_back(char(0x10 | std::countr_zero(unsigned(size))));
    appendNumber(out, quint64(value), size);
}

// A marker with its length: in the low nibble, or 15 and an integer object.
void appendMarker(std::string &out, int type, qsizetype length)
{
    if (length < 15) {
        out.push_back(char((type << 4) | int(length)));
        return;
    }
    out.push_back(char((type << 4) | 0xF));
    appendInteger(out, length);
}

// The objects are gathered in two shared buffers (their bytes and their references) and laid out
// in index order at the end: one allocation per buffer as it grows, not one per object.
class Writer
{
public:
    QByteArray write(const QVariant &value)
    {
        if (!add(value))
            return {};
        const int refSize = sizeFor(m_objects.size() - 1);
        std::string out;
        out.reserve(8 + m_data.size() + m_refs.size() * std::size_t(refSize) + m_objects.size() * 8 + 32);
        out.append("bplist00");
        std::vector<quint64> offsets;
        offsets.reserve(m_objects.size());
        for (const Object &object : m_objects) {
            offsets.push_back(quint64(out.size()));
            out.append(m_data, std::size_t(object.offset), std::size_t(object.length));
            for (std::size_t i = object.firstRef; i < object.firstRef + object.refCount; ++i)
                appendNumber(out, m_refs[i], refSize);
        }
        const quint64 tableOffset = quint64(out.size());
        const int offsetSize = sizeFor(tableOffset);
        for (quint64 offset : offsets)
            appendNumber(out, offset, offsetSize);
        out.append(6, '\0'); // unused, and no sort version
        out.push_back(char(offsetSize));
        out.push_back(char(refSize));
        appendNumber(out, m_objects.size(), 8);
        appendNumber(out, 0, 8); // the top object is the first
        appendNumber(out, tableOffset, 8);
        return QByteArray(out.data(), qsizetype(out.size()));
    }

private:
    struct Object
    {
        std::size_t offset = 0; // of the marker and what follows it, up to the references, in m_data
        std::size_t length = 0;
        std::size_t firstRef = 0; // in m_refs: a dictionary's keys, then its values
        std::size_t refCount = 0;
    };

    // A new object whose bytes are those added to m_data from here on.
    std::size_t begin()
    {
        m_objects.push_back({m_data.size(), 0, 0, 0});
        return m_objects.size() - 1;
    }

    std::size_t end(std::size_t index)
    {
        m_objects[index].length = m_data.size() - m_objects[index].offset;
        return index;
    }

    // Adds value and what it holds; its index, or nothing when something cannot be written.
    std::optional<std::size_t> add(const QVariant &value)
    {
        switch (value.typeId()) {
        case QMetaType::QVariantMap: {
            // The dictionary's index comes before those of its keys and values.
            const std::size_t index = m_objects.size();
            m_objects.push_back({});
            const QVariantMap map = value.toMap();
            std::vector<std::size_t> keys;
            std::vector<std::size_t> values;
            keys.reserve(std::size_t(map.size()));
            values.reserve(std::size_t(map.size()));
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                keys.push_back(addString(it.key()));
                const std::optional<std::size_t> item = add(it.value());
                if (!item)
                    return std::nullopt;
                values.push_back(*item);
            }
            Object &object = m_objects[index];
            object.offset = m_data.size();
            appendMarker(m_data, 0xD, map.size());
            object.length = m_data.size() - object.offset;
            object.firstRef = m_refs.size();
            object.refCount = keys.size() + values.size();
            m_refs.insert(m_refs.end(), keys.begin(), keys.end());
            m_refs.insert(m_refs.end(), values.begin(), values.end());
            return index;
        }
        case QMetaType::QString:
            return addString(value.toString());
        case QMetaType::Bool: {
            const std::size_t index = begin();
            m_data.push_back(value.toBool() ? '\x09' : '\x08');
            return end(index);
        }
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong: {
            // Kept as 64-bit two's complement: an unsigned value above 2^63 reads back negative.
            const std::size_t index = begin();
            appendInteger(m_data, value.toLongLong());
            return end(index);
        }
        case QMetaType::Double:
            return addReal(0x23, value.toDouble());
        case QMetaType::QDateTime:
            return addReal(0x33, double(kReferenceDate.msecsTo(value.toDateTime())) / 1000.0);
        default:
            return std::nullopt;
        }
    }

    std::size_t addString(const QString &text)
    {
        if (const auto found = m_strings.constFind(text); found != m_strings.cend())
            return *found;
        const std::size_t index = begin();
        const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        appendMarker(m_data, ascii ? 0x5 : 0x6, text.size());
        const std::size_t at = m_data.size();
        m_data.resize(at + std::size_t(text.size()) * (ascii ? 1 : 2));
        char *out = m_data.data() + at;
        for (QChar c : text) {
            if (!ascii)
                *out++ = char(c.unicode() >> 8);
            *out++ = char(c.unicode() & 0xFF);
        }
        m_strings.insert(text, index);
        return end(index);
    }

    std::size_t addReal(char marker, double value)
    {
        const std::size_t index = begin();
        m_data.push_back(marker);
        appendNumber(m_data, std::bit_cast<quint64>(value), 8);
        return end(index);
    }

    std::vector<Object> m_objects;
    std::string m_data;
    std::vector<std::size_t> m_refs;
    QHash<QString, std::size_t> m_strings;
};

} // namespace

namespace BinaryPropertyListWriter {

QByteArray write(const QVariant &value)
{
    return Writer().write(value);
}

} // namespace BinaryPropertyListWriter
