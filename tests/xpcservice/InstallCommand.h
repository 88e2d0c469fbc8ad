#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>

// The command the broker runs to install the helper, as a test gives it: a script in the test's
// folder that notes each run (its process id) in "runs" and ends as its outcome says: an exit
// status ("0" also creates the installed file, as a real installation puts the socket unit in
// place), "kill" (killed by SIGKILL) or "wait" (until the file "go" appears, then 0).
class InstallCommand
{
public:
    explicit InstallCommand(const QString &folder)
        : m_folder(folder)
    {
        QFile script(path(QStringLiteral("install.sh")));
        if (script.open(QIODevice::WriteOnly))
            script.write("cd \"$(dirname \"$0\")\" || exit 100\n"
                         "echo $$ >> runs\n"
                         "case \"$1\" in\n"
                         "  kill) kill -KILL $$ ;;\n"
                         "  wait) while [ ! -e go ]; do sleep 0.05; done; exit 0 ;;\n"
                         "esac\n"
                         "[ \"$1\" = 0 ] && touch installed\n"
                         "exit \"$1\"\n");
    }

    QString path(const QString &name) const { return QDir(m_folder).filePath(name); }
    // The file whose presence means "installed".
    QString installedFile() const { return path(QStringLiteral("installed")); }
    // The command line (CORVANE_HELPER_INSTALL_COMMAND) for an outcome.
    QString commandLine(const QString &outcome) const
    {
        return QStringLiteral("/bin/sh \"%1\" %2").arg(path(QStringLiteral("install.sh")), outcome);
    }
    // The process ids of the runs so far.
    QStringList runs() const
    {
        QFile file(path(QStringLiteral("runs")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void markInstalled() const { touch(installedFile()); }
    void letGo() const { touch(path(QStringLiteral("go"))); }

private:
    static void touch(const QString &file)
    {
        QFile created(file);
        created.open(QIODevice::WriteOnly);
    }

    QString m_folder;
};
