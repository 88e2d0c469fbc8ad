#pragma once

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

    // The subject of a connected peer (its start time read from /proc now), or nothing when the
    // process is gone or its stat cannot be read.
    static std::optional<PeerSubject> subjectOf(pid_t pid, uid_t uid);
    static std::optional<quint64> processStartTime(pid_t pid);

    QStringList authorizedClients() const { return m_authorizedClients; }

private:
    QStringList m_authorizedClients;
};
