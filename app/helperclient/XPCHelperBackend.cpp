/*
 * Carries commands to the privileged helper over two connections: one to a broker process started
 * here, and one to the helper itself, whose socket the broker hands over together with an
 * authorization reference. A command first moves to this object's thread, reuses a live helper
 * connection or asks the broker for an endpoint, and then goes out with m_authorization added.
 * Installing the helper needs the broker alone. A connection that ends clears its pointer, so the
 * next command connects again. The connection pointers and the reference carry no lock: commands
 * reach them only after the move to the object's thread.
 */
#include "helperclient/XPCHelperBackend.h"

#include "shared/Common.h"

#include <QCborMap>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The broker's connection is its descriptor 3.
constexpr int kBrokerFd = 3;
// A broker whose connection has ended leaves at once; one that does not is ended after this.
constexpr int kBrokerExitGraceMilliseconds = 5000;
// The broker's own bounds for an endpoint: the helper's socket (5 s), the reference and the
// endpoint (20 s each), all tried twice, with room to spare. No administrator is asked in this
// step, so a broker that has not answered by then is stuck. CORVANE_BROKER_ANSWER_TIMEOUT_MS
// sets another bound.
constexpr int kEndpointTimeoutMilliseconds = 120 * 1000;

int endpointTimeoutMilliseconds()
{
    // An unset, non-numeric, zero or negative value falls back to the default of 120000 ms; "5000"
    // gives 5 s.
    bool ok = false;
    const int timeout = qEnvironmentVariableIntValue("CORVANE_BROKER_ANSWER_TIMEOUT_MS", &ok);
    return ok && timeout > 0 ? timeout : kEndpointTimeoutMilliseconds;
}

QString brokerInterrupted()
{
    return QStringLiteral("The connection to the helper's broker was interrupted.");
}

} // namespace

XPCHelperBackend::XPCHelperBackend()
    : m_authorization(kAuthorizationSize, '\0')
{
    // Connections and processes are created later as children of this object, which Qt allows only
    // on the thread the object lives in.
    QCoreApplication *application = QCoreApplication::instance();
    if (application && thread() != application->thread())
        moveToThread(application->thread());
    // Queued even on the main thread: the broker is started from the event loop, not from
    // whatever first asked for the helper.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // An empty result means connected, so the pointer can be used at once. A failure is
            // not reported here: the next command tries again and passes on its own error.
            if (!connectToXPCService())
                m_xpcServiceConnection->sendOneWay(Common::kSetupAuthorizationRights, {});
        },
        Qt::QueuedConnection);
}

XPCHelperBackend::~XPCHelperBackend()
{
    // Commands still waiting end now, with the connection-interrupted code.
    delete m_helperToolConnection.data();
    // Both connections go before the wait below, because a broker leaves when its connection ends;
    // waiting first would use up the whole grace period.
    delete m_xpcServiceConnection.data();
    // The brokers saw their connections end and leave; none is left behind as a zombie.
    for (QProcess *process : findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        // A broker that ignores the end of its connection can hold up destruction for two grace
        // periods, about 10 s: one before the kill and one to collect the process after it.
        if (process->state() != QProcess::NotRunning && !process->waitForFinished(kBrokerExitGraceMilliseconds)) {
            process->kill();
            process->waitForFinished(kBrokerExitGraceMilliseconds);
        }
        delete process;
    }
}

QString XPCHelperBackend::xpcServicePath()
{
    // Once the variable is set it decides alone: a path that is not executable gives an empty
    // result, and the places beside the application are not tried.
    if (qEnvironmentVariableIsSet("CORVANE_XPCSERVICE")) {
        const QString path = qEnvironmentVariable("CORVANE_XPCSERVICE");
        return QFileInfo(path).isExecutable() ? path : QString();
    }
    // For an application in /opt/x/bin the first candidate is /opt/x/libexec/corvane/cvxpcservice,
    // then /opt/x/bin/cvxpcservice; the first executable file wins.
    const QString folder = QCoreApplication::applicationDirPath();
    const QStringList candidates{folder + QStringLiteral("/../libexec/corvane/cvxpcservice"),
                                 folder + QStringLiteral("/cvxpcservice")};
    for (const QString &candidate : candidates) {
        const QFileInfo program(candidate);
        if (program.isFile() && program.isExecutable())
            return QDir::cleanPath(candidate);
    }
    return {};
}

void XPCHelperBackend::onMainThread(std::function<void()> work)
{
    // On the object's own thread the work runs before this call returns, so a command that cannot
    // reach the broker has its reply called before its caller goes on.
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// Makes sure a live broker connection exists, starting a new broker when there is none. Callers
// rely on m_xpcServiceConnection being set whenever nothing is returned.
std::optional<XPCHelperBackend::Error> XPCHelperBackend::connectToXPCService()
{
    if (m_xpcServiceConnection && m_xpcServiceConnection->isValid())
        return std::nullopt;
    const auto unreachable = [](const QString &why) {
        return Error{kConnectionInvalidCode, QStringLiteral("Couldn't communicate with a helper application. (%1)").arg(why)};
    };
    const QString program = xpcServicePath();
    if (program.isEmpty())
        return unreachable(QStringLiteral("the broker cvxpcservice was not found"));
    UniqueFd mine;
    UniqueFd theirs;
    QString error;
    if (!HelperConnection::makePair(&mine, &theirs, &error))
        return unreachable(error);

    auto *process = new QProcess(this);
    process->setProgram(program);
    process->setArguments({QStringLiteral("--fd"), QString::number(kBrokerFd)});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // The modifier runs in the forked child, so it captures the bare number; theirs keeps
    // ownership in this process and must stay open until the child has started.
    const int childEnd = theirs.get();
    process->setChildProcessModifier([childEnd] {
        // Between fork and exec: async-signal-safe calls only. dup2 leaves the copy open across
        // exec; a descriptor that already is 3 keeps its close-on-exec flag, so clear it.
        if (childEnd == kBrokerFd) {
            const int flags = ::fcntl(kBrokerFd, F_GETFD);
            if (flags < 0 || ::fcntl(kBrokerFd, F_SETFD, flags & ~FD_CLOEXEC) != 0)
                ::_exit(127);
        } else if (::dup2(childEnd, kBrokerFd) < 0) {
            ::_exit(127);
        }
    });
    process->start();
    // Blocks until the program runs or has failed to start, so a failure can still be returned to
    // the caller as an error.
    if (!process->waitForStarted()) {
        const QString why = process->errorString();
        delete process;
        return unreachable(QStringLiteral("the broker %1 could not be started: %2").arg(program, why));
    }
    // Only the broker holds the other end now, so its end is this connection's end.
    theirs.reset();
    auto *connection = new HelperConnection(std::move(mine), HelperConnection::Role::Client, this);
    m_xpcServiceConnection = connection;
    // The pair is captured rather than read from the members, so that a connection ending late
    // cleans up its own broker and not the one that replaced it.
    connect(connection, &HelperConnection::invalidated, this,
            [this, connection, process] { xpcServiceEnded(connection, process); });
    return std::nullopt;
}

void XPCHelperBackend::xpcServiceEnded(HelperConnection *connection, QProcess *process)
{
    // A newer connection may already be in the member; only the one that ended is cleared.
    if (m_xpcServiceConnection == connection)
        m_xpcServiceConnection = nullptr;
    // This runs from the connection's own signal, so deleting it directly would destroy the sender
    // while it is still emitting.
    connection->deleteLater();
    // A process that has already stopped will not emit finished again, so it is disposed of here
    // instead of through the signal below.
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // The process is the timer's context: if it finishes within the grace period and is deleted,
    // the kill is dropped with it.
    QTimer::singleShot(kBrokerExitGraceMilliseconds, process, &QProcess::kill);
}

bool XPCHelperBackend::connectToHelperToolEndpoint(UniqueFd endpoint)
{
    if (m_helperToolConnection && m_helperToolConnection->isValid())
        return true;
    auto *connection = new HelperConnection(std::move(endpoint), HelperConnection::Role::Client, this);
    // Checked before the member is set, so a connection that could not be set up does not take the
    // place of a usable one.
    if (!connection->isValid()) {
        delete connection;
        return false;
    }
    m_helperToolConnection = connection;
    connect(connection, &HelperConnection::invalidated, this, [this, connection] {
        if (m_helperToolConnection == connection)
            m_helperToolConnection = nullptr;
        connection->deleteLater();
    });
    return true;
}

// Runs block with nothing once m_helperToolConnection can be used, or with the reason it cannot.
// With a live helper connection, or when the broker cannot be reached, that happens before this
// call returns; otherwise it waits for the broker's answer.
void XPCHelperBackend::connectAndExecuteCommandBlock(CommandBlock block)
{
    if (m_helperToolConnection && m_helperToolConnection->isValid()) {
        block(std::nullopt);
        return;
    }
    if (const std::optional<Error> error = connectToXPCService()) {
        block(error);
        return;
    }
    emit endpointRequested();
    // By the time the answer comes the member may point to a newer broker; the timeout has to be
    // judged on, and close, the one that was asked.
    const QPointer<HelperConnection> broker = m_xpcServiceConnection;
    const int timeout = endpointTimeoutMilliseconds();
    m_xpcServiceConnection->sendRequest(
        Common::kConnectWithEndpointAndAuthorizationReply, {},
        [this, broker, timeout, block = std::move(block)](const std::optional<HelperMessage> &answer,
                                                          UniqueFd endpoint) {
            if (!answer && broker && broker->isValid()) {
                // Still connected, yet no answer in time: the broker is stuck. Its connection is
                // closed, so it leaves and the next command starts a new one.
                block(Error{kConnectionInterruptedCode,
                            QStringLiteral("The helper's broker did not answer within %1 s.").arg(timeout / 1000.0)});
                broker->close();
                return;
            }
            if (!answer) {
                block(Error{kConnectionInterruptedCode, brokerInterrupted()});
                return;
            }
            // A missing key reads as an empty array, which the size check below refuses.
            const QByteArray authorization = answer->arguments.value(Common::kAuthorizationKey).toByteArray();
            // Another command's endpoint came first and is kept: its reference goes with it, since
            // the helper takes a reference only on the connection it belongs to.
            if (m_helperToolConnection && m_helperToolConnection->isValid()) {
                // Two commands given before any helper connection exists both ask for an endpoint;
                // the first answer connects, and the second command goes out on that connection
                // with the first reference.
                block(std::nullopt);
                return;
            }
            // The reference is checked before the endpoint is used, so a connection is not kept
            // without a reference to go with it.
            if (!endpoint.isValid() || authorization.size() != kAuthorizationSize
                || !connectToHelperToolEndpoint(std::move(endpoint))) {
                block(Error{kNoEndpointCode, QStringLiteral("The operation couldn't be completed. (%1: the broker gave no "
                                                            "endpoint to the helper)")
                                                 .arg(QString::fromLocal8Bit(std::strerror(kNoEndpointCode)))});
                return;
            }
            m_authorization = authorization;
            block(std::nullopt);
        },
        timeout);
}

void XPCHelperBackend::sendCommand(const QString &command, const QCborMap &arguments, ReplyHandler reply)
{
    // The arguments are captured by value because the work may be queued and run after the
    // caller's own have gone.
    onMainThread([this, command, arguments, reply = std::move(reply)] {
        connectAndExecuteCommandBlock([this, command, arguments, reply](const std::optional<Error> &error) {
            if (error) {
                reply(Reply::unreachable(error->code, error->description));
                return;
            }
            QCborMap request = arguments;
            // Read at sending time, not when the command was given: the connect step may just have
            // replaced the reference.
            request.insert(Common::kAuthorizationKey, m_authorization);
            m_helperToolConnection->sendRequest(command, request, [reply](const std::optional<HelperMessage> &answer, UniqueFd) {
                if (!answer) {
                    // Reported as interrupted, not unreachable, because the command was already
                    // sent; duringCall makes CVHelper log it as a proxyError instead of a
                    // connectError.
                    reply(Reply::interrupted(kConnectionInterruptedCode,
                                             QStringLiteral("The connection to the helper was interrupted.")));
                    return;
                }
                // An absent key reads as undefined, and only that counts as success: a CBOR null
                // or a number under the key is a failure.
                const QCborValue failure = answer->arguments.value(Common::kFailureKey);
                if (failure.isUndefined())
                    reply(Reply::success());
                else if (failure.isString())
                    reply(Reply::failure(failure.toString()));
                else // not success either
                    reply(Reply::failure(QStringLiteral("The helper's reply could not be read.")));
            });
        });
    });
}

void XPCHelperBackend::installCertToSystemKeychain(const QByteArray &archive, const QString &password, ReplyHandler reply)
{
    sendCommand(Common::kInstallCertToSystemKeychain,
                QCborMap{{Common::kDataKey, archive}, {Common::kPasswordKey, password}}, std::move(reply));
}

void XPCHelperBackend::installCACertToSystemKeychain(const QByteArray &certificate, ReplyHandler reply)
{
    sendCommand(Common::kInstallCACertToSystemKeychain, QCborMap{{Common::kDataKey, certificate}}, std::move(reply));
}

void XPCHelperBackend::removeCertFromSystemKeychain(const QByteArray &certificate, ReplyHandler reply)
{
    // The certificate travels under kCertificateKey here, while both installs use kDataKey.
    sendCommand(Common::kRemoveCertFromSystemKeychain, QCborMap{{Common::kCertificateKey, certificate}},
                std::move(reply));
}

void XPCHelperBackend::installHelperTool(ReplyHandler reply)
{
    // Asks the broker directly and skips the endpoint step, since that step needs a helper that is
    // already there.
    onMainThread([this, reply = std::move(reply)] {
        if (const std::optional<Error> error = connectToXPCService()) {
            reply(Reply::unreachable(error->code, error->description));
            return;
        }
        m_xpcServiceConnection->sendRequest(Common::kInstallHelperToolWithReply, {},
                                            [reply](const std::optional<HelperMessage> &answer, UniqueFd) {
                                                if (!answer) {
                                                    reply(Reply::interrupted(kConnectionInterruptedCode, brokerInterrupted()));
                                                    return;
                                                }
                                                const QCborValue error = answer->arguments.value(Common::kErrorKey);
                                                if (error.isUndefined()) {
                                                    reply(Reply::success());
                                                    return;
                                                }
                                                // An error that is not a map reads as an empty one,
                                                // giving an empty text and code 0. The text is still
                                                // set, so CVHelper takes it as a failure and turns
                                                // the 0 into 1.
                                                const QCborMap details = error.toMap();
                                                reply(Reply::failure(details.value(Common::kErrorDescriptionKey).toString(),
                                                                     int(details.value(Common::kErrorCodeKey).toInteger())));
                                            });
    });
}
