#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A real notification server for a test: a private session bus of the test's own (its address is
// put in DBUS_SESSION_BUS_ADDRESS, for this process and the programs it starts), Xvfb, and dunst,
// which lists what it received (`dunstctl history`) and clicks like a user would (`dunstctl action
// 0` on the body, `dunstctl context` through its menu program, which picks "OpenCert").
// Notifications stay until they are clicked or closed. Everything it started ends with it.
class NotificationServer
{
public:
    static constexpr int kTimeoutMSecs = 20000;

    ~NotificationServer()
    {
        stop(m_dunst);
        stop(m_display);
        stop(m_bus);
    }

    // The tools it needs, or the first one missing.
    static QString missingTool()
    {
        for (const char *tool : {"dbus-daemon", "Xvfb", "dunst", "dunstctl", "busctl"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QString::fromLatin1(tool);
        return {};
    }

    // The bus alone: no service directories, so nothing is started on demand and "no server"
    // means no server.
    bool startBus()
    {
        if (m_bus)
            return true;
        if (!m_dir.isValid())
            return false;
        const QString config = m_dir.filePath("session.conf");
        const QByteArray text = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                "<busconfig>\n"
                                "  <type>session</type>\n"
                                "  <listen>unix:tmpdir="
                                + m_dir.path().toUtf8()
                                + "</listen>\n"
                                  "  <auth>EXTERNAL</auth>\n"
                                  "  <policy context=\"default\">\n"
                                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                  "    <allow eavesdrop=\"true\"/>\n"
                                  "    <allow own=\"*\"/>\n"
                                  "  </policy>\n"
                                  "</busconfig>\n";
        if (!writeFile(config, text))
            return false;
        m_bus = std::make_unique<QProcess>();
        m_bus->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_bus->start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
        m_address = firstLine(*m_bus);
        if (m_address.isEmpty())
            return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        return true;
    }

    // The bus (when not yet there) and dunst on a display of its own.
    bool start()
    {
        if (m_dunst)
            return true;
        if (!startBus())
            return false;
        m_display = std::make_unique<QProcess>();
        m_display->setStandardErrorFile(QProcess::nullDevice()); // its start-up chatter is noise here
        m_display->start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
        const QString number = firstLine(*m_display);
        if (number.isEmpty())
            return false;

        const QString picker = m_dir.filePath("pick-opencert.sh");
        const QString rc = m_dir.filePath("dunstrc");
        if (!writeFile(picker, "#!/bin/sh\nexec grep -m1 OpenCert\n",
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
            || !writeFile(rc, "[global]\n    dmenu = " + picker.toUtf8()
                                  + "\n    browser = /bin/true\n"
                                    "[urgency_low]\n    timeout = 0\n"
                                    "[urgency_normal]\n    timeout = 0\n"
                                    "[urgency_critical]\n    timeout = 0\n"))
            return false;

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", ":" + number);
        m_dunst = std::make_unique<QProcess>();
        m_dunst->setProcessEnvironment(environment);
        m_dunst->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_dunst->start("dunst", {"-config", rc});
        return m_dunst->waitForStarted(kTimeoutMSecs);
    }

    bool isRunning() const { return m_dunst != nullptr; }
    QString busAddress() const { return m_address; }

    QByteArray dunstctl(const QStringList &arguments) const
    {
        QProcess process;
        process.start("dunstctl", arguments);
        if (!process.waitForFinished(kTimeoutMSecs))
            return {};
        return process.readAllStandardOutput();
    }
    // How many notifications dunst shows now.
    int displayed() const
    {
        bool ok = false;
        const int count = dunstctl({"count", "displayed"}).trimmed().toInt(&ok);
        return ok ? count : -1;
    }

    static bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions = {})
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        file.close();
        return permissions == QFileDevice::Permissions() || file.setPermissions(permissions);
    }

private:
    // The first line a freshly started process prints (an address, a display number).
    static QString firstLine(QProcess &process)
    {
        if (!process.waitForStarted(kTimeoutMSecs))
            return {};
        QDeadlineTimer deadline(kTimeoutMSecs);
        while (!process.canReadLine() && !deadline.hasExpired() && process.state() == QProcess::Running)
            process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        return QString::fromUtf8(process.readLine()).trimmed();
    }

    static void stop(std::unique_ptr<QProcess> &process)
    {
        if (!process)
            return;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
        process.reset();
    }

    QTemporaryDir m_dir;
    QString m_address;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_display;
    std::unique_ptr<QProcess> m_dunst;
};
