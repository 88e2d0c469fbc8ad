#pragma once

#include "StandInScreens.h"

#include "platform/NotificationCenter.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/MainWindowController.h"

#include <memory>

// The main window with stand-ins for the screens the start menu and the menus lead to.
struct MainWindowFixture
{
    MainWindowFixture()
    {
        // Registered before the window exists, because screens are created by name from the
        // registry.
        registerStandIns({"ScreenA", "ScreenB", "MenuAMenuViewController", "MenuBMenuViewController",
                          "UpdateNotificationViewController", "UpdateNotificationMenuViewController"});
        controller = std::make_unique<MainWindowController>(QStringLiteral("MainWindow200"));
        controller->showWindow(nullptr);
    }
    CVNavigationController *content() const { return controller->contentNavigationController(); }
    CVNavigationController *menus() const { return controller->menuNavigationController(); }
    // Pushes a content screen and posts its menu, as screens do.
    void pushBoth(const QString &screenName, const QString &menuName, bool animated = false)
    {
        pushBoth(CVViewControllerRegistry::create(screenName), menuName, animated);
    }
    void pushBoth(CVViewController *screen, const QString &menuName, bool animated = false)
    {
        // The animated flag applies to the content push; the notification carries just the menu's
        // name.
        content()->pushViewController(screen, animated);
        NotificationCenter::defaultCenter().post(kNotificationPushViewController,
                                                 {{QStringLiteral("viewController"), menuName}});
    }
    BaseMenuViewController *currentMenu() const
    {
        // Null when the menu stack's current screen is not a BaseMenuViewController.
        return qobject_cast<BaseMenuViewController *>(menus()->currentViewController());
    }
    std::unique_ptr<MainWindowController> controller;
};
