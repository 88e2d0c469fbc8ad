/*
 * Parses HTTP requests from a byte buffer and formats the head of the responses. parseRequest() is
 * called with what has arrived so far and yields a request, an error status or a wish for more
 * bytes; it keeps no state of its own, so an incomplete request is parsed from the start on the
 * next call. The request's accessors then search the header list it filled, and urlDecode() and
 * parseForm() read form bodies. Sockets are left to the caller.
 */
#include "Http.h"

#include <QDateTime>
#include <QLocale>

namespace testserver {

QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool HttpRequest::hasHeader(const QByteArray &name) const
{
    // Tells a header with an empty value from a missing one, which header() cannot, as it returns
    // an empty value for both.
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QMap<QByteArray, QByteArray> HttpRequest::cookies() const
{
    QMap<QByteArray, QByteArray> result;
    for (const auto &[key, value] : headers) {
        if (key.compare("Cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &part : value.split(';')) {
            const QByteArray pair = part.trimmed();
            if (pair.isEmpty())
                continue;
            const qsizetype eq = pair.indexOf('=');
            // A part without "=" becomes a cookie with an empty value. Otherwise the first "="
            // divides, so "a=b=c" gives the value "b=c".
            if (eq < 0)
                result.insert(pair, QByteArray());
            else
                result.insert(pair.left(eq).trimmed(), pair.mid(eq + 1).trimmed());
        }
    }
    return result;
}

bool HttpRequest::keepAlive() const
{
    // The default depends on the version: 1.0 closes unless the client asks for keep-alive, and
    // 1.1 stays open unless it asks for close. A missing header gives an empty text and so the
    // default.
    const QByteArray connection = header("Connection").toLower();
    if (version == "HTTP/1.0")
        return connection.contains("keep-alive");
    return !connection.contains("close");
}

void HttpResponse::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            // Replaces the value of the first match and keeps its place and the spelling of its
            // name.
            entry.second = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray HttpResponse::head(bool keepAlive) const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The C locale keeps day and month names in English, as the HTTP date format demands, whatever
    // the system's language.
    out += "Date: " + QLocale::c().toString(now, u"ddd, dd MMM yyyy hh:mm:ss").toLatin1() + " GMT\r\n";
    out += "Server: corvane-testserver\r\n";
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    // A streamed body of unknown length gets no Content-Length. The caller must then pass
    // keepAlive as false, since the close is what marks the end of the body.
    if (!streamed)
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    else if (streamedLength >= 0)
        out += "Content-Length: " + QByteArray::number(streamedLength) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    return out;
}

HttpResponse HttpResponse::text(int status, const QByteArray &body, const QByteArray &contentType)
{
    HttpResponse response;
    response.status = status;
    response.body = body;
    response.headers.append({"Content-Type", contentType});
    return response;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        // Stands in for codes not listed, so a status of 403 gives the line "HTTP/1.1 403 Status".
        return "Status";
    }
}

namespace {

ParseResult failure(int status, const QByteArray &text)
{
    ParseResult result;
    result.state = ParseResult::State::Error;
    result.errorStatus = status;
    result.errorText = text;
    return result;
}

bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        // Plain char may be signed; the cast makes bytes from 128 up compare as large values, so
        // that the upper bound rejects them.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127 || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c))
            return false;
    }
    return true;
}

} // namespace

ParseResult parseRequest(QByteArray &buffer, const ParseLimits &limits)
{
    // A few empty lines before a request are allowed (RFC 9112, 2.2).
    qsizetype start = 0;
    while (start + 1 < buffer.size() && buffer.at(start) == '\r' && buffer.at(start + 1) == '\n')
        start += 2;

    // The head ends at the first blank line, with CRLF or bare LF line ends. The earlier one
    // counts: a CRLF head followed by a body that contains "\n\n" must still end at its own blank
    // line. If neither is found, bodyStart means nothing and is not used.
    qsizetype headEnd = buffer.indexOf("\r\n\r\n", start);
    qsizetype bodyStart = headEnd + 4;
    const qsizetype lfEnd = buffer.indexOf("\n\n", start);
    if (lfEnd >= 0 && (headEnd < 0 || lfEnd < headEnd)) {
        headEnd = lfEnd;
        bodyStart = lfEnd + 2;
    }
    if (headEnd < 0) {
        // The limit also holds while the end is still missing, so a head that never ends cannot
        // make the buffer grow without bound.
        if (buffer.size() - start > limits.maxHeaderBytes)
            return failure(431, "request header too large");
        return {};
    }
    if (headEnd - start > limits.maxHeaderBytes)
        return failure(431, "request header too large");

    // Splitting at LF serves both line ends; the CR that CRLF leaves behind is cut off below.
    QList<QByteArray> lines = buffer.mid(start, headEnd - start).split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }

    HttpRequest request;
    // The split is strict: two blanks in a row give an empty fourth part and so a 400.
    const QList<QByteArray> requestLine = lines.takeFirst().split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine.at(0)) || requestLine.at(1).isEmpty())
        return failure(400, "malformed request line");
    request.method = requestLine.at(0);
    request.target = requestLine.at(1);
    request.version = requestLine.at(2);
    if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0")
        return failure(505, "unsupported HTTP version");
    const qsizetype question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.left(question);
    request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);

    for (const QByteArray &line : std::as_const(lines)) {
        if (line.startsWith(' ') || line.startsWith('\t'))
            return failure(400, "folded header line");
        const qsizetype colon = line.indexOf(':');
        // Rejects a line without a colon, an empty name, and a blank before the colon as in "Host
        // : x", because a blank is not a token character.
        if (colon <= 0 || !isToken(line.left(colon)))
            return failure(400, "malformed header line");
        request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }

    // Checked before the length, because such a body would be cut at the wrong place and its rest
    // read as the next request.
    if (request.hasHeader("Transfer-Encoding"))
        return failure(501, "only Content-Length bodies are supported");

    qint64 length = 0;
    bool seenLength = false;
    for (const auto &[name, value] : std::as_const(request.headers)) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const qint64 parsed = value.toLongLong(&ok);
        // Repeated headers pass if they agree: 5 and 5 is fine, 5 and 6 is a 400. toLongLong()
        // would accept a leading plus sign, hence the extra test.
        if (!ok || parsed < 0 || value.startsWith('+') || (seenLength && parsed != length))
            return failure(400, "invalid Content-Length");
        length = parsed;
        seenLength = true;
    }
    // Refused on the announced length, before the body has to arrive.
    if (length > limits.maxBodyBytes)
        return failure(413, "request body too large");
    if (buffer.size() - bodyStart < length)
        return {};

    request.body = buffer.mid(bodyStart, length);
    // bodyStart counts from the front of the buffer, so skipped empty lines go too. Bytes of a
    // following request stay for the next call.
    buffer.remove(0, bodyStart + length);
    ParseResult result;
    result.state = ParseResult::State::Complete;
    result.request = std::move(request);
    return result;
}

QByteArray urlDecode(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '+') {
            // One pass, so decoded bytes are not decoded again: "%2541" gives "%41". An incomplete
            // escape is copied, as in "100%25+x%4", which gives "100% x%4".
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex(text.at(i + 1)) >= 0 && hex(text.at(i + 2)) >= 0) {
            out += static_cast<char>(hex(text.at(i + 1)) * 16 + hex(text.at(i + 2)));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

QMap<QString, QString> parseForm(const QByteArray &body)
{
    QMap<QString, QString> form;
    // Split first and decode afterwards, so an escaped "&" or "=" stays part of its value:
    // "Code=a%26b&Store" gives Code "a&b" and an empty Store.
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        const QByteArray name = eq < 0 ? pair : pair.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        form.insert(QString::fromUtf8(urlDecode(name)), QString::fromUtf8(urlDecode(value)));
    }
    return form;
}

} // namespace testserver
