#include "records/BinaryPropertyListWriter.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <bit>
#include <optional>
#include <vector>

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime kReferenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

void appendNumber(QByteArray &out, quint64 value, int size)
{
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

// The fewest of 1, 2, 4 or 8 bytes that hold value.
int sizeFor(quint64 value)
{
    return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFFu ? 4 : 8;
}

// An integer object: 1, 2 or 4 bytes for what fits unsigned, else 8 bytes two's complement.
void appendInteger(QByteArray &out, qint64 value)
{
    const int size = value < 0 ? 8 : sizeFor(quint64(value));
    out.append(char(0x10 | std::countr_zero(unsigned(size))));
    appendNumber(out, quint64(value), size);
}

// A marker with its length: in the low nibble, or 15 and an integer object.
void appendMarker(QByteArray &out, int type, qsizetype length)
{
    if (length < 15) {
        out.append(char((type << 4) | int(length)));
        return;
    }
    out.append(char((type << 4) | 0xF));
    appendInteger(out, length);
}

class Writer
{
public:
    QByteArray write(const QVariant &value)
    {
        if (!add(value))
            return {};
        const int refSize = sizeFor(m_objects.size() - 1);
        QByteArray out("bplist00");
        std::vector<quint64> offsets;
        offsets.reserve(m_objects.size());
        for (const Object &object : m_objects) {
            offsets.push_back(quint64(out.size()));
            out.append(object.bytes);
            for (std::size_t ref : object.refs)
                appendNumber(out, ref, refSize);
        }
        const quint64 tableOffset = quint64(out.size());
        const int offsetSize = sizeFor(tableOffset);
        for (quint64 offset : offsets)
            appendNumber(out, offset, offsetSize);
        out.append(6, '\0'); // unused, and no sort version
        out.append(char(offsetSize));
        out.append(char(refSize));
        appendNumber(out, m_objects.size(), 8);
        appendNumber(out, 0, 8); // the top object is the first
        appendNumber(out, tableOffset, 8);
        return out;
    }

private:
    struct Object
    {
        QByteArray bytes;              // the marker and what follows it, up to the references
        std::vector<std::size_t> refs; // a dictionary's keys, then its values
    };

    // Adds value and what it holds; its index, or nothing when something cannot be written.
    std::optional<std::size_t> add(const QVariant &value)
    {
        const std::size_t index = m_objects.size();
        switch (value.typeId()) {
        case QMetaType::QVariantMap: {
            m_objects.push_back({});
            const QVariantMap map = value.toMap();
            std::vector<std::size_t> keys;
            std::vector<std::size_t> values;
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                keys.push_back(addString(it.key()));
                const std::optional<std::size_t> item = add(it.value());
                if (!item)
                    return std::nullopt;
                values.push_back(*item);
            }
            Object &object = m_objects[index];
            appendMarker(object.bytes, 0xD, map.size());
            object.refs = std::move(keys);
            object.refs.insert(object.refs.end(), values.begin(), values.end());
            return index;
        }
        case QMetaType::QString:
            return addString(value.toString());
        case QMetaType::Bool:
            m_objects.push_back({QByteArray(1, value.toBool() ? '\x09' : '\x08'), {}});
            return index;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong: {
            // Kept as 64-bit two's complement: an unsigned value above 2^63 reads back negative.
            Object object;
            appendInteger(object.bytes, value.toLongLong());
            m_objects.push_back(std::move(object));
            return index;
        }
        case QMetaType::Double:
            m_objects.push_back({real(0x23, value.toDouble()), {}});
            return index;
        case QMetaType::QDateTime:
            m_objects.push_back({real(0x33, double(kReferenceDate.msecsTo(value.toDateTime())) / 1000.0), {}});
            return index;
        default:
            return std::nullopt;
        }
    }

    std::size_t addString(const QString &text)
    {
        if (const auto found = m_strings.constFind(text); found != m_strings.cend())
            return *found;
        Object object;
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        appendMarker(object.bytes, ascii ? 0x5 : 0x6, text.size());
        for (QChar c : text) {
            if (ascii)
                object.bytes.append(char(c.unicode()));
            else
                appendNumber(object.bytes, c.unicode(), 2);
        }
        m_objects.push_back(std::move(object));
        m_strings.insert(text, m_objects.size() - 1);
        return m_objects.size() - 1;
    }

    static QByteArray real(char marker, double value)
    {
        QByteArray bytes(1, marker);
        appendNumber(bytes, std::bit_cast<quint64>(value), 8);
        return bytes;
    }

    std::vector<Object> m_objects;
    QHash<QString, std::size_t> m_strings;
};

} // namespace

namespace BinaryPropertyListWriter {

QByteArray write(const QVariant &value)
{
    return Writer().write(value);
}

} // namespace BinaryPropertyListWriter
