#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace testserver {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One HTTP/1.1 request as it arrived: header names keep their spelling and order.
struct HttpRequest
{
    QByteArray method;
    QByteArray target; // as written in the request line
    QByteArray path;   // target before "?"
    QByteArray query;  // target after "?", without it
    QByteArray version;
    HeaderList headers;
    QByteArray body;

    // The first header of that name (case-insensitive), or an empty value.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    // Every cookie of every Cookie header, name to value, in the order given (last one wins).
    QMap<QByteArray, QByteArray> cookies() const;
    // Whether the connection stays open after the answer.
    bool keepAlive() const;
};

struct HttpResponse
{
    int status = 200;
    HeaderList headers;
    QByteArray body;
    // The body is written after the head in pieces rather than held in body; its length is
    // announced when known (>= 0), else the body ends when the connection closes.
    bool streamed = false;
    qint64 streamedLength = -1;

    void setHeader(const QByteArray &name, const QByteArray &value);
    // Status line and header block, with Content-Length and Connection added.
    QByteArray head(bool keepAlive) const;
    QByteArray serialized(bool keepAlive) const { return head(keepAlive) + body; }

    static HttpResponse text(int status, const QByteArray &body,
                             const QByteArray &contentType = "text/html; charset=UTF-8");
};

QByteArray reasonPhrase(int status);

struct ParseLimits
{
    qsizetype maxHeaderBytes = 32 * 1024;
    qsizetype maxBodyBytes = 1024 * 1024;
};

struct ParseResult
{
    enum class State { NeedMore, Complete, Error };
    State state = State::NeedMore;
    HttpRequest request;  // when Complete
    int errorStatus = 0;  // when Error: the status to answer before closing
    QByteArray errorText; // when Error
};

// Takes one request from the front of buffer. On Complete the request's bytes are removed from
// the buffer; on NeedMore and Error the buffer is left as it is. Bodies are delimited by
// Content-Length only; a request with Transfer-Encoding is refused.
ParseResult parseRequest(QByteArray &buffer, const ParseLimits &limits = {});

// PHP's urldecode: "%XX" becomes the byte, "+" a blank; a "%" without two hexadecimal digits
// stays as it is.
QByteArray urlDecode(const QByteArray &text);

// A form-urlencoded body as PHP reads it: pairs split at "&", name and value at the first "=",
// both URL-decoded; a later pair of the same name replaces an earlier one.
QMap<QString, QString> parseForm(const QByteArray &body);

} // namespace testserver
