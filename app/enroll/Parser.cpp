#include "enroll/Parser.h"

#include <QByteArrayView>

namespace {

// The DER value of the OBJECT IDENTIFIER 1.2.840.113549.1.7.1 (PKCS#7 data).
constexpr char kPkcs7DataOid[] = "\x2a\x86\x48\x86\xf7\x0d\x01\x07\x01";

bool isConstructed(quint8 tag)
{
    // SEQUENCE, SET, and the whole context-specific class (explicit tags wrap the signed content,
    // the certificates and the signed attributes).
    return tag == 0x30 || tag == 0x31 || (tag >= 0x80 && tag <= 0xBF);
}

QByteArray flatten(QByteArrayView data, int depth)
{
    QByteArray out;
    const qsizetype end = data.size();
    qsizetype offset = 0;
    while (offset < end && end - offset >= 2) {
        const auto tag = static_cast<quint8>(data[offset]);
        const auto first = static_cast<quint8>(data[offset + 1]);
        qsizetype header = 2;
        qsizetype length = 0;
        bool fits = true;
        if (first < 0x80) {
            length = first;
        } else {
            const qsizetype count = first & 0x7F;
            if (count == 0) {
                // Indefinite length: step into the element.
                offset += header;
                continue;
            }
            if (count > end - offset - header)
                break; // the length field itself runs past the end
            // Big-endian, saturating: anything longer than the rest cannot be taken anyway, and
            // up to 127 length bytes must not overflow.
            const qsizetype rest = end - offset - header - count;
            quint64 value = 0;
            for (qsizetype i = 0; i < count; ++i) {
                value = (value << 8) | static_cast<quint8>(data[offset + header + i]);
                if (value > static_cast<quint64>(rest)) {
                    fits = false;
                    break;
                }
            }
            header += count;
            length = static_cast<qsizetype>(fits ? value : 0);
        }
        if (!fits || length == 0 || length > end - offset - header) {
            // Not taken: continue inside the element.
            offset += header;
            continue;
        }

        const QByteArrayView raw = data.sliced(offset + header, length);
        const qsizetype next = offset + header + length;
        if (tag == 0x06 && raw == QByteArrayView(kPkcs7DataOid, sizeof kPkcs7DataOid - 1)) {
            // The content follows its type: this level becomes the flattening of the rest.
            out.clear();
            offset = next;
            continue;
        }
        if (isConstructed(tag) && depth < Parser::kMaxNestingDepth)
            out += flatten(raw, depth + 1);
        else
            out += raw;
        offset = next;
    }
    return out;
}

} // namespace

bool Parser::isPkcs7SignedData(const QByteArray &data)
{
    return !data.isEmpty() && static_cast<quint8>(data.front()) == 0x30;
}

QByteArray Parser::parsePkcs7SignedData(const QByteArray &data)
{
    return flatten(QByteArrayView(data), 0);
}

QString Parser::hexStringFromData(const QByteArray &data)
{
    return QString::fromLatin1(data.toHex());
}
