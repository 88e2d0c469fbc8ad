#pragma once

#include "helpertool/AuthorizationReferences.h"
#include "helpertool/HelperToolProtocol.h"
#include "helpertool/PeerCheck.h"
#include "helpertool/PolkitAuthority.h"
#include "helpertool/RightsDatabase.h"
#include "helpertool/SystemKeychain.h"

#include "shared/HelperConnection.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class HelperListener;
class QTimer;

// The privileged helper: serves the named socket and the endpoints handed out on it, creates
// authorization references for the processes on the named connections, checks each command's
// right (the rights database, then polkit for "authenticate-admin") and writes the System
// keychain. Everything runs on one thread, so the writes are serialized.
//
// Every local user may connect, so no user may take more than a share: connections, endpoints,
// references and waiting polkit questions are counted per connection and per uid, a connection
// that holds no reference and runs no command is closed when it idles, and the polkit subject is
// the very process that connected (its pid checked against what was recorded at accept).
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

    // The shares.
    static constexpr std::size_t kMaxPeers = 256;
    static constexpr int kMaxConnectionsPerUser = 32; // named connections and endpoints
    static constexpr int kMaxEndpointsPerConnection = 8;
    static constexpr int kMaxReferencesPerConnection = 4;
    static constexpr int kMaxReferencesPerUser = 16;
    static constexpr int kMaxQuestionsPerConnection = 2;
    static constexpr int kMaxQuestionsPerUser = 4;
    static constexpr int kDefaultIdleTimeoutMs = 30 * 1000;

    struct Settings
    {
        QString socketPath;
        QString keystoreRoot;
        QString stateDirectory;
        QStringList authorizedClients;
        int idleTimeoutMs = kDefaultIdleTimeoutMs;
        int authorizationTimeoutMs = 0; // 0: polkit's question gets PolkitAuthority's default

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

    // Checks the command's right with the reference the caller passed over the connection
    // numbered asker; done gets the status once (later, when polkit is asked), or never when the
    // asker's connection ends first.
    void checkAuthorization(const QByteArray &authorization, const QString &command, quint64 asker,
                            std::function<void(int status)> done);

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
        PeerSubject subject;             // the process that connected; an endpoint's is its owner's
        std::shared_ptr<UniqueFd> pidfd; // named connections: that process, as long as it lives
        std::map<PolkitAuthority::QuestionId, QString> questions; // waiting, with their command
        int commandsRunning = 0;
        bool unknownOperationLogged = false;
        QTimer *idleTimer = nullptr; // named connections
    };

    void acceptConnection(UniqueFd socket);
    quint64 addPeer(HelperConnection *connection, bool named, quint64 owner, const PeerSubject &subject,
                    std::shared_ptr<UniqueFd> pidfd = {});
    void forgetPeer(quint64 id);
    // Starts the idle clock of a named connection that holds no reference and runs no command;
    // stops it otherwise.
    void updateIdleClock(quint64 id);
    int connectionsOfUser(uid_t uid) const;
    int referencesOfUser(uid_t uid) const;
    int questionsOfUser(uid_t uid) const;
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
