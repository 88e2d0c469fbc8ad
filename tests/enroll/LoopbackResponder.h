#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// A tiny HTTP/1.1 server on 127.0.0.1 that answers each GET or POST as the test's handler decides
// and records what it received. One request per connection.
class LoopbackResponder
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query exactly as sent
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body; // as long as its Content-Length says

        QByteArray query(const QByteArray &name) const
        {
            const QByteArray key = name + '=';
            const qsizetype start = target.indexOf(key);
            if (start < 0)
                return {};
            const qsizetype from = start + key.size();
            const qsizetype end = target.indexOf('&', from);
            return target.mid(from, end < 0 ? -1 : end - from);
        }
    };

    struct Answer
    {
        enum Kind { Respond, Close, Stall };
        Kind kind = Respond;
        int status = 200;
        QByteArray contentType;
        QByteArray body;
        QByteArray location; // a Location header, for a redirect
        // Stops accepting connections once this answer is sent, so the next request is refused.
        bool stopListening = false;
    };

    std::function<Answer(const Request &)> handler;
    QList<Request> requests;

    LoopbackResponder()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    bool listen()
    {
        const bool listening = m_server.listen(QHostAddress::LocalHost);
        m_port = m_server.serverPort();
        return listening;
    }
    // The port stays named in url(), so a request to it is refused.
    void stopListening() { m_server.close(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/scep").arg(m_port); }

private:

    void serve(QTcpSocket *socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray &buffer = m_buffers[socket];
            buffer += socket->readAll();
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            Request request;
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            request.method = requestLine.value(0);
            request.target = requestLine.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            const qsizetype length = request.headers.value("content-length").toLongLong();
            if (buffer.size() < end + 4 + length)
                return; // the body is still on its way
            request.body = buffer.mid(end + 4, length);
            m_buffers.remove(socket);
            requests.append(request);
            const Answer answer = handler ? handler(request) : Answer{};
            if (answer.kind == Answer::Close) {
                socket->abort();
            } else if (answer.kind == Answer::Respond) {
                QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n";
                if (!answer.contentType.isEmpty())
                    head += "Content-Type: " + answer.contentType + "\r\n";
                if (!answer.location.isEmpty())
                    head += "Location: " + answer.location + "\r\n";
                head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
                socket->write(head + answer.body);
                socket->disconnectFromHost();
            }
            if (answer.stopListening)
                m_server.close();
        });
    }

    QTcpServer m_server;
    quint16 m_port = 0;
    QMap<QTcpSocket *, QByteArray> m_buffers;
};
