#pragma once

#include "shared/HelperConnection.h"

#include <QCborMap>
#include <QFile>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QStringList>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

// A helper that only shows what the broker does with it: it listens on a socket of the test's,
// records every operation it is sent (named connections and endpoints alike) and answers as
// told: a 32-byte reference for each named connection, an endpoint per request, success for
// every command.
class StandInHelper : public QObject
{
public:
    bool refuseAuthorization = false; // AuthorizationCreate answers the internal-error status
    bool giveNoEndpoint = false;      // connectWithEndpointReply: answers without a descriptor
    int dropEndpointRequests = 0;     // so many connectWithEndpointReply: close their connection instead
    bool answerNothing = false;       // every request stays unanswered, the connection open

    explicit StandInHelper(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), std::size_t(qMin<qsizetype>(name.size(), sizeof(address.sun_path) - 1)));
        m_listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::bind(m_listener.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
            || ::listen(m_listener.get(), 16) != 0)
            qFatal("stand-in helper cannot listen on %s", name.constData());
        auto *notifier = new QSocketNotifier(m_listener.get(), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            UniqueFd accepted(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (accepted.isValid())
                serve(new HelperConnection(std::move(accepted), HelperConnection::Role::Server, this), true);
        });
    }

    // Every operation received so far, "named:" or "endpoint:" before its name.
    QStringList operations;
    // The references handed out, one per named connection that asked.
    QList<QByteArray> references;
    int namedConnections = 0;

    // Ends every connection, as a helper that died would.
    void closeAll()
    {
        for (HelperConnection *connection : findChildren<HelperConnection *>())
            connection->close();
    }

private:
    void serve(HelperConnection *connection, bool named)
    {
        if (named)
            ++namedConnections;
        connect(connection, &HelperConnection::invalidated, connection, &QObject::deleteLater);
        connect(connection, &HelperConnection::requestReceived, this, [this, connection, named](const HelperMessage &request) {
            operations.append((named ? QStringLiteral("named:") : QStringLiteral("endpoint:")) + request.operation);
            if (answerNothing)
                return;
            if (request.operation == QStringLiteral("AuthorizationCreate")) {
                if (refuseAuthorization) {
                    connection->reply(request, QCborMap{{QStringLiteral("status"), -60008}});
                    return;
                }
                QByteArray reference(32, '\0');
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(reference.data()), 8);
                references.append(reference);
                connection->reply(request, QCborMap{{QStringLiteral("authorization"), reference}});
            } else if (request.operation == QStringLiteral("connectWithEndpointReply:")) {
                if (dropEndpointRequests > 0) {
                    --dropEndpointRequests;
                    connection->close();
                    return;
                }
                UniqueFd mine;
                UniqueFd theirs;
                QString error;
                if (giveNoEndpoint || !HelperConnection::makePair(&mine, &theirs, &error)) {
                    connection->reply(request, {});
                    return;
                }
                // The endpoint ends with the connection that asked for it.
                auto *endpoint = new HelperConnection(std::move(mine), HelperConnection::Role::Server, connection);
                serve(endpoint, false);
                connection->reply(request, {}, std::move(theirs));
            } else {
                connection->reply(request, {});
            }
        });
    }

    UniqueFd m_listener;
};
