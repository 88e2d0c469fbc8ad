#pragma once

#include "notify/UserNotificationCenter.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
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
    // What a file's bytes turned out to hold.
    enum class Verdict {
        Whole,   // every request decoded
        Partial, // a version-1 list of which some entries do not decode; the others are read
        Damaged, // no version-1 list at all
        Newer,   // a list of a later version, which this one does not know how to read
    };
    struct Decoded
    {
        QList<NotificationRequest> requests;
        Verdict verdict = Verdict::Damaged;
    };

    explicit PendingNotificationStore(const QString &path)
        : m_path(path)
    {}

    const QString &path() const { return m_path; }

    // The pending requests; a missing file is an empty list. A file that is damaged or was
    // written by a newer version is never read as empty and overwritten: it is moved aside,
    // beside the list, as "pending.json.damaged-yyyyMMdd-HHmmss" (".newer-..." for a newer
    // version), and the list starts empty; a file of which only some entries decode is copied
    // aside so and rewritten with the others. Each such step writes an error line. Nothing when
    // the file is there but cannot be read, or cannot be kept aside: the caller must not write
    // the list then.
    std::optional<QList<NotificationRequest>> load() const;
    // Nothing on success, else what went wrong.
    std::optional<QString> save(const QList<NotificationRequest> &requests) const;

    static QByteArray encode(const QList<NotificationRequest> &requests);
    static Decoded decode(const QByteArray &bytes);
    // One request as the list keeps it; nothing for an entry that is no request.
    static QJsonObject encodeRequest(const NotificationRequest &request);
    static std::optional<NotificationRequest> decodeRequest(const QJsonValue &value);

    // Held around every read-change-write of the file: the centre is used from several threads.
    static QMutex &mutex();

private:
    // Moves (or copies) the file to a free name with the suffix and the time; that name, or
    // nothing when it could not be kept.
    std::optional<QString> keepAside(const QString &suffix, bool copy) const;

    QString m_path;
};
