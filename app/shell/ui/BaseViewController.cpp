#include "shell/ui/BaseViewController.h"

#include "controls/CVBusyIndicator.h"
#include "controls/CVColor.h"
#include "controls/CVStyle.h"
#include "log/CVLogger.h"
#include "platform/Localized.h"
#include "shell/CVAppDelegate.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/BaseMenuViewController.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/CVSheetQueue.h"
#include "shell/ui/CVViewControllerRegistry.h"
#include "shell/ui/MainWindowController.h"

#include <QLabel>
#include <QMessageBox>

#include <utility>

BaseViewController::BaseViewController(QWidget *parent)
    : CVViewController(parent)
{
    setupUI();
    // URL commands reach every screen from its creation until it is destroyed, so the root still
    // hears them while other screens cover it.
    NotificationCenter::defaultCenter().addObserver(this, kNotificationLaunchFromURL,
                                                    [this](const Notification &n) { launchFromURL(n); });
}

BaseViewController::~BaseViewController() = default;

void BaseViewController::setupUI()
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, CVColor::colorWithHexString(CVColor::kContentBackground));
    setPalette(p);
    if (navigationController())
        navigationController()->setResizeChildren(true);
}

void BaseViewController::didMoveToNavigationController()
{
    navigationController()->setResizeChildren(true);
}

void BaseViewController::viewWillAppear(bool animated)
{
    CVViewController::viewWillAppear(animated);
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.removeObserver(this, kNotificationLaunchFromLocalNotification);
    center.removeObserver(this, kNotificationBackButtonPress);
    center.removeObserver(this, NotificationWindowWillResize);
    center.addObserver(this, kNotificationLaunchFromLocalNotification, [this](const Notification &n) { launchFromLocalNotification(n); });
    center.addObserver(this, kNotificationBackButtonPress, [this](const Notification &n) { backButtonPress(n); });
    center.addObserver(this, NotificationWindowWillResize, [this](const Notification &n) { windowWillResize(n); });
    delete m_indicator;
    makeIndicator();
    if (m_busy) {
        if (m_coveredWhileBusy)
            hideIndicator();
        else
            showIndicator(); // busy since before its first appearance: the new indicator says so
    }
    m_coveredWhileBusy = false;
}

void BaseViewController::viewDidAppear(bool animated)
{
    CVViewController::viewDidAppear(animated);
    announceHeading();
}

void BaseViewController::announceHeading()
{
    const QList<QLabel *> headings = findChildren<QLabel *>(QString::fromLatin1(CVStyle::kHeadingName));
    for (QLabel *heading : headings) {
        // A page stack inside the screen may hold other pages' headings, hidden.
        if (heading->isVisibleTo(this)) {
            // Focus, not only an accessibility event: screen readers follow focus on every
            // platform bridge, and the next Tab then starts at the top of this screen.
            heading->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void BaseViewController::viewWillDisappear(bool animated)
{
    CVViewController::viewWillDisappear(animated);
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.removeObserver(this, kNotificationLaunchFromLocalNotification);
    center.removeObserver(this, NotificationWindowWillResize);
    center.removeObserver(this, kNotificationBackButtonPress);
    delete m_indicator;
    m_coveredWhileBusy = m_busy;
}

void BaseViewController::makeIndicator()
{
    m_indicator = new CVBusyIndicator(this);
    m_indicator->hide();
    centerIndicator();
}

void BaseViewController::centerIndicator()
{
    if (m_indicator)
        m_indicator->move(width() / 2 - kIndicatorSize / 2, height() / 2 - kIndicatorSize / 2);
}

void BaseViewController::windowWillResize(const Notification &)
{
    if (!m_indicator)
        makeIndicator();
    centerIndicator();
}

void BaseViewController::resizeEvent(QResizeEvent *event)
{
    CVViewController::resizeEvent(event);
    centerIndicator();
}

void BaseViewController::showIndicator()
{
    if (!m_indicator)
        makeIndicator();
    if (!m_busy) {
        m_busy = true;
        // The screen's own state, not the one it inherits, is what comes back.
        m_enabledBeforeBusy = !testAttribute(Qt::WA_ForceDisabled);
        QWidget *focus = window()->focusWidget();
        m_focusBeforeBusy = (focus && isAncestorOf(focus)) ? focus : nullptr;
        setEnabled(false);
    }
    m_indicator->startAnimation();
    centerIndicator();
    m_indicator->raise();
    m_indicator->show();
}

void BaseViewController::hideIndicator()
{
    if (!m_busy)
        return;
    if (m_indicator) {
        m_indicator->hide();
        m_indicator->stopAnimation();
    }
    m_enterCount = 0;
    endBusyState();
}

void BaseViewController::endBusyState()
{
    m_busy = false;
    setEnabled(m_enabledBeforeBusy);
    // Disabling the screen took focus from the control that had it; it gets it back unless
    // something else took focus meanwhile or the screen is no longer shown.
    QPointer<QWidget> focus = std::exchange(m_focusBeforeBusy, nullptr);
    if (focus && isVisible() && !window()->focusWidget() && focus->isVisible() && focus->isEnabled())
        focus->setFocus(Qt::OtherFocusReason);
}

void BaseViewController::onError(const QString &message)
{
    AlertRequest alert;
    alert.messageText = CVLocalizedString("error");
    alert.informativeText = message;
    alert.buttonTitles = {CVLocalizedString("ok")};
    alert.style = AlertRequest::Style::Critical;
    QPointer<BaseViewController> self(this);
    beginSheetModalAlert(alert, [self](int response) {
        if (self && response == kAlertFirstButtonReturn)
            self->submit();
    });
}

void BaseViewController::showInfoWithTitle(const QString &title, const QString &message, const QString &submit,
                                           const QString &cancel)
{
    AlertRequest alert;
    alert.messageText = title;
    alert.informativeText = message;
    alert.buttonTitles = {submit};
    if (!cancel.isEmpty())
        alert.buttonTitles.append(cancel);
    alert.style = AlertRequest::Style::Critical;
    QPointer<BaseViewController> self(this);
    beginSheetModalAlert(alert, [self](int response) {
        if (!self)
            return;
        if (response == kAlertFirstButtonReturn)
            self->submit();
        else if (response == kAlertSecondButtonReturn)
            self->cancel();
    });
}

void BaseViewController::showAlertWithTitle(const QString &title, const QString &message, const QString &submit,
                                            const QString &cancel, std::function<void(int)> submitAction)
{
    AlertRequest alert;
    alert.messageText = title;
    alert.informativeText = message;
    alert.buttonTitles = {submit};
    if (!cancel.isEmpty())
        alert.buttonTitles.append(cancel);
    beginSheetModalAlert(alert, [submitAction = std::move(submitAction)](int response) {
        if (submitAction)
            submitAction(response);
    });
}

void BaseViewController::showAlertWithTitle(const QString &title, const QString &message, const QString &submit,
                                            const QString &cancel, std::function<void(int)> submitAction,
                                            std::function<void(int)> cancelAction)
{
    AlertRequest alert;
    alert.messageText = title;
    alert.informativeText = message;
    alert.buttonTitles = {submit};
    if (!cancel.isEmpty())
        alert.buttonTitles.append(cancel);
    beginSheetModalAlert(alert, [submitAction = std::move(submitAction), cancelAction = std::move(cancelAction)](int response) {
        if (response == kAlertFirstButtonReturn && submitAction)
            submitAction(response);
        else if (response == kAlertSecondButtonReturn && cancelAction)
            cancelAction(response);
    });
}

void BaseViewController::beginSheetModalAlert(const AlertRequest &alert, std::function<void(int)> completion)
{
    CVSheetQueue::forWindow(window())->enqueue(alert, this, std::move(completion));
}

QMessageBox *BaseViewController::sheet() const
{
    const CVSheetQueue *queue = CVSheetQueue::existingForWindow(window());
    return queue && queue->currentOwner() == this ? queue->currentSheet() : nullptr;
}

void BaseViewController::backButtonPress(const Notification &)
{
    if (navigationController() && navigationController()->viewControllers().size() > 1)
        navigationController()->popViewControllerAnimated(true);
}

void BaseViewController::launchFromLocalNotification(const Notification &notification)
{
    CVLogger::logCenter()->debug("launchFromLocalNotification:%@", notification.userInfo);
    CVNavigationController *stack = navigationController();
    if (!stack)
        return;
    auto *screen = qobject_cast<BaseViewController *>(
        CVViewControllerRegistry::create(QStringLiteral("UpdateNotificationViewController")));
    if (!screen)
        return;
    screen->setDataContext(notification.userInfo);
    stack->pushAndRemoveStackViewController(screen, false);
    NotificationCenter::defaultCenter().post(
        kNotificationPushAndRemoveStackViewController,
        QVariantMap{{QStringLiteral("viewController"), QStringLiteral("UpdateNotificationMenuViewController")}});
}

void BaseViewController::dismissAllViewAndPopToRootViewController()
{
    QWidget *top = window();
    MainWindowController *main = MainWindowController::controllerForWindow(top);
    if (main)
        main->dismissSettingWindow();
    CVNavigationController *stack = main ? main->contentNavigationController() : navigationController();
    if (stack && stack->viewControllers().size() > 1) {
        stack->popViewControllerToRootAnimated(true);
        NotificationCenter::defaultCenter().post(kNotificationPopToRootViewController);
    }
    if (CVSheetQueue *queue = CVSheetQueue::existingForWindow(top))
        queue->dismissAll();
}

BaseMenuViewController *BaseViewController::currentMenuViewController() const
{
    MainWindowController *main = MainWindowController::controllerForWindow(window());
    if (!main || !main->menuNavigationController())
        return nullptr;
    return qobject_cast<BaseMenuViewController *>(main->menuNavigationController()->currentViewController());
}

CVViewController *BaseViewController::getViewControllerFromView(QWidget *view)
{
    for (QWidget *w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *vc = qobject_cast<CVViewController *>(w))
            return vc;
    }
    return nullptr;
}

BaseViewController *BaseViewController::getViewControllerInView(QWidget *view)
{
    for (QWidget *w = view; w; w = w->parentWidget()) {
        if (auto *vc = qobject_cast<BaseViewController *>(w))
            return vc;
    }
    return nullptr;
}
