/*
 * Keeps the name, user info and sender of notifications in the order they arrive, so that a test
 * can wait for the first and then compare the whole sequence.
 */
#pragma once

#include "platform/NotificationCenter.h"

#include <QObject>
#include <QStringList>

#include <vector>

// Records every notification posted on the default centre while it lives.
class NotificationRecorder
{
public:
    struct Posted
    {
        QString name;
        QVariantMap userInfo;
        QObject *sender = nullptr;
    };

    NotificationRecorder()
    {
        NotificationCenter::defaultCenter().addObserver(&m_owner, QString(), [this](const Notification &n) {
            posts.push_back(Posted{n.name, n.userInfo, n.object});
        });
    }

    QStringList names() const
    {
        QStringList list;
        for (const Posted &p : posts)
            list << p.name;
        return list;
    }

    // Public because tests clear it between two exchanges.
    std::vector<Posted> posts;

private:
    QObject m_owner;
};
