#pragma once

#include <QByteArray>
#include <QList>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <sys/types.h>

class HomeLock;
class LaunchRequest;
class QFileSystemWatcher;
class QLocalServer;

// How "open this velmora-cv URL" and "come forward" reach the application. The desktop starts the
// program with the URL as an argument (or with none, from a launcher). The process that holds the
// home's lock runs for the home and listens on a local socket in a private folder; any later
// process for the same home hands its URLs and a request to come forward over that socket and
// ends. URLs and requests that arrive before their handler is registered are kept until then.
//
// The holder may also be the windowless reminder delivery, which has no window to bring forward.
// It gives the home up instead: a later launch that can take the home asks for it ("takeover"),
// the holder stops listening, drops the lock and only then answers "release" with what it hands
// over (opaque bytes, base64 on one line), and the launch takes the lock while its connection is
// still open. The holder learns the outcome when that connection ends: the lock taken by someone
// else means it is done; the lock still free means the launch went away, and it holds the home
// again. A launch of the windowless delivery asks the same question with "deliver" in place of
// "activate": a window answers "busy" (it delivers reminders itself), an earlier windowless holder
// releases the home to the newer one (an older login session's process, left running, gives way
// to the current one).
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
        Occupied,   // windowless launches only: another process delivers for the home; this one ends
        Failed,     // neither: see errorString()
    };
    // Decides what a launch with a window is: takes the home's lock and listens, takes the home
    // from a windowless holder that releases it, or hands urls and a request to come forward to
    // the window that holds the lock. A holder that does not answer yet (it is starting or
    // ending) is retried for a few seconds; then the launch fails. Every question to a holder has
    // its own bound, and a home released to this launch but taken by a third process first is
    // asked for again a few times at most, so the launch ends in one outcome within a bound.
    Launch claimHomeOrHandOver(HomeLock &lock, const QStringList &urls);
    // The same for the windowless reminder delivery: Run when the home was free or an earlier
    // windowless holder released it, Occupied when a window holds it or the holder does not answer
    // in time. A process that claimed the home so gives it up to any later launch that asks
    // (setYieldHandler says how); one that could not listen, so that no launch could ask, leaves
    // the home free and fails.
    Launch claimHomeForBackground(HomeLock &lock);
    // What the previous holder handed over with the home to the last claim; empty when it handed
    // over nothing. Once: the bytes are gone afterwards.
    QByteArray takeHandedOverState();

    enum class HandOver {
        Taken,         // the running instance confirmed the request
        Released,      // the windowless holder released the home (claims only; see the lock)
        Busy,          // the holder serves the request's kind elsewhere: a window asked to deliver
        NobodyAnswers, // no instance listens on the socket
        NotConfirmed,  // one answered but did not confirm in time
    };
    // Hands urls (possibly none) and a request to come forward to a running instance.
    HandOver forwardToRunningInstance(const QStringList &urls);

    // How a windowless holder gives the home up: the handler gets the launch's request and calls
    // release with the bytes to hand over once it is ready, within a few seconds (the launch
    // waits for the answer with its own bound). Without a handler the home is released at once
    // with nothing. The handler runs on the event loop; release may be called later from it.
    using Release = std::function<void(const QByteArray &state)>;
    void setYieldHandler(std::function<void(Release release)> handler);
    bool yieldsHome() const { return m_yieldsHome; }
    // A window that ends with reminders on screen gives the home up from now on as a windowless
    // holder does, so the windowless delivery it starts (or a window launched meanwhile) takes it
    // with what the yield handler hands over. False when no later launch can reach this process.
    bool beginYielding();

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

Q_SIGNALS:
    // A windowless holder released the home: true once another process holds it (or the home
    // stays free, since this process could not listen again), false when the launches it was
    // released to went away and this process holds the home again (and listens).
    void homeReleased(bool takenOver);

private:
    UrlEventSource() = default;

    enum class Yield { None, Preparing, Released };

    Launch claim(HomeLock &lock, const QStringList &urls, bool window);
    Launch claimOnce(HomeLock &lock, const QStringList &urls, bool window);
    // One question to the holder; with a lock, the home may be released to it, and the lock is
    // tried before the connection ends.
    HandOver ask(const QStringList &urls, bool window, HomeLock *lock);
    void acceptConnections();
    void readRequest(QLocalSocket *peer, LaunchRequest &request);
    void yieldTo(QLocalSocket *peer);
    void release(const QByteArray &state);
    void finishRelease();
    void socketFolderChanged();
    // The socket is lost for good: a windowless holder gives the home up.
    void leaveUnreachableHome();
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
    QByteArray m_handedOverState;
    // Windowless holder only.
    HomeLock *m_lock = nullptr;
    bool m_yieldsHome = false;
    std::function<void(Release)> m_yieldHandler;
    Yield m_yield = Yield::None;
    QList<QPointer<QLocalSocket>> m_yieldPeers; // launches waiting for the answer; the first gets the state
    QPointer<QLocalSocket> m_releasedTo;
};
