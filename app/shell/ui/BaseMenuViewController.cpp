/*
 * Gives a menu screen its back button, an optional step list and the handlers that turn navigation
 * notifications into changes of its stack. A click runs through onBackButton to the set action or
 * to backButtonPress, which posts a pop request; the handler of the current menu then moves the
 * stack. Push requests carry a class name, from which menuFromNotification makes the next menu.
 * Observers are registered from viewWillAppear, after the widgets have been built in the
 * constructor.
 */
#include "shell/ui/BaseMenuViewController.h"

#include "controls/CVStepList.h"
#include "platform/Localized.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/CVViewControllerRegistry.h"

#include <QResizeEvent>
#include <QToolButton>

BaseMenuViewController::BaseMenuViewController(QWidget *parent)
    : CVViewController(parent)
{
    // During construction a virtual call resolves to this class's version, so a subclass's
    // override of setupUI is not reached from here.
    setupUI();
}

void BaseMenuViewController::setupUI()
{
    // The pane's background shows through.
    setAutoFillBackground(false);
    m_backButton = new QToolButton(this);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_backButton->setText(QStringLiteral("\u2039  ") + CVLocalizedString("Back"));
    // Read out as the word alone, without the chevron.
    m_backButton->setAccessibleName(CVLocalizedString("Back"));
    m_backButton->setCursor(Qt::PointingHandCursor);
    m_backButton->setFocusPolicy(Qt::StrongFocus);
    m_backButton->move(kPaneMargin, kPaneMargin);
    // The width comes from the text, the height is then fixed at 32: the button ends at 16 + 32 =
    // 48, which leaves 16 px above the step list at 64.
    m_backButton->adjustSize();
    m_backButton->setFixedHeight(kBackButtonHeight);
    // Hidden until viewWillAppear can tell whether a menu lies below this one.
    m_backButton->hide();
    connect(m_backButton, &QToolButton::clicked, this, &BaseMenuViewController::onBackButton);
}

void BaseMenuViewController::onBackButton()
{
    if (!m_backButton->isEnabled())
        return;
    if (m_backButtonAction) {
        // A copy: the action may replace itself.
        const std::function<void()> action = m_backButtonAction;
        action();
        return;
    }
    backButtonPress();
}

void BaseMenuViewController::setBackButtonEnabled(bool enabled)
{
    m_backButtonEnabled = enabled;
    applyBackButtonState();
}

void BaseMenuViewController::setBackButtonBlocked(bool blocked)
{
    m_backButtonBlocked = blocked;
    applyBackButtonState();
}

// The two flags are kept apart so that lifting the block restores the last wish:
// setBackButtonEnabled(false) during a block still leaves the button disabled after
// setBackButtonBlocked(false).
void BaseMenuViewController::applyBackButtonState()
{
    const bool enabled = m_backButtonEnabled && !m_backButtonBlocked;
    m_backButton->setEnabled(enabled);
    m_backButton->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

CVStepList *BaseMenuViewController::addStepList(const QStringList &steps)
{
    if (!m_stepList) {
        m_stepList = new CVStepList(this);
        m_stepList->setObjectName(QStringLiteral("stepList"));
        // Needed when the pane is already on screen, since Qt does not show a child added to a
        // visible parent by itself.
        m_stepList->show();
    }
    m_stepList->setSteps(steps);
    // Placed after the steps are set, because the height is read from the list's size hint.
    placeStepList();
    return m_stepList;
}

void BaseMenuViewController::placeStepList()
{
    // A pane 300 px wide gives a list of 300 - 32 = 268 px; a pane narrower than 32 px gives 0
    // instead of a negative width.
    if (m_stepList)
        m_stepList->setGeometry(kPaneMargin, kStepListTop, qMax(0, width() - 2 * kPaneMargin), m_stepList->sizeHint().height());
}

void BaseMenuViewController::resizeEvent(QResizeEvent *event)
{
    CVViewController::resizeEvent(event);
    placeStepList();
}

void BaseMenuViewController::viewWillAppear(bool animated)
{
    CVViewController::viewWillAppear(animated);
    CVNavigationController *stack = navigationController();
    m_backButton->setVisible(stack && stack->rootViewController() && stack->rootViewController() != this);
    // Keeps the button above widgets that were added to the pane after it.
    m_backButton->raise();
    setupNotification();
}

void BaseMenuViewController::setupNotification()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // This runs again at a later appearance, so old observations go first; a doubled one would
    // make a single post move the stack twice.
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

// Also false without a navigation controller, so the handlers can use navigationController()
// unchecked once this has passed.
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
    // Null both for an unknown name and for a controller that is not a menu; the latter was
    // created all the same and has to be deleted here.
    if (!menu) {
        delete made;
        return nullptr;
    }
    if (notification.userInfo.contains(QStringLiteral("dataContext")))
        menu->setDataContext(notification.userInfo.value(QStringLiteral("dataContext")));
    // Compared as text: a boolean true turns into "true" and does not count as an update.
    if (notification.userInfo.value(QStringLiteral("isUpdate")).toString() == QLatin1String("YES"))
        menu->setIsUpdate(true);
    return menu;
}

void BaseMenuViewController::pushViewController(const Notification &notification)
{
    // Checked before the menu is made, so the other observing menus do not each create one for the
    // same post.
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
    // With only the root on the stack there is nothing to pop, and going on would drop the root's
    // observations without an appearance to restore them.
    if (!isCurrentMenu() || navigationController()->viewControllers().size() < 2)
        return;
    // The root registers again when it appears.
    NotificationCenter::defaultCenter().removeObserver(this);
    navigationController()->popViewControllerToRootAnimated(false);
}
