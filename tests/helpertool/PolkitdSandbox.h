#pragma once

#include "FakePolkit.h"
#include "HelperToolProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryDir>

#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>

// The real polkitd on a private bus, run by polkitd-sandbox.sh in a mount namespace where it sees
// only the helper's policy and one rule of the test's: for the action it is started with, the
// rule answers by the mode ("grant", "deny", or "slow": yes, after nine seconds) and logs
// "corvane rule: <action> for uid <uid> pid <pid>: <mode>". Every call to polkit's Authority on
// the bus is recorded by dbus-monitor. Everything ends when the test does.
class PolkitdSandbox
{
public:
    static constexpr const char *kPolkitd = "/usr/lib/polkit-1/polkitd";

    PolkitdSandbox()
    {
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        m_polkitd.setProcessChannelMode(QProcess::MergedChannels);
        // SIGTERM would not do: unshare holds it back while polkitd runs.
        m_polkitd.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        HelperToolProcess::endWithTest(m_monitor);
    }
    ~PolkitdSandbox()
    {
        for (QProcess *process : {&m_polkitd, &m_monitor}) {
            process->kill();
            process->waitForFinished(10000);
        }
    }

    static QString script() { return sourceFile(QStringLiteral("polkitd-sandbox.sh")); }
    static QString policyFile()
    {
        return sourceFile(QStringLiteral("../../packaging/com.velmora.corvane.mac.helpertool.policy"));
    }

    // Why polkitd cannot be run here, or empty when it can.
    static QString unavailableReason()
    {
        if (!QFile::exists(QLatin1String(kPolkitd)) || ::getpwnam("polkitd") == nullptr)
            return QStringLiteral("polkitd is not installed (Debian package polkitd)");
        QTemporaryDir work;
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(QStringLiteral("/bin/sh"), {script(), QStringLiteral("check"), work.path()});
        if (!check.waitForFinished(20000) || check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0)
            return QStringLiteral("a private mount namespace with bind mounts is not permitted here: ")
                   + QString::fromLocal8Bit(check.readAll()).trimmed();
        return {};
    }

    // The bus, its monitor and polkitd, with the rule for actionId answering by mode; false when
    // polkitd did not take its name on the bus in time.
    bool start(const QString &actionId, const QString &mode)
    {
        if (!m_bus.startBus() || !m_bus.busAddress().startsWith(QLatin1String("unix:path=")))
            return false;
        // polkitd connects as its own user, through the bus's folder.
        const QString socket = m_bus.busAddress().mid(10).section(QLatin1Char(','), 0, 0);
        ::chmod(QFile::encodeName(QFileInfo(socket).absolutePath()).constData(), 0755);
        setMode(mode);

        m_monitor.start(QStringLiteral("dbus-monitor"),
                        {QStringLiteral("--address"), m_bus.busAddress(),
                         QStringLiteral("type='method_call',interface='org.freedesktop.PolicyKit1.Authority'")});
        // Once it monitors, the bus takes its name away.
        if (!waitFor(m_monitor, m_monitorLog, QStringLiteral("member=NameLost"), 20000))
            return false;

        m_polkitd.start(QStringLiteral("/bin/sh"),
                        {script(), QStringLiteral("run"), m_dir.path(), m_bus.busAddress(), policyFile(), actionId});
        return waitForLog(QStringLiteral("polkitd-sandbox: ready\n"), 30000);
    }

    // Read by the rule as polkitd's user.
    void setMode(const QString &mode)
    {
        QSaveFile file(m_dir.filePath(QStringLiteral("mode")));
        file.setDirectWriteFallback(false);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(mode.toUtf8());
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                | QFileDevice::ReadOther);
            file.commit();
        }
    }

    QString busAddress() const { return m_bus.busAddress(); }

    // Everything polkitd (and the script running it) wrote so far.
    QString log()
    {
        m_polkitdLog += QString::fromLocal8Bit(m_polkitd.readAll());
        return m_polkitdLog;
    }
    bool waitForLog(const QString &text, int timeoutMs) { return waitFor(m_polkitd, m_polkitdLog, text, timeoutMs); }

    // One call to polkit's Authority: who sent it and its arguments of type string (for
    // CheckAuthorization the action and the cancellation id; for CancelCheckAuthorization the id).
    struct Call
    {
        QString sender;
        QStringList strings;
    };
    QList<Call> calls(const QString &member)
    {
        // What the monitor printed while this process did not read.
        m_monitor.waitForReadyRead(0);
        m_monitorLog += QString::fromUtf8(m_monitor.readAllStandardOutput());
        QList<Call> calls;
        bool inCall = false;
        for (const QString &line : m_monitorLog.split(QLatin1Char('\n'))) {
            if (!line.startsWith(QLatin1Char(' '))) {
                inCall =
                    line.startsWith(QLatin1String("method call ")) && line.endsWith(QLatin1String("member=") + member);
                if (inCall)
                    calls.append({line.section(QLatin1String("sender="), 1).section(QLatin1Char(' '), 0, 0), {}});
            } else if (inCall && line.startsWith(QLatin1String("   string \"")) && line.endsWith(QLatin1Char('"'))) {
                // Three spaces: an argument of the call, not a part of one.
                calls.last().strings.append(line.mid(11).chopped(1));
            }
        }
        return calls;
    }

private:
    // Next to this file in the source tree, where the test was built.
    static QString sourceFile(const QString &relative)
    {
        return QDir::cleanPath(QFileInfo(QStringLiteral(__FILE__)).dir().filePath(relative));
    }
    static bool waitFor(QProcess &process, QString &log, const QString &text, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        if (!process.waitForStarted(10000))
            return false;
        for (;;) {
            log += QString::fromLocal8Bit(process.readAllStandardOutput());
            if (log.contains(text))
                return true;
            if (process.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        }
    }

    QTemporaryDir m_dir;
    FakePolkit m_bus; // its bus only
    QProcess m_monitor;
    QString m_monitorLog;
    QProcess m_polkitd;
    QString m_polkitdLog;
};
