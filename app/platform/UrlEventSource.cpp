#include "platform/UrlEventSource.h"

#include "platform/AppPaths.h"
#include "platform/HomeLock.h"
#include "platform/LaunchRequest.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int kConnectTimeoutMs = 1000;
// How long a later launch waits for the running instance to confirm; its event loop may be busy.
constexpr int kReplyTimeoutMs = 10000;
// How long a later launch keeps trying to reach the holder of the home's lock: it listens a
// moment after taking the lock, and releases the lock a moment after it stops listening.
constexpr int kClaimTimeoutMs = 5000;
constexpr int kClaimRetryMs = 50;
// A connection that has not completed its request by then is dropped.
constexpr int kPeerTimeoutMs = 30000;

// The last line of a request (LaunchRequest::kComeForwardLine) asks the running instance to come
// forward. No URL of the scheme can be that line, so an older receiver that takes every line as
// a URL ignores it. The windowless reminder delivery's last line (kDeliverLine) asks to deliver,
// not to see a window; kTakeOverLine before it says the sender can take the home if the holder
// releases it.
const QByteArray &kComeForwardLine = LaunchRequest::kComeForwardLine;
const QByteArray &kDeliverLine = LaunchRequest::kDeliverLine;
const QByteArray &kTakeOverLine = LaunchRequest::kTakeOverLine;
const QByteArray kTakenLine = QByteArrayLiteral("ok");
const QByteArray kBusyLine = QByteArrayLiteral("busy");
const QByteArray kReleaseLine = QByteArrayLiteral("release");
// How often a launch asks again for a home released to it but taken by a third process first.
constexpr int kMaxReleases = 3;

// A path too long for a socket address cannot be listened on; QLocalServer also binds a temporary
// name a few characters longer next to it before renaming it into place.
bool fitsSocketAddress(const QString &path)
{
    return QFile::encodeName(path).size() < 100;
}

// The per-user runtime folder counts only when it is what it claims to be: this user's own and
// closed to everybody else.
bool isPrivateFolder(const QString &dir)
{
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        return false;
    struct stat st;
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool answers(const QString &path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool connected = probe.waitForConnected(kConnectTimeoutMs);
    probe.abort();
    return connected;
}

} // namespace

UrlEventSource &UrlEventSource::shared()
{
    static UrlEventSource *source = new UrlEventSource; // lives as long as the process
    return *source;
}

QStringList UrlEventSource::urlArguments(const QStringList &arguments)
{
    static const QRegularExpression scheme(QStringLiteral("^velmora-cv:"),
                                           QRegularExpression::CaseInsensitiveOption);
    QStringList urls;
    for (const QString &argument : arguments) {
        if (scheme.match(argument).hasMatch())
            urls << argument;
    }
    return urls;
}

QString UrlEventSource::socketPath()
{
    // Absolute in any case: QLocalServer puts a relative name below the shared temporary folder.
    const QString inHome = QDir(AppPaths::libraryDirectory()).absoluteFilePath(QStringLiteral("corvane-url.sock"));
    if (fitsSocketAddress(inHome))
        return inHome;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!isPrivateFolder(runtime))
        return {};
    const QByteArray tag = QCryptographicHash::hash(AppPaths::home().toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    const QString inRuntime = runtime + QStringLiteral("/corvane-url-") + QString::fromLatin1(tag) + QStringLiteral(".sock");
    return fitsSocketAddress(inRuntime) ? inRuntime : QString();
}

UrlEventSource::Launch UrlEventSource::claimHomeOrHandOver(HomeLock &lock, const QStringList &urls)
{
    return claim(lock, urls, true);
}

UrlEventSource::Launch UrlEventSource::claimHomeForBackground(HomeLock &lock)
{
    return claim(lock, {}, false);
}

QByteArray UrlEventSource::takeHandedOverState()
{
    return std::exchange(m_handedOverState, {});
}

UrlEventSource::Launch UrlEventSource::claim(HomeLock &lock, const QStringList &urls, bool window)
{
    const Launch launch = claimOnce(lock, urls, window);
    if (launch != Launch::Run)
        m_yieldsHome = false;
    return launch;
}

UrlEventSource::Launch UrlEventSource::claimOnce(HomeLock &lock, const QStringList &urls, bool window)
{
    m_error.clear();
    m_handedOverState.clear();
    // Set before listening: a launch that comes at once must find a windowless holder that gives way.
    m_yieldsHome = !window;
    const QDeadlineTimer deadline(kClaimTimeoutMs);
    int releases = 0;
    for (;;) {
        switch (lock.tryLock()) {
        case HomeLock::State::Failed:
            m_error = lock.errorString();
            return Launch::Failed;
        case HomeLock::State::Held:
            switch (listen()) {
            case Listen::Listening:
                m_lock = &lock;
                return Launch::Run;
            case Listen::Failed:
                if (!window) {
                    // A windowless holder gives the home up only when asked over the socket: one
                    // that nobody can ask would lock every window out. The home stays free; the
                    // reminders stay pending for the window.
                    lock.unlock();
                    m_error = QStringLiteral("reminders are not delivered without the window, since later launches "
                                             "could not reach this process: %1")
                                  .arg(m_error);
                    return Launch::Failed;
                }
                // Still the only process for this home; later launches just cannot reach it.
                m_lock = &lock;
                return Launch::Run;
            case Listen::Answered:
                // A process that takes no lock (an older build) runs for this home: it gets the
                // request, as it would have before.
                break;
            }
            break;
        case HomeLock::State::HeldElsewhere:
            break;
        }
        switch (ask(urls, window, &lock)) {
        case HandOver::Taken:
            lock.unlock();
            return Launch::HandedOver;
        case HandOver::Busy:
            lock.unlock();
            return Launch::Occupied;
        case HandOver::Released:
            // The lock was tried while the holder waited: held, the next round listens and runs.
            // Another process was quicker: it is asked in turn, a few times at most.
            if (lock.isHeld() || ++releases <= kMaxReleases)
                continue;
            m_error = QStringLiteral("the home %1 was released but taken by others each time").arg(AppPaths::home());
            return window ? Launch::Failed : Launch::Occupied;
        case HandOver::NotConfirmed:
            lock.unlock();
            m_error = QStringLiteral("the running instance for %1 did not confirm the request").arg(AppPaths::home());
            return window ? Launch::Failed : Launch::Occupied;
        case HandOver::NobodyAnswers:
            break;
        }
        if (deadline.hasExpired()) {
            lock.unlock();
            m_error = QStringLiteral("another process runs for %1 but does not answer on %2")
                          .arg(AppPaths::home(), socketPath());
            return window ? Launch::Failed : Launch::Occupied;
        }
        QThread::msleep(kClaimRetryMs);
    }
}

UrlEventSource::HandOver UrlEventSource::forwardToRunningInstance(const QStringList &urls)
{
    return ask(urls, true, nullptr);
}

UrlEventSource::HandOver UrlEventSource::ask(const QStringList &urls, bool window, HomeLock *lock)
{
    const QString path = socketPath();
    if (path.isEmpty())
        return HandOver::NobodyAnswers;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return HandOver::NobodyAnswers;
    QByteArray request;
    for (const QString &url : urls) {
        QByteArray line = url.toUtf8();
        line.replace('\n', QByteArray()).replace('\r', QByteArray());
        request += line + '\n';
    }
    if (lock)
        request += kTakeOverLine + '\n';
    request += (window ? kComeForwardLine : kDeliverLine) + '\n';
    socket.write(request);
    const QDeadlineTimer deadline(kReplyTimeoutMs);
    auto readLine = [&socket, &deadline]() -> std::optional<QByteArray> {
        while (!socket.canReadLine() && !deadline.hasExpired()) {
            if (!socket.waitForReadyRead(int(deadline.remainingTime())))
                break;
        }
        if (!socket.canReadLine())
            return std::nullopt;
        return socket.readLine().trimmed();
    };
    const std::optional<QByteArray> answer = readLine();
    HandOver result = HandOver::NotConfirmed;
    if (answer == kTakenLine) {
        result = HandOver::Taken;
    } else if (answer == kBusyLine) {
        result = HandOver::Busy;
    } else if (answer == kReleaseLine && lock) {
        // The holder let go of the lock before it answered; the connection stays open until the
        // lock is tried, so the holder sees the outcome when it ends.
        const std::optional<QByteArray> state = readLine();
        m_handedOverState = state ? QByteArray::fromBase64(*state) : QByteArray();
        lock->tryLock();
        result = HandOver::Released;
    }
    socket.abort();
    return result;
}

bool UrlEventSource::isListening() const
{
    return m_server && m_server->isListening();
}

UrlEventSource::Listen UrlEventSource::listen()
{
    const QString path = socketPath();
    if (isListening() && path == m_listenPath)
        return Listen::Listening;
    close();
    m_error.clear();
    if (path.isEmpty()) {
        m_error = QStringLiteral("no private folder fits a socket for %1").arg(AppPaths::home());
        return Listen::Failed;
    }
    const QString dir = QFileInfo(path).absolutePath();
    if (!AppPaths::makePrivateDirectory(dir)) {
        m_error = QStringLiteral("cannot create %1").arg(dir);
        return Listen::Failed;
    }
    // Whatever is at the socket's place goes only when nobody answers on it: a socket left by a
    // process that ended, or a stray file.
    if (answers(path))
        return Listen::Answered;
    QFile::remove(path);

    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &UrlEventSource::acceptConnections);
    }
    if (!m_server->listen(path)) {
        m_error = m_server->errorString();
        return Listen::Failed;
    }
    m_listenPath = path;
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        m_socketDevice = st.st_dev;
        m_socketInode = st.st_ino;
    }
    m_watcher = new QFileSystemWatcher({dir}, this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &UrlEventSource::socketFolderChanged);
    return Listen::Listening;
}

bool UrlEventSource::ownsSocketFile() const
{
    struct stat st;
    return !m_listenPath.isEmpty() && ::lstat(QFile::encodeName(m_listenPath).constData(), &st) == 0
           && S_ISSOCK(st.st_mode) && st.st_dev == m_socketDevice && st.st_ino == m_socketInode;
}

void UrlEventSource::close()
{
    if (m_watcher) {
        m_watcher->deleteLater(); // close() may run from the watcher's own signal
        m_watcher = nullptr;
    }
    if (!isListening())
        return;
    if (ownsSocketFile()) {
        m_server->close(); // removes the socket file
    } else {
        // QLocalServer removes whatever file is at its path when it closes. One that is no longer
        // ours stays where it is: this server is left behind (no name leads to it any more) and
        // a new one is made for the next listen.
        m_server = nullptr;
    }
    m_listenPath.clear();
}

void UrlEventSource::socketFolderChanged()
{
    if (!isListening() || ownsSocketFile())
        return;
    // The socket file was removed or replaced: later launches would not reach this process and
    // could not tell it from one that ended. Listening again makes a new one, unless something
    // else answers there now.
    const QString path = m_listenPath;
    if (answers(path)) {
        qWarning("UrlEventSource: another server answers on %s", qPrintable(path));
        leaveUnreachableHome();
        return;
    }
    m_server->close();
    m_listenPath.clear();
    if (listen() != Listen::Listening) {
        qWarning("UrlEventSource: cannot listen again on %s: %s", qPrintable(path), qPrintable(m_error));
        leaveUnreachableHome();
    }
}

void UrlEventSource::leaveUnreachableHome()
{
    // A window stays: it is still the only process for the home, later launches just cannot reach
    // it. A windowless holder gives the home up only when asked, and nobody can ask it now: it
    // leaves the home free, as if taken over, once its yield handler has stopped its writing.
    if (!m_yieldsHome || m_yield != Yield::None)
        return;
    m_yield = Yield::Preparing;
    const Release leave = [this](const QByteArray &state) {
        if (m_yield != Yield::Preparing)
            return;
        // A launch that connected before the socket went and asked meanwhile still gets the home.
        m_yieldPeers.removeAll(QPointer<QLocalSocket>());
        for (const QPointer<QLocalSocket> &peer : std::as_const(m_yieldPeers)) {
            if (peer->state() == QLocalSocket::ConnectedState) {
                release(state);
                return;
            }
        }
        m_yieldPeers.clear();
        close();
        if (m_lock)
            m_lock->unlock();
        m_yield = Yield::None;
        m_yieldsHome = false;
        qWarning("UrlEventSource: the home is left free, since later launches cannot reach this process");
        Q_EMIT homeReleased(true);
    };
    if (m_yieldHandler)
        m_yieldHandler(leave);
    else
        leave({});
}

void UrlEventSource::acceptConnections()
{
    while (QLocalSocket *peer = m_server->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        QTimer::singleShot(kPeerTimeoutMs, peer, [peer] {
            peer->abort();
            peer->deleteLater();
        });
        // This connection's request only: nothing carries over to the next one.
        auto request = std::make_shared<LaunchRequest>();
        connect(peer, &QLocalSocket::readyRead, peer, [this, peer, request] { readRequest(peer, *request); });
    }
}

void UrlEventSource::readRequest(QLocalSocket *peer, LaunchRequest &request)
{
    // A request larger than any a launch sends, or holding a line longer than any link a user
    // clicked, is dropped whole.
    bool tooLarge = !request.admits(peer->bytesAvailable());
    while (!tooLarge && peer->canReadLine()) {
        const LaunchRequest::Status status = request.takeLine(peer->readLine());
        tooLarge = status == LaunchRequest::Status::TooLarge;
        if (status == LaunchRequest::Status::Complete) {
            const bool window = request.window;
            if (m_yieldsHome) {
                // No window here to come forward: a launch that can take the home gets it (its
                // URLs stay with it); any other is told so.
                if (request.takeOver) {
                    yieldTo(peer);
                } else {
                    peer->write(kBusyLine + '\n');
                    peer->disconnectFromServer();
                }
                return;
            }
            if (!window) {
                // The window delivers reminders itself: the windowless launch ends.
                peer->write(kBusyLine + '\n');
                peer->disconnectFromServer();
                return;
            }
            // Come forward, then open what it asks for.
            const QStringList urls = std::exchange(request.urls, {});
            requestActivation();
            for (const QString &url : urls)
                deliver(url);
            peer->write(kTakenLine + '\n');
            peer->disconnectFromServer();
            return;
        }
    }
    if (tooLarge) {
        peer->abort();
        peer->deleteLater();
    }
}

void UrlEventSource::setYieldHandler(std::function<void(Release release)> handler)
{
    m_yieldHandler = std::move(handler);
}

bool UrlEventSource::beginYielding()
{
    if (!m_lock || !isListening())
        return false;
    m_yieldsHome = true;
    return true;
}

void UrlEventSource::yieldTo(QLocalSocket *peer)
{
    m_yieldPeers << QPointer<QLocalSocket>(peer);
    switch (m_yield) {
    case Yield::Released:
        release({});
        return;
    case Yield::Preparing:
        return; // answered with the release under way
    case Yield::None:
        break;
    }
    m_yield = Yield::Preparing;
    if (!m_yieldHandler) {
        release({});
        return;
    }
    m_yieldHandler([this](const QByteArray &state) { release(state); });
}

void UrlEventSource::release(const QByteArray &state)
{
    if (m_yield == Yield::None)
        return;
    m_yieldPeers.removeAll(QPointer<QLocalSocket>());
    QList<QPointer<QLocalSocket>> waiting;
    for (const QPointer<QLocalSocket> &peer : std::as_const(m_yieldPeers)) {
        if (peer->state() == QLocalSocket::ConnectedState)
            waiting << peer;
    }
    m_yieldPeers.clear();
    if (m_yield == Yield::Preparing) {
        if (waiting.isEmpty()) {
            // Every launch that asked gave up meanwhile: this process keeps the home.
            m_yield = Yield::None;
            Q_EMIT homeReleased(false);
            return;
        }
        m_yield = Yield::Released;
        // In this order: no later launch finds this process, the home is free, and only then the
        // launch hears so, so that it finds the lock free when it tries it.
        close();
        if (m_lock)
            m_lock->unlock();
        m_releasedTo = waiting.takeFirst();
        m_releasedTo->write(kReleaseLine + '\n' + state.toBase64() + '\n');
        m_releasedTo->flush();
        // The launch ends its connection once it has tried the lock (or after its own bound, or
        // when it crashed); the peer's time limit ends the wait in any case.
        connect(m_releasedTo.data(), &QLocalSocket::disconnected, this, &UrlEventSource::finishRelease,
                Qt::QueuedConnection);
        connect(m_releasedTo.data(), &QObject::destroyed, this, &UrlEventSource::finishRelease, Qt::QueuedConnection);
    }
    // Launches that asked as well race for the free home; the loser asks the winner.
    for (const QPointer<QLocalSocket> &peer : std::as_const(waiting)) {
        peer->write(kReleaseLine + "\n\n");
        peer->disconnectFromServer();
    }
}

void UrlEventSource::finishRelease()
{
    if (m_yield != Yield::Released || (m_releasedTo && m_releasedTo->state() == QLocalSocket::ConnectedState))
        return;
    if (m_releasedTo)
        m_releasedTo->disconnect(this);
    m_releasedTo.clear();
    m_yield = Yield::None;
    if (m_lock && m_lock->tryLock() == HomeLock::State::Held) {
        // The launch went away without the home: this process runs for it again, as long as later
        // launches can still ask for it. Otherwise the home stays free and this process is done,
        // as if taken over: it has stopped writing to the home before it released it.
        if (listen() == Listen::Listening) {
            Q_EMIT homeReleased(false);
            return;
        }
        qWarning("UrlEventSource: the home stays free, since later launches could not reach this process: %s",
                 qPrintable(m_error));
        m_lock->unlock();
    }
    m_yieldsHome = false;
    Q_EMIT homeReleased(true);
}

void UrlEventSource::setHandler(std::function<void(const QString &)> handler)
{
    m_handler = std::move(handler);
    if (!m_handler)
        return;
    const QStringList pending = std::exchange(m_pending, {});
    for (const QString &url : pending)
        QTimer::singleShot(0, this, [this, url] { deliver(url); });
}

void UrlEventSource::setActivationHandler(std::function<void()> handler)
{
    m_activationHandler = std::move(handler);
    if (m_activationHandler && std::exchange(m_activationPending, false))
        QTimer::singleShot(0, this, [this] { requestActivation(); });
}

void UrlEventSource::deliver(const QString &url)
{
    if (!m_handler) {
        m_pending << url;
        return;
    }
    m_handler(url);
}

void UrlEventSource::requestActivation()
{
    if (!m_activationHandler) {
        m_activationPending = true;
        return;
    }
    m_activationHandler();
}
