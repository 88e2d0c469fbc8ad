#include "shell/ui/BaseViewController.h"

#include "controls/CVArtwork.h"
#include "controls/CVBusyIndicator.h"
#include "controls/CVClickView.h"
#include "controls/CVColor.h"
#include "log/CVLogger.h"
#include "platform/Localized.h"
#include "shell/CVAppDelegate.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/BaseMenuViewController.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/CVViewControllerRegistry.h"
#include "shell/ui/MainWindowController.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

namespace {

bool isControl(QWidget *w)
{
    return qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w)
        || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w)
        || qobject_cast<QAbstractSlider *>(w) || qobject_cast<QAbstractItemView *>(w) || qobject_cast<CVClickView *>(w);
}

const char *const kSheetProperty = "corvaneSheet";
const char *const kResponseProperty = "corvaneResponse";

} // namespace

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
}

void BaseViewController::viewWillDisappear(bool animated)
{
    CVViewController::viewWillDisappear(animated);
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.removeObserver(this, kNotificationLaunchFromLocalNotification);
    center.removeObserver(this, NotificationWindowWillResize);
    center.removeObserver(this, kNotificationBackButtonPress);
    delete m_indicator;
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

void BaseViewController::setControlsEnabled(QWidget *root, bool enabled, QWidget *except)
{
    const QList<QWidget *> children = root->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (child == except)
            continue;
        if (isControl(child))
            child->setEnabled(enabled);
        setControlsEnabled(child, enabled, except);
    }
}

void BaseViewController::showIndicator()
{
    if (!m_indicator)
        makeIndicator();
    setControlsEnabled(this, false, m_indicator);
    m_indicator->startAnimation();
    centerIndicator();
    m_indicator->raise();
    m_indicator->show();
}

void BaseViewController::hideIndicator()
{
    if (!m_indicator || m_indicator->isHidden())
        return;
    m_indicator->hide();
    m_indicator->stopAnimation();
    m_enterCount = 0;
    setControlsEnabled(this, true, m_indicator);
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
    // An answer given in advance ends the alert from the event loop, as a clicked sheet would.
    if (const std::optional<int> answer = AlertSeam::takeAnswer(alert)) {
        QTimer::singleShot(0, this, [completion = std::move(completion), response = *answer] {
            if (completion)
                completion(response);
        });
        return;
    }

    auto *box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(window()->windowTitle());
    box->setIconPixmap(CVArtwork::appIcon(64, devicePixelRatioF()));
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    box->setProperty(kSheetProperty, true);
    box->setProperty(kResponseProperty, kModalResponseStop);
    for (int i = 0; i < alert.buttonTitles.size(); ++i) {
        QPushButton *button = box->addButton(alert.buttonTitles.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        button->setProperty(kResponseProperty, kAlertFirstButtonReturn + i);
        if (i == 0) {
            button->setProperty("primary", true);
            box->setDefaultButton(button);
        }
    }
    QObject::connect(box, &QMessageBox::buttonClicked, box, [box](QAbstractButton *button) {
        box->setProperty(kResponseProperty, button->property(kResponseProperty));
    });
    QObject::connect(box, &QDialog::finished, this, [box, completion = std::move(completion)](int) {
        const int response = box->property(kResponseProperty).toInt();
        if (completion)
            completion(response);
    });
    m_sheet = box;
    box->open();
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
    if (MainWindowController *main = MainWindowController::controllerForWindow(top))
        main->dismissSettingWindow();
    if (navigationController() && navigationController()->viewControllers().size() > 1) {
        navigationController()->popViewControllerToRootAnimated(true);
        NotificationCenter::defaultCenter().post(kNotificationPopToRootViewController);
    }
    const QList<QMessageBox *> sheets = top->findChildren<QMessageBox *>();
    for (QMessageBox *sheet : sheets) {
        if (sheet->property(kSheetProperty).toBool() && sheet->isVisible())
            sheet->done(0);
    }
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
