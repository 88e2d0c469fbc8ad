#include "platform/HomeLock.h"

#include "platform/AppPaths.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

HomeLock::HomeLock(const QString &home)
    : m_path(home + QStringLiteral("/Library/corvane.lock"))
{
}

HomeLock::~HomeLock()
{
    unlock();
}

HomeLock::State HomeLock::tryLock()
{
    if (m_fd >= 0)
        return State::Held;
    m_error.clear();
    if (!AppPaths::makePrivateDirectory(QFileInfo(m_path).absolutePath())) {
        m_error = QStringLiteral("cannot create %1").arg(QFileInfo(m_path).absolutePath());
        return State::Failed;
    }
    // Close-on-exec: a program started by the holder must not keep the home locked after the
    // holder ends. No symlink is followed, so the lock cannot be pointed at another file.
    const QByteArray native = QFile::encodeName(m_path);
    int fd;
    do {
        fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_error = QStringLiteral("cannot open %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return State::Failed;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return State::HeldElsewhere;
        m_error = QStringLiteral("cannot lock %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(error)));
        return State::Failed;
    }
    m_fd = fd;
    return State::Held;
}

void HomeLock::unlock()
{
    if (m_fd < 0)
        return;
    // Closing the only descriptor of this open file drops the lock.
    ::close(m_fd);
    m_fd = -1;
}
