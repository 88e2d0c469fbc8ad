/*
 * Keeps a mutex-guarded list of observers and calls the matching ones directly from post(). Before
 * that, post() looks through a per-thread chain of collections, which collectPosts() sets up, and
 * a collection that takes the name gets the notification instead of the observers.
 */
#include "platform/NotificationCenter.h"

#include <QMutexLocker>

namespace {

// One running collectPosts() call. It lives on that call's stack and only points at the caller's
// names and the result being filled.
struct Collection
{
    const NotificationCenter *center;
    const QStringList *names;
    std::vector<Notification> *posts;
    Collection *outer; // a collection this one runs within, on the same thread
};

// Innermost collection on this thread. Being thread-local, it needs no lock and leaves other
// threads' posts alone.
thread_local Collection *t_collection = nullptr;

} // namespace

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

int NotificationCenter::addObserver(QObject *owner, const QString &name, Handler handler, QObject *sender)
{
    int token = 0;
    {
        QMutexLocker locker(&m_mutex);
        token = m_nextToken++;
        m_observers.push_back(Observer{token, owner, QPointer<QObject>(owner), name, sender, std::move(handler)});
    }
    if (owner) {
        // Connected after the lock is released. The direct connection drops the entry while the
        // owner is being destroyed, without waiting for an event loop.
        QObject::connect(owner, &QObject::destroyed, owner, [this, token] { removeObserver(token); },
                         Qt::DirectConnection);
    }
    return token;
}

void NotificationCenter::removeObserver(int token)
{
    QMutexLocker locker(&m_mutex);
    std::erase_if(m_observers, [token](const Observer &o) { return o.token == token; });
}

void NotificationCenter::removeObserver(QObject *owner, const QString &name)
{
    QMutexLocker locker(&m_mutex);
    std::erase_if(m_observers, [owner, &name](const Observer &o) {
        return o.owner == owner && (name.isEmpty() || o.name == name);
    });
}

std::vector<Notification> NotificationCenter::collectPosts(const QStringList &names, const std::function<void()> &work)
{
    std::vector<Notification> posts;
    Collection collection{this, &names, &posts, t_collection};
    t_collection = &collection;
    work();
    t_collection = collection.outer;
    return posts;
}

void NotificationCenter::post(const QString &name, const QVariantMap &userInfo, QObject *sender)
{
    // Walks from the innermost collection outwards. The centre is compared too, because the chain
    // is shared by all centres used on this thread.
    for (Collection *c = t_collection; c; c = c->outer) {
        if (c->center == this && c->names->contains(name)) {
            c->posts->push_back(Notification{name, sender, userInfo});
            return;
        }
    }
    struct Call
    {
        int token;
        Handler handler;
    };
    // Handlers are copied out and called without the lock, so they may add, remove or post
    // themselves; m_mutex is not recursive and would deadlock. An observer added by a handler does
    // not hear the current post.
    std::vector<Call> calls;
    {
        QMutexLocker locker(&m_mutex);
        for (const Observer &o : m_observers) {
            if ((o.name.isEmpty() || o.name == name) && (!o.sender || o.sender == sender)
                && (!o.owner || o.guard))
                calls.push_back(Call{o.token, o.handler});
        }
    }
    const Notification notification{name, sender, userInfo};
    for (const Call &call : calls) {
        // An earlier handler may have removed this observer (or destroyed its owner).
        bool stillObserving = false;
        {
            QMutexLocker locker(&m_mutex);
            for (const Observer &o : m_observers) {
                if (o.token == call.token) {
                    stillObserving = !o.owner || o.guard;
                    break;
                }
            }
        }
        if (stillObserving)
            call.handler(notification);
    }
}
