#pragma once

#include "ThrowawayUser.h"

#include <QDeadlineTimer>
#include <QProcess>

// corvane-helperprobe run as the throwaway user: it takes an authorization reference over its
// own connection to the helper and holds both until it is stopped, so a test can use a
// reference whose subject is an ordinary user. It also ends when the test does: its input closes.
class ProbeProcess
{
public:
    static QString program() { return QStringLiteral(CORVANE_BIN_DIR "/corvane-helperprobe"); }

    ~ProbeProcess() { stop(); }

    // The reference, or empty with the probe's line (error=, status=, closed) in answer.
    QByteArray start(const QString &socketPath, QString *answer = nullptr)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ThrowawayUser::start(m_process, program(), {QStringLiteral("--socket"), socketPath});
        if (!m_process.waitForStarted(10000))
            return {};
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

    // Closes its input: it closes its connection and ends.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    QProcess m_process;
};
