#include "shared/HelperConnection.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString kFdKey = QStringLiteral("fd");
// Room for a few descriptors in one read: a well-behaved peer sends one per message.
constexpr int kMaxFdsPerRead = 4;
constexpr qsizetype kReadChunk = 64 * 1024;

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

HelperConnection *HelperConnection::connectToPath(const QString &path, QString *error, QObject *parent)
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
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.isValid()) {
        if (error)
            *error = systemError("socket");
        return nullptr;
    }
    int result = 0;
    do {
        result = ::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (error)
            *error = systemError("connect");
        return nullptr;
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

void HelperConnection::sendRequest(const QString &operation, const QCborMap &arguments, ReplyHandler handler)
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
    if (handler)
        m_pending.emplace(message.requestId, std::move(handler));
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
        if (next.offset == next.bytes.size())
            m_outgoing.pop_front();
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void HelperConnection::writeReady()
{
    flush();
}

void HelperConnection::readReady()
{
    // A handler may close or delete this connection; stop touching it then.
    QPointer<HelperConnection> alive(this);
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    for (;;) {
        iovec part{chunk.data(), std::size_t(chunk.size())};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFdsPerRead)] = {};
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof(control);
        const ssize_t received = ::recvmsg(m_socket.get(), &header, MSG_CMSG_CLOEXEC);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            end(systemError("recvmsg"));
            return;
        }
        for (cmsghdr *message = CMSG_FIRSTHDR(&header); message; message = CMSG_NXTHDR(&header, message)) {
            if (message->cmsg_level != SOL_SOCKET || message->cmsg_type != SCM_RIGHTS)
                continue;
            const std::size_t count = (message->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(message) + i * sizeof(int), sizeof(int));
                m_receivedFds.emplace_back(fd);
            }
        }
        if (header.msg_flags & MSG_CTRUNC) {
            end(QStringLiteral("too many descriptors in one message"));
            return;
        }
        if (received == 0) {
            end(QStringLiteral("the peer closed the connection"));
            return;
        }
        m_reader.append(QByteArray(chunk.constData(), received));
        HelperMessage message;
        for (;;) {
            const HelperMessageReader::Status status = m_reader.next(&message);
            if (status == HelperMessageReader::Status::NeedMore)
                break;
            if (status == HelperMessageReader::Status::Failed) {
                end(m_reader.errorString());
                return;
            }
            dispatch(message);
            if (!alive || m_ended)
                return;
        }
    }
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
        // Requests have no business carrying descriptors; fd closes here.
        emit requestReceived(message);
        return;
    }
    auto handler = m_pending.extract(message.requestId);
    if (handler.empty()) {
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
    m_socket.reset();
    m_outgoing.clear();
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
