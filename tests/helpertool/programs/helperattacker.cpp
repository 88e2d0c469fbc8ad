// corvane-helperattacker: a hostile client of the helper's named socket, for the tests that show
// the helper stays fair and responsive under attack by a local user. It runs one attack, prints
// "ready ..." (with what it found) once the attack is in place and holds it until its standard
// input closes.
//
//   --socket PATH --linger        passes a TCP socket with unsent data and SO_LINGER {1, 3600}
//                                 along with a request; hangs up itself unless the helper does
//                                 within a few seconds ("ready ended-by=helper|attacker")
//   --socket PATH --hold N        opens N connections and asks for a reference on each
//                                 ("ready accepted=A closed=C silent=S")
//   --socket PATH --flood         sends unknown operations on one connection as fast as it can
//                                 and never reads a reply
//   --socket PATH --pile SECONDS  sends frames that carry descriptors, reconnecting whenever the
//                                 helper ends the connection; then prints "done frames=..."
//   --pid-reuse --helper PROGRAM --dir DIR
//                                 run as root as the first process of a new pid namespace: starts
//                                 the helper, lets a process of another user connect and exit
//                                 while its child keeps the connection, gives its pid to a root
//                                 process and then asks for a reference over the inherited
//                                 connection; prints "reused pid=N", the answer ("status=N",
//                                 "authorization=HEX" or "closed") and the helper's log lines
//                                 about it ("log: ..."); exits 77 when the pid could not be reused.
//
// Plain POSIX sockets: the attacks need control over every byte and descriptor sent.
#include "shared/Common.h"
#include "shared/HelperMessage.h"

#include "PassDescriptors.h"

#include <QByteArray>
#include <QCborMap>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t kOtherUid = 64123; // the tests' throwaway user
constexpr int kSkip = 77;

void say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

QByteArray frame(quint64 id, const QString &operation, const QCborMap &arguments = {})
{
    HelperMessage message;
    message.requestId = id;
    message.operation = operation;
    message.arguments = arguments;
    return message.encode();
}

// A blocking connection to the named socket; connecting gives up after a few seconds.
int connectTo(const QByteArray &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof(address.sun_path)))
        return -1;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const timeval bound{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof(bound));
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool sendAll(int fd, const QByteArray &bytes)
{
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        const ssize_t sent = ::send(fd, bytes.constData() + offset, std::size_t(bytes.size() - offset), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        offset += sent;
    }
    return true;
}

enum class Outcome { Message, Closed, TimedOut };

// The next reply on fd, within the bound.
Outcome readReply(int fd, HelperMessageReader &reader, int boundMs, HelperMessage *reply = nullptr)
{
    const QDeadlineTimer deadline(boundMs);
    for (;;) {
        HelperMessage message;
        switch (reader.next(&message)) {
        case HelperMessageReader::Status::Message:
            if (reply)
                *reply = message;
            return Outcome::Message;
        case HelperMessageReader::Status::Failed:
            return Outcome::Closed;
        case HelperMessageReader::Status::NeedMore:
            break;
        }
        pollfd watched{fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Outcome::TimedOut;
        char buffer[4096];
        const ssize_t received = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (received < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (received <= 0)
            return Outcome::Closed;
        reader.append(QByteArray(buffer, received));
    }
}

// Whether standard input has closed, waiting at most timeoutMs for it.
bool inputClosed(int timeoutMs)
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, timeoutMs) <= 0)
        return false;
    char buffer[256];
    return ::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0;
}

void holdUntilInputCloses()
{
    while (!inputClosed(-1)) {
    }
}

// --linger: the helper is handed a TCP socket whose close, unless its linger is taken away,
// waits up to an hour for a peer that never reads.
int lingerAttack(const QByteArray &path)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
        || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        say("error=no TCP listener");
        return 1;
    }
    const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setsockopt(tcp, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    if (::connect(tcp, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        say("error=no TCP connection");
        return 1;
    }
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); // held, never read
    setNonBlocking(tcp);
    const QByteArray filler(4096, 'x');
    qint64 unsent = 0;
    for (;;) {
        const ssize_t written = ::send(tcp, filler.constData(), std::size_t(filler.size()), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        unsent += written;
    }
    const linger hold{1, 3600};
    ::setsockopt(tcp, SOL_SOCKET, SO_LINGER, &hold, sizeof(hold));

    const int helper = connectTo(path);
    if (helper < 0) {
        say("error=cannot connect");
        return 1;
    }
    const ssize_t sent = sendWithDescriptors(helper, frame(1, QStringLiteral("lingerProbe")), {tcp}, MSG_DONTWAIT);
    ::close(tcp);
    if (sent <= 0) {
        say("error=cannot send the descriptor");
        return 1;
    }
    // A helper that ends the connection at once is done with the descriptor; otherwise this
    // user hangs up, which makes the helper close it.
    HelperMessageReader reader;
    const QDeadlineTimer deadline(3000);
    Outcome outcome = Outcome::Message;
    while (outcome == Outcome::Message && !deadline.hasExpired())
        outcome = readReply(helper, reader, int(qMax<qint64>(1, deadline.remainingTime())));
    ::close(helper);
    say("ready ended-by=" + QByteArray(outcome == Outcome::Closed ? "helper" : "attacker")
        + " unsent=" + QByteArray::number(unsent));
    holdUntilInputCloses();
    ::close(accepted);
    ::close(listener);
    return 0;
}

// --hold N: as many connections as one user can get.
int holdAttack(const QByteArray &path, int count)
{
    struct Held
    {
        int fd = -1;
        HelperMessageReader reader;
        bool done = false;
    };
    std::vector<Held> held(std::size_t(qMax(0, count)));
    int unreached = 0;
    for (Held &connection : held) {
        connection.fd = connectTo(path);
        if (connection.fd < 0 || !sendAll(connection.fd, frame(1, Common::kAuthorizationCreate))) {
            ++unreached;
            connection.done = true;
        }
    }
    int accepted = 0;
    int closed = 0;
    const QDeadlineTimer deadline(10000);
    for (bool waiting = true; waiting && !deadline.hasExpired();) {
        waiting = false;
        for (Held &connection : held) {
            if (connection.done)
                continue;
            switch (readReply(connection.fd, connection.reader, 0)) {
            case Outcome::Message:
                ++accepted;
                connection.done = true;
                break;
            case Outcome::Closed:
                ++closed;
                connection.done = true;
                break;
            case Outcome::TimedOut:
                waiting = true;
                break;
            }
        }
        if (waiting)
            ::usleep(10000);
    }
    const int silent = count - accepted - closed - unreached;
    say("ready accepted=" + QByteArray::number(accepted) + " closed=" + QByteArray::number(closed + unreached)
        + " silent=" + QByteArray::number(silent));
    holdUntilInputCloses();
    for (const Held &connection : held)
        if (connection.fd >= 0)
            ::close(connection.fd);
    return 0;
}

// --flood: requests without end on one connection, replies never read.
int floodAttack(const QByteArray &path)
{
    const int helper = connectTo(path);
    if (helper < 0 || !setNonBlocking(helper)) {
        say("error=cannot connect");
        return 1;
    }
    QByteArray block;
    for (quint64 id = 1; id <= 2000; ++id)
        block += frame(id, QStringLiteral("flood"));
    qsizetype offset = 0;
    bool announced = false;
    bool ended = false;
    for (;;) {
        pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {helper, short(ended ? 0 : POLLOUT), 0}};
        if (::poll(watched, 2, -1) < 0 && errno != EINTR)
            break;
        if ((watched[0].revents & (POLLIN | POLLHUP)) && inputClosed(0))
            break;
        if (ended || !(watched[1].revents & (POLLOUT | POLLERR | POLLHUP)))
            continue;
        const ssize_t sent =
            ::send(helper, block.constData() + offset, std::size_t(block.size() - offset), MSG_NOSIGNAL);
        if (sent < 0) {
            ended = errno != EAGAIN && errno != EINTR;
            continue;
        }
        offset = (offset + sent) % block.size();
        if (!announced) {
            say("ready");
            announced = true;
        }
    }
    ::close(helper);
    return 0;
}

// --pile SECONDS: descriptors by the thousand, three with every frame.
int pileAttack(const QByteArray &path, int seconds)
{
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const QDeadlineTimer deadline(qint64(seconds) * 1000);
    qint64 frames = 0;
    qint64 connections = 0;
    bool announced = false;
    quint64 id = 0;
    while (!deadline.hasExpired()) {
        const int helper = connectTo(path);
        if (helper < 0) {
            ::usleep(10000);
            continue;
        }
        ++connections;
        if (!announced) {
            say("ready");
            announced = true;
        }
        bool ended = false;
        while (!ended && !deadline.hasExpired()) {
            std::vector<int> fds;
            for (int i = 0; i < 3; ++i)
                fds.push_back(::dup(null));
            const ssize_t sent = sendWithDescriptors(helper, frame(++id, QStringLiteral("pile")), fds, MSG_DONTWAIT);
            const int error = errno;
            for (const int fd : fds)
                ::close(fd);
            if (sent > 0) {
                ++frames;
            } else if (error == EAGAIN || error == ETOOMANYREFS || error == EINTR) {
                pollfd watched{helper, POLLOUT, 0};
                ::poll(&watched, 1, 20);
            } else {
                ended = true;
            }
            // Replies are read and dropped, so only the descriptors pile up; an end is noticed.
            char buffer[4096];
            for (;;) {
                const ssize_t received = ::recv(helper, buffer, sizeof(buffer), MSG_DONTWAIT);
                if (received > 0)
                    continue;
                if (received == 0 || (errno != EAGAIN && errno != EINTR))
                    ended = true;
                break;
            }
        }
        ::close(helper);
    }
    say("done frames=" + QByteArray::number(frames) + " descriptors=" + QByteArray::number(frames * 3)
        + " connections=" + QByteArray::number(connections));
    holdUntilInputCloses();
    return 0;
}

// --pid-reuse: the helper must not take a process that merely inherited a connection, with
// the connector's pid now worn by another process, for the one that connected.
bool waitForText(const QString &file, const QByteArray &text, int boundMs)
{
    const QDeadlineTimer deadline(boundMs);
    while (!deadline.hasExpired()) {
        QFile log(file);
        if (log.open(QIODevice::ReadOnly) && log.readAll().contains(text))
            return true;
        ::usleep(50000);
    }
    return false;
}

bool writeLastPid(pid_t pid)
{
    QFile file(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(pid)) > 0;
}

// A pid (or any value) another process writes to a pipe, waited for within the bound.
template <typename T> bool readValue(int fd, T *value, int boundMs)
{
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, boundMs) == 1 && ::read(fd, value, sizeof(T)) == ssize_t(sizeof(T));
}

template <typename T> bool writeValue(int fd, T value)
{
    return ::write(fd, &value, sizeof(T)) == ssize_t(sizeof(T));
}

// A: connects as the other user and is answered once, then leaves the connection to its child
// C, tells its parent C's pid and exits. C asks for a reference when told to.
[[noreturn]] void runConnector(const QByteArray &path, int answeredFd, int goFd)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUid) != 0 || ::setuid(kOtherUid) != 0)
        ::_exit(1);
    const int helper = connectTo(path);
    HelperMessageReader reader;
    if (helper < 0 || !sendAll(helper, frame(1, QStringLiteral("hello")))
        || readReply(helper, reader, 10000) != Outcome::Message)
        ::_exit(1);
    const pid_t inheritor = ::fork();
    if (inheritor == 0) {
        char go = 0;
        if (!readValue(goFd, &go, 30000))
            ::_exit(1);
        HelperMessage reply;
        const bool sent = sendAll(helper, frame(2, Common::kAuthorizationCreate));
        const Outcome outcome = sent ? readReply(helper, reader, 10000, &reply) : Outcome::Closed;
        if (outcome == Outcome::TimedOut)
            say("timeout");
        else if (outcome == Outcome::Closed)
            say("closed");
        else if (reply.arguments.contains(Common::kAuthorizationKey))
            say("authorization=" + reply.arguments.value(Common::kAuthorizationKey).toByteArray().toHex());
        else
            say("status=" + QByteArray::number(reply.arguments.value(QStringLiteral("status")).toInteger()));
        ::_exit(0);
    }
    ::_exit(inheritor > 0 && writeValue(answeredFd, inheritor) ? 0 : 1);
}

pid_t startHelper(const QString &program, const QString &dir, const QString &logFile)
{
    const QByteArray self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toLocal8Bit();
    const QByteArray bus = "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + QFile::encodeName(dir) + "/no-bus";
    const QList<QByteArray> arguments{QFile::encodeName(program),
                                      "--socket",
                                      QFile::encodeName(dir + QStringLiteral("/run/helper.sock")),
                                      "--keystore-root",
                                      QFile::encodeName(dir + QStringLiteral("/keystore")),
                                      "--state-dir",
                                      QFile::encodeName(dir + QStringLiteral("/state")),
                                      "--authorized-client",
                                      self};
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int log = ::open(QFile::encodeName(logFile).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    ::putenv(const_cast<char *>(bus.constData()));
    std::vector<char *> argv;
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    ::execv(argv.front(), argv.data());
    ::_exit(127);
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

int pidReuseAttack(const QString &helperProgram, const QString &dir)
{
    // The inheritor is orphaned when the connector exits and must become this process's child.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const QString logFile = dir + QStringLiteral("/helper.log");
    const pid_t helper = startHelper(helperProgram, dir, logFile);
    if (!waitForText(logFile, "listening on", 20000)) {
        say("error=the helper did not start");
        stop(helper);
        return 1;
    }
    const QByteArray path = QFile::encodeName(dir + QStringLiteral("/run/helper.sock"));
    int answered[2];
    int go[2];
    if (::pipe2(answered, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0)
        return 1;
    const pid_t connector = ::fork();
    if (connector == 0)
        runConnector(path, answered[1], go[0]);
    ::close(answered[1]);
    ::close(go[0]);
    pid_t inheritor = -1;
    const bool connected = readValue(answered[0], &inheritor, 20000);
    int status = 0;
    ::waitpid(connector, &status, 0);
    if (!connected || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        say("error=the connector was not answered");
        stop(helper);
        return 1;
    }

    // The connector's pid, taken by a root process that never connected.
    pid_t victim = -1;
    for (int attempt = 0; attempt < 20 && victim != connector; ++attempt) {
        stop(victim);
        if (!writeLastPid(connector - 1)) {
            say("skip=ns_last_pid cannot be written");
            stop(helper);
            return kSkip;
        }
        victim = ::fork();
        if (victim == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (;;)
                ::pause();
        }
    }
    if (victim != connector) {
        say("skip=pid " + QByteArray::number(connector) + " was not reused");
        stop(victim);
        stop(helper);
        return kSkip;
    }
    say("reused pid=" + QByteArray::number(connector));

    if (!writeValue(go[1], char(1)))
        return 1;
    // The inheritor answers within its own bounds and exits; it is this process's child now.
    const QDeadlineTimer deadline(20000);
    while (::waitpid(inheritor, nullptr, WNOHANG) == 0 && !deadline.hasExpired())
        ::usleep(20000);
    ::usleep(200000); // the helper's last lines
    QFile log(logFile);
    if (log.open(QIODevice::ReadOnly))
        for (const QByteArray &line : log.readAll().split('\n'))
            if (line.contains("AuthorizationCreate") || line.contains("connection from"))
                say("log: " + line);
    stop(victim);
    stop(helper);
    return 0;
}

QString optionValue(const QStringList &arguments, const QString &option)
{
    const qsizetype index = arguments.indexOf(option);
    return index >= 0 && index + 1 < arguments.size() ? arguments.at(index + 1) : QString();
}

} // namespace

int main(int argc, char *argv[])
{
    // Run as another user through setpriv, whose change of ids clears an inherited death signal:
    // this process ends with the test that started it, whichever way the test ends.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        return 1;
    std::signal(SIGPIPE, SIG_IGN);

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QByteArray path = QFile::encodeName(optionValue(arguments, QStringLiteral("--socket")));
    if (arguments.contains(QStringLiteral("--pid-reuse")))
        return pidReuseAttack(optionValue(arguments, QStringLiteral("--helper")),
                              optionValue(arguments, QStringLiteral("--dir")));
    if (path.isEmpty()) {
        std::fprintf(stderr,
                     "usage: corvane-helperattacker --socket PATH (--linger | --hold N | --flood | --pile SECONDS)\n"
                     "       corvane-helperattacker --pid-reuse --helper PROGRAM --dir DIR\n");
        return 2;
    }
    if (arguments.contains(QStringLiteral("--linger")))
        return lingerAttack(path);
    if (arguments.contains(QStringLiteral("--hold")))
        return holdAttack(path, optionValue(arguments, QStringLiteral("--hold")).toInt());
    if (arguments.contains(QStringLiteral("--flood")))
        return floodAttack(path);
    if (arguments.contains(QStringLiteral("--pile")))
        return pileAttack(path, optionValue(arguments, QStringLiteral("--pile")).toInt());
    std::fprintf(stderr, "corvane-helperattacker: no attack given\n");
    return 2;
}
