#pragma once

#include "ThrowawayUser.h"
#include "shared/HelperConnection.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

// cvxpcservice started as the application starts it: its end of a socketpair as descriptor 3,
// "--fd 3", the environment the test sets. connection() is the application's end.
class BrokerProcess
{
public:
    BrokerProcess()
    {
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setReadChannel(QProcess::StandardError);
    }
    ~BrokerProcess() { stop(); }

    static QString program() { return QStringLiteral(CORVANE_BIN_DIR "/cvxpcservice"); }

    void setEnvironment(const QProcessEnvironment &environment) { m_process.setProcessEnvironment(environment); }

    // Starts the broker (as the throwaway user when asked); false when it did not start.
    bool start(bool asThrowawayUser = false)
    {
        UniqueFd mine;
        UniqueFd theirs;
        QString error;
        if (!HelperConnection::makePair(&mine, &theirs, &error))
            return false;
        const int childEnd = theirs.get();
        m_process.setChildProcessModifier([childEnd] {
            if (childEnd == 3)
                ::fcntl(3, F_SETFD, 0);
            else
                ::dup2(childEnd, 3);
        });
        const QStringList arguments{QStringLiteral("--fd"), QStringLiteral("3")};
        if (asThrowawayUser)
            ThrowawayUser::start(m_process, program(), arguments);
        else
            m_process.start(program(), arguments);
        if (!m_process.waitForStarted(10000))
            return false;
        theirs.reset();
        m_connection = std::make_unique<HelperConnection>(std::move(mine), HelperConnection::Role::Client);
        return true;
    }

    HelperConnection *connection() const { return m_connection.get(); }
    QProcess &process() { return m_process; }

    // Closes the application's end and waits (boundedly) for the broker to leave; its exit code,
    // or -1 when it did not leave by itself.
    int closeAndWait()
    {
        m_connection.reset();
        if (!m_process.waitForFinished(20000))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    // Everything the broker wrote to standard error so far.
    QByteArray log()
    {
        m_log += m_process.readAllStandardError();
        return m_log;
    }

    void stop()
    {
        m_connection.reset();
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    QProcess m_process;
    std::unique_ptr<HelperConnection> m_connection;
    QByteArray m_log;
};
