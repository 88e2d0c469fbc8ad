// The binary form ("bplist00"): a header, the objects, a table of their offsets and a 32-byte
// trailer that gives the sizes of offsets and references, the number of objects, the top object
// and where the offset table starts. Read by hand: the installed libplist copies an object for
// every reference to it (a few hundred bytes can ask for gigabytes) and keeps dates only as
// 32-bit seconds.

#include "records/PropertyListDocument.h"

#include <QString>

#include <bit>
#include <cstring>

namespace {

using Kind = PropertyListDocument::Kind;
using Object = PropertyListDocument::Object;

constexpr qsizetype kHeaderSize = 8;
constexpr qsizetype kTrailerSize = 32;

class Reader
{
public:
    explicit Reader(const QByteArray &data)
        : m_bytes(reinterpret_cast<const uchar *>(data.constData()))
        , m_size(quint64(data.size()))
    {
    }

    // The objects, the reference table and the top object; false when anything is amiss.
    bool read(std::vector<Object> &objects, std::vector<quint32> &refs, quint32 &top)
    {
        if (m_size < quint64(kHeaderSize + kTrailerSize) || std::memcmp(m_bytes, "bplist00", kHeaderSize) != 0)
            return false;
        const quint64 trailer = m_size - kTrailerSize;
        const int offsetSize = m_bytes[trailer + 6];
        m_refSize = m_bytes[trailer + 7];
        const quint64 count = number(trailer + 8, 8);
        const quint64 topIndex = number(trailer + 16, 8);
        const quint64 tableOffset = number(trailer + 24, 8);
        if (offsetSize < 1 || offsetSize > 8 || m_refSize < 1 || m_refSize > 8 || count == 0)
            return false;
        // The objects lie between the header and the offset table, which ends at the trailer.
        if (tableOffset < quint64(kHeaderSize) || tableOffset > trailer
            || count > (trailer - tableOffset) / quint64(offsetSize) || topIndex >= count)
            return false;
        m_end = tableOffset;
        m_count = count;
        objects.resize(count);
        for (quint64 i = 0; i < count; ++i) {
            const quint64 offset = number(tableOffset + i * quint64(offsetSize), offsetSize);
            if (offset < quint64(kHeaderSize) || offset >= m_end || !parse(offset, objects[i], refs))
                return false;
        }
        top = quint32(topIndex);
        return true;
    }

private:
    // Big-endian unsigned number of size bytes at offset (the caller has checked the bounds).
    quint64 number(quint64 offset, int size) const
    {
        quint64 value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | m_bytes[offset + quint64(i)];
        return value;
    }

    // Whether size more bytes at offset lie among the objects; each byte is taken once per
    // object, and all objects together may not take more bytes than the list has: objects whose
    // offsets overlap cannot make the reading cost more than the bytes.
    bool take(quint64 offset, quint64 size)
    {
        if (offset > m_end || size > m_end - offset || size > m_size - m_taken)
            return false;
        m_taken += size;
        return true;
    }

    // The length that follows a marker whose low nibble is info: the nibble itself, or 15 and
    // an integer object after the marker.
    bool length(quint64 &pos, int info, quint64 &value)
    {
        if (info != 0xF) {
            value = quint64(info);
            return true;
        }
        if (!take(pos, 1) || (m_bytes[pos] & 0xF0) != 0x10 || (m_bytes[pos] & 0x0F) > 3)
            return false;
        const int size = 1 << (m_bytes[pos] & 0x0F);
        if (!take(pos + 1, quint64(size)))
            return false;
        value = number(pos + 1, size);
        pos += 1 + quint64(size);
        return true;
    }

    bool references(quint64 pos, quint64 count, Object &object, std::vector<quint32> &refs)
    {
        if (count > (m_end - pos) / quint64(m_refSize) || !take(pos, count * quint64(m_refSize)))
            return false;
        object.first = qsizetype(refs.size());
        for (quint64 i = 0; i < count; ++i) {
            const quint64 ref = number(pos + i * quint64(m_refSize), m_refSize);
            if (ref >= m_count)
                return false;
            refs.push_back(quint32(ref));
        }
        return true;
    }

    double real(quint64 pos, int size) const
    {
        if (size == 4)
            return double(std::bit_cast<float>(quint32(number(pos, 4))));
        return std::bit_cast<double>(number(pos, 8));
    }

    bool parse(quint64 offset, Object &object, std::vector<quint32> &refs)
    {
        if (!take(offset, 1))
            return false;
        const int type = m_bytes[offset] >> 4;
        const int info = m_bytes[offset] & 0x0F;
        quint64 pos = offset + 1;
        quint64 count = 0;
        switch (type) {
        case 0x0:
            object.kind = info == 0 ? Kind::Null : info == 8 || info == 9 ? Kind::Boolean : Kind::Other;
            if (object.kind == Kind::Boolean)
                object.value = info == 9;
            return true;
        case 0x1: { // 1, 2 and 4 bytes unsigned, 8 bytes signed, 16 bytes for the unsigned above 2^63
            if (info > 4 || !take(pos, quint64(1) << info))
                return false;
            if (info == 4 && number(pos, 8) != 0)
                return false;
            object.kind = Kind::Integer;
            object.value = qint64(info == 4 ? number(pos + 8, 8) : number(pos, 1 << info));
            return true;
        }
        case 0x2:
        case 0x3: // a date: seconds since 2001 as a 64-bit real
            if ((type == 0x2 && info != 2 && info != 3) || (type == 0x3 && info != 3) || !take(pos, quint64(1) << info))
                return false;
            object.kind = type == 0x2 ? Kind::Real : Kind::Date;
            object.value = real(pos, 1 << info);
            return true;
        case 0x4:
        case 0x5: // ASCII text
            if (!length(pos, info, count) || !take(pos, count))
                return false;
            object.kind = type == 0x4 ? Kind::Data : Kind::String;
            if (type == 0x4)
                object.value = QByteArray(reinterpret_cast<const char *>(m_bytes + pos), qsizetype(count));
            else
                object.value = QString::fromUtf8(reinterpret_cast<const char *>(m_bytes + pos), qsizetype(count));
            return true;
        case 0x6: { // UTF-16, big-endian; count is in code units
            if (!length(pos, info, count) || count > m_end / 2 || !take(pos, count * 2))
                return false;
            QString text(qsizetype(count), Qt::Uninitialized);
            for (quint64 i = 0; i < count; ++i)
                text[qsizetype(i)] = QChar(char16_t(number(pos + 2 * i, 2)));
            object.kind = Kind::String;
            object.value = text;
            return true;
        }
        case 0x8:
            if (info > 7 || !take(pos, quint64(info) + 1))
                return false;
            object.kind = Kind::Uid;
            object.value = number(pos, info + 1);
            return true;
        case 0xA:
        case 0xD:
            if (!length(pos, info, count))
                return false;
            object.kind = type == 0xA ? Kind::Array : Kind::Dictionary;
            object.count = qsizetype(count);
            // A dictionary's keys, then its values.
            return type == 0xA ? references(pos, count, object, refs)
                               : count <= m_end && references(pos, count * 2, object, refs);
        default: // sets, and markers no writer uses
            object.kind = Kind::Other;
            return true;
        }
    }

    const uchar *m_bytes;
    quint64 m_size;
    quint64 m_end = 0;   // where the offset table starts
    quint64 m_count = 0; // number of objects
    quint64 m_taken = 0;
    int m_refSize = 1;
};

} // namespace

std::optional<PropertyListDocument> PropertyListDocument::readBinary(const QByteArray &data)
{
    PropertyListDocument document;
    if (!Reader(data).read(document.m_objects, document.m_refs, document.m_top))
        return std::nullopt;
    return document;
}
