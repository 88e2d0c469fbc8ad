#pragma once

#include "shared/HelperConnection.h"

#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

// The process at the other end of a connection, as recorded for an authorization reference:
// polkit identifies a process by its pid together with its start time, so a pid that is reused
// by a later process never inherits a decision.
struct PeerSubject
{
    pid_t pid = 0;
    quint64 startTime = 0; // clock ticks since boot, field 22 of /proc/<pid>/stat
    uid_t uid = 0;
};

// The filter in front of the named socket: only the installed application and broker may talk
// to the helper. It is not the security boundary (a process of the same user can impersonate
// them); the per-command right is.
class PeerCheck
{
public:
    explicit PeerCheck(QStringList authorizedClients);

    // Accepts a peer whose executable is one of the authorized client paths and that file is
    // owned by root and writable by nobody else. On refusal, reason says why.
    bool isAuthorizedClient(pid_t pid, QString *reason) const;

    // The process that connected the socket, taken when the connection is accepted: its pid
    // and uid as the kernel recorded them at connect, its start time, and a pidfd that keeps
    // naming that very process (SO_PEERPIDFD; on older kernels pidfd_open now, else none).
    // Nothing, with the reason, when that process has ended or cannot be read.
    static std::optional<PeerSubject> subjectOfSocket(int socket, UniqueFd *pidfd, QString *reason);
    // Whether the process behind subject's pid is still the one recorded: alive (pidfd), with the
    // same start time and the same uid. polkit judges by pid, so a pid that now names another
    // process must not be asked about.
    static bool isStillSubject(const PeerSubject &subject, const UniqueFd &pidfd, QString *reason);
    static std::optional<quint64> processStartTime(pid_t pid);
    // The effective uid of a process, from /proc/<pid>/status.
    static std::optional<uid_t> processUid(pid_t pid);

    QStringList authorizedClients() const { return m_authorizedClients; }

private:
    QStringList m_authorizedClients;
};
