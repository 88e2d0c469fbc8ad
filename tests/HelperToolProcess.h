#pragma once

#include "shared/HelperConnection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <optional>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>

// The privileged helper (cvhelpertool) started for a test, as root, on a socket, System keystore
// root and state folder of its own below one temporary folder. The folder is 0755 so that a
// program run as the throwaway user reaches the socket. By default the only client the helper
// accepts is the test program itself, and it asks polkit on a bus that does not exist (so only
// root is granted an administrator's right); a test with a polkit stand-in passes its bus.
// stop(), kill() and restart() keep the folders, so a restarted helper finds what the last left.
class HelperToolProcess
{
public:
    HelperToolProcess()
    {
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        m_authorizedClients = {QCoreApplication::applicationFilePath()};
        m_systemBusAddress = QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-system-bus"));
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setReadChannel(QProcess::StandardError);
        endWithTest(m_process);
    }

    // A program the test started ends when the test does, even when it crashes.
    static void endWithTest(QProcess &process)
    {
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    }
    ~HelperToolProcess() { kill(); }

    static QString program() { return QStringLiteral(CORVANE_BIN_DIR "/cvhelpertool"); }

    QString directory() const { return m_dir.path(); }
    QString socketPath() const { return m_dir.filePath(QStringLiteral("run/helper.sock")); }
    QString keystoreRoot() const { return m_dir.filePath(QStringLiteral("system-keychain")); }
    QString stateDirectory() const { return m_dir.filePath(QStringLiteral("state")); }
    QString rightsFile() const { return stateDirectory() + QStringLiteral("/rights.json"); }

    void setAuthorizedClients(const QStringList &clients) { m_authorizedClients = clients; }
    void setSystemBusAddress(const QString &address) { m_systemBusAddress = address; }

    QStringList arguments(bool withSocket = true) const
    {
        QStringList arguments{QStringLiteral("--keystore-root"), keystoreRoot(), QStringLiteral("--state-dir"), stateDirectory()};
        if (withSocket)
            arguments += {QStringLiteral("--socket"), socketPath()};
        for (const QString &client : m_authorizedClients)
            arguments += {QStringLiteral("--authorized-client"), client};
        return arguments;
    }

    // Starts the helper and waits (boundedly) until it listens; false when it ended instead.
    bool start(const QStringList &extraArguments = {})
    {
        m_extraArguments = extraArguments;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_systemBusAddress);
        m_process.setProcessEnvironment(environment);
        const qsizetype logged = log().size();
        m_process.start(program(), arguments() + extraArguments);
        return m_process.waitForStarted(10000) && waitForLog(QStringLiteral("listening on"), 20000, logged);
    }

    // Starts the helper the way systemd does, through systemd-socket-activate: the socket is
    // bound first and the helper is started with it on the first connection.
    bool startActivated()
    {
        QStringList arguments{QStringLiteral("-l"), socketPath(),
                              QStringLiteral("-E"), QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=") + m_systemBusAddress,
                              program()};
        arguments += this->arguments(false);
        QDir().mkpath(QFileInfo(socketPath()).absolutePath());
        const qsizetype logged = log().size();
        m_process.start(QStringLiteral("/usr/bin/systemd-socket-activate"), arguments);
        return m_process.waitForStarted(10000) && waitForLog(QStringLiteral("Listening on"), 20000, logged);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            kill();
        log();
    }
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
        log();
    }
    bool restart()
    {
        stop();
        return start(m_extraArguments);
    }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    QProcess &process() { return m_process; }

    // Everything the helper wrote to standard error so far.
    QString log()
    {
        // Nothing to read (and a warning for trying) before the first start.
        if (m_process.isOpen())
            m_log += QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_log;
    }
    // Waits (boundedly) until text appears in the log (after its first from characters); false
    // when the helper ended or the bound passed.
    bool waitForLog(const QString &text, int timeoutMs = 20000, qsizetype from = 0)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (log().indexOf(text, from) < 0) {
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        }
        return true;
    }

    // A client connection to the named socket; nullptr when nothing listens.
    HelperConnection *connect(QObject *parent = nullptr) const
    {
        QString error;
        return HelperConnection::connectToPath(socketPath(), &error, parent);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QStringList m_authorizedClients;
    QString m_systemBusAddress;
    QStringList m_extraArguments;
    QString m_log;
};

// The outcome of one request, waited for with an event loop of its own.
struct HelperReply
{
    std::optional<HelperMessage> message; // empty: the connection ended before the answer
    UniqueFd fd;
    bool timedOut = false; // neither answer nor end within the bound: a failure of the test

    QCborMap arguments() const { return message ? message->arguments : QCborMap(); }
    QString failure() const { return arguments().value(QStringLiteral("failure")).toString(); }
};

inline HelperReply helperRequest(HelperConnection *connection, const QString &operation, const QCborMap &arguments = {},
                                 int boundMs = 60000)
{
    struct State
    {
        HelperReply reply;
        bool done = false;
        QEventLoop loop;
    };
    auto state = std::make_shared<State>();
    connection->sendRequest(operation, arguments, [state](const std::optional<HelperMessage> &message, UniqueFd fd) {
        state->reply.message = message;
        state->reply.fd = std::move(fd);
        state->done = true;
        state->loop.quit();
    });
    if (!state->done) {
        QTimer::singleShot(boundMs, &state->loop, &QEventLoop::quit);
        state->loop.exec();
    }
    if (!state->done)
        state->reply.timedOut = true;
    return std::move(state->reply);
}
