#pragma once

#include "helpertool/AuthorizationReferences.h"
#include "helpertool/HelperToolProtocol.h"
#include "helpertool/PeerCheck.h"
#include "helpertool/RightsDatabase.h"
#include "helpertool/SystemKeychain.h"

#include "shared/HelperConnection.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <map>

class HelperListener;
class PolkitAuthority;

// The privileged helper: serves the named socket and the endpoints handed out on it, creates
// authorization references for the processes on the named connections, checks each command's
// right (the rights database, then polkit for "authenticate-admin") and writes the System
// keychain. Everything runs on one thread, so the writes are serialized.
class HelperTool : public QObject, public HelperToolProtocol
{
    Q_OBJECT
public:
    // Authorization statuses.
    static constexpr int errAuthorizationSuccess = 0;
    static constexpr int errSecParam = -50;
    static constexpr int errAuthorizationInvalidRef = -60002;
    static constexpr int errAuthorizationDenied = -60005;
    static constexpr int errAuthorizationCanceled = -60006;
    static constexpr int errAuthorizationInternal = -60008;

    struct Settings
    {
        QString socketPath;
        QString keystoreRoot;
        QString stateDirectory;
        QStringList authorizedClients;

        static Settings defaults();
    };

    explicit HelperTool(const Settings &settings, QObject *parent = nullptr);
    ~HelperTool() override;

    // Creates the missing rights and starts listening; false (logged) when it cannot listen.
    bool init();
    // Runs the event loop for the life of the daemon.
    int run();

    // The filter on the named socket: the peer must run one of the authorized client programs.
    bool listenerShouldAcceptNewConnection(HelperConnection *newConnection);

    // Checks the command's right with the reference the caller passed; done gets the status
    // once (later, when polkit is asked).
    void checkAuthorization(const QByteArray &authorization, const QString &command, std::function<void(int status)> done);

    // HelperToolProtocol. They act for the connection whose request is being dispatched.
    void connectWithEndpointReply(EndpointReply reply) override;
    void installCertToSystemKeychain(const QByteArray &authorization, const QByteArray &data, const QString &password,
                                     CommandReply withReply) override;
    void removeCertFromSystemKeychain(const QByteArray &authorization, const QByteArray &certificate,
                                      CommandReply withReply) override;
    void installCACertToSystemKeychain(const QByteArray &authorization, const QByteArray &data,
                                       CommandReply withReply) override;

private:
    struct Peer
    {
        QPointer<HelperConnection> connection;
        quint64 owner = 0; // the named connection it belongs to; its own number when named
        bool named = false;
        pid_t pid = 0; // the named connection's peer, for the log
    };

    void acceptConnection(UniqueFd socket);
    quint64 addPeer(HelperConnection *connection, bool named, quint64 owner, pid_t pid = 0);
    void forgetPeer(quint64 id);
    void dispatch(quint64 id, const HelperMessage &request);
    void authorizationCreate(quint64 id, const HelperMessage &request);
    void setupAuthorizationRights();
    // Runs work once the command's right is granted, unless the caller has gone meanwhile.
    void runAuthorized(const QString &command, const QByteArray &authorization, CommandReply withReply,
                       std::function<QString()> work);

    Settings m_settings;
    PeerCheck m_peerCheck;
    RightsDatabase m_rights;
    AuthorizationReferences m_references;
    SystemKeychain m_keychain;
    HelperListener *m_listener = nullptr;
    PolkitAuthority *m_polkit = nullptr;
    std::map<quint64, Peer> m_peers;
    quint64 m_nextPeer = 1;
    quint64 m_currentPeer = 0;
};
