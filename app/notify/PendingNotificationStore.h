#pragma once

#include "notify/UserNotificationCenter.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <optional>

// The file that keeps the notification centre's pending requests: a JSON document
// {"version": 1, "requests": [...]} in the order the requests were added. The file is
// owner-only (it names the user's certificates) and every change replaces it whole through a
// temporary file, so a write that fails or is cut short leaves the previous list readable.
class PendingNotificationStore
{
public:
    explicit PendingNotificationStore(const QString &path)
        : m_path(path)
    {}

    const QString &path() const { return m_path; }

    // A missing file is an empty list; so is one that does not decode (it is replaced by the
    // next change rather than kept forever).
    QList<NotificationRequest> load() const;
    // Nothing on success, else what went wrong.
    std::optional<QString> save(const QList<NotificationRequest> &requests) const;

    static QByteArray encode(const QList<NotificationRequest> &requests);
    static std::optional<QList<NotificationRequest>> decode(const QByteArray &bytes);

    // Held around every read-change-write of the file: the centre is used from several threads.
    static QMutex &mutex();

private:
    QString m_path;
};
