/*
 * Gets one listening, non-blocking Unix stream socket and hands each connection accepted on it to
 * the handler given to listen(). The environment decides where the socket comes from: when
 * LISTEN_FDS is set, the inherited descriptor is checked and adopted, otherwise a socket is bound
 * at the path. Both ways fill m_socket only once the socket is usable, and then a notifier on the
 * event loop calls acceptPending(), which takes connections until none is waiting.
 */
#include "helpertool/HelperListener.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kActivatedDescriptor = 3; // SD_LISTEN_FDS_START
constexpr int kAcceptRetryMs = 1000;

// Reads errno when it runs, so call it before anything else that may change errno.
QString systemError(const QString &what)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

// The length is compared as well, so a value of another size than int is not taken for an answer.
bool socketOption(int fd, int option, int *value)
{
    socklen_t length = sizeof(*value);
    return ::getsockopt(fd, SOL_SOCKET, option, value, &length) == 0 && length == sizeof(*value);
}

// The name must leave room for the terminating zero that the cleared structure provides: with a
// sun_path of 108 bytes, 107 bytes pass and 108 are refused.
bool makeAddress(const QString &path, sockaddr_un *address)
{
    const QByteArray name = QFile::encodeName(path);
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    if (name.isEmpty() || name.size() >= qsizetype(sizeof(address->sun_path)))
        return false;
    std::memcpy(address->sun_path, name.constData(), std::size_t(name.size()));
    return true;
}

} // namespace

HelperListener::HelperListener(QObject *parent)
    : QObject(parent)
{
}

HelperListener::~HelperListener() = default;

// A set LISTEN_FDS is binding: path is then ignored, and a failed check ends in false instead of
// falling back to bindPath().
bool HelperListener::listen(const QString &path, ConnectionHandler handler, QString *error)
{
    m_handler = std::move(handler);
    const bool activated = qEnvironmentVariableIsSet("LISTEN_FDS");
    if (activated ? !takeActivatedSocket(error) : !bindPath(path, error))
        return false;
    m_notifier = new QSocketNotifier(m_socket.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HelperListener::acceptPending);
    return true;
}

bool HelperListener::takeActivatedSocket(QString *error)
{
    // Both values are copied before the variables are removed from the environment below.
    const QByteArray fds = qgetenv("LISTEN_FDS");
    const QByteArray pid = qgetenv("LISTEN_PID");
    // Children must not believe the socket is theirs.
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDNAMES");
    bool pidOk = false;
    // A missing or malformed LISTEN_PID leaves pidOk false and is refused like a foreign pid.
    if (pid.toLongLong(&pidOk) != ::getpid() || !pidOk) {
        *error = QStringLiteral("LISTEN_FDS is set for another process");
        return false;
    }
    if (fds != "1") {
        *error = QStringLiteral("expected one activated socket, got LISTEN_FDS=%1").arg(QString::fromLatin1(fds));
        return false;
    }
    const int fd = kActivatedDescriptor;
    int type = 0;
    int domain = 0;
    int listening = 0;
    if (!socketOption(fd, SO_TYPE, &type) || !socketOption(fd, SO_DOMAIN, &domain)
        || !socketOption(fd, SO_ACCEPTCONN, &listening) || type != SOCK_STREAM || domain != AF_UNIX || !listening) {
        *error = QStringLiteral("descriptor 3 is not a listening Unix stream socket");
        return false;
    }
    // acceptPending() accepts until EAGAIN, so a blocking descriptor would hang the event loop
    // there.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        *error = systemError(QStringLiteral("fcntl"));
        return false;
    }
    // Ownership starts here: after a refusal above, descriptor 3 is left open.
    m_socket.reset(fd);
    m_activated = true;
    sockaddr_un address{};
    socklen_t length = sizeof(address);
    // An address starting with a zero byte has no path in the file system, so m_path stays empty.
    // The length is bounded because sun_path need not be terminated.
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0 && address.sun_path[0] != '\0')
        m_path = QFile::decodeName(QByteArray(address.sun_path, qsizetype(::strnlen(address.sun_path, sizeof(address.sun_path)))));
    return true;
}

bool HelperListener::bindPath(const QString &path, QString *error)
{
    sockaddr_un address{};
    if (!makeAddress(path, &address)) {
        *error = QStringLiteral("socket path unusable: %1").arg(path);
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    // Only the last folder, when made here, gets 0755 whatever the umask; an existing one keeps
    // its mode.
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0755) != 0) {
            *error = QStringLiteral("the folder %1 cannot be made").arg(folder);
            return false;
        }
    }

    const QByteArray name = QFile::encodeName(path);
    struct stat existing{};
    // lstat does not follow a symbolic link, so a link at the path counts as "not a socket" and is
    // left alone.
    if (::lstat(name.constData(), &existing) == 0) {
        // Only a socket is ours to replace, and only when nobody answers on it any more.
        if (!S_ISSOCK(existing.st_mode)) {
            *error = QStringLiteral("%1 exists and is not a socket").arg(path);
            return false;
        }
        // A successful connect proves a live listener. Any failure is taken as a leftover socket,
        // which must be unlinked because bind refuses an existing name.
        const UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (probe.isValid() && ::connect(probe.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0) {
            *error = QStringLiteral("another helper listens on %1").arg(path);
            return false;
        }
        if (::unlink(name.constData()) != 0) {
            *error = systemError(QStringLiteral("unlink %1").arg(path));
            return false;
        }
    }

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.isValid()) {
        *error = systemError(QStringLiteral("socket"));
        return false;
    }
    // Any user may connect: who may do what is decided per command. The socket is made with its
    // mode (0666) by the umask around bind, not by a chmod of the path afterwards, which would
    // follow whatever the path names by then.
    const mode_t previousMask = ::umask(0111);
    // The mode comes out as 0777 & ~0111 = 0666. The umask belongs to the whole process, so it is
    // put back right after bind, with bind's errno saved across that call.
    const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    const int bindError = errno;
    ::umask(previousMask);
    if (bound != 0) {
        errno = bindError;
        *error = systemError(QStringLiteral("bind %1").arg(path));
        return false;
    }
    // bind has already created the name, so a failure here removes it again, after errno has been
    // read for the message.
    if (::listen(fd.get(), SOMAXCONN) != 0) {
        *error = systemError(QStringLiteral("listen %1").arg(path));
        ::unlink(name.constData());
        return false;
    }
    m_socket = std::move(fd);
    m_path = path;
    return true;
}

void HelperListener::acceptPending()
{
    // One notification can stand for several waiting clients, so the loop runs until the queue is
    // empty.
    for (;;) {
        UniqueFd connection(::accept4(m_socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (connection.isValid()) {
            m_handler(std::move(connection));
            continue;
        }
        // Interrupted, or the client left before it was accepted: neither says anything about the
        // next one.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // Out of descriptors or another failure: the socket stays readable, so rest a moment
        // rather than spin on it.
        qWarning("accept: %s", std::strerror(errno));
        m_notifier->setEnabled(false);
        // The notifier is the timer's context object, so the callback is dropped if the notifier
        // is destroyed first.
        QTimer::singleShot(kAcceptRetryMs, m_notifier, [notifier = m_notifier] { notifier->setEnabled(true); });
        return;
    }
}
