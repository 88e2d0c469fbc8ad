#include "helpertool/PeerCheck.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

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
        const QString canonical = QFileInfo(client).canonicalFilePath();
        if (canonical.isEmpty() || canonical != executable)
            continue;
        struct stat installed{};
        if (::stat(QFile::encodeName(canonical).constData(), &installed) != 0)
            continue;
        if (installed.st_dev != running.st_dev || installed.st_ino != running.st_ino)
            return refuse(QStringLiteral("the peer does not run the file now at %1").arg(canonical));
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

std::optional<PeerSubject> PeerCheck::subjectOf(pid_t pid, uid_t uid)
{
    const std::optional<quint64> startTime = processStartTime(pid);
    if (!startTime)
        return std::nullopt;
    return PeerSubject{pid, *startTime, uid};
}
