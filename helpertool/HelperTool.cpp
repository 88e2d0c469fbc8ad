/*
 * Accepts local clients, gives them authorization references and carries out their keystore
 * commands once the right is granted. A new socket passes the gates in acceptConnection() and
 * becomes a numbered entry in m_peers, and its requests then arrive in dispatch(). A command goes
 * from there through runAuthorized() and checkAuthorization() to the keychain, either at once or
 * when polkit answers. Since an answer can come after the connection has ended, callbacks carry
 * the peer's number and look it up again. m_currentPeer names the asker only while dispatch()
 * runs, so code that continues later must have copied it.
 */
#include "helpertool/HelperTool.h"

#include "helpertool/HelperCommandArguments.h"
#include "helpertool/HelperListener.h"
#include "helpertool/PolkitAuthority.h"

#include "shared/Common.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

const QString kStatusKey = QStringLiteral("status");

const QString kRuleAllow = QStringLiteral("allow");
const QString kRuleDeny = QStringLiteral("deny");
const QString kRuleAuthenticateAdmin = QStringLiteral("authenticate-admin");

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

// The two timeouts are not set here and keep their initial values from the struct.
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
    // Zero or a negative value leaves PolkitAuthority's own timeout in place.
    if (settings.authorizationTimeoutMs > 0)
        m_polkit->setTimeout(settings.authorizationTimeoutMs);
}

// The QObject base deletes the connections after m_peers is gone, so the signals that lead to
// forgetPeer() are cut while the map still exists.
HelperTool::~HelperTool()
{
    // The connections are children of this object; their ends need no bookkeeping now.
    for (auto &[id, peer] : m_peers)
        if (peer.connection)
            peer.connection->disconnect(this);
}

// The rights are set up before the socket opens, so the first command can already find its rule.
// Only a failure to listen is fatal.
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

// Runs at start and again whenever a client requests it. A failure is only logged; a right that
// cannot be read afterwards is denied in checkAuthorization().
void HelperTool::setupAuthorizationRights()
{
    QString error;
    if (m_rights.setupAuthorizationRights(&error) != RightsDatabase::errAuthorizationSuccess)
        qWarning("rights database left as it is: %s", qPrintable(error));
}

// Judges the program behind a pid, and a pid can be reused. The answer therefore holds only
// together with the process checks that acceptConnection() makes before and after this call.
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

// The gates run from cheap to costly: a valid socket, the total, the user's share, then the
// process and its program. A refused connection is deleted before it enters m_peers or has a
// signal connected, so no bookkeeping has to be undone.
void HelperTool::acceptConnection(UniqueFd socket)
{
    auto *connection = new HelperConnection(std::move(socket), HelperConnection::Role::Server, this);
    const auto refuse = [connection](const char *format, auto... arguments) {
        qWarning(format, arguments...);
        delete connection; // its socket is closed on the closing thread, whatever it holds
    };
    if (!connection->isValid())
        return refuse("refused a connection: %s", qPrintable(connection->errorString()));
    // The new connection is not in the map yet, so 256 entries mean the 257th is refused.
    if (m_peers.size() >= kMaxPeers)
        return refuse("refused a connection: %zu connections are open", m_peers.size());
    const std::optional<PeerCredentials> credentials = connection->peerCredentials();
    if (!credentials)
        return refuse("refused a connection: no peer credentials");
    // Endpoints count too: a user with 20 named connections and 12 endpoints has reached 32 and
    // gets no further connection.
    if (const int open = connectionsOfUser(credentials->uid); open >= kMaxConnectionsPerUser)
        return refuse("refused a connection from pid %d: %d connections of uid %u are open", int(credentials->pid),
                      open, unsigned(credentials->uid));
    // The process is pinned (pidfd) before its program is looked at, and found alive after.
    auto pidfd = std::make_shared<UniqueFd>();
    QString reason;
    // Records who connected and fills pidfd, against which the later checks compare.
    const std::optional<PeerSubject> subject =
        PeerCheck::subjectOfSocket(connection->socketDescriptor(), pidfd.get(), &reason);
    if (!subject)
        return refuse("refused a connection from pid %d uid %u: %s", int(credentials->pid), unsigned(credentials->uid),
                      qPrintable(reason));
    // The reason has been logged inside the call, so nothing is added here.
    if (!listenerShouldAcceptNewConnection(connection)) {
        delete connection;
        return;
    }
    // Closes the gap around the program check: had the process ended meanwhile, the pid just
    // examined could belong to another one.
    if (!PeerCheck::isStillSubject(*subject, *pidfd, &reason))
        return refuse("refused a connection from pid %d uid %u: %s", int(subject->pid), unsigned(subject->uid),
                      qPrintable(reason));
    // The owner 0 is a placeholder, since a named connection becomes its own owner in addPeer().
    addPeer(connection, true, 0, *subject, std::move(pidfd));
    qInfo("connection from pid %d", int(subject->pid));
}

// Numbers start at 1 and are not reused, so a late callback cannot hit a newer peer, and 0 can
// mean "no peer" in m_currentPeer. pidfd stays empty for endpoints.
quint64 HelperTool::addPeer(HelperConnection *connection, bool named, quint64 owner, const PeerSubject &subject,
                            std::shared_ptr<UniqueFd> pidfd)
{
    const quint64 id = m_nextPeer++;
    Peer peer;
    peer.connection = connection;
    // Named connection 5 has owner 5; an endpoint obtained through it may be number 6, also with
    // owner 5. References and limits follow the owner.
    peer.owner = named ? id : owner;
    peer.named = named;
    peer.subject = subject;
    peer.pidfd = std::move(pidfd);
    if (named) {
        // The timer is a child of the connection and is deleted with it. Endpoints get none, as
        // they end with their owner.
        peer.idleTimer = new QTimer(connection);
        peer.idleTimer->setSingleShot(true);
        peer.idleTimer->setInterval(m_settings.idleTimeoutMs);
        // The conditions are tested again at the timeout, so that a connection which has become
        // busy is not closed.
        connect(peer.idleTimer, &QTimer::timeout, this, [this, id] {
            const auto it = m_peers.find(id);
            if (it == m_peers.end() || !it->second.connection || m_references.countOwner(id) > 0
                || it->second.commandsRunning > 0)
                return;
            qInfo("connection from pid %d closed: idle for %d s without an authorization reference",
                  int(it->second.subject.pid), m_settings.idleTimeoutMs / 1000);
            it->second.connection->close();
        });
    }
    // The entry must exist before updateIdleClock() runs and before a signal arrives, because both
    // find the peer by its number.
    m_peers.emplace(id, std::move(peer));
    connect(connection, &HelperConnection::requestReceived, this, [this, id](const HelperMessage &request) { dispatch(id, request); });
    connect(connection, &HelperConnection::invalidated, this, [this, id] { forgetPeer(id); });
    updateIdleClock(id);
    return id;
}

// Call this after each change to the reference count or commandsRunning. start() on a running
// timer begins the full interval again.
void HelperTool::updateIdleClock(quint64 id)
{
    const auto it = m_peers.find(id);
    if (it == m_peers.end() || !it->second.idleTimer)
        return;
    if (m_references.countOwner(id) == 0 && it->second.commandsRunning == 0)
        it->second.idleTimer->start();
    else
        it->second.idleTimer->stop();
}

// An endpoint carries its owner's subject, so it counts for the client's uid and not for the
// helper's own.
int HelperTool::connectionsOfUser(uid_t uid) const
{
    return int(std::count_if(m_peers.cbegin(), m_peers.cend(),
                             [uid](const auto &entry) { return entry.second.subject.uid == uid; }));
}

// References are stored under the number of a named connection, so only those entries are asked.
int HelperTool::referencesOfUser(uid_t uid) const
{
    int count = 0;
    for (const auto &[id, peer] : m_peers)
        if (peer.named && peer.subject.uid == uid)
            count += int(m_references.countOwner(id));
    return count;
}

// A question is stored with the peer that asked, which may be an endpoint, so both kinds are added
// up.
int HelperTool::questionsOfUser(uid_t uid) const
{
    int count = 0;
    for (const auto &[id, peer] : m_peers)
        if (peer.subject.uid == uid)
            count += int(peer.questions.size());
    return count;
}

// The entry leaves the map first and lives on in node until the end. A polkit callback during
// cancel() would then find no peer and could not change the questions being walked.
void HelperTool::forgetPeer(quint64 id)
{
    auto node = m_peers.extract(id);
    if (node.empty())
        return;
    Peer &peer = node.mapped();
    // This runs inside a signal of the connection itself, so deleting it directly would pull the
    // object away under its own code.
    if (peer.connection)
        peer.connection->deleteLater();
    // Nobody waits for these answers any more; polkit is told, and what the commands held goes.
    for (const auto &[question, command] : peer.questions) {
        m_polkit->cancel(question);
        qInfo("%s: the caller has gone, polkit's question is cancelled", qPrintable(shortName(command)));
    }
    if (!peer.named)
        return;
    qInfo("connection from pid %d ended", int(peer.subject.pid));
    // The references and endpoints of a named connection end with it: the client's next command
    // then comes through a new endpoint with a new reference.
    m_references.removeOwner(id);
    // The endpoints are collected before any is closed: a close that leads back into forgetPeer()
    // removes an entry, which would break a walk over m_peers.
    QList<QPointer<HelperConnection>> endpoints;
    for (const auto &[otherId, other] : m_peers)
        if (!other.named && other.owner == id)
            endpoints.append(other.connection);
    for (const QPointer<HelperConnection> &endpoint : std::as_const(endpoints))
        if (endpoint)
            endpoint->close();
}

// Routes one request by its operation name. Creating a reference, an endpoint or the rights is
// answered before this returns, whereas a keystore command may be answered much later through
// commandReply.
void HelperTool::dispatch(quint64 id, const HelperMessage &request)
{
    const auto it = m_peers.find(id);
    if (it == m_peers.end() || !it->second.connection)
        return;
    // A guarded pointer, because the connection may be deleted while a command waits for polkit.
    const QPointer<HelperConnection> connection = it->second.connection;
    const QString &operation = request.operation;
    const QCborMap &arguments = request.arguments;

    // The reply needs the request's number and name only: the request's data (up to a 1 MB
    // archive) is not kept while the command waits.
    HelperMessage answered;
    answered.requestId = request.requestId;
    answered.operation = request.operation;
    // Ends a command: it lowers the running count if the peer still exists, then replies if the
    // connection does. An empty failure gives an empty map, which is how success looks to the
    // client.
    const auto commandReply = [this, id, connection, answered](const QString &failure) {
        if (const auto peer = m_peers.find(id); peer != m_peers.end()) {
            --peer->second.commandsRunning;
            updateIdleClock(id);
        }
        if (!connection || !connection->isValid()) {
            qInfo("%s: the caller has gone, no reply", qPrintable(shortName(answered.operation)));
            return;
        }
        QCborMap answer;
        if (!failure.isEmpty())
            answer.insert(Common::kFailureKey, failure);
        connection->reply(answered, answer);
    };
    const bool isCommand = operation == Common::kInstallCertToSystemKeychain
                           || operation == Common::kRemoveCertFromSystemKeychain
                           || operation == Common::kInstallCACertToSystemKeychain;
    // Counted before the command starts, because a refusal can call commandReply at once and the
    // count would otherwise drop below zero.
    if (isCommand)
        ++it->second.commandsRunning;
    // Any request restarts the idle clock; a command stops it until its reply.
    updateIdleClock(id);

    // connectWithEndpointReply() and runAuthorized() have no parameter for the asker and read it
    // here. It is reset below, so it holds only for calls made directly from this function.
    m_currentPeer = id;
    if (operation == Common::kAuthorizationCreate) {
        authorizationCreate(id, request);
    } else if (operation == Common::kConnectWithEndpointReply) {
        // A refusal arrives here as an invalid descriptor, and the client still gets its reply.
        connectWithEndpointReply([connection, answered](UniqueFd endpoint) {
            if (connection)
                connection->reply(answered, QCborMap(), std::move(endpoint));
        });
    } else if (operation == Common::kSetupAuthorizationRights) {
        setupAuthorizationRights();
        connection->reply(request, QCborMap()); // sends nothing for a one-way message
    } else if (const std::optional<HelperCommandArguments> command =
                   HelperCommandArguments::read(operation, arguments)) {
        // read() yields a value for the three commands only, so the last branch can be nothing but
        // the CA certificate.
        if (operation == Common::kInstallCertToSystemKeychain)
            installCertToSystemKeychain(command->authorization, command->data, command->password, commandReply);
        else if (operation == Common::kRemoveCertFromSystemKeychain)
            removeCertFromSystemKeychain(command->authorization, command->certificate, commandReply);
        else
            installCACertToSystemKeychain(command->authorization, command->data, commandReply);
    } else {
        // Said once per connection: a peer that sends nothing else must not fill the journal.
        if (!it->second.unknownOperationLogged) {
            // The flag belongs to the connection, so a new connection may log once again.
            it->second.unknownOperationLogged = true;
            qWarning("unknown operation %s from pid %d (further ones on this connection are not logged)",
                     qPrintable(operation.left(80)), int(it->second.subject.pid));
        }
        connection->reply(request, QCborMap{{kStatusKey, errSecParam}});
    }
    m_currentPeer = 0;
}

// Creates a reference bound to this connection and its recorded process. Each refusal looks the
// same to the client, errAuthorizationInternal; the reason goes to the log only.
void HelperTool::authorizationCreate(quint64 id, const HelperMessage &request)
{
    // at() relies on dispatch() having found this number just before.
    const Peer &peer = m_peers.at(id);
    const auto refuse = [&peer, &request](const QString &why) {
        qWarning("AuthorizationCreate refused (%s)", qPrintable(why));
        peer.connection->reply(request, QCborMap{{kStatusKey, errAuthorizationInternal}});
    };
    // An endpoint's other end came from the helper itself: its credentials are the helper's own
    // and must never stand for a client.
    if (!peer.named)
        return refuse(QStringLiteral("endpoint connection"));
    // polkit will judge the process behind the pid: it must still be the one that connected.
    QString reason;
    // Must stay after the test for a named connection: an endpoint has no pidfd, and the pointer
    // is dereferenced here.
    if (!PeerCheck::isStillSubject(peer.subject, *peer.pidfd, &reason))
        return refuse(reason);
    // Four references are allowed, so the fifth request is refused while the earlier ones stay
    // usable.
    if (m_references.countOwner(id) >= kMaxReferencesPerConnection)
        return refuse(QStringLiteral("the connection holds %1 references").arg(m_references.countOwner(id)));
    // Sums over all named connections of the uid: four connections with four references each reach
    // 16, and a fifth connection gets none.
    if (const int held = referencesOfUser(peer.subject.uid); held >= kMaxReferencesPerUser)
        return refuse(QStringLiteral("uid %1 holds %2 references").arg(peer.subject.uid).arg(held));
    const QByteArray reference = m_references.create(peer.subject, id);
    if (reference.isEmpty())
        return refuse(QStringLiteral("no random bytes"));
    // The new reference has raised the count, so this stops the idle clock.
    updateIdleClock(id);
    qInfo("AuthorizationCreate for pid %d uid %u", int(peer.subject.pid), unsigned(peer.subject.uid));
    peer.connection->reply(request, QCborMap{{Common::kAuthorizationKey, reference}});
}

// Makes a socket pair, keeps one end as a new peer and replies with the other. The reply is called
// exactly once on every path, before this returns.
void HelperTool::connectWithEndpointReply(EndpointReply reply)
{
    const auto it = m_peers.find(m_currentPeer);
    Q_ASSERT(it != m_peers.end());
    // Taking the owner instead of the asker keeps the tree flat: if endpoint 6 of connection 5
    // asks for another, the new one also belongs to 5 and counts towards its limit of 8.
    const quint64 owner = it->second.owner;
    const PeerSubject subject = it->second.subject;
    const int endpoints = int(std::count_if(m_peers.cbegin(), m_peers.cend(), [owner](const auto &entry) {
        return !entry.second.named && entry.second.owner == owner;
    }));
    // Answers with an empty descriptor, so a refused caller is not left waiting.
    const auto refuse = [&reply](const char *format, auto... arguments) {
        qWarning(format, arguments...);
        reply(UniqueFd());
    };
    if (m_peers.size() >= kMaxPeers)
        return refuse("connectWithEndpointReply: %zu connections are open", m_peers.size());
    if (endpoints >= kMaxEndpointsPerConnection)
        return refuse("connectWithEndpointReply: the connection holds %d endpoints", endpoints);
    // The uid comes from the recorded subject, so endpoints draw on the same 32 places as named
    // connections.
    if (const int open = connectionsOfUser(subject.uid); open >= kMaxConnectionsPerUser)
        return refuse("connectWithEndpointReply: %d connections of uid %u are open", open, unsigned(subject.uid));
    UniqueFd mine;
    UniqueFd theirs;
    QString error;
    if (!HelperConnection::makePair(&mine, &theirs, &error))
        return refuse("connectWithEndpointReply: %s", qPrintable(error));
    // The endpoint belongs to the named connection behind the asker and ends with it.
    addPeer(new HelperConnection(std::move(mine), HelperConnection::Role::Server, this), false, owner, subject);
    // Sent only after addPeer(), so the helper's end is registered before the client can use its
    // own.
    reply(std::move(theirs));
}

// Decides in steps, each of which can end the check: the asker, the reference, the rule of the
// right, the question limits, and last polkit. Except when polkit is asked, done runs before this
// returns, so callers must be ready for both.
void HelperTool::checkAuthorization(const QByteArray &authorization, const QString &command, quint64 asker,
                                    std::function<void(int)> done)
{
    Q_ASSERT(!command.isEmpty());
    // The log keeps the exact status, which runAuthorized() does not pass on to the client.
    const auto finish = [command, done](int status) {
        if (status != errAuthorizationSuccess)
            qWarning("checkAuthorization %s: %d", qPrintable(shortName(command)), status);
        done(status);
    };
    const auto askerIt = m_peers.find(asker);
    if (askerIt == m_peers.end())
        return finish(errAuthorizationInvalidRef);
    const quint64 owner = askerIt->second.owner;
    // A wrong size is reported as a bad parameter, apart from a reference of the right size that
    // is unknown or belongs to another owner.
    if (authorization.size() != AuthorizationReferences::kExternalFormSize)
        return finish(errSecParam);
    // Only the connection that created the reference, or an endpoint it obtained, may use it.
    const std::optional<PeerSubject> subject = m_references.find(authorization, owner);
    if (!subject)
        return finish(errAuthorizationInvalidRef);

    const QString right = Common::authorizationRightForCommand(command);
    QString rule;
    QString error;
    // A right that is missing or cannot be read is denied, so a damaged database grants nothing.
    if (m_rights.rightGet(right, &rule, &error) != RightsDatabase::errAuthorizationSuccess) {
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
        return finish(errAuthorizationDenied);
    }
    // Grants without asking polkit; the reference has still been checked above.
    if (rule == kRuleAllow)
        return finish(errAuthorizationSuccess);
    if (rule != kRuleAuthenticateAdmin) // "deny" and any rule this helper does not know
        return finish(errAuthorizationDenied);

    // Each waiting question takes a place: two per connection and four per user, so two
    // connections with two questions each block a third one's question until an answer arrives.
    const uid_t uid = askerIt->second.subject.uid;
    if (askerIt->second.questions.size() >= std::size_t(kMaxQuestionsPerConnection)
        || questionsOfUser(uid) >= kMaxQuestionsPerUser) {
        qWarning("checkAuthorization %s: too many questions waiting for uid %u", qPrintable(shortName(command)),
                 unsigned(uid));
        return finish(errAuthorizationDenied);
    }
    // The callback needs the question's number, which is known only when the call returns, so both
    // share this cell. The order counts on the callback running later: before the assignment it
    // would find 0 and erase nothing.
    auto question = std::make_shared<PolkitAuthority::QuestionId>(0);
    *question = m_polkit->checkAuthorization(*subject, right,
                                             [this, authorization, owner, asker, question, subject,
                                              finish](PolkitAuthority::Answer answer, const QString &detail) {
                                                 // Removed first, so the place is free again whatever
                                                 // the answer is. The peer is looked up anew because
                                                 // it may have ended meanwhile.
                                                 if (const auto it = m_peers.find(asker); it != m_peers.end())
                                                     it->second.questions.erase(*question);
                                                 if (!detail.isEmpty())
                                                     qInfo("polkit: %s", qPrintable(detail));
                                                 // The reference may have ended while the administrator was asked.
                                                 if (!m_references.find(authorization, owner))
                                                     return finish(errAuthorizationInvalidRef);
                                                 switch (answer) {
                                                 case PolkitAuthority::Answer::Authorized:
                                                     return finish(errAuthorizationSuccess);
                                                 // Dismissed or unanswered in time: reported as
                                                 // cancelled, so the log can tell it from a real
                                                 // denial.
                                                 case PolkitAuthority::Answer::Cancelled:
                                                 case PolkitAuthority::Answer::TimedOut:
                                                     return finish(errAuthorizationCanceled);
                                                 case PolkitAuthority::Answer::NotAvailable:
                                                     // Without polkit nobody can vouch for an administrator: only root
                                                     // itself passes.
                                                     return finish(subject->uid == 0 ? errAuthorizationSuccess
                                                                                     : errAuthorizationDenied);
                                                 // Leaves the switch for the denial below, which also
                                                 // catches a value that no case names.
                                                 case PolkitAuthority::Answer::Denied:
                                                     break;
                                                 }
                                                 finish(errAuthorizationDenied);
                                             });
    // The entry counts towards the limits and lets forgetPeer() cancel the question when the asker
    // leaves.
    askerIt->second.questions.emplace(*question, command);
}

// The common path of the three commands. work returns an empty string on success or the failure
// text, and that text becomes the client's reply.
void HelperTool::runAuthorized(const QString &command, const QByteArray &authorization, CommandReply withReply,
                               std::function<QString()> work)
{
    // Copied now, because m_currentPeer is 0 or names another peer by the time polkit answers.
    const quint64 asker = m_currentPeer;
    const auto it = m_peers.find(asker);
    const QPointer<HelperConnection> caller = it != m_peers.end() ? it->second.connection : nullptr;
    checkAuthorization(authorization, command, asker, [command, caller, withReply, work](int status) {
        // Every status but success becomes one text for the client, for example
        // "installCertToSystemKeychain Authorization ERROR!".
        if (status != errAuthorizationSuccess)
            return withReply(authorizationFailure(command));
        // Nobody would learn the outcome: a write its caller cannot be told about is not made.
        if (!caller || !caller->isValid())
            return withReply(QString());
        // Runs on the event loop's thread, so no other request is served until the keychain
        // returns. Line breaks in a failure are replaced for the log only; the client gets the
        // text unchanged.
        const QString failure = work();
        if (failure.isEmpty())
            qInfo("%s: done", qPrintable(shortName(command)));
        else
            qWarning("%s: %s", qPrintable(shortName(command)), qPrintable(QString(failure).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        withReply(failure);
    });
}

// The archive and password are captured by value, because the request they came from is gone if
// polkit is asked first.
void HelperTool::installCertToSystemKeychain(const QByteArray &authorization, const QByteArray &data,
                                             const QString &password, CommandReply withReply)
{
    runAuthorized(Common::kInstallCertToSystemKeychain, authorization, std::move(withReply),
                  [this, data, password] { return m_keychain.installCertToSystemKeychain(data, password); });
}

// The certificate bytes are captured by value and identify the item when the removal finally runs,
// possibly long after the request.
void HelperTool::removeCertFromSystemKeychain(const QByteArray &authorization, const QByteArray &certificate,
                                              CommandReply withReply)
{
    runAuthorized(Common::kRemoveCertFromSystemKeychain, authorization, std::move(withReply),
                  [this, certificate] { return m_keychain.removeCertFromSystemKeychain(certificate); });
}

// Needs its own right, looked up by its own command name, so its rule can differ from that of the
// PKCS#12 install.
void HelperTool::installCACertToSystemKeychain(const QByteArray &authorization, const QByteArray &data,
                                               CommandReply withReply)
{
    runAuthorized(Common::kInstallCACertToSystemKeychain, authorization, std::move(withReply),
                  [this, data] { return m_keychain.installCACertToSystemKeychain(data); });
}
