#pragma once

#include "shell/ui/BaseMenuViewController.h"
#include "shell/ui/BaseViewController.h"
#include "shell/ui/CVViewControllerRegistry.h"

#include <QStringList>

// Screens that stand in for the ones later work builds; they write their appearance hooks to
// one journal so tests can check the order. (No Q_OBJECT: the bases answer qobject_cast.)
inline QStringList &journal()
{
    static QStringList entries;
    return entries;
}

class StandInScreen : public BaseViewController
{
public:
    explicit StandInScreen(const QString &name = QString()) { setObjectName(name); }
    void viewWillAppear(bool animated) override
    {
        BaseViewController::viewWillAppear(animated);
        journal() << objectName() + QStringLiteral(":willAppear");
    }
    void viewDidAppear(bool) override { journal() << objectName() + QStringLiteral(":didAppear"); }
    void viewWillDisappear(bool animated) override
    {
        BaseViewController::viewWillDisappear(animated);
        journal() << objectName() + QStringLiteral(":willDisappear");
    }
    void viewDidDisappear(bool) override { journal() << objectName() + QStringLiteral(":didDisappear"); }
    void submit() override { journal() << objectName() + QStringLiteral(":submit"); }
    void cancel() override { journal() << objectName() + QStringLiteral(":cancel"); }
};

class StandInMenu : public BaseMenuViewController
{
};

// Registers stand-ins under the given names: screens for names ending in "ViewController" that
// are not menus, menus for names ending in "MenuViewController".
inline void registerStandIns(const QStringList &names)
{
    for (const QString &name : names) {
        if (name.endsWith(QLatin1String("MenuViewController")))
            CVViewControllerRegistry::registerClass(name, [] { return new StandInMenu; });
        else
            CVViewControllerRegistry::registerClass(name, [name] { return new StandInScreen(name); });
    }
}
