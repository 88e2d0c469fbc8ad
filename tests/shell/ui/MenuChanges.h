#pragma once

#include "platform/NotificationCenter.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/CVViewController.h"

#include <QObject>
#include <QStringList>

// Every post that moves the menu pane while this lives, as "name:menu".
class MenuChanges
{
public:
    MenuChanges()
    {
        for (const QString &name : {kNotificationPushViewController, kNotificationPushAndRemoveStackViewController,
                                    kNotificationPopViewController, kNotificationPopToRootViewController}) {
            NotificationCenter::defaultCenter().addObserver(&m_owner, name, [this](const Notification &n) {
                posts << n.name + QLatin1Char(':') + n.userInfo.value(QStringLiteral("viewController")).toString();
            });
        }
    }
    QStringList posts;

    // The class names of a stack's screens, bottom first.
    static QStringList names(const CVNavigationController *stack)
    {
        QStringList list;
        for (CVViewController *vc : stack->viewControllers())
            list << vc->objectName();
        return list;
    }

private:
    QObject m_owner;
};
