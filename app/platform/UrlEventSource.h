#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QLocalServer;

// How "open this velmora-cv URL" reaches the application. The desktop starts the program with
// the URL as an argument; when an instance already runs for this user and home, the new process
// hands the URL over a local socket in the user's private folders and ends, and the running
// instance handles it. URLs that arrive before a handler is registered are kept until then.
class UrlEventSource : public QObject
{
    Q_OBJECT
public:
    static UrlEventSource &shared();

    // The arguments of argv that are URLs of the application's scheme (any case).
    static QStringList urlArguments(const QStringList &arguments);

    // Hands urls to a running instance. True when one took them (this process should end).
    bool forwardToRunningInstance(const QStringList &urls);

    // Starts receiving URLs from later launches. False when the socket cannot be opened.
    bool listen();

    // Registers the handler; URLs delivered earlier are handed to it from the event loop.
    void setHandler(std::function<void(const QString &url)> handler);

    // Hands a URL to the handler (queued when none is registered yet).
    void deliver(const QString &url);

    static QString socketPath();

private:
    UrlEventSource() = default;

    QLocalServer *m_server = nullptr;
    std::function<void(const QString &)> m_handler;
    QStringList m_pending;
};
