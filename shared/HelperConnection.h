#pragma once

#include "shared/HelperMessage.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include <sys/types.h>

class QSocketNotifier;
struct msghdr;

// A file descriptor that closes itself; moved, never copied.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    UniqueFd(UniqueFd &&other) noexcept
        : m_fd(other.release())
    {
    }
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// Who is at the other end of a Unix socket, as the kernel saw it when the socket was connected.
struct PeerCredentials
{
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// One end of a Unix stream socket between the application, the broker and the helper, carrying
// HelperMessage frames. A client sends requests and gets each reply through that request's own
// handler; a server gets requests through requestReceived and answers each with reply(). A
// message may carry one file descriptor (an endpoint: one end of a socketpair), passed with
// SCM_RIGHTS; its arguments then hold "fd": true.
//
// The connection lives in the thread it was made in and needs that thread's event loop. It ends
// when the peer closes, on a socket error, on a stream that breaks the framing, or on close();
// then every request still waiting gets its handler called with no reply, and invalidated() is
// emitted once. Nothing is ever delivered twice.
class HelperConnection : public QObject
{
    Q_OBJECT
public:
    enum class Role { Client, Server };

    static constexpr int kDefaultConnectTimeoutMs = 5000;
    // Requests a server takes from one peer before the event loop serves the others.
    static constexpr int kMaxRequestsPerTurn = 16;
    // Unsent replies beyond which a server reads no further requests from the peer.
    static constexpr qsizetype kMaxUnsentBytes = 256 * 1024;

    // reply is empty when the connection ended before the answer came; fd holds the descriptor
    // the reply carried, if any.
    using ReplyHandler = std::function<void(const std::optional<HelperMessage> &reply, UniqueFd fd)>;

    // Takes over a connected stream socket.
    HelperConnection(UniqueFd socket, Role role, QObject *parent = nullptr);
    ~HelperConnection() override;

    // Connects to a named socket; nullptr with the reason in error when nothing listens there or
    // its queue of connections stays full for timeoutMs.
    static HelperConnection *connectToPath(const QString &path, QString *error, QObject *parent = nullptr,
                                           int timeoutMs = kDefaultConnectTimeoutMs);
    // A connected pair: one end for this process, one to hand over.
    static bool makePair(UniqueFd *mine, UniqueFd *theirs, QString *error);

    // Client: sends a request; handler (may be empty) runs once, on this connection's thread.
    // A request sent on an ended connection gets its handler called at once with no reply; one
    // that has no answer within timeoutMs (when positive) gets no reply then, and its late
    // answer is dropped.
    void sendRequest(const QString &operation, const QCborMap &arguments, ReplyHandler handler, int timeoutMs = -1);
    // A request that expects no answer.
    void sendOneWay(const QString &operation, const QCborMap &arguments);
    // Server: answers a request (same number and operation); fd, when valid, goes along with it.
    void reply(const HelperMessage &request, QCborMap arguments, UniqueFd fd = UniqueFd());

    bool isValid() const { return m_socket.isValid(); }
    // Ends the connection (requests still waiting get no reply).
    void close();
    int socketDescriptor() const { return m_socket.get(); }
    std::optional<PeerCredentials> peerCredentials() const;
    QString errorString() const { return m_error; }

    // Requests that are still waiting for their answer.
    std::size_t pendingRequests() const { return m_pending.size(); }

signals:
    // Server: a request arrived.
    void requestReceived(const HelperMessage &request);
    void invalidated();

private:
    void readReady();
    void writeReady();
    void queue(const HelperMessage &message, UniqueFd fd);
    void flush();
    void dispatch(const HelperMessage &message);
    bool takeDescriptors(msghdr &header);
    void pauseReading();
    void resumeReadingLater();
    void end(const QString &error);
    void releaseSocket();

    struct Outgoing
    {
        QByteArray bytes;
        qsizetype offset = 0;
        UniqueFd fd; // sent with the first byte of bytes
    };

    UniqueFd m_socket;
    Role m_role;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    HelperMessageReader m_reader;
    std::deque<UniqueFd> m_receivedFds;
    std::deque<Outgoing> m_outgoing;
    std::map<quint64, ReplyHandler> m_pending;
    std::set<quint64> m_expired; // requests whose wait ended before their answer came
    qsizetype m_unsentBytes = 0;
    bool m_readingPaused = false;
    bool m_resumeQueued = false;
    quint64 m_nextRequestId = 1;
    bool m_ended = false;
    QString m_error;
};
