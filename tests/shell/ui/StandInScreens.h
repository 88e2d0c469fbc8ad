#pragma once

#include "shell/ui/BaseMenuViewController.h"
#include "shell/ui/BaseViewController.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/CVViewControllerRegistry.h"

#include <QStringList>

#include <memory>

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
    void viewDidAppear(bool animated) override
    {
        BaseViewController::viewDidAppear(animated);
        journal() << objectName() + QStringLiteral(":didAppear");
    }
    void viewWillDisappear(bool animated) override
    {
        BaseViewController::viewWillDisappear(animated);
        journal() << objectName() + QStringLiteral(":willDisappear");
    }
    void viewDidDisappear(bool) override { journal() << objectName() + QStringLiteral(":didDisappear"); }
    void viewDidLoad() override
    {
        loadedWith = dataContext();
        loadedIn = navigationController();
        journal() << objectName() + QStringLiteral(":didLoad");
    }
    void submit() override { journal() << objectName() + QStringLiteral(":submit"); }
    void cancel() override { journal() << objectName() + QStringLiteral(":cancel"); }

    // What viewDidLoad found.
    QVariant loadedWith;
    QPointer<CVNavigationController> loadedIn;
};

// A page of a page stack inside a screen: a plain screen, deaf to the window's notifications.
class StandInPage : public CVViewController
{
public:
    explicit StandInPage(const QString &name) { setObjectName(name); }
    void viewWillAppear(bool) override { journal() << objectName() + QStringLiteral(":willAppear"); }
    void viewDidAppear(bool) override { journal() << objectName() + QStringLiteral(":didAppear"); }
    void viewWillDisappear(bool) override { journal() << objectName() + QStringLiteral(":willDisappear"); }
    void viewDidDisappear(bool) override { journal() << objectName() + QStringLiteral(":didDisappear"); }
    void viewDidLoad() override { journal() << objectName() + QStringLiteral(":didLoad"); }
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

// A stack of stand-ins in a window of its own: the root, then the named screens, not animated.
struct StandInStack
{
    std::unique_ptr<QWidget> window;
    CVNavigationController *nav = nullptr;
    StandInScreen *root = nullptr;

    static StandInStack make(const QStringList &above = {})
    {
        StandInStack s;
        s.window = std::make_unique<QWidget>();
        s.window->resize(600, 400);
        s.nav = new CVNavigationController(s.window.get());
        s.nav->resize(600, 400);
        s.root = new StandInScreen(QStringLiteral("root"));
        s.nav->setupRootViewController(s.root);
        for (const QString &name : above)
            s.nav->pushViewController(new StandInScreen(name), false);
        s.window->show();
        journal().clear();
        return s;
    }

    static QStringList names(const CVNavigationController *nav)
    {
        QStringList list;
        for (CVViewController *vc : nav->viewControllers())
            list << vc->objectName();
        return list;
    }
};
