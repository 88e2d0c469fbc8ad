#include "platform/UrlEventSource.h"

#include "platform/AppPaths.h"
#include "platform/HomeLock.h"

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
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A URL longer than this is no link a user clicked; a request holding one is dropped.
constexpr qsizetype kMaxUrlBytes = 64 * 1024;
constexpr qsizetype kMaxRequestBytes = 256 * 1024;
constexpr int kConnectTimeoutMs = 1000;
// How long a later launch waits for the running instance to confirm; its event loop may be busy.
constexpr int kReplyTimeoutMs = 10000;
// How long a later launch keeps trying to reach the holder of the home's lock: it listens a
// moment after taking the lock, and releases the lock a moment after it stops listening.
constexpr int kClaimTimeoutMs = 5000;
constexpr int kClaimRetryMs = 50;
// A connection that has not completed its request by then is dropped.
constexpr int kPeerTimeoutMs = 30000;

// The last line of a request: the sender asks the running instance to come forward. No URL of the
// scheme can be this line, so an older receiver that takes every line as a URL ignores it.
const QByteArray kComeForwardLine = QByteArrayLiteral("activate");
const QByteArray kTakenLine = QByteArrayLiteral("ok");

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
    m_error.clear();
    const QDeadlineTimer deadline(kClaimTimeoutMs);
    for (;;) {
        switch (lock.tryLock()) {
        case HomeLock::State::Failed:
            m_error = lock.errorString();
            return Launch::Failed;
        case HomeLock::State::Held:
            switch (listen()) {
            case Listen::Listening:
                return Launch::Run;
            case Listen::Failed:
                // Still the only process for this home; later launches just cannot reach it.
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
        switch (forwardToRunningInstance(urls)) {
        case HandOver::Taken:
            lock.unlock();
            return Launch::HandedOver;
        case HandOver::NotConfirmed:
            lock.unlock();
            m_error = QStringLiteral("the running instance for %1 did not confirm the request").arg(AppPaths::home());
            return Launch::Failed;
        case HandOver::NobodyAnswers:
            break;
        }
        if (deadline.hasExpired()) {
            lock.unlock();
            m_error = QStringLiteral("another process runs for %1 but does not answer on %2")
                          .arg(AppPaths::home(), socketPath());
            return Launch::Failed;
        }
        QThread::msleep(kClaimRetryMs);
    }
}

UrlEventSource::HandOver UrlEventSource::forwardToRunningInstance(const QStringList &urls)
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
    request += kComeForwardLine + '\n';
    socket.write(request);
    const QDeadlineTimer deadline(kReplyTimeoutMs);
    while (!socket.canReadLine() && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    const bool taken = socket.canReadLine() && socket.readLine().trimmed() == kTakenLine;
    socket.abort();
    return taken ? HandOver::Taken : HandOver::NotConfirmed;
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
        return;
    }
    m_server->close();
    m_listenPath.clear();
    if (listen() != Listen::Listening)
        qWarning("UrlEventSource: cannot listen again on %s: %s", qPrintable(path), qPrintable(m_error));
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
        auto request = std::make_shared<Request>();
        connect(peer, &QLocalSocket::readyRead, peer, [this, peer, request] { readRequest(peer, *request); });
    }
}

void UrlEventSource::readRequest(QLocalSocket *peer, Request &request)
{
    // A request larger than any a launch sends, or holding a line longer than any link a user
    // clicked, is dropped whole.
    bool tooLarge = request.bytes + peer->bytesAvailable() > kMaxRequestBytes;
    while (!tooLarge && peer->canReadLine()) {
        const QByteArray raw = peer->readLine();
        request.bytes += raw.size();
        const QByteArray line = raw.trimmed();
        if (line == kComeForwardLine) {
            // The request is complete: come forward, then open what it asks for.
            const QStringList urls = std::exchange(request.urls, {});
            requestActivation();
            for (const QString &url : urls)
                deliver(url);
            peer->write(kTakenLine + '\n');
            peer->disconnectFromServer();
            return;
        }
        tooLarge = line.size() > kMaxUrlBytes;
        if (!line.isEmpty())
            request.urls << QString::fromUtf8(line);
    }
    if (tooLarge) {
        peer->abort();
        peer->deleteLater();
    }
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
