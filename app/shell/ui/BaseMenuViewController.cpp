#include "shell/ui/BaseMenuViewController.h"

#include "platform/Localized.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/CVViewControllerRegistry.h"

#include <QToolButton>

BaseMenuViewController::BaseMenuViewController(QWidget *parent)
    : CVViewController(parent)
{
    setupUI();
}

void BaseMenuViewController::setupUI()
{
    // The pane's background shows through.
    setAutoFillBackground(false);
    m_backButton = new QToolButton(this);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_backButton->setText(QStringLiteral("\u2039  ") + CVLocalizedString("Back"));
    m_backButton->setCursor(Qt::PointingHandCursor);
    m_backButton->move(16, 16);
    m_backButton->adjustSize();
    m_backButton->hide();
    connect(m_backButton, &QToolButton::clicked, this, [this] { backButtonPress(); });
}

void BaseMenuViewController::viewWillAppear(bool animated)
{
    CVViewController::viewWillAppear(animated);
    CVNavigationController *stack = navigationController();
    m_backButton->setVisible(stack && stack->rootViewController() && stack->rootViewController() != this);
    m_backButton->raise();
    setupNotification();
}

void BaseMenuViewController::setupNotification()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.removeObserver(this);
    center.addObserver(this, kNotificationPopViewController, [this](const Notification &n) { popViewController(n); });
    center.addObserver(this, kNotificationPopToRootViewController, [this](const Notification &n) { popToRootViewController(n); });
    center.addObserver(this, kNotificationPushViewController, [this](const Notification &n) { pushViewController(n); });
    center.addObserver(this, kNotificationPushAndRemoveStackViewController,
                       [this](const Notification &n) { pushAndRemoveStackViewController(n); });
}

void BaseMenuViewController::backButtonPress()
{
    NotificationCenter::defaultCenter().post(kNotificationPopViewController);
    NotificationCenter::defaultCenter().post(kNotificationBackButtonPress);
}

bool BaseMenuViewController::isCurrentMenu() const
{
    // Menus below the shown one keep their observations; only the shown one acts, so one post
    // moves the pane by one step.
    return navigationController() && navigationController()->currentViewController() == this;
}

BaseMenuViewController *BaseMenuViewController::menuFromNotification(const Notification &notification)
{
    const QString name = notification.userInfo.value(QStringLiteral("viewController")).toString();
    CVViewController *made = CVViewControllerRegistry::create(name);
    auto *menu = qobject_cast<BaseMenuViewController *>(made);
    if (!menu) {
        delete made;
        return nullptr;
    }
    if (notification.userInfo.contains(QStringLiteral("dataContext")))
        menu->setDataContext(notification.userInfo.value(QStringLiteral("dataContext")));
    if (notification.userInfo.value(QStringLiteral("isUpdate")).toString() == QLatin1String("YES"))
        menu->setIsUpdate(true);
    return menu;
}

void BaseMenuViewController::pushViewController(const Notification &notification)
{
    if (!isCurrentMenu())
        return;
    if (BaseMenuViewController *menu = menuFromNotification(notification))
        navigationController()->pushViewController(menu, false);
}

void BaseMenuViewController::pushAndRemoveStackViewController(const Notification &notification)
{
    if (!isCurrentMenu())
        return;
    if (BaseMenuViewController *menu = menuFromNotification(notification))
        navigationController()->pushAndRemoveStackViewController(menu, false);
}

void BaseMenuViewController::popViewController(const Notification &)
{
    if (!isCurrentMenu())
        return;
    navigationController()->popViewControllerAnimated(false);
}

void BaseMenuViewController::popToRootViewController(const Notification &)
{
    if (!isCurrentMenu() || navigationController()->viewControllers().size() < 2)
        return;
    // The root registers again when it appears.
    NotificationCenter::defaultCenter().removeObserver(this);
    navigationController()->popViewControllerToRootAnimated(false);
}
