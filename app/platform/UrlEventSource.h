#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <sys/types.h>

class HomeLock;
class QFileSystemWatcher;
class QLocalServer;
class QLocalSocket;

// How "open this velmora-cv URL" and "come forward" reach the application. The desktop starts the
// program with the URL as an argument (or with none, from a launcher). The process that holds the
// home's lock runs for the home and listens on a local socket in a private folder; any later
// process for the same home hands its URLs and a request to come forward over that socket and
// ends. URLs and requests that arrive before their handler is registered are kept until then.
class UrlEventSource : public QObject
{
    Q_OBJECT
public:
    static UrlEventSource &shared();

    // The arguments of argv that are URLs of the application's scheme (any case).
    static QStringList urlArguments(const QStringList &arguments);

    enum class Launch {
        Run,        // this process holds the home: it runs (and listens, when it can)
        HandedOver, // the process that holds the home took the request: this one should end
        Failed,     // neither: see errorString()
    };
    // Decides what this launch is: takes the home's lock and listens, or hands urls and a request
    // to come forward to the process that holds the lock. A holder that does not answer yet (it
    // is starting or ending) is retried for a few seconds; then the launch fails.
    Launch claimHomeOrHandOver(HomeLock &lock, const QStringList &urls);

    enum class HandOver {
        Taken,         // the running instance confirmed the request
        NobodyAnswers, // no instance listens on the socket
        NotConfirmed,  // one answered but did not confirm in time
    };
    // Hands urls (possibly none) and a request to come forward to a running instance.
    HandOver forwardToRunningInstance(const QStringList &urls);

    enum class Listen { Listening, Answered, Failed };
    // Starts receiving requests of later launches. A file at the socket's place is removed only
    // when nobody answers on it (Answered: someone does, and it stays). While listening, a socket
    // file removed or replaced by someone else is made again, so later launches still reach this
    // process. Call only while holding the home's lock.
    Listen listen();
    // Stops listening and removes the socket file when it is still this process's own.
    void close();
    bool isListening() const;

    // Registers the handler; URLs delivered earlier are handed to it from the event loop.
    void setHandler(std::function<void(const QString &url)> handler);
    // Registers what a request to come forward does; a request that came earlier runs from the
    // event loop.
    void setActivationHandler(std::function<void()> handler);

    // Hands a URL to the handler (queued when none is registered yet).
    void deliver(const QString &url);
    // Runs the activation handler (remembered when none is registered yet).
    void requestActivation();

    // Where the socket lives: the home's owner-only Library folder, or, for a home too deep for a
    // socket address, the per-user runtime folder under a name derived from the home. Empty when
    // neither fits: no shared folder is ever used, so no other user can take or watch the name.
    static QString socketPath();

    QString errorString() const { return m_error; }

private:
    UrlEventSource() = default;

    struct Request
    {
        QStringList urls;
        qsizetype bytes = 0;
    };

    void acceptConnections();
    void readRequest(QLocalSocket *peer, Request &request);
    void socketFolderChanged();
    bool ownsSocketFile() const;

    QLocalServer *m_server = nullptr;
    QFileSystemWatcher *m_watcher = nullptr;
    QString m_listenPath;
    dev_t m_socketDevice = 0;
    ino_t m_socketInode = 0;
    QString m_error;
    std::function<void(const QString &)> m_handler;
    std::function<void()> m_activationHandler;
    QStringList m_pending;
    bool m_activationPending = false;
};
