#pragma once

#include "HelperToolProcess.h"
#include "ThrowawayUser.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

// corvane-helperprobe run as the throwaway user: it takes an authorization reference over its
// own connection to the helper and holds both until it is stopped, so a test can use a
// reference whose subject is an ordinary user. The helper accepts a reference only over the
// connection that took it and that connection's endpoints, so the probe hands the test
// endpoints the way the broker hands them to the application: over a socket pair whose other
// end is the probe's descriptor 3. It also ends when the test does: its input closes.
class ProbeProcess
{
public:
    static QString program() { return QStringLiteral(CORVANE_BIN_DIR "/corvane-helperprobe"); }

    ~ProbeProcess() { stop(); }

    // The reference, or empty with the probe's line (error=, status=, closed) in answer.
    QByteArray start(const QString &socketPath, QString *answer = nullptr)
    {
        UniqueFd mine;
        UniqueFd theirs;
        QString error;
        if (!HelperConnection::makePair(&mine, &theirs, &error)) {
            if (answer)
                *answer = QStringLiteral("error=") + error;
            return {};
        }
        // In the child, before setpriv and the probe are executed: the probe's end becomes
        // descriptor 3, which survives both.
        const int theirsFd = theirs.get();
        m_process.setChildProcessModifier([theirsFd] {
            if (theirsFd == kEndpointsFd)
                ::fcntl(kEndpointsFd, F_SETFD, 0);
            else
                ::dup2(theirsFd, kEndpointsFd);
        });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ThrowawayUser::start(
            m_process, program(),
            {QStringLiteral("--socket"), socketPath, QStringLiteral("--endpoints-fd"), QString::number(kEndpointsFd)});
        if (!m_process.waitForStarted(10000))
            return {};
        theirs.reset();
        m_endpoints = std::make_unique<HelperConnection>(std::move(mine), HelperConnection::Role::Client);
        const QDeadlineTimer deadline(20000);
        while (!m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return {};
            m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        }
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (answer)
            *answer = line;
        return line.startsWith(QLatin1String("authorization=")) ? QByteArray::fromHex(line.mid(14).toLatin1()) : QByteArray();
    }

    qint64 pid() const { return m_process.processId(); }

    // A connection to the helper that belongs to the probe's own: commands sent over it may use
    // the probe's reference. nullptr when the probe gave none within the bound.
    HelperConnection *endpoint(QObject *parent = nullptr)
    {
        if (!m_endpoints)
            return nullptr;
        HelperReply reply = helperRequest(m_endpoints.get(), QStringLiteral("endpoint"), {}, 20000);
        if (!reply.fd.isValid())
            return nullptr;
        return new HelperConnection(std::move(reply.fd), HelperConnection::Role::Client, parent);
    }

    // Closes its input: it closes its connection and ends.
    void stop()
    {
        ThrowawayUser::endByClosingInput(m_process);
        m_endpoints.reset();
    }

private:
    static constexpr int kEndpointsFd = 3;

    QProcess m_process;
    std::unique_ptr<HelperConnection> m_endpoints;
};
