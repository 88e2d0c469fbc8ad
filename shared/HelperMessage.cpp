/*
 * Turns messages into length-prefixed CBOR frames and cuts a received byte stream back into
 * messages. Bytes go in through append(); next() is then to be called until it stops returning
 * Message, since one append can complete several frames. next() checks the announced length, waits
 * for the whole body and hands it to decode(), whose refusal ends the stream just as a bad length
 * does.
 */
#include "shared/HelperMessage.h"

#include <QCborStreamReader>
#include <QCborValue>
#include <QtEndian>

namespace {

const QString kIdKey = QStringLiteral("id");
const QString kOperationKey = QStringLiteral("op");
const QString kArgumentsKey = QStringLiteral("args");

std::optional<HelperMessage> refuse(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

QByteArray HelperMessage::encode() const
{
    QCborMap map;
    // CBOR integers are signed 64-bit in Qt, so a number above the qint64 maximum would turn
    // negative here and be refused by decode().
    map.insert(kIdKey, qint64(requestId));
    map.insert(kOperationKey, operation);
    map.insert(kArgumentsKey, arguments);
    const QByteArray body = map.toCborValue().toCbor();
    if (body.size() > kMaxFrameSize - kHeaderSize)
        return {};
    QByteArray frame(kHeaderSize, Qt::Uninitialized);
    // The length counts the body alone: a 20-byte body gives the header 00 00 00 14 and a frame of
    // 24 bytes.
    qToBigEndian(quint32(body.size()), frame.data());
    frame.append(body);
    return frame;
}

std::optional<HelperMessage> HelperMessage::decode(const QByteArray &body, QString *error)
{
    QCborStreamReader reader(body);
    const QCborValue value = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError)
        return refuse(error, QStringLiteral("not CBOR: %1").arg(reader.lastError().toString()));
    // One message per frame: bytes after the map mean the sender and we disagree on framing.
    if (reader.currentOffset() != body.size())
        return refuse(error, QStringLiteral("bytes after the message"));
    if (!value.isMap())
        return refuse(error, QStringLiteral("not a map"));
    const QCborMap map = value.toMap();
    const QCborValue id = map.value(kIdKey);
    if (!id.isInteger() || id.toInteger() < 0)
        return refuse(error, QStringLiteral("no request number"));
    const QCborValue operation = map.value(kOperationKey);
    if (!operation.isString() || operation.toString().isEmpty())
        return refuse(error, QStringLiteral("no operation"));
    const QCborValue arguments = map.value(kArgumentsKey);
    if (!arguments.isUndefined() && !arguments.isMap())
        return refuse(error, QStringLiteral("arguments are not a map"));
    HelperMessage message;
    message.requestId = quint64(id.toInteger());
    message.operation = operation.toString();
    // An absent "args" is undefined here, and toMap() turns that into an empty map.
    message.arguments = arguments.toMap();
    return message;
}

void HelperMessageReader::append(const QByteArray &bytes)
{
    if (m_failed)
        return;
    // Taken messages are dropped from the front before the buffer grows.
    if (m_offset > 0) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    m_buffer.append(bytes);
}

HelperMessageReader::Status HelperMessageReader::next(HelperMessage *message)
{
    if (m_failed)
        return Status::Failed;
    if (pending() < HelperMessage::kHeaderSize)
        return Status::NeedMore;
    const auto *header = reinterpret_cast<const uchar *>(m_buffer.constData() + m_offset);
    const quint32 length = qFromBigEndian<quint32>(header);
    if (length == 0 || qsizetype(length) > HelperMessage::kMaxFrameSize - HelperMessage::kHeaderSize)
        return fail(QStringLiteral("a frame of %1 bytes").arg(length));
    // m_offset has not moved yet, so the next call reads the same header again once more bytes are
    // in.
    if (pending() - HelperMessage::kHeaderSize < qsizetype(length))
        return Status::NeedMore;
    const QByteArray body = m_buffer.mid(m_offset + HelperMessage::kHeaderSize, length);
    // Taking a message only moves the offset: after a 24-byte frame in a 54-byte buffer, pending()
    // is 30. append() reclaims the space later.
    m_offset += HelperMessage::kHeaderSize + qsizetype(length);
    QString error;
    std::optional<HelperMessage> decoded = HelperMessage::decode(body, &error);
    if (!decoded)
        return fail(error);
    if (message)
        *message = std::move(*decoded);
    return Status::Message;
}

HelperMessageReader::Status HelperMessageReader::fail(const QString &error)
{
    m_failed = true;
    m_error = error;
    // Whole frames queued behind the bad one are dropped too, and pending() becomes 0.
    m_buffer.clear();
    m_offset = 0;
    return Status::Failed;
}
