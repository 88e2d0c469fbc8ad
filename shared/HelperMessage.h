#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QString>

#include <optional>

// One request or reply between the application, the broker and the helper: the request's
// number (a reply carries the number of its request), the operation's name and its arguments.
// On the socket a message is a frame: its length as 4 bytes, most significant first, then the
// message as a CBOR map {"id": number, "op": text, "args": map}.
struct HelperMessage
{
    // No request carries more than a certificate archive; a frame announcing more is refused
    // before anything is allocated for it.
    static constexpr qsizetype kMaxFrameSize = 1024 * 1024;
    static constexpr qsizetype kHeaderSize = 4;

    quint64 requestId = 0;
    QString operation;
    QCborMap arguments;

    // The whole frame, header included; empty when the message would exceed kMaxFrameSize.
    QByteArray encode() const;
    // A frame's body (the CBOR map alone). Fails on anything but one well-formed map with a
    // non-negative "id", a non-empty "op", an "args" map (absent means none) and no other bytes.
    static std::optional<HelperMessage> decode(const QByteArray &body, QString *error = nullptr);
};

// Cuts a byte stream into messages as it arrives. Once it has failed it stays failed: a stream
// that lost its framing cannot be trusted to find it again, so the connection is to be closed.
class HelperMessageReader
{
public:
    enum class Status { NeedMore, Message, Failed };

    void append(const QByteArray &bytes);
    // The next whole message, if one has arrived; the error says why the stream failed.
    Status next(HelperMessage *message);
    QString errorString() const { return m_error; }
    // Bytes received and not yet taken as messages.
    qsizetype pending() const { return m_buffer.size() - m_offset; }

private:
    Status fail(const QString &error);

    QByteArray m_buffer;
    qsizetype m_offset = 0;
    bool m_failed = false;
    QString m_error;
};
