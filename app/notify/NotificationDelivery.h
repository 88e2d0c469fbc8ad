#pragma once

#include "notify/UserNotificationCenter.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

class QDBusError;
class QDBusServiceWatcher;

// A notification the service shows on this process's behalf: clicks on it come to this process.
struct ShownNotification
{
    uint notificationId = 0; // the service's id
    NotificationRequest request;
    QDateTime date; // when it was shown

    UserNotification notification() const
    {
        return UserNotification{request.identifier, request.content.title, request.content.body,
                                request.content.userInfo, date};
    }
};

// Hands the notification centre's due requests to the desktop's notification service
// (org.freedesktop.Notifications on the session bus) while the application runs, and turns
// clicks on them into responses for the centre's delegate. Lives on the main thread.
//
// A request leaves the pending list once the service has accepted it. When there is no session
// bus, or no notification service is on it, the request stays pending and is tried again when a
// notification service appears on the bus or at the next start of delivery, never in a loop:
// a late reminder is better than a lost one. A delivery that fails while a service is there (it
// answers with an error, or not in time) is tried again after each of retryDelays(), then waits
// like one that found no service, with an error line.
class NotificationDelivery : public QObject
{
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString servicePath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString serviceInterface = QStringLiteral("org.freedesktop.Notifications");

    explicit NotificationDelivery(QObject *parent = nullptr);
    ~NotificationDelivery() override;

    // Sends what is due now and arms the timer for the next request.
    void reschedule();

    // Held, nothing new is sent (a request due meanwhile stays pending); answers of what was sent
    // still arrive, and clicks still reach the delegate. Resuming looks at the list again.
    void setHeld(bool held);
    bool isHeld() const { return m_held; }
    // Requests sent to the service (new or taken over) whose answer has not come yet.
    int sentCount() const { return int(m_inFlight.size()) + m_adopting; }

    // What the service shows for this process and has not closed.
    QList<ShownNotification> shownNotifications() const;
    // Takes over notifications another process showed and has left: each is shown again in its
    // place (the service's replace-by-id, silently), so that the service sends its clicks here;
    // the desktop's service tells clicks only to the connection that showed a notification.
    void adopt(const QList<ShownNotification> &notifications);

    // Whether the timer is armed, and for how long from when it was armed (for tests).
    bool isArmed() const { return m_timer.isActive(); }
    int armedInterval() const { return m_timer.interval(); }

    // The waits before the second, third, ... attempt of a delivery the service failed; growing,
    // and few, so a service that keeps failing is not asked for ever. Settable for tests.
    static QList<int> defaultRetryDelays() { return {5 * 1000, 30 * 1000, 120 * 1000}; }
    const QList<int> &retryDelays() const { return m_retryDelays; }
    void setRetryDelays(const QList<int> &milliseconds) { m_retryDelays = milliseconds; }

Q_SIGNALS:
    // The service accepted the request under its own notification id (0 when the delegate asked
    // for no alert, so nothing was shown).
    void delivered(const QString &identifier, uint notificationId);
    // This attempt failed; the request stays pending (and is tried again when the service is
    // there and attempts are left).
    void deliveryFailed(const QString &identifier, const QString &reason);
    // A click on a shown notification, as handed to the delegate.
    void responseReceived(const NotificationResponse &response);
    // A notification of this process was closed (by the user or the service).
    void notificationClosed(uint notificationId);
    // Another process's notification is shown for this one now, under the service's id (0: it
    // could not be shown again).
    void adopted(const QString &identifier, uint notificationId);
    // The pending list was looked at (after a change of it, a timer or a new service).
    void rescheduled();

private Q_SLOTS:
    void onActionInvoked(uint notificationId, const QString &actionKey);
    void onNotificationClosed(uint notificationId, uint reason);
    void onServiceRegistered();

private:
    bool ensureConnected();
    void present(const NotificationRequest &request);
    // Asks the service for its capabilities, then sends; replacesId is the notification an adopted
    // one takes the place of (0 for a new one).
    void notify(const NotificationRequest &request, const QDateTime &date, int options, uint replacesId);
    void send(const NotificationRequest &request, const QDateTime &date, int options, bool bodyMarkup, uint replacesId);
    void failed(const QString &identifier, const QDBusError &error);
    void notAdopted(const QString &identifier, const QDBusError &error);
    void defer(const QString &identifier, const QString &reason);
    // Takes a delivered request off the pending list; a removal that cannot be written is logged
    // and the request is not shown again by this run.
    void removeDelivered(const QString &identifier);

    QTimer m_timer;
    QString m_connectionName;
    bool m_connected = false;
    QDBusServiceWatcher *m_serviceWatcher = nullptr;
    QSet<QString> m_inFlight;       // sent, answer outstanding
    QSet<QString> m_deferred;       // failed; waiting for a service or the next start
    QSet<QString> m_retrying;       // failed with a service there; waiting for the next attempt
    QHash<QString, int> m_failures; // failed attempts so far, while a service is there
    QSet<QString> m_delivered;      // delivered, but its removal from the list failed
    QList<int> m_retryDelays = defaultRetryDelays();
    QHash<uint, ShownNotification> m_shown; // service id -> what it shows
    bool m_held = false;
    int m_adopting = 0;
};
