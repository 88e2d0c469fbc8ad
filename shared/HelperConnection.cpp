#include "shared/HelperConnection.h"

#include "shared/DescriptorCloser.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

namespace {

const QString kFdKey = QStringLiteral("fd");
// Room for as many descriptors as one message can carry (the kernel's SCM_MAX_FD): whatever does
// not fit would be released by the kernel inside recvmsg, on this thread, where its close may
// block. A well-behaved peer sends at most one.
constexpr int kMaxFdsPerRead = 253;
constexpr qsizetype kReadChunk = 64 * 1024;
constexpr int kConnectRetryMs = 20;
// What is still unread when a server's connection ends is read out first (so that descriptors
// in flight come out here and are closed on the closing thread), but only this much of it.
constexpr int kMaxDrainReads = 16;

bool isUnixStreamSocket(int fd)
{
    int domain = 0;
    int type = 0;
    socklen_t length = sizeof(int);
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || length != sizeof(int))
        return false;
    length = sizeof(int);
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && domain == AF_UNIX && type == SOCK_STREAM;
}

// One recvmsg with room for the bytes of chunk and for every descriptor a message may carry.
struct Received
{
    iovec part{};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFdsPerRead)];
    msghdr header{};

    ssize_t from(int socket, QByteArray &chunk, int flags)
    {
        part = iovec{chunk.data(), std::size_t(chunk.size())};
        header = msghdr{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof(control);
        return ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC | flags);
    }
};

// The descriptors a received message carried; they are the receiver's to close.
std::vector<int> descriptorsIn(msghdr &header)
{
    std::vector<int> fds;
    for (cmsghdr *message = CMSG_FIRSTHDR(&header); message; message = CMSG_NXTHDR(&header, message)) {
        if (message->cmsg_level != SOL_SOCKET || message->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (message->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(message) + i * sizeof(int), sizeof(int));
            fds.push_back(fd);
        }
    }
    return fds;
}

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

void UniqueFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

HelperConnection::HelperConnection(UniqueFd socket, Role role, QObject *parent)
    : QObject(parent)
    , m_socket(std::move(socket))
    , m_role(role)
{
    if (!m_socket.isValid() || !setNonBlocking(m_socket.get())) {
        m_socket.reset();
        m_ended = true;
        m_error = QStringLiteral("not a usable socket");
        return;
    }
    m_readNotifier = new QSocketNotifier(m_socket.get(), QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &HelperConnection::readReady);
    m_writeNotifier = new QSocketNotifier(m_socket.get(), QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &HelperConnection::writeReady);
}

HelperConnection::~HelperConnection()
{
    // No signal from a destructor: whoever deletes the connection knows it ends.
    const QSignalBlocker blocker(this);
    end(QStringLiteral("closed"));
}

HelperConnection *HelperConnection::connectToPath(const QString &path, QString *error, QObject *parent, int timeoutMs)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || name.size() >= qsizetype(sizeof(address.sun_path))) {
        if (error)
            *error = QStringLiteral("socket path unusable: %1").arg(path);
        return nullptr;
    }
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.isValid()) {
        if (error)
            *error = systemError("socket");
        return nullptr;
    }
    // A blocking connect waits as long as the listener's queue is full, which its other clients
    // decide; a non-blocking one says so at once (EAGAIN), and is tried again until the bound.
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (;;) {
        if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || deadline.hasExpired()) {
            if (error)
                *error = errno == EAGAIN
                             ? QStringLiteral("connect: the listener's queue stayed full for %1 ms").arg(timeoutMs)
                             : systemError("connect");
            return nullptr;
        }
        QThread::msleep(kConnectRetryMs);
    }
    return new HelperConnection(std::move(fd), Role::Client, parent);
}

bool HelperConnection::makePair(UniqueFd *mine, UniqueFd *theirs, QString *error)
{
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        if (error)
            *error = systemError("socketpair");
        return false;
    }
    mine->reset(fds[0]);
    theirs->reset(fds[1]);
    return true;
}

std::optional<PeerCredentials> HelperConnection::peerCredentials() const
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (!m_socket.isValid() || ::getsockopt(m_socket.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof(credentials))
        return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

void HelperConnection::sendRequest(const QString &operation, const QCborMap &arguments, ReplyHandler handler,
                                   int timeoutMs)
{
    if (m_ended) {
        if (handler)
            handler(std::nullopt, UniqueFd());
        return;
    }
    HelperMessage message;
    message.requestId = m_nextRequestId++;
    message.operation = operation;
    message.arguments = arguments;
    const bool answerAwaited = bool(handler);
    if (answerAwaited)
        m_pending.emplace(message.requestId, std::move(handler));
    if (answerAwaited && timeoutMs > 0) {
        const quint64 id = message.requestId;
        QTimer::singleShot(timeoutMs, this, [this, id, operation, timeoutMs] {
            auto waiting = m_pending.extract(id);
            if (waiting.empty())
                return;
            m_expired.insert(id);
            qWarning("%s: no answer within %d ms", qUtf8Printable(operation), timeoutMs);
            waiting.mapped()(std::nullopt, UniqueFd());
        });
    }
    queue(message, UniqueFd());
}

void HelperConnection::sendOneWay(const QString &operation, const QCborMap &arguments)
{
    if (m_ended)
        return;
    HelperMessage message;
    message.requestId = 0;
    message.operation = operation;
    message.arguments = arguments;
    queue(message, UniqueFd());
}

void HelperConnection::reply(const HelperMessage &request, QCborMap arguments, UniqueFd fd)
{
    if (m_ended || request.requestId == 0)
        return;
    if (fd.isValid())
        arguments.insert(kFdKey, true);
    else
        arguments.remove(kFdKey);
    HelperMessage message;
    message.requestId = request.requestId;
    message.operation = request.operation;
    message.arguments = arguments;
    queue(message, std::move(fd));
}

void HelperConnection::queue(const HelperMessage &message, UniqueFd fd)
{
    const QByteArray frame = message.encode();
    if (frame.isEmpty()) {
        // Too large to send: the request fails as a broken connection would, and only it.
        auto handler = m_pending.extract(message.requestId);
        if (!handler.empty() && handler.mapped())
            handler.mapped()(std::nullopt, UniqueFd());
        return;
    }
    m_unsentBytes += frame.size();
    m_outgoing.push_back(Outgoing{frame, 0, std::move(fd)});
    flush();
}

void HelperConnection::flush()
{
    while (!m_ended && !m_outgoing.empty()) {
        Outgoing &next = m_outgoing.front();
        iovec part{next.bytes.data() + next.offset, std::size_t(next.bytes.size() - next.offset)};
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        if (next.fd.isValid()) {
            header.msg_control = control;
            header.msg_controllen = sizeof(control);
            cmsghdr *message = CMSG_FIRSTHDR(&header);
            message->cmsg_level = SOL_SOCKET;
            message->cmsg_type = SCM_RIGHTS;
            message->cmsg_len = CMSG_LEN(sizeof(int));
            const int fd = next.fd.get();
            std::memcpy(CMSG_DATA(message), &fd, sizeof(int));
        }
        const ssize_t sent = ::sendmsg(m_socket.get(), &header, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                m_writeNotifier->setEnabled(true);
                return;
            }
            end(systemError("sendmsg"));
            return;
        }
        // The descriptor went with the first byte; ours is no longer needed.
        next.fd.reset();
        next.offset += sent;
        m_unsentBytes -= sent;
        if (next.offset == next.bytes.size())
            m_outgoing.pop_front();
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    // The replies have gone out: a server that stopped reading for them reads again.
    if (m_readingPaused && m_unsentBytes == 0)
        resumeReadingLater();
}

void HelperConnection::writeReady()
{
    flush();
}

void HelperConnection::readReady()
{
    if (m_ended || m_readingPaused)
        return;
    // A handler may close or delete this connection; stop touching it then.
    QPointer<HelperConnection> alive(this);
    int served = 0;
    QByteArray chunk;
    for (;;) {
        // What has arrived is served first, a bounded number of requests per turn.
        HelperMessage message;
        for (;;) {
            if (m_role == Role::Server && served >= kMaxRequestsPerTurn) {
                pauseReading();
                resumeReadingLater();
                return;
            }
            const HelperMessageReader::Status status = m_reader.next(&message);
            if (status == HelperMessageReader::Status::NeedMore)
                break;
            if (status == HelperMessageReader::Status::Failed) {
                end(m_reader.errorString());
                return;
            }
            dispatch(message);
            ++served;
            if (!alive || m_ended)
                return;
            if (m_role == Role::Server && m_unsentBytes > kMaxUnsentBytes) {
                // The peer does not read its replies: no more requests until it does.
                pauseReading();
                return;
            }
        }

        if (chunk.isEmpty())
            chunk.resize(kReadChunk);
        Received next;
        const ssize_t received = next.from(m_socket.get(), chunk, 0);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            end(systemError("recvmsg"));
            return;
        }
        if (!takeDescriptors(next.header))
            return;
        if (received == 0) {
            end(QStringLiteral("the peer closed the connection"));
            return;
        }
        m_reader.append(QByteArray(chunk.constData(), received));
    }
}

bool HelperConnection::takeDescriptors(msghdr &header)
{
    const std::vector<int> fds = descriptorsIn(header);
    QString refusal;
    if (header.msg_flags & MSG_CTRUNC)
        refusal = QStringLiteral("too many descriptors in one message");
    else if (!fds.empty() && m_role == Role::Server)
        refusal = QStringLiteral("a request came with a descriptor");
    else if (fds.size() > 1 || (!fds.empty() && !m_receivedFds.empty()))
        refusal = QStringLiteral("more than one descriptor for one message");
    else if (!fds.empty() && !isUnixStreamSocket(fds.front()))
        refusal = QStringLiteral("a descriptor that is not a Unix stream socket");
    if (refusal.isEmpty()) {
        for (const int fd : fds)
            m_receivedFds.emplace_back(fd);
        return true;
    }
    for (const int fd : fds)
        DescriptorCloser::closeLater(fd);
    end(refusal);
    return false;
}

void HelperConnection::pauseReading()
{
    m_readingPaused = true;
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
}

void HelperConnection::resumeReadingLater()
{
    if (m_resumeQueued)
        return;
    m_resumeQueued = true;
    // From the event loop: the other connections' turns come first, and never from inside a
    // handler that is still running.
    QTimer::singleShot(0, this, [this] {
        m_resumeQueued = false;
        if (m_ended || (m_readingPaused && m_unsentBytes > kMaxUnsentBytes))
            return;
        m_readingPaused = false;
        m_readNotifier->setEnabled(true);
        readReady();
    });
}

void HelperConnection::dispatch(const HelperMessage &message)
{
    UniqueFd fd;
    if (message.arguments.value(kFdKey).toBool()) {
        if (m_receivedFds.empty()) {
            end(QStringLiteral("a message announced a descriptor that did not come"));
            return;
        }
        fd = std::move(m_receivedFds.front());
        m_receivedFds.pop_front();
    }
    if (m_role == Role::Server) {
        emit requestReceived(message);
        return;
    }
    auto handler = m_pending.extract(message.requestId);
    if (handler.empty()) {
        // The answer to a request whose wait has ended: nobody takes it any more.
        if (m_expired.erase(message.requestId) > 0)
            return;
        // An answer to nothing we asked: the peer and we no longer agree.
        end(QStringLiteral("a reply to no request"));
        return;
    }
    if (handler.mapped())
        handler.mapped()(message, std::move(fd));
}

void HelperConnection::close()
{
    end(QStringLiteral("closed"));
}

void HelperConnection::end(const QString &error)
{
    if (m_ended)
        return;
    m_ended = true;
    m_error = error;
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    releaseSocket();
    m_outgoing.clear();
    m_unsentBytes = 0;
    m_receivedFds.clear();
    std::map<quint64, ReplyHandler> waiting;
    waiting.swap(m_pending);
    QPointer<HelperConnection> alive(this);
    for (auto &[id, handler] : waiting)
        if (handler)
            handler(std::nullopt, UniqueFd());
    if (alive)
        emit invalidated();
}

void HelperConnection::releaseSocket()
{
    if (!m_socket.isValid())
        return;
    if (m_role == Role::Client) {
        // Our peer is the helper or the broker, which never pass us a hostile descriptor.
        m_socket.reset();
        return;
    }
    // Descriptors still in flight on the socket would be released by its close, possibly
    // blocking: read them out (a bounded amount) so that they are closed on the closing thread,
    // and close the socket there too.
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    for (int read = 0; read < kMaxDrainReads; ++read) {
        Received next;
        const ssize_t received = next.from(m_socket.get(), chunk, MSG_DONTWAIT);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
            break;
        for (const int fd : descriptorsIn(next.header))
            DescriptorCloser::closeLater(fd);
    }
    DescriptorCloser::closeLater(m_socket.release());
}
