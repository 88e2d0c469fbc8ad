#include "platform/UrlEventSource.h"

#include "platform/AppPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTimer>

namespace {

// A URL longer than this is no link a user clicked; it is not read.
constexpr qsizetype kMaxUrlBytes = 64 * 1024;
constexpr int kConnectTimeoutMs = 1000;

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
    // The home's Library folder is owner-only, so no other user can take the name first. A home
    // too deep for a socket path falls back to the per-user runtime folder.
    QString inHome = AppPaths::libraryDirectory() + QStringLiteral("/corvane-url.sock");
    if (QFile::encodeName(inHome).size() < 100)
        return inHome;
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    const QByteArray tag = QCryptographicHash::hash(AppPaths::home().toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return runtime + QStringLiteral("/corvane-url-") + QString::fromLatin1(tag) + QStringLiteral(".sock");
}

bool UrlEventSource::forwardToRunningInstance(const QStringList &urls)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath(), QIODevice::WriteOnly);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    for (const QString &url : urls) {
        QByteArray line = url.toUtf8();
        line.replace('\n', QByteArray());
        socket.write(line + '\n');
    }
    socket.flush();
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kConnectTimeoutMs);
    return true;
}

bool UrlEventSource::listen()
{
    if (m_server)
        return m_server->isListening();
    const QString path = socketPath();
    AppPaths::makePrivateDirectory(QFileInfo(path).absolutePath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        // A socket left by an instance that crashed: nobody answers on it, so it can go.
        QLocalServer::removeServer(path);
        if (!m_server->listen(path))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                while (peer->canReadLine()) {
                    const QByteArray line = peer->readLine(kMaxUrlBytes).trimmed();
                    if (!line.isEmpty())
                        deliver(QString::fromUtf8(line));
                }
                if (peer->bytesAvailable() > kMaxUrlBytes)
                    peer->abort();
            });
        }
    });
    return true;
}

void UrlEventSource::setHandler(std::function<void(const QString &)> handler)
{
    m_handler = std::move(handler);
    const QStringList pending = std::exchange(m_pending, {});
    for (const QString &url : pending)
        QTimer::singleShot(0, this, [this, url] { deliver(url); });
}

void UrlEventSource::deliver(const QString &url)
{
    if (!m_handler) {
        m_pending << url;
        return;
    }
    m_handler(url);
}
