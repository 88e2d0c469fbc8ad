#include "xpcservice/XPCService.h"

#include "shared/Common.h"

#include <QCborMap>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr qsizetype kAuthorizationSize = 32;

// What a shell reports for a command it could not run.
constexpr int kCommandNotRun = 127;

QString environmentOr(const char *name, const QString &fallback)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : fallback;
}

XPCServiceProtocol::Error installFailure(int exitCode, QProcess::ExitStatus status)
{
    if (status == QProcess::CrashExit)
        return {128 + exitCode, QStringLiteral("The install command was ended by signal %1.").arg(exitCode)};
    // pkexec's own exit statuses; any other is the install step's.
    switch (exitCode) {
    case 126:
        return {exitCode, QStringLiteral("The administrator's authentication was dismissed (exit status 126).")};
    case 127:
        return {exitCode, QStringLiteral("The administrator's authorization could not be obtained, or pkexec failed "
                                         "(exit status 127).")};
    default:
        return {exitCode, QStringLiteral("The install command failed (exit status %1).").arg(exitCode)};
    }
}

} // namespace

XPCService::Configuration XPCService::Configuration::fromEnvironment()
{
    Configuration configuration;
    configuration.helperSocket = environmentOr(
        "CORVANE_HELPER_SOCKET", QStringLiteral("/run/corvane/%1.sock").arg(Common::kHelperToolLabel));
    if (qEnvironmentVariableIsSet("CORVANE_HELPER_INSTALLED_FILE")) {
        configuration.installedFiles = {qEnvironmentVariable("CORVANE_HELPER_INSTALLED_FILE")};
    } else {
        // The helper's socket unit, wherever the installation put it.
        configuration.installedFiles = {QStringLiteral("/etc/systemd/system/%1.socket").arg(Common::kHelperToolLabel),
                                        QStringLiteral("/usr/lib/systemd/system/%1.socket").arg(Common::kHelperToolLabel)};
    }
    bool ok = false;
    const int timeout = qEnvironmentVariableIntValue("CORVANE_HELPER_ANSWER_TIMEOUT_MS", &ok);
    if (ok && timeout > 0)
        configuration.helperAnswerTimeoutMs = timeout;
    configuration.installCommand = environmentOr(
        "CORVANE_HELPER_INSTALL_COMMAND",
        QStringLiteral("pkexec \"%1/corvane/cvhelpertool-install\"").arg(QStringLiteral(CORVANE_INSTALL_LIBEXECDIR)));
    return configuration;
}

XPCService::XPCService(Configuration configuration, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
{
}

XPCService::~XPCService()
{
    // The connections' handlers still find this object whole while they are told of the end.
    m_closing = true;
    m_queue.clear();
    delete m_helperToolConnection.data();
    delete m_listener.data();
    // An install command still waiting for the administrator is not left running on its own;
    // nobody is left to hear how it ended.
    if (m_installProcess) {
        m_installProcess->disconnect(this);
        delete m_installProcess.data();
    }
}

bool XPCService::run(UniqueFd applicationConnection, QString *error)
{
    struct stat status{};
    if (!applicationConnection.isValid() || ::fstat(applicationConnection.get(), &status) != 0 || !S_ISSOCK(status.st_mode)) {
        if (error)
            *error = QStringLiteral("descriptor %1 is not a socket").arg(applicationConnection.get());
        return false;
    }
    // Inherited without close-on-exec; the install command must not hold the application's
    // connection open after the broker has gone.
    const int flags = ::fcntl(applicationConnection.get(), F_GETFD);
    if (flags < 0 || ::fcntl(applicationConnection.get(), F_SETFD, flags | FD_CLOEXEC) != 0) {
        if (error)
            *error = QStringLiteral("descriptor %1 cannot be kept from child processes").arg(applicationConnection.get());
        return false;
    }
    auto *listener = new HelperConnection(std::move(applicationConnection), HelperConnection::Role::Server, this);
    if (!listener->isValid()) {
        if (error)
            *error = listener->errorString();
        delete listener;
        return false;
    }
    m_listener = listener;
    connect(listener, &HelperConnection::requestReceived, this, &XPCService::serve);
    connect(listener, &HelperConnection::invalidated, this, [this, listener] {
        listener->deleteLater();
        if (!m_closing)
            emit finished();
    });
    return true;
}

void XPCService::serve(const HelperMessage &request)
{
    const QPointer<HelperConnection> listener = m_listener;
    if (request.operation == Common::kInstallHelperToolWithReply) {
        installHelperToolWithReply([listener, request](const std::optional<Error> &error) {
            if (!listener)
                return;
            QCborMap arguments;
            if (error)
                arguments.insert(Common::kErrorKey, QCborMap{{Common::kErrorCodeKey, error->code},
                                                     {Common::kErrorDescriptionKey, error->description}});
            listener->reply(request, arguments);
        });
    } else if (request.operation == Common::kSetupAuthorizationRights) {
        setupAuthorizationRights();
    } else if (request.operation == Common::kConnectWithEndpointAndAuthorizationReply) {
        connectWithEndpointAndAuthorizationReply([listener, request](UniqueFd endpoint, const QByteArray &authorization) {
            if (!listener)
                return;
            if (endpoint.isValid())
                listener->reply(request, QCborMap{{Common::kAuthorizationKey, authorization}}, std::move(endpoint));
            else
                listener->reply(request, {});
        });
    } else {
        qWarning("unknown operation %s", qUtf8Printable(request.operation));
        if (listener)
            listener->reply(request, QCborMap{{Common::kErrorKey, QCborMap{{Common::kErrorCodeKey, EINVAL},
                                                                   {Common::kErrorDescriptionKey,
                                                                    QStringLiteral("Unknown operation.")}}}});
    }
}

bool XPCService::isInstalled() const
{
    for (const QString &file : m_configuration.installedFiles)
        if (!file.isEmpty() && QFileInfo::exists(file))
            return true;
    return false;
}

void XPCService::installHelperToolWithReply(InstallReply reply)
{
    // Present is installed, whatever its version: a damaged installation is not repaired here.
    if (isInstalled()) {
        reply(std::nullopt);
        return;
    }
    m_installWaiters.push_back(std::move(reply));
    if (m_installProcess)
        return; // one administrator prompt answers every request that came meanwhile
    QStringList command = QProcess::splitCommand(m_configuration.installCommand);
    if (command.isEmpty()) {
        installEnded(nullptr, Error{kCommandNotRun, QStringLiteral("No command to install the helper is configured.")});
        return;
    }
    auto *process = new QProcess(this);
    m_installProcess = process;
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // No time limit: the administrator may take his time over the prompt; the wait ends when
    // the command does.
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            installEnded(process, Error{kCommandNotRun, QStringLiteral("The install command could not be started: %1")
                                                            .arg(process->errorString())});
    });
    connect(process, &QProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit && exitCode == 0)
            installEnded(process, std::nullopt);
        else
            installEnded(process, installFailure(exitCode, status));
    });
    const QString program = command.takeFirst();
    qInfo("installing the helper");
    process->start(program, command);
}

void XPCService::installEnded(QProcess *process, const std::optional<Error> &error)
{
    if (process) {
        if (m_installProcess != process)
            return;
        m_installProcess = nullptr;
        process->deleteLater();
    }
    if (error)
        qWarning("the helper was not installed: %s (%d)", qUtf8Printable(error->description), error->code);
    else
        qInfo("the helper is installed");
    std::vector<InstallReply> waiting;
    waiting.swap(m_installWaiters);
    for (const InstallReply &reply : waiting)
        reply(error);
    if (!error && !m_closing) {
        // Installed: take the reference the helper will trust for this user's commands now.
        enqueue([this](std::function<void()> done) { connectToHelperTool([done](HelperConnection *) { done(); }); });
    }
}

void XPCService::setupAuthorizationRights()
{
    // Not installed: the helper creates missing rights itself when it first starts.
    if (!isInstalled())
        return;
    enqueue([this](std::function<void()> done) {
        connectToHelperTool([done](HelperConnection *helper) {
            if (helper)
                helper->sendOneWay(Common::kSetupAuthorizationRights, {});
            done();
        });
    });
}

void XPCService::connectWithEndpointAndAuthorizationReply(EndpointReply reply)
{
    enqueue([this, reply = std::move(reply)](std::function<void()> done) { requestEndpoint(reply, done, true); });
}

void XPCService::requestEndpoint(const EndpointReply &reply, const std::function<void()> &done, bool mayRetry)
{
    const bool kept = m_helperToolConnection && m_helperToolConnection->isValid();
    connectToHelperTool([this, reply, done, kept, mayRetry](HelperConnection *helper) {
        if (!helper) {
            reply(UniqueFd(), {});
            done();
            return;
        }
        // The reference belongs to this connection; an endpoint it gives goes with it.
        const QByteArray authorization = m_authorization;
        const QPointer<HelperConnection> asked = helper;
        helper->sendRequest(
            Common::kConnectWithEndpointReply, {},
            [this, reply, done, kept, mayRetry, authorization, asked](const std::optional<HelperMessage> &answer,
                                                                      UniqueFd endpoint) {
                // No answer on a connection that is still open: the helper did not answer in
                // time, and the connection (with its reference) is given up.
                if (!answer && asked && asked->isValid())
                    asked->close();
                if (!answer && kept && mayRetry) {
                    // The kept connection had ended unnoticed (a helper that was restarted) or
                    // stopped answering: once more, on a new one. Not from inside its end.
                    QTimer::singleShot(0, this, [this, reply, done] { requestEndpoint(reply, done, false); });
                    return;
                }
                if (!answer || !endpoint.isValid()) {
                    qWarning("the helper gave no endpoint");
                    reply(UniqueFd(), {});
                } else {
                    reply(std::move(endpoint), authorization);
                }
                done();
            },
            m_configuration.helperAnswerTimeoutMs);
    });
}

void XPCService::enqueue(Operation operation)
{
    m_queue.push_back(std::move(operation));
    runNext();
}

void XPCService::runNext()
{
    if (m_busy || m_queue.empty() || m_closing)
        return;
    m_busy = true;
    Operation operation = std::move(m_queue.front());
    m_queue.pop_front();
    auto ended = std::make_shared<bool>(false);
    operation([this, ended] {
        if (*ended)
            return;
        *ended = true;
        m_busy = false;
        // Later, not from inside the operation's own handler.
        QTimer::singleShot(0, this, &XPCService::runNext);
    });
}

void XPCService::connectToHelperTool(std::function<void(HelperConnection *)> then)
{
    if (m_helperToolConnection && m_helperToolConnection->isValid()) {
        then(m_helperToolConnection);
        return;
    }
    QString error;
    // Bounded: a helper whose queue of connections stays full is as unreachable as a missing one.
    HelperConnection *helper = HelperConnection::connectToPath(m_configuration.helperSocket, &error, this);
    if (!helper) {
        qWarning("cannot reach the helper at %s: %s", qUtf8Printable(m_configuration.helperSocket), qUtf8Printable(error));
        then(nullptr);
        return;
    }
    connect(helper, &HelperConnection::invalidated, this, [this, helper] {
        // The reference died with the connection; the next request makes both anew.
        if (m_helperToolConnection == helper) {
            m_helperToolConnection = nullptr;
            m_authorization.clear();
            qInfo("the helper connection has ended");
        }
        helper->deleteLater();
    });
    helper->sendRequest(
        Common::kAuthorizationCreate, {},
        [this, helper, then](const std::optional<HelperMessage> &answer, UniqueFd) {
            const QByteArray authorization =
                answer ? answer->arguments.value(Common::kAuthorizationKey).toByteArray() : QByteArray();
            if (authorization.size() != kAuthorizationSize) {
                if (answer)
                    qWarning("the helper refused an authorization reference (status %lld)",
                             answer->arguments.value(QStringLiteral("status")).toInteger());
                else
                    qWarning("the helper connection ended before it gave an authorization reference");
                helper->close();
                then(nullptr);
                return;
            }
            m_helperToolConnection = helper;
            m_authorization = authorization;
            then(helper);
        },
        m_configuration.helperAnswerTimeoutMs);
}
