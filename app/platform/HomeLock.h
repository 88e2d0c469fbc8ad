#pragma once

#include <QString>

// One Corvane process per home: whichever process holds this lock runs for the home (with its
// window or without), and every other process started for the same home leaves the home's files
// alone. The lock is an advisory flock on HOME/Library/corvane.lock: the kernel drops it when the
// holder ends, however it ends, so a crash never leaves the home locked. The file itself holds
// nothing and stays.
class HomeLock
{
public:
    enum class State {
        Held,          // this object holds the lock
        HeldElsewhere, // another process (or another HomeLock of this one) holds it
        Failed,        // the lock file could not be opened or locked: see errorString()
    };

    explicit HomeLock(const QString &home);
    ~HomeLock();
    HomeLock(const HomeLock &) = delete;
    HomeLock &operator=(const HomeLock &) = delete;

    // Takes the lock without waiting. Creates the home and its Library folder owner-only when they
    // are missing; touches nothing else.
    State tryLock();
    void unlock();
    bool isHeld() const { return m_fd >= 0; }

    QString path() const { return m_path; }
    QString errorString() const { return m_error; }

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
};
