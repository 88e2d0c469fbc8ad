#pragma once

#include "Http.h"
#include "OrbisvService.h"
#include "Scenario.h"

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QSslServer>

class QSslSocket;

namespace testserver {

// HTTPS on 127.0.0.1: reads requests, records them, answers them through the service, applies the
// scenario's misbehaviours, and serves the admin endpoints under /__admin/.
class TestServer : public QObject
{
public:
    TestServer(const Pki &pki, OrbisvService &service, QObject *parent = nullptr);
    ~TestServer() override;

    bool listen(quint16 port, QString *error);
    quint16 port() const { return m_server.serverPort(); }
    void setScenario(const Scenario &scenario);

private:
    struct Connection
    {
        QByteArray buffer;
        bool busy = false;    // an answer is still being written piece by piece
        bool stalled = false; // a request will never be answered; the rest is ignored
        bool closing = false;
    };

    void acceptConnections();
    void readFrom(QSslSocket *socket);
    void processBuffer(QSslSocket *socket);
    void handle(QSslSocket *socket, const HttpRequest &request);
    HttpResponse admin(const HttpRequest &request, QString *summary);
    void record(const HttpRequest &request);
    // The first misbehaviour rule for the request (its count used up), or null.
    const Misbehaviour *misbehaviourFor(const HttpRequest &request);
    void send(QSslSocket *socket, const HttpResponse &response, bool keepAlive);
    void sendPieces(const QPointer<QSslSocket> &socket, QList<QByteArray> rest, int pauseMs, bool keepAlive);
    // Writes bytes of the pattern repeated (endless when negative) as fast as the peer takes them,
    // holding no more than a few pieces in the socket's buffer.
    void stream(const QPointer<QSslSocket> &socket, qint64 bytes, const QByteArray &pattern, bool keepAlive);
    void finishAnswer(QSslSocket *socket, bool keepAlive);
    void close(QSslSocket *socket);
    void log(const HttpRequest &request, int status, qsizetype bytes, const QString &summary);

    QSslServer m_server;
    OrbisvService &m_service;
    QHash<QSslSocket *, Connection> m_connections;
    QJsonArray m_requests;
    QList<int> m_remaining; // uses left per misbehaviour rule, -1 = unlimited
};

} // namespace testserver
