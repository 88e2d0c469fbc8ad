#include "notify/UserNotificationCenter.h"

#include "platform/UserDefaults.h"

#include <QThreadPool>

UserNotificationCenter &UserNotificationCenter::current()
{
    static UserNotificationCenter center;
    return center;
}

void UserNotificationCenter::requestAuthorization(int options, std::function<void(bool granted)> completion)
{
    Q_UNUSED(options);
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    if (!defaults.contains(authorizationDefaultsKey))
        defaults.setObject(QStringLiteral("granted"), authorizationDefaultsKey);
    const bool granted = isAuthorized();
    if (!completion)
        return;
    QThreadPool::globalInstance()->start([completion = std::move(completion), granted] { completion(granted); });
}

bool UserNotificationCenter::isAuthorized() const
{
    return UserDefaults::standardUserDefaults().stringForKey(authorizationDefaultsKey) == u"granted";
}

void UserNotificationCenter::setNotificationCategories(const QList<NotificationCategory> &categories)
{
    m_categories = categories;
}

QList<NotificationCategory> UserNotificationCenter::notificationCategories() const
{
    return m_categories;
}
