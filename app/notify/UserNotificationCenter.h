#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// The desktop's local notifications as the application sees them: authorization, categories
// with their actions, and the responses a click produces. Delivery through the desktop's
// notification service and the pending-request store build on this.

struct NotificationAction
{
    QString identifier;
    QString title;
    int options = 0;
};

struct NotificationCategory
{
    QString identifier;
    QList<NotificationAction> actions;
    QStringList intentIdentifiers;
    int options = 0;
};

struct UserNotification
{
    QString identifier;
    QString title;
    QString body;
    QVariantMap userInfo;
    QDateTime date;
};

struct NotificationResponse
{
    // The identifier of a click on the notification's body.
    static inline const QString defaultActionIdentifier = QStringLiteral("default");

    UserNotification notification;
    QString actionIdentifier;
};
Q_DECLARE_METATYPE(NotificationResponse)

enum NotificationAuthorizationOption {
    NotificationAuthorizationBadge = 1 << 0,
    NotificationAuthorizationSound = 1 << 1,
    NotificationAuthorizationAlert = 1 << 2,
};

enum NotificationPresentationOption {
    NotificationPresentationBadge = 1 << 0,
    NotificationPresentationSound = 1 << 1,
    NotificationPresentationAlert = 1 << 2,
};

class UserNotificationCenterDelegate
{
public:
    virtual ~UserNotificationCenterDelegate() = default;
    // Which presentation a notification gets while the application is frontmost.
    virtual int willPresentNotification(const UserNotification &notification) = 0;
    virtual void didReceiveNotificationResponse(const NotificationResponse &response,
                                                std::function<void()> completionHandler) = 0;
};

class UserNotificationCenter
{
public:
    // The user's answer is kept in the defaults under this key ("granted" or "denied"); the first
    // request grants, and the user may turn notifications off later.
    static inline const QString authorizationDefaultsKey = QStringLiteral("NotificationAuthorization");

    static UserNotificationCenter &current();

    // Answers on a background thread, as the desktop service would.
    void requestAuthorization(int options, std::function<void(bool granted)> completion);
    bool isAuthorized() const;

    void setNotificationCategories(const QList<NotificationCategory> &categories);
    QList<NotificationCategory> notificationCategories() const;

    void setDelegate(UserNotificationCenterDelegate *delegate) { m_delegate = delegate; }
    UserNotificationCenterDelegate *delegate() const { return m_delegate; }

private:
    UserNotificationCenter() = default;

    QList<NotificationCategory> m_categories;
    UserNotificationCenterDelegate *m_delegate = nullptr;
};
