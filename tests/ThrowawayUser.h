#pragma once

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <sys/types.h>
#include <unistd.h>

// A user with no name, no groups and no rights of its own, for the tests that check what an
// ordinary user may and may not do. The tests run as root (as CI does); a program started
// through run() drops to this user before it starts. No passwd entry is needed: setpriv sets
// the ids directly.
namespace ThrowawayUser {

constexpr uid_t kUid = 64123;
constexpr gid_t kGid = 64123;

// Only root can start a program as another user.
inline bool available()
{
    return ::geteuid() == 0 && QFile::exists(QStringLiteral("/usr/bin/setpriv"));
}

// Starts program as the throwaway user, with the environment already set on process.
inline void start(QProcess &process, const QString &program, const QStringList &arguments = {})
{
    QStringList wrapped{QStringLiteral("--reuid=%1").arg(kUid), QStringLiteral("--regid=%1").arg(kGid),
                        QStringLiteral("--clear-groups"), QStringLiteral("--"), program};
    wrapped += arguments;
    process.start(QStringLiteral("/usr/bin/setpriv"), wrapped);
}

// Ends a test program that ends when its input closes: closes its input, then kills it if it
// has not gone within the bound.
inline void endByClosingInput(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

// Hands a file or folder the test made over to the throwaway user.
inline bool giveTo(const QString &path)
{
    return ::chown(QFile::encodeName(path).constData(), kUid, kGid) == 0;
}

} // namespace ThrowawayUser
