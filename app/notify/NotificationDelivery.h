#pragma once

#include "notify/UserNotificationCenter.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

class QDBusServiceWatcher;

// Hands the notification centre's due requests to the desktop's notification service
// (org.freedesktop.Notifications on the session bus) while the application runs, and turns
// clicks on them into responses for the centre's delegate. Lives on the main thread.
//
// A request leaves the pending list once the service has accepted it. When there is no session
// bus, or no notification service answers, the request stays pending and is tried again when a
// notification service appears on the bus or at the next start of delivery, never in a loop:
// a late reminder is better than a lost one.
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

    // Whether the timer is armed, and for how long from when it was armed (for tests).
    bool isArmed() const { return m_timer.isActive(); }
    int armedInterval() const { return m_timer.interval(); }

Q_SIGNALS:
    // The service accepted the request under its own notification id (0 when the delegate asked
    // for no alert, so nothing was shown).
    void delivered(const QString &identifier, uint notificationId);
    // The request stays pending.
    void deliveryFailed(const QString &identifier, const QString &reason);
    // A click on a shown notification, as handed to the delegate.
    void responseReceived(const NotificationResponse &response);

private Q_SLOTS:
    void onActionInvoked(uint notificationId, const QString &actionKey);
    void onNotificationClosed(uint notificationId, uint reason);
    void onServiceRegistered();

private:
    bool ensureConnected();
    void present(const NotificationRequest &request);
    void send(const NotificationRequest &request, const UserNotification &notification, int options, bool bodyMarkup);
    void defer(const QString &identifier, const QString &reason);

    QTimer m_timer;
    QString m_connectionName;
    bool m_connected = false;
    QDBusServiceWatcher *m_serviceWatcher = nullptr;
    QSet<QString> m_inFlight;              // sent, answer outstanding
    QSet<QString> m_deferred;              // failed; waiting for a service or the next start
    QHash<uint, UserNotification> m_shown; // service id -> what it shows
};
