#include "helpertool/HelperTool.h"

#include "helpertool/HelperListener.h"
#include "helpertool/PolkitAuthority.h"

#include "shared/Common.h"

#include <QCoreApplication>

namespace {

const QString kStatusKey = QStringLiteral("status");

const QString kRuleAllow = QStringLiteral("allow");
const QString kRuleDeny = QStringLiteral("deny");
const QString kRuleAuthenticateAdmin = QStringLiteral("authenticate-admin");

// Each named connection may hold a few endpoints, and the helper a bounded number of
// connections in all: a client that opens them without end runs out, the daemon does not.
constexpr std::size_t kMaxPeers = 256;

// The operation's name without its keywords, for the log: "installCertToSystemKeychain".
QString shortName(const QString &command)
{
    return command.section(QLatin1Char(':'), 0, 0);
}

QString authorizationFailure(const QString &command)
{
    return shortName(command) + QStringLiteral(" Authorization ERROR!");
}

} // namespace

HelperTool::Settings HelperTool::Settings::defaults()
{
    Settings settings;
    settings.socketPath = QStringLiteral("/run/corvane/") + Common::kHelperToolLabel + QStringLiteral(".sock");
    settings.keystoreRoot = QStringLiteral("/var/lib/corvane/system-keychain");
    settings.stateDirectory = QStringLiteral("/var/lib/corvane/helper");
    settings.authorizedClients = {QStringLiteral(CORVANE_INSTALLED_APPLICATION), QStringLiteral(CORVANE_INSTALLED_XPCSERVICE)};
    return settings;
}

HelperTool::HelperTool(const Settings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_peerCheck(settings.authorizedClients)
    , m_rights(settings.stateDirectory)
    , m_keychain(settings.keystoreRoot)
    , m_listener(new HelperListener(this))
    , m_polkit(new PolkitAuthority(this))
{
}

HelperTool::~HelperTool()
{
    // The connections are children of this object; their ends need no bookkeeping now.
    for (auto &[id, peer] : m_peers)
        if (peer.connection)
            peer.connection->disconnect(this);
}

bool HelperTool::init()
{
    setupAuthorizationRights();
    QString error;
    if (!m_listener->listen(m_settings.socketPath, [this](UniqueFd socket) { acceptConnection(std::move(socket)); }, &error)) {
        qCritical("cannot listen: %s", qPrintable(error));
        return false;
    }
    qInfo("listening on %s%s (keystore %s, rights %s)", qPrintable(m_listener->path()),
          m_listener->isActivated() ? " (activated)" : "", qPrintable(m_keychain.root()), qPrintable(m_rights.fileName()));
    return true;
}

int HelperTool::run()
{
    return QCoreApplication::exec();
}

void HelperTool::setupAuthorizationRights()
{
    QString error;
    if (m_rights.setupAuthorizationRights(&error) != RightsDatabase::errAuthorizationSuccess)
        qWarning("rights database left as it is: %s", qPrintable(error));
}

bool HelperTool::listenerShouldAcceptNewConnection(HelperConnection *newConnection)
{
    Q_ASSERT(newConnection);
    const std::optional<PeerCredentials> credentials = newConnection->peerCredentials();
    if (!credentials) {
        qWarning("refused a connection: no peer credentials");
        return false;
    }
    QString reason;
    if (!m_peerCheck.isAuthorizedClient(credentials->pid, &reason)) {
        qWarning("refused a connection from pid %d uid %u: %s", int(credentials->pid), unsigned(credentials->uid),
                 qPrintable(reason));
        return false;
    }
    return true;
}

void HelperTool::acceptConnection(UniqueFd socket)
{
    auto *connection = new HelperConnection(std::move(socket), HelperConnection::Role::Server, this);
    if (m_peers.size() >= kMaxPeers) {
        qWarning("refused a connection: %zu connections are open", m_peers.size());
        delete connection;
        return;
    }
    if (!connection->isValid() || !listenerShouldAcceptNewConnection(connection)) {
        delete connection;
        return;
    }
    const pid_t pid = connection->peerCredentials().value_or(PeerCredentials{}).pid;
    addPeer(connection, true, 0, pid);
    qInfo("connection from pid %d", int(pid));
}

quint64 HelperTool::addPeer(HelperConnection *connection, bool named, quint64 owner, pid_t pid)
{
    const quint64 id = m_nextPeer++;
    m_peers.emplace(id, Peer{connection, named ? id : owner, named, pid});
    connect(connection, &HelperConnection::requestReceived, this, [this, id](const HelperMessage &request) { dispatch(id, request); });
    connect(connection, &HelperConnection::invalidated, this, [this, id] { forgetPeer(id); });
    return id;
}

void HelperTool::forgetPeer(quint64 id)
{
    const auto it = m_peers.find(id);
    if (it == m_peers.end())
        return;
    const Peer peer = it->second;
    m_peers.erase(it);
    if (peer.connection)
        peer.connection->deleteLater();
    if (!peer.named)
        return;
    qInfo("connection from pid %d ended", int(peer.pid));
    // The references and endpoints of a named connection end with it: the client's next command
    // then comes through a new endpoint with a new reference.
    m_references.removeOwner(id);
    QList<QPointer<HelperConnection>> endpoints;
    for (const auto &[otherId, other] : m_peers)
        if (!other.named && other.owner == id)
            endpoints.append(other.connection);
    for (const QPointer<HelperConnection> &endpoint : std::as_const(endpoints))
        if (endpoint)
            endpoint->close();
}

void HelperTool::dispatch(quint64 id, const HelperMessage &request)
{
    const auto it = m_peers.find(id);
    if (it == m_peers.end() || !it->second.connection)
        return;
    const QPointer<HelperConnection> connection = it->second.connection;
    const QString &operation = request.operation;
    const QCborMap &arguments = request.arguments;

    const CommandReply commandReply = [connection, request](const QString &failure) {
        if (!connection || !connection->isValid()) {
            qInfo("%s: the caller has gone, no reply", qPrintable(shortName(request.operation)));
            return;
        }
        QCborMap answer;
        if (!failure.isEmpty())
            answer.insert(Common::kFailureKey, failure);
        connection->reply(request, answer);
    };

    m_currentPeer = id;
    if (operation == Common::kAuthorizationCreate) {
        authorizationCreate(id, request);
    } else if (operation == Common::kConnectWithEndpointReply) {
        connectWithEndpointReply([connection, request](UniqueFd endpoint) {
            if (connection)
                connection->reply(request, QCborMap(), std::move(endpoint));
        });
    } else if (operation == Common::kSetupAuthorizationRights) {
        setupAuthorizationRights();
        connection->reply(request, QCborMap()); // sends nothing for a one-way message
    } else if (operation == Common::kInstallCertToSystemKeychain) {
        installCertToSystemKeychain(arguments.value(Common::kAuthorizationKey).toByteArray(), arguments.value(Common::kDataKey).toByteArray(),
                                    arguments.value(Common::kPasswordKey).toString(), commandReply);
    } else if (operation == Common::kRemoveCertFromSystemKeychain) {
        removeCertFromSystemKeychain(arguments.value(Common::kAuthorizationKey).toByteArray(),
                                     arguments.value(Common::kCertificateKey).toByteArray(), commandReply);
    } else if (operation == Common::kInstallCACertToSystemKeychain) {
        installCACertToSystemKeychain(arguments.value(Common::kAuthorizationKey).toByteArray(), arguments.value(Common::kDataKey).toByteArray(),
                                      commandReply);
    } else {
        qWarning("unknown operation %s", qPrintable(operation.left(80)));
        connection->reply(request, QCborMap{{kStatusKey, errSecParam}});
    }
    m_currentPeer = 0;
}

void HelperTool::authorizationCreate(quint64 id, const HelperMessage &request)
{
    const Peer &peer = m_peers.at(id);
    // An endpoint's other end came from the helper itself: its credentials are the helper's own
    // and must never stand for a client.
    std::optional<PeerSubject> subject;
    if (peer.named) {
        if (const std::optional<PeerCredentials> credentials = peer.connection->peerCredentials())
            subject = PeerCheck::subjectOf(credentials->pid, credentials->uid);
    }
    const QByteArray reference = subject ? m_references.create(*subject, id) : QByteArray();
    if (reference.isEmpty()) {
        qWarning("AuthorizationCreate refused (%s)", peer.named ? "no subject" : "endpoint connection");
        peer.connection->reply(request, QCborMap{{kStatusKey, errAuthorizationInternal}});
        return;
    }
    qInfo("AuthorizationCreate for pid %d uid %u", int(subject->pid), unsigned(subject->uid));
    peer.connection->reply(request, QCborMap{{Common::kAuthorizationKey, reference}});
}

void HelperTool::connectWithEndpointReply(EndpointReply reply)
{
    const auto it = m_peers.find(m_currentPeer);
    Q_ASSERT(it != m_peers.end());
    UniqueFd mine;
    UniqueFd theirs;
    QString error;
    if (m_peers.size() >= kMaxPeers) {
        qWarning("connectWithEndpointReply: %zu connections are open", m_peers.size());
        reply(UniqueFd());
        return;
    }
    if (!HelperConnection::makePair(&mine, &theirs, &error)) {
        qWarning("connectWithEndpointReply: %s", qPrintable(error));
        reply(UniqueFd());
        return;
    }
    // The endpoint belongs to the named connection behind the asker and ends with it.
    addPeer(new HelperConnection(std::move(mine), HelperConnection::Role::Server, this), false, it->second.owner);
    reply(std::move(theirs));
}

void HelperTool::checkAuthorization(const QByteArray &authorization, const QString &command, std::function<void(int)> done)
{
    Q_ASSERT(!command.isEmpty());
    const auto finish = [command, done](int status) {
        if (status != errAuthorizationSuccess)
            qWarning("checkAuthorization %s: %d", qPrintable(shortName(command)), status);
        done(status);
    };
    if (authorization.size() != AuthorizationReferences::kExternalFormSize)
        return finish(errSecParam);
    const std::optional<PeerSubject> subject = m_references.find(authorization);
    if (!subject)
        return finish(errAuthorizationInvalidRef);

    const QString right = Common::authorizationRightForCommand(command);
    QString rule;
    QString error;
    if (m_rights.rightGet(right, &rule, &error) != RightsDatabase::errAuthorizationSuccess) {
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
        return finish(errAuthorizationDenied);
    }
    if (rule == kRuleAllow)
        return finish(errAuthorizationSuccess);
    if (rule != kRuleAuthenticateAdmin) // "deny" and any rule this helper does not know
        return finish(errAuthorizationDenied);

    m_polkit->checkAuthorization(*subject, right, [this, authorization, subject, finish](PolkitAuthority::Answer answer, const QString &detail) {
        if (!detail.isEmpty())
            qInfo("polkit: %s", qPrintable(detail));
        // The reference may have ended while the administrator was asked.
        if (!m_references.find(authorization))
            return finish(errAuthorizationInvalidRef);
        switch (answer) {
        case PolkitAuthority::Answer::Authorized:
            return finish(errAuthorizationSuccess);
        case PolkitAuthority::Answer::Cancelled:
            return finish(errAuthorizationCanceled);
        case PolkitAuthority::Answer::NotAvailable:
            // Without polkit nobody can vouch for an administrator: only root itself passes.
            return finish(subject->uid == 0 ? errAuthorizationSuccess : errAuthorizationDenied);
        case PolkitAuthority::Answer::Denied:
            break;
        }
        finish(errAuthorizationDenied);
    });
}

void HelperTool::runAuthorized(const QString &command, const QByteArray &authorization, CommandReply withReply,
                               std::function<QString()> work)
{
    const auto it = m_peers.find(m_currentPeer);
    const QPointer<HelperConnection> caller = it != m_peers.end() ? it->second.connection : nullptr;
    checkAuthorization(authorization, command, [command, caller, withReply, work](int status) {
        if (status != errAuthorizationSuccess)
            return withReply(authorizationFailure(command));
        // Nobody would learn the outcome: a write its caller cannot be told about is not made.
        if (!caller || !caller->isValid())
            return withReply(QString());
        const QString failure = work();
        if (failure.isEmpty())
            qInfo("%s: done", qPrintable(shortName(command)));
        else
            qWarning("%s: %s", qPrintable(shortName(command)), qPrintable(QString(failure).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        withReply(failure);
    });
}

void HelperTool::installCertToSystemKeychain(const QByteArray &authorization, const QByteArray &data,
                                             const QString &password, CommandReply withReply)
{
    runAuthorized(Common::kInstallCertToSystemKeychain, authorization, std::move(withReply),
                  [this, data, password] { return m_keychain.installCertToSystemKeychain(data, password); });
}

void HelperTool::removeCertFromSystemKeychain(const QByteArray &authorization, const QByteArray &certificate,
                                              CommandReply withReply)
{
    runAuthorized(Common::kRemoveCertFromSystemKeychain, authorization, std::move(withReply),
                  [this, certificate] { return m_keychain.removeCertFromSystemKeychain(certificate); });
}

void HelperTool::installCACertToSystemKeychain(const QByteArray &authorization, const QByteArray &data,
                                               CommandReply withReply)
{
    runAuthorized(Common::kInstallCACertToSystemKeychain, authorization, std::move(withReply),
                  [this, data] { return m_keychain.installCACertToSystemKeychain(data); });
}
