/*
 * Runs the shared life of a content screen: its busy state, the alerts it puts on its window, and
 * its answers to launch commands and the Back notification. viewWillAppear registers three
 * observers and builds a fresh indicator; viewWillDisappear takes them down and notes whether the
 * screen was busy, and the next appearance acts on that note. Alerts go through
 * beginSheetModalAlert into the window's CVSheetQueue and come back as submit, cancel or a
 * callback. A URL command passes from launchFromURL through the kURLCommands table to
 * replaceStackWithScreen, which changes the content stack first and then posts the menu change.
 */
#include "shell/ui/BaseViewController.h"

#include "controls/CVBusyIndicator.h"
#include "controls/CVColor.h"
#include "controls/CVStyle.h"
#include "log/CVLogger.h"
#include "platform/CVUtil.h"
#include "platform/Localized.h"
#include "records/CorvaneKeychain.h"
#include "shell/CVAppDelegate.h"
#include "shell/CVInteractiveSchemeURLManager.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/BaseMenuViewController.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/CVSheetQueue.h"
#include "shell/ui/CVViewControllerRegistry.h"
#include "shell/ui/MainWindowController.h"
#include "shell/ui/StartApplyViewController.h"
#include "workflows/ListUpdateCertificateModel.h"
#include "workflows/OrbisvApplyNotifications.h"
#include "workflows/UpdateCertificateModel.h"
#include "workflows/StartUsingProcedure.h"
#include "workflows/ui/ListUpdateCertificateViewController.h"
#include "workflows/ui/OrbisvApplyViewController.h"
#include "workflows/ui/UpdateCertificateViewController.h"

#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// The custom-URL commands, their index and the activity-log line each writes. "contact" writes
// nothing; the interactive flow writes its own line, on the screen that runs it.
struct URLCommandRow
{
    const char *command;
    BaseViewController::URLCommand index;
    // Null when launchFromURL has no line to write for the command.
    const char *logLine;
};

// The order of the rows carries no meaning: a row is found by its command text and carries its own
// index, so rows may be moved freely.
constexpr URLCommandRow kURLCommands[] = {
    {"certificates", BaseViewController::URLCommandCertificates, "OpenURLCommand:Certificates"},
    {"certdetails", BaseViewController::URLCommandCertDetails, "OpenURLCommand:CertDetails"},
    {"orbisvconnect", BaseViewController::URLCommandOrbisvConnect, "OpenURLCommand:OrbisvConnect"},
    {"contact", BaseViewController::URLCommandContact, nullptr},
    {"update", BaseViewController::URLCommandUpdate, "OpenURLCommand:Update"},
    {"requests", BaseViewController::URLCommandRequests, "OpenURLCommand:Requests"},
    {"apid", BaseViewController::URLCommandAPID, "OpenURLCommand:APID"},
    {"interactive", BaseViewController::URLCommandInteractive, nullptr},
};

// Compares the whole word without regard to case, so "Update" and "UPDATE" both find the "update"
// row while "updates" finds none. The result points into the static table and stays valid for the
// life of the program; null means the command is unknown.
const URLCommandRow *findCommand(const QString &command)
{
    for (const URLCommandRow &row : kURLCommands) {
        if (command.compare(QLatin1String(row.command), Qt::CaseInsensitive) == 0)
            return &row;
    }
    return nullptr;
}

} // namespace

BaseViewController::BaseViewController(QWidget *parent)
    : CVViewController(parent)
{
    // Called from a constructor, so this runs BaseViewController's own setupUI even when a
    // subclass overrides it; a subclass has to call its override itself.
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
    // A screen that is not yet on a stack skips this; didMoveToNavigationController sets the same
    // flag once it is on one.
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
    // The three are removed before they are added, so an appearance that was not preceded by a
    // disappearance cannot leave the screen reacting twice to one post. The URL observer from the
    // constructor is not touched here.
    center.removeObserver(this, kNotificationLaunchFromLocalNotification);
    center.removeObserver(this, kNotificationBackButtonPress);
    center.removeObserver(this, NotificationWindowWillResize);
    center.addObserver(this, kNotificationLaunchFromLocalNotification, [this](const Notification &n) { launchFromLocalNotification(n); });
    center.addObserver(this, kNotificationBackButtonPress, [this](const Notification &n) { backButtonPress(n); });
    center.addObserver(this, NotificationWindowWillResize, [this](const Notification &n) { windowWillResize(n); });
    // After a normal disappearance the QPointer is already null and this does nothing; otherwise
    // the old indicator goes before makeIndicator overwrites the pointer to it.
    delete m_indicator;
    makeIndicator();
    // Two ways to arrive here busy. Covered while busy: viewWillDisappear set m_coveredWhileBusy,
    // so hideIndicator ends the busy state and enables the screen again. Made busy before it was
    // first shown: the flag is still false, so showIndicator starts the new indicator and keeps
    // the enabled state and focus it recorded on its first call.
    if (m_busy) {
        if (m_coveredWhileBusy)
            hideIndicator();
        else
            showIndicator(); // busy since before its first appearance: the new indicator says so
    }
    // The note is good for one appearance. Left set, it would make the next appearance end a busy
    // state that no screen had covered.
    m_coveredWhileBusy = false;
}

void BaseViewController::viewDidAppear(bool animated)
{
    CVViewController::viewDidAppear(animated);
    announceHeading();
}

// Takes the first heading that is not hidden within this screen and stops there. isVisibleTo(this)
// asks only about the widgets between the heading and the screen, so the answer does not depend on
// whether the window itself is on screen yet. Without such a heading the focus stays where it was.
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
    // Only the note is taken here; m_busy stays true and the screen stays disabled while it is
    // covered. The next viewWillAppear reads the note and ends the busy state.
    m_coveredWhileBusy = m_busy;
    // The menu may stay for the screen that covers this one.
    if (m_busy)
        blockMenuBack(false);
}

// Creates the indicator hidden and in place, so that showIndicator only has to start and raise it.
// The screen is its Qt parent and deletes it if viewWillDisappear has not done so.
void BaseViewController::makeIndicator()
{
    m_indicator = new CVBusyIndicator(this);
    m_indicator->hide();
    centerIndicator();
}

// Puts the indicator's top left corner half its size before the middle: a screen of 800 by 600
// gives 400 - 25 = 375 and 300 - 25 = 275. Does nothing while there is no indicator, which
// resizeEvent relies on, since a resize can come before the first appearance or after a
// disappearance.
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

// May be called again while already busy: the state to restore is recorded on the first call only,
// while the menu block, the animation and the stacking order are applied each time. Calls are not
// counted, so one hideIndicator ends the busy state however many times this ran.
void BaseViewController::showIndicator()
{
    if (!m_indicator)
        makeIndicator();
    // A second recording would see the screen already disabled by the first, and endBusyState
    // would then leave it disabled for good.
    if (!m_busy) {
        m_busy = true;
        // The screen's own state, not the one it inherits, is what comes back.
        m_enabledBeforeBusy = !testAttribute(Qt::WA_ForceDisabled);
        // Read before setEnabled(false), because disabling the screen takes the focus away from
        // the controls in it. A focus widget elsewhere in the window, such as in the menu pane, is
        // not recorded, as it does not lose its focus here.
        QWidget *focus = window()->focusWidget();
        m_focusBeforeBusy = (focus && isAncestorOf(focus)) ? focus : nullptr;
        setEnabled(false);
    }
    blockMenuBack(true);
    m_indicator->startAnimation();
    centerIndicator();
    // Controls added to the screen after the indicator was made lie above it in the stacking
    // order, so it is brought to the front each time.
    m_indicator->raise();
    m_indicator->show();
}

// Does nothing on a screen that is not busy, so an extra call neither enables a screen that was
// disabled for another reason nor resets m_enterCount. The indicator may already be gone, when the
// work finishes while the screen is covered; the busy state is ended all the same.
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

// Acts on the menu screen shown at this moment. Outside a main window, or when the menu pane shows
// some other kind of screen, there is nothing to block and the call has no effect.
void BaseViewController::blockMenuBack(bool blocked)
{
    // The side panel's Back would leave the screen with its exchange under way.
    if (BaseMenuViewController *menu = currentMenuViewController())
        menu->setBackButtonBlocked(blocked);
}

// Restores in a fixed order: the screen is enabled first, because a control inside a disabled
// screen cannot take focus. A screen that was itself disabled before showIndicator stays disabled,
// and then the isEnabled test below keeps the focus from being given back.
void BaseViewController::endBusyState()
{
    m_busy = false;
    setEnabled(m_enabledBeforeBusy);
    blockMenuBack(false);
    // Disabling the screen took focus from the control that had it; it gets it back unless
    // something else took focus meanwhile or the screen is no longer shown.
    QPointer<QWidget> focus = std::exchange(m_focusBeforeBusy, nullptr);
    if (focus && isVisible() && !window()->focusWidget() && focus->isVisible() && focus->isEnabled())
        focus->setFocus(Qt::OtherFocusReason);
}

// Shows the message with a single OK button that leads to submit(), so a subclass decides there
// what follows an error.
void BaseViewController::onError(const QString &message)
{
    AlertRequest alert;
    alert.messageText = CVLocalizedString("error");
    alert.informativeText = message;
    alert.buttonTitles = {CVLocalizedString("ok")};
    alert.style = AlertRequest::Style::Critical;
    // The sheet may wait in the queue behind others, and the screen can be destroyed before it is
    // answered. The guarded pointer turns the answer into a no-op in that case.
    QPointer<BaseViewController> self(this);
    beginSheetModalAlert(alert, [self](int response) {
        if (self && response == kAlertFirstButtonReturn)
            self->submit();
    });
}

// The first button calls submit() and the second cancel(), both virtual and empty in this class.
// An empty cancel text leaves out the second button, so cancel() cannot be reached through it.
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
        // Checked before either branch, since submit() and cancel() are both called on the screen.
        if (!self)
            return;
        if (response == kAlertFirstButtonReturn)
            self->submit();
        else if (response == kAlertSecondButtonReturn)
            self->cancel();
    });
}

// This overload hands every response to submitAction, the one of the cancel button included, so
// the callback has to test the value itself. The overload with two callbacks splits the responses
// instead.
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

// Each callback runs for its own button only; an empty one is skipped, and a response that belongs
// to neither button is dropped. Neither overload guards the screen, so a callback that uses it has
// to hold a guarded pointer of its own.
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

// The queue belongs to the window, not to the screen, so alerts of several screens share one line.
// Passing this as the owner is what lets sheet() tell its own sheet from another screen's.
void BaseViewController::beginSheetModalAlert(const AlertRequest &alert, std::function<void(int)> completion)
{
    CVSheetQueue::forWindow(window())->enqueue(alert, this, std::move(completion));
}

// Looks for an existing queue only, so asking does not create one. A sheet owned by another screen
// on the same window gives null.
QMessageBox *BaseViewController::sheet() const
{
    const CVSheetQueue *queue = CVSheetQueue::existingForWindow(window());
    return queue && queue->currentOwner() == this ? queue->currentSheet() : nullptr;
}

// The root is never popped: with one screen on the stack, or with no stack, the press is ignored.
void BaseViewController::backButtonPress(const Notification &)
{
    if (navigationController() && navigationController()->viewControllers().size() > 1)
        navigationController()->popViewControllerAnimated(true);
}

void BaseViewController::launchFromLocalNotification(const Notification &notification)
{
    // A certificate being installed keeps its screen until its records are written.
    if (StartUsingProcedure::isAnyRunning()) {
        // Runs the whole method again later, so the stack is looked up afresh at that time. The
        // lambda holds a copy of the notification because the reference may not outlive this call.
        StartUsingProcedure::afterRunning(this, [this, notification] { launchFromLocalNotification(notification); });
        return;
    }
    CVLogger::logCenter()->debug("launchFromLocalNotification:%@", notification.userInfo);
    CVNavigationController *stack = navigationController();
    if (!stack)
        return;
    auto *screen = qobject_cast<BaseViewController *>(
        CVViewControllerRegistry::create(QStringLiteral("UpdateNotificationViewController")));
    if (!screen)
        return;
    // Set before the push, so the screen has its data by the time the stack shows it.
    screen->setDataContext(notification.userInfo);
    stack->pushAndRemoveStackViewController(screen, false);
    NotificationCenter::defaultCenter().post(
        kNotificationPushAndRemoveStackViewController,
        QVariantMap{{QStringLiteral("viewController"), QStringLiteral("UpdateNotificationMenuViewController")}});
}

void BaseViewController::dismissAllViewAndPopToRootViewController()
{
    // Kept from the start, so that the queue looked up at the end is the one of the window this
    // call began in, wherever the pop leaves this screen.
    QWidget *top = window();
    if (MainWindowController *main = MainWindowController::controllerForWindow(top))
        main->dismissSettingWindow();
    CVNavigationController *stack = windowStack();
    // The menu is told only when something was popped; a stack already at its root sends no
    // notification.
    if (stack && stack->viewControllers().size() > 1) {
        stack->popViewControllerToRootAnimated(true);
        NotificationCenter::defaultCenter().post(kNotificationPopToRootViewController);
    }
    if (CVSheetQueue *queue = CVSheetQueue::existingForWindow(top))
        queue->dismissAll();
}

CVNavigationController *BaseViewController::windowStack() const
{
    MainWindowController *main = MainWindowController::controllerForWindow(window());
    return main ? main->contentNavigationController() : navigationController();
}

bool BaseViewController::isURLCommandReceiver() const
{
    // One screen per window runs a command: the others hear the same post (each screen observes
    // until it is destroyed) and would replace the stack once more, or act on a stack they have
    // already left. The root is there from the window's start to its end. Screens outside the
    // main window leave commands to it.
    MainWindowController *main = MainWindowController::controllerForWindow(window());
    CVNavigationController *stack = main ? main->contentNavigationController() : nullptr;
    return stack && stack->rootViewController() == this;
}

// Decides in a fixed order: receiver, known command, running installation, log line, action. The
// log line comes after the wait, so a postponed command, which passes through here a second time,
// is still logged once.
void BaseViewController::launchFromURL(const Notification &notification)
{
    if (!isURLCommandReceiver())
        return;
    const QString command = notification.userInfo.value(QStringLiteral("command")).toString();
    const QVariantMap dict = notification.userInfo.value(QStringLiteral("dict")).toMap();
    const URLCommandRow *row = findCommand(command);
    CVLogger *log = CVLogger::logCenter();
    if (!row) {
        log->error("Error:Command Not Found");
        return;
    }
    // Only these four put another screen on the stack, so only they have to wait for an
    // installation; the other commands go on at once.
    const bool replacesStack = row->index == URLCommandOrbisvConnect || row->index == URLCommandUpdate
        || row->index == URLCommandAPID || row->index == URLCommandInteractive;
    // A certificate being installed keeps its screen until its records are written.
    if (replacesStack && StartUsingProcedure::isAnyRunning()) {
        StartUsingProcedure::afterRunning(this, [this, notification] { launchFromURL(notification); });
        return;
    }
    if (row->logLine)
        log->info("%@", QString::fromLatin1(row->logLine));
    switch (row->index) {
    case URLCommandOrbisvConnect:
        replaceStackWithScreen(CVViewControllerRegistry::create(QStringLiteral("OrbisvApplyViewController")),
                               QStringLiteral("OrbisvApplyMenuViewController"));
        break;
    case URLCommandUpdate: {
        CVViewController *made = CVViewControllerRegistry::create(QStringLiteral("UpdateCertificateViewController"));
        auto *screen = qobject_cast<BaseViewController *>(made);
        if (!screen) {
            // The registry made a screen of another type, or none; it has no owner yet, so it is
            // deleted here. Deleting null is harmless.
            delete made;
            break;
        }
        // The record comes from the link's query and is in place, as is the forced-update flag
        // below, before the screen goes onto the stack.
        screen->setDataContext(UpdateCertificateModel::recordFromURLQuery(dict));
        if (auto *wizard = qobject_cast<UpdateCertificateViewController *>(screen))
            wizard->setIsForceUpdate(true);
        replaceStackWithScreen(screen, QStringLiteral("ListUpdateCertificateMenuViewController"));
        // Posted after replaceStackWithScreen has posted the menu change, so observers are told of
        // the menu first and of the index second.
        NotificationCenter::defaultCenter().post(ScrollToIndexUpdateOrbisv, QVariantMap{{QStringLiteral("index"), 1}});
        break;
    }
    case URLCommandAPID:
        replaceStackWithScreen(CVViewControllerRegistry::create(QStringLiteral("APIDViewController")),
                               QStringLiteral("APIDMenuViewController"));
        break;
    case URLCommandInteractive:
        handleInteractiveSchemeURLFlow();
        break;
    // Certificates, certificate details, requests and contact change no screen here; the first
    // three end with their log line.
    default:
        break;
    }
}

// Takes over the screen it is given: it goes to the stack, or is deleted when it is not a
// BaseViewController or there is no stack. In the second case nothing is posted, so the menu keeps
// matching the content. Null is accepted, so callers pass the registry's result on unchecked.
void BaseViewController::replaceStackWithScreen(CVViewController *screen, const QString &menu)
{
    CVNavigationController *stack = windowStack();
    if (!qobject_cast<BaseViewController *>(screen) || !stack) {
        delete screen;
        return;
    }
    stack->pushAndRemoveStackViewController(screen, true);
    NotificationCenter::defaultCenter().post(kNotificationPushAndRemoveStackViewController,
                                             QVariantMap{{QStringLiteral("viewController"), menu}});
}

void BaseViewController::handleInteractiveSchemeURLFlow()
{
    // launchFromURL has already tested this, but the method is public and can also be called
    // directly.
    if (!isURLCommandReceiver())
        return;
    CVLogger::logCenter()->info("OpenURLCommand:Interactive");
    // Must come before the checks: it ends the sheet on screen and drops the waiting ones, so an
    // error alert queued earlier would be lost with them.
    dismissAllViewAndPopToRootViewController();

    const std::optional<InteractiveSchemeURLModel> model = CVInteractiveSchemeURLManager::sharedInstance()->interactiveSchemeURL();
    if (!model) {
        onError(CVLocalizedString("This URL is not available"));
        return;
    }
    const QList<StatusRecord> certificates = CorvaneKeychain::getOrbisvCertificate();
    const QString sn = CVUtil::trimLeadingZerosFromHexString(model->serialNumber()).value_or(QString());
    if (!sn.isEmpty()) {
        // Upper-case hexadecimal only: a decimal serial is compared by its upper-case hex form.
        const bool found = std::any_of(certificates.cbegin(), certificates.cend(), [&sn](const StatusRecord &certificate) {
            return ListUpdateCertificateModel::matchesSerial(certificate.value(StatusRecordKey::kSNAttrs).toString(), sn);
        });
        // With no certificates installed any_of gives false, so a link that carries a serial
        // number ends here with the error and does not go on to enrollment.
        if (!found) {
            onError(CVLocalizedString("This URL is not available"));
            return;
        }
    }

    // No click on the start screen may open another screen while the link's screen is on its way.
    auto *start = qobject_cast<StartApplyViewController *>(this);
    // start is this same screen seen as its own type, and null when the root is of another type.
    // The click lock is set only after the checks, so a refused link leaves the start screen
    // usable.
    if (start)
        start->setClickViewEnabled(false);
    const bool renewal = !certificates.isEmpty();
    const QString screenName = renewal ? QStringLiteral("ListUpdateCertificateViewController") : QStringLiteral("OrbisvApplyViewController");
    const QString menu = renewal ? QStringLiteral("ListUpdateCertificateMenuViewController") : QStringLiteral("OrbisvApplyMenuViewController");
    // With this as the timer's context the lambda does not run once the screen is destroyed, which
    // also covers start. The names are chosen now and copied, so a certificate installed during
    // the delay does not change which screen opens.
    QTimer::singleShot(kInteractiveFlowDelay, this, [this, start, screenName, menu] {
        // Unlocked before the new screen is made, so the start screen works again even if none can
        // be created.
        if (start)
            start->setClickViewEnabled(true);
        CVViewController *made = CVViewControllerRegistry::create(screenName);
        // The screen reads the link itself.
        if (auto *list = qobject_cast<ListUpdateCertificateViewController *>(made))
            list->setInteractiveMode(true);
        else if (auto *wizard = qobject_cast<OrbisvApplyViewController *>(made))
            wizard->setInteractiveMode(true);
        replaceStackWithScreen(made, menu);
    });
}

// Null outside a main window, without a menu stack, or when the menu's current screen is not a
// BaseMenuViewController; callers have to test for it.
BaseMenuViewController *BaseViewController::currentMenuViewController() const
{
    MainWindowController *main = MainWindowController::controllerForWindow(window());
    if (!main || !main->menuNavigationController())
        return nullptr;
    return qobject_cast<BaseMenuViewController *>(main->menuNavigationController()->currentViewController());
}

// Because the walk starts at the parent, a screen nested in another screen yields the outer one. A
// null view never enters the loop and gives null.
CVViewController *BaseViewController::getViewControllerFromView(QWidget *view)
{
    for (QWidget *w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *vc = qobject_cast<CVViewController *>(w))
            return vc;
    }
    return nullptr;
}

// Steps over a CVViewController that is not a BaseViewController and goes on upwards, where
// getViewControllerFromView would stop at it.
BaseViewController *BaseViewController::getViewControllerInView(QWidget *view)
{
    for (QWidget *w = view; w; w = w->parentWidget()) {
        if (auto *vc = qobject_cast<BaseViewController *>(w))
            return vc;
    }
    return nullptr;
}
