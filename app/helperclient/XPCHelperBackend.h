#pragma once

#include "helperclient/CVHelperBackend.h"
#include "shared/HelperConnection.h"

#include <QObject>
#include <QPointer>

class QProcess;

// CVHelper's transport: the broker (cvxpcservice), started as this process's child on a
// socketpair, installs the helper and hands out an endpoint to it with the authorization to send
// along; the commands then go straight to the helper over that endpoint. Connections are made
// when first needed, kept, and forgotten when they end, so the next command makes them anew.
//
// Connection set-up belongs to the main thread: calls from other threads are posted there, and
// every reply is delivered there.
class XPCHelperBackend : public QObject, public CVHelperBackend
{
    Q_OBJECT
public:
    struct Error
    {
        int code = 0;
        QString description;
    };
    using CommandBlock = std::function<void(const std::optional<Error> &error)>;

    // A request whose connection ended before it was answered.
    static constexpr int kConnectionInterruptedCode = 4097;
    // POSIX ENOTTY: the broker answered without an endpoint to the helper.
    static constexpr int kNoEndpointCode = 25;
    static constexpr qsizetype kAuthorizationSize = 32;

    // Sends the broker the rights set-up (one-way) once the event loop runs.
    XPCHelperBackend();
    ~XPCHelperBackend() override;

    void installCertToSystemKeychain(const QByteArray &archive, const QString &password, ReplyHandler reply) override;
    void installCACertToSystemKeychain(const QByteArray &certificate, ReplyHandler reply) override;
    void removeCertFromSystemKeychain(const QByteArray &certificate, ReplyHandler reply) override;
    void installHelperTool(ReplyHandler reply) override;

    // Main thread only. Starts the broker unless it is connected; an error when it cannot be.
    std::optional<Error> connectToXPCService();
    // Main thread only. Takes the endpoint as the helper connection unless there is one (the
    // endpoint is then closed); false when it is no usable socket.
    bool connectToHelperToolEndpoint(UniqueFd endpoint);
    // Main thread only. Calls block with no error once there is a helper connection (asking the
    // broker for one when there is none), or with the error that kept it from being made.
    void connectAndExecuteCommandBlock(CommandBlock block);

    // Sent with every command: 32 zero bytes until the broker's arrives with an endpoint (this
    // process has no reference of its own to offer; the helper would refuse one).
    QByteArray authorization() const { return m_authorization; }
    HelperConnection *helperToolConnection() const { return m_helperToolConnection; }
    HelperConnection *xpcServiceConnection() const { return m_xpcServiceConnection; }

    // The broker program: $CORVANE_XPCSERVICE, else ../libexec/corvane/cvxpcservice from the
    // application's folder, else cvxpcservice beside it; empty when none is there.
    static QString xpcServicePath();

signals:
    // The broker is being asked for an endpoint to the helper.
    void endpointRequested();

private:
    void onMainThread(std::function<void()> work);
    void sendCommand(const QString &command, const QCborMap &arguments, ReplyHandler reply);
    void xpcServiceEnded(HelperConnection *connection, QProcess *process);

    QByteArray m_authorization;
    QPointer<HelperConnection> m_helperToolConnection;
    QPointer<HelperConnection> m_xpcServiceConnection;
};
