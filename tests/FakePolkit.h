#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/prctl.h>

// A private message bus (dbus-daemon with a configuration of its own, no system policy) and on
// it corvane-fakepolkit, which answers polkit's CheckAuthorization as told: "grant", "deny",
// "dismiss", "cancel" or "hold" (no answer until the mode changes). The helper reaches it when
// its DBUS_SYSTEM_BUS_ADDRESS is busAddress(). Every question is recorded, and so is every
// CancelCheckAuthorization (which ends the held question it names).
class FakePolkit
{
public:
    FakePolkit()
    {
        m_authority.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Both end when the test does, even when it crashes.
        for (QProcess *process : {&m_daemon, &m_authority})
            process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    }
    ~FakePolkit() { stop(); }

    // Only the bus: nobody answers for polkit on it.
    bool startBus()
    {
        if (m_daemon.state() != QProcess::NotRunning)
            return true;
        QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig>\n"
                     "  <listen>unix:dir=" + QFile::encodeName(m_dir.path()) + "</listen>\n"
                     "  <auth>EXTERNAL</auth>\n"
                     "  <policy context=\"default\">\n"
                     "    <allow user=\"*\"/>\n"
                     "    <allow own=\"*\"/>\n"
                     "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                     "    <allow eavesdrop=\"true\"/>\n"
                     "  </policy>\n"
                     "</busconfig>\n");
        config.close();
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                                                       QStringLiteral("--nopidfile"), QStringLiteral("--nosyslog"),
                                                       QStringLiteral("--print-address")});
        const QByteArray line = readLine(m_daemon);
        m_address = QString::fromUtf8(line).trimmed();
        return !m_address.isEmpty();
    }

    // The bus and the stand-in, answering with mode.
    bool start(const QString &mode = QStringLiteral("grant"))
    {
        if (!startBus())
            return false;
        setMode(mode);
        m_authority.start(QStringLiteral(CORVANE_BIN_DIR "/corvane-fakepolkit"),
                          {QStringLiteral("--address"), m_address, QStringLiteral("--mode-file"), modeFile(),
                           QStringLiteral("--record-file"), recordFile()});
        return readLine(m_authority).trimmed() == "ready";
    }

    void setMode(const QString &mode)
    {
        QSaveFile file(modeFile());
        if (file.open(QIODevice::WriteOnly)) {
            file.write(mode.toUtf8());
            file.commit();
        }
    }

    QString busAddress() const { return m_address; }

    // The questions asked so far, oldest first: kind, pid, start-time, uid (each "type:value"),
    // action, details (their number), flags, cancellation.
    QList<QJsonObject> questions() const
    {
        QList<QJsonObject> questions;
        for (const QJsonObject &line : records())
            if (!line.contains(QStringLiteral("cancel")))
                questions.append(line);
        return questions;
    }

    // The cancellation ids of the CancelCheckAuthorization calls so far, oldest first.
    QStringList cancellations() const
    {
        QStringList ids;
        for (const QJsonObject &line : records())
            if (line.contains(QStringLiteral("cancel")))
                ids.append(line.value(QStringLiteral("cancel")).toString());
        return ids;
    }

    // Ends the stand-in; the bus stays, without polkit.
    void stopAuthority() { end(m_authority); }
    void stop()
    {
        end(m_authority);
        end(m_daemon);
    }

private:
    QList<QJsonObject> records() const
    {
        QList<QJsonObject> lines;
        QFile file(recordFile());
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    lines.append(QJsonDocument::fromJson(line).object());
        return lines;
    }
    QString modeFile() const { return m_dir.filePath(QStringLiteral("mode")); }
    QString recordFile() const { return m_dir.filePath(QStringLiteral("questions.jsonl")); }

    static QByteArray readLine(QProcess &process)
    {
        const QDeadlineTimer deadline(20000);
        if (!process.waitForStarted(10000))
            return {};
        while (!process.canReadLine()) {
            if (process.state() == QProcess::NotRunning || deadline.hasExpired())
                return {};
            process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        }
        return process.readLine();
    }
    static void end(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QProcess m_authority;
    QString m_address;
};
