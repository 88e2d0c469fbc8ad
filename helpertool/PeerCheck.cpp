/*
 * Reads socket options and /proc to tell which process is at the other end of a connection, and
 * later whether it is still the same one. isAuthorizedClient compares the file a process runs with
 * the configured paths. subjectOfSocket records pid, start time and uid together with a pidfd;
 * isStillSubject takes that record and pidfd back and holds them against what /proc says at that
 * moment. A failed lookup ends in refusal or an empty result, and the text for it goes to the
 * optional reason.
 */
#include "helpertool/PeerCheck.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SO_PEERPIDFD
// Stands in where the system headers lack the constant. A kernel that does not know the option
// fails the getsockopt call, and subjectOfSocket then falls back to pidfd_open.
#define SO_PEERPIDFD 77 // Linux 6.5
#endif

namespace {

QByteArray procPath(pid_t pid, const char *entry)
{
    return QByteArray("/proc/") + QByteArray::number(pid) + '/' + entry;
}

} // namespace

PeerCheck::PeerCheck(QStringList authorizedClients)
    : m_authorizedClients(std::move(authorizedClients))
{
}

bool PeerCheck::isAuthorizedClient(pid_t pid, QString *reason) const
{
    const auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (pid <= 0)
        return refuse(QStringLiteral("no peer process"));

    const QByteArray exeLink = procPath(pid, "exe");
    // readlink writes no terminating zero, so the path below is built from the returned length and
    // not read as a C string.
    char target[PATH_MAX + 1];
    const ssize_t length = ::readlink(exeLink.constData(), target, PATH_MAX);
    if (length <= 0)
        return refuse(QStringLiteral("the peer's executable cannot be read"));
    const QString executable = QFile::decodeName(QByteArray(target, length));
    // A program whose file was replaced or removed since it started is no longer the installed one.
    if (executable.endsWith(QLatin1String(" (deleted)")))
        return refuse(QStringLiteral("the peer's executable %1 was deleted").arg(executable));

    // The file the process runs, whatever its path says now.
    struct stat running{};
    if (::stat(exeLink.constData(), &running) != 0)
        return refuse(QStringLiteral("the peer's executable cannot be examined"));

    for (const QString &client : m_authorizedClients) {
        // The kernel's link holds a resolved path, so a configured path must be resolved too: a
        // client listed as /usr/bin/app that links to /opt/app/app matches a process whose link
        // reads /opt/app/app. The result is empty when the file does not exist, and such an entry
        // is passed over.
        const QString canonical = QFileInfo(client).canonicalFilePath();
        if (canonical.isEmpty() || canonical != executable)
            continue;
        struct stat installed{};
        if (::stat(QFile::encodeName(canonical).constData(), &installed) != 0)
            continue;
        // Equal paths do not prove equal files, since another file may have taken the path; device
        // and inode do. From here on a mismatch refuses at once instead of trying the next entry.
        if (installed.st_dev != running.st_dev || installed.st_ino != running.st_ino)
            return refuse(QStringLiteral("the peer does not run the file now at %1").arg(canonical));
        // Mode 0755 passes because 0755 & 0022 is 0; mode 0775 leaves 0020 and is refused.
        if (!S_ISREG(running.st_mode) || running.st_uid != 0 || (running.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return refuse(QStringLiteral("%1 is not owned by root or is writable by others").arg(canonical));
        return true;
    }
    return refuse(QStringLiteral("%1 is not an authorized client").arg(executable));
}

std::optional<quint64> PeerCheck::processStartTime(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile stat(QFile::decodeName(procPath(pid, "stat")));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name (field 2) is in parentheses and may itself hold spaces or parentheses:
    // the fields that follow start after the last ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // simplified() also strips the space after the parenthesis: "42 (a b) S 1 ..." becomes "S 1
    // ...", so fields[0] is "S". With that space left in, split would yield an empty first field
    // and shift each index by one.
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    // fields[0] is field 3 (state), so field 22 (starttime) is fields[19].
    constexpr qsizetype kStartTimeIndex = 22 - 3;
    if (fields.size() <= kStartTimeIndex)
        return std::nullopt;
    bool ok = false;
    const quint64 startTime = fields.at(kStartTimeIndex).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return startTime;
}

std::optional<uid_t> PeerCheck::processUid(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile status(QFile::decodeName(procPath(pid, "status")));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "Uid:\treal\teffective\tsaved\tfilesystem"
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        bool ok = false;
        // Index 1 is the effective uid: "Uid: 1000 0 0 0" gives 0. value() returns an empty array
        // for a missing field, which fails the conversion and so yields nothing instead of uid 0.
        const uint uid = fields.value(1).toUInt(&ok);
        return ok ? std::optional<uid_t>(uid_t(uid)) : std::nullopt;
    }
    return std::nullopt;
}

namespace {

// A pidfd turns readable when its process has ended.
bool hasEnded(const UniqueFd &pidfd)
{
    // Without a pidfd this cannot tell, and answers no; the callers then depend on the start time.
    if (!pidfd.isValid())
        return false;
    pollfd entry{pidfd.get(), POLLIN, 0};
    int result = 0;
    do {
        result = ::poll(&entry, 1, 0);
    } while (result < 0 && errno == EINTR);
    // A poll that fails gives -1 and counts as ended, so an error leads to refusal.
    return result != 0;
}

} // namespace

std::optional<PeerSubject> PeerCheck::subjectOfSocket(int socket, UniqueFd *pidfd, QString *reason)
{
    const auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof(credentials)
        || credentials.pid <= 0)
        return refuse(QStringLiteral("no peer credentials"));

    int fd = -1;
    length = sizeof(fd);
    // If the fallback fails as well, fd is -1 and the caller's pidfd becomes invalid, which is not
    // an error here.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &fd, &length) != 0 || length != sizeof(fd))
        fd = int(::syscall(SYS_pidfd_open, credentials.pid, 0));
    // Both forms come close-on-exec.
    pidfd->reset(fd >= 0 ? fd : -1);

    const std::optional<quint64> startTime = processStartTime(credentials.pid);
    // Read after the start time: while the pidfd's process lives, its pid names nothing else.
    if (!startTime || hasEnded(*pidfd))
        return refuse(QStringLiteral("the process that connected has ended"));
    return PeerSubject{credentials.pid, *startTime, credentials.uid};
}

bool PeerCheck::isStillSubject(const PeerSubject &subject, const UniqueFd &pidfd, QString *reason)
{
    const auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (hasEnded(pidfd))
        return refuse(QStringLiteral("the process that connected has ended"));
    // An empty optional never equals a value, so a process that can no longer be read is refused
    // here as well; the uid comparison below works the same way.
    if (processStartTime(subject.pid) != subject.startTime)
        return refuse(QStringLiteral("pid %1 names another process now").arg(subject.pid));
    // The start time cannot show this change: a process that executes a setuid program keeps its
    // pid and start time but gets another effective uid.
    if (processUid(subject.pid) != subject.uid)
        return refuse(QStringLiteral("pid %1 runs as another user now").arg(subject.pid));
    return true;
}
