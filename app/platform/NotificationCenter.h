#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <vector>

struct Notification
{
    QString name;
    QObject *object = nullptr; // the sender, when one is named
    QVariantMap userInfo;
};

// Named in-process notifications. A post calls every matching observer synchronously on the
// posting thread, in the order they were added; an observer tied to a QObject is removed when
// that object is destroyed, so a screen that goes away never hears a late answer.
class NotificationCenter
{
public:
    using Handler = std::function<void(const Notification &)>;

    static NotificationCenter &defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // Observes name (every name when empty) from sender (any sender when null). Returns a token
    // for removeObserver(int).
    int addObserver(QObject *owner, const QString &name, Handler handler, QObject *sender = nullptr);

    void removeObserver(int token);
    // Removes every observation owned by owner, or only those for name when it is given.
    void removeObserver(QObject *owner, const QString &name = {});

    void post(const QString &name, const QVariantMap &userInfo = {}, QObject *sender = nullptr);

    // Runs work with the posts of the given names that it makes on this thread held back, and
    // returns them in the order they were made; the caller decides which of them to post. Posts
    // of other names, and posts from other threads, are delivered as usual meanwhile. Collections
    // may nest: a post goes to the innermost one that takes its name.
    std::vector<Notification> collectPosts(const QStringList &names, const std::function<void()> &work);

private:
    struct Observer
    {
        int token;
        QObject *owner;
        QPointer<QObject> guard;
        QString name;
        QObject *sender;
        Handler handler;
    };

    QMutex m_mutex;
    std::vector<Observer> m_observers;
    int m_nextToken = 1;
};
