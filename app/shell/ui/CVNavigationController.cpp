/*
 * Keeps a list of screens of which the last is shown, and moves between them with a slide or a
 * cross-fade. Push and pop pick the old and the new screen and hand them to replaceViewController,
 * which calls their hooks and starts the animation. A slide stores its ending in
 * m_transitionCompletion, and completeTransition runs it when the animation finishes or
 * finishTransition cuts it short. Screens leaving the list go through release, which puts off
 * those in m_inTransition until the slide is over. Meanwhile an application-wide event filter
 * swallows input for the screens in m_inputBlocked.
 */
#include "shell/ui/CVNavigationController.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QResizeEvent>

namespace {
int g_transitionDuration = 300;
}

CVNavigationController::CVNavigationController(QWidget *parent)
    : QWidget(parent)
{
    // Screens slide in from outside the pane; what lies outside must not show.
    setAttribute(Qt::WA_StyledBackground, false);
    m_resizeChildren = true;
}

CVNavigationController::~CVNavigationController()
{
    if (m_transition) {
        m_transition->disconnect(this);
        m_transition->stop();
    }
    if (!m_inputBlocked.isEmpty() && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    // The screens are children and outlive this part of the stack by a moment.
    const QList<CVViewController *> children = findChildren<CVViewController *>(Qt::FindDirectChildrenOnly);
    // QWidget's destructor deletes the screens after this body has run; their destroyed signals
    // would then reach viewControllerDestroyed with the list already gone.
    for (CVViewController *vc : children)
        disconnect(vc, nullptr, this, nullptr);
    m_viewControllers.clear();
}

int CVNavigationController::transitionDuration()
{
    return g_transitionDuration;
}

void CVNavigationController::setTransitionDuration(int milliseconds)
{
    g_transitionDuration = qMax(0, milliseconds);
}

QEasingCurve CVNavigationController::transitionEasingCurve()
{
    // Ease-in-ease-out as the platform's animations draw it: a cubic Bezier through
    // (0.42, 0) and (0.58, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

void CVNavigationController::setupRootViewController(CVViewController *rootViewController)
{
    if (!rootViewController)
        return;
    m_resizeChildren = true;
    m_rootViewController = rootViewController;
    // setParent hides a widget, so it comes first; addViewController below then finds the screen
    // already a child and leaves it visible.
    rootViewController->setParent(this);
    // The root is loaded as a member of this stack, like every other screen.
    rootViewController->setNavigationController(this);
    rootViewController->loadViewIfNeeded();
    rootViewController->viewWillAppear(false);
    if (m_resizeChildren)
        rootViewController->setGeometry(rect());
    rootViewController->show();
    addViewController(rootViewController);
    rootViewController->viewDidAppear(false);
}

CVViewController *CVNavigationController::currentViewController() const
{
    return m_viewControllers.isEmpty() ? nullptr : m_viewControllers.last();
}

CVViewController *CVNavigationController::previousViewController() const
{
    return m_viewControllers.size() < 2 ? nullptr : m_viewControllers.at(m_viewControllers.size() - 2);
}

void CVNavigationController::setResizeChildren(bool resizeChildren)
{
    m_resizeChildren = resizeChildren;
    // During a slide the geometry would make the screen jump to its end position, so it is left to
    // the completion, which reads the flag again.
    if (resizeChildren && !m_transition) {
        if (CVViewController *current = currentViewController())
            current->setGeometry(rect());
    }
}

void CVNavigationController::pushViewController(CVViewController *viewController, bool animated)
{
    if (!viewController || m_viewControllers.contains(viewController))
        return;
    CVViewController *old = currentViewController();
    addViewController(viewController);
    replaceViewController(old, viewController, animated, kPush);
}

// With root R and screens A and B, pushing C makes the list R, A, B, C; the removal then starts at
// 1 with length 4 - 2 = 2 and takes A and B. In a slide B is still moving out, so release defers
// it while A goes at once. The swap therefore has to come before the removal.
void CVNavigationController::pushAndRemoveStackViewController(CVViewController *viewController, bool animated)
{
    if (!viewController || m_viewControllers.contains(viewController))
        return;
    CVViewController *old = currentViewController();
    addViewController(viewController);
    replaceViewController(old, viewController, animated, kPush);
    // The root stays; everything between it and the new screen goes.
    if (m_viewControllers.size() > 2)
        removeViewControllerInRange(1, static_cast<int>(m_viewControllers.size()) - 2);
}

void CVNavigationController::popViewControllerAnimated(bool animated)
{
    if (m_viewControllers.size() < 2)
        return;
    CVViewController *old = currentViewController();
    // The slide must be set up before the removal: it enters the old screen in m_inTransition,
    // where release finds it and waits. Removed first, the screen would be hidden at once instead
    // of sliding out.
    replaceViewController(old, previousViewController(), animated, kPop);
    removeViewController(old);
}

void CVNavigationController::popViewControllerToRootAnimated(bool animated)
{
    if (m_viewControllers.size() < 2)
        return;
    replaceViewController(currentViewController(), m_viewControllers.first(), animated, kPop);
    removeViewControllerInRange(1, static_cast<int>(m_viewControllers.size()) - 1);
}

void CVNavigationController::replaceViewController(CVViewController *oldController, CVViewController *newController,
                                                   bool animated, int direction)
{
    // An earlier slide is ended first, since the members that describe a slide hold one at a time.
    // Its closing hooks run here, before the hooks of the new swap.
    finishTransition();
    if (!newController || newController == oldController)
        return;
    if (newController->parentWidget() != this)
        newController->setParent(this);
    newController->loadViewIfNeeded();
    if (m_resizeChildren)
        newController->setGeometry(rect());

    const int duration = transitionDuration();
    if (animated && oldController && duration > 0) {
        oldController->viewWillDisappear(true);
        newController->viewWillAppear(true);
        const int w = width();
        // For a pane 400 wide a push starts the new screen at x = 400 and sends the old one to
        // -400; a pop has direction -1, so the new one starts at -400 and the old one leaves to
        // 400.
        newController->move(direction * w, 0);
        newController->show();
        newController->raise();

        auto *group = new QParallelAnimationGroup(this);
        auto *out = new QPropertyAnimation(oldController, "pos", group);
        out->setStartValue(QPoint(0, 0));
        out->setEndValue(QPoint(-direction * w, 0));
        auto *in = new QPropertyAnimation(newController, "pos", group);
        in->setStartValue(QPoint(direction * w, 0));
        in->setEndValue(QPoint(0, 0));
        for (QPropertyAnimation *a : {out, in}) {
            a->setDuration(duration);
            a->setEasingCurve(transitionEasingCurve());
            group->addAnimation(a);
        }
        QPointer<CVViewController> oldRef(oldController);
        QPointer<CVViewController> newRef(newController);
        m_inTransition = {oldRef, newRef};
        blockInput(m_inTransition);
        m_transitionCompletion = [this, oldRef, newRef] {
            if (oldRef) {
                oldRef->hide();
                oldRef->move(0, 0);
            }
            if (newRef) {
                newRef->move(0, 0);
                if (m_resizeChildren)
                    newRef->setGeometry(rect());
                newRef->viewDidAppear(true);
            }
            if (oldRef)
                oldRef->viewDidDisappear(true);
        };
        m_transition = group;
        connect(group, &QAbstractAnimation::finished, this, &CVNavigationController::completeTransition);
        group->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }

    // Reached without animation, with no old screen or with a duration of 0. This path leaves
    // m_transition null, so finishTransition does not cut a cross-fade short and
    // transitionFinished is not emitted for it.
    if (oldController)
        oldController->viewWillDisappear(animated);
    newController->viewWillAppear(animated);
    // The cross-fade runs over a picture of the old screen, so the old screen itself is free to
    // go at once.
    if (oldController && oldController->isVisible() && duration > 0 && isVisible()) {
        auto *overlay = new QLabel(this);
        overlay->setPixmap(oldController->grab());
        overlay->setGeometry(oldController->geometry());
        overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *effect = new QGraphicsOpacityEffect(overlay);
        overlay->setGraphicsEffect(effect);
        overlay->show();
        overlay->raise();
        auto *fade = new QPropertyAnimation(effect, "opacity", overlay);
        fade->setDuration(duration);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        connect(fade, &QAbstractAnimation::finished, overlay, &QObject::deleteLater);
        // The picture lets clicks through to the new screen, which must not take them yet.
        const QList<QPointer<CVViewController>> fading{QPointer<CVViewController>(oldController),
                                                       QPointer<CVViewController>(newController)};
        blockInput(fading);
        connect(fade, &QAbstractAnimation::finished, this, [this, fading] { unblockInput(fading); });
        fade->start();
    }
    if (oldController)
        oldController->hide();
    newController->show();
    newController->lower();
    newController->viewDidAppear(animated);
    if (oldController)
        oldController->viewDidDisappear(animated);
}

void CVNavigationController::completeTransition()
{
    // The state is cleared before the completion runs, because a viewDidAppear hook may push or
    // pop again: finishTransition then finds no slide to end, and the new slide's m_transition and
    // m_transitionCompletion are not overwritten.
    m_transition = nullptr;
    auto completion = std::move(m_transitionCompletion);
    m_transitionCompletion = nullptr;
    unblockInput(m_inTransition);
    m_inTransition.clear();
    if (completion)
        completion();
    const auto pending = std::exchange(m_pendingRelease, {});
    for (const QPointer<CVViewController> &vc : pending) {
        // A screen pushed again while it was sliding out is back in the list by now, as
        // pushViewController adds it before replaceViewController ends the old slide. It is in use
        // and must not be deleted.
        if (vc && !m_viewControllers.contains(vc.data())) {
            if (vc->property(kKeepWhenReleasedProperty).toBool())
                vc->hide();
            else
                vc->deleteLater();
        }
    }
    emit transitionFinished();
}

void CVNavigationController::finishTransition()
{
    if (!m_transition)
        return;
    QAbstractAnimation *transition = m_transition;
    // Disconnected first, so the finished signal cannot run completeTransition a second time
    // beside the direct call below.
    transition->disconnect(this);
    transition->stop(); // deletes itself when stopped
    completeTransition();
}

void CVNavigationController::addViewController(CVViewController *viewController)
{
    if (!viewController || m_viewControllers.contains(viewController))
        return;
    m_viewControllers = QList<CVViewController *>(m_viewControllers) << viewController;
    if (viewController->parentWidget() != this) {
        viewController->setParent(this);
        viewController->hide();
    }
    connect(viewController, &QObject::destroyed, this, &CVNavigationController::viewControllerDestroyed,
            Qt::UniqueConnection);
    viewController->setNavigationController(this);
    viewController->loadViewIfNeeded();
}

// Takes the screen out of the list and releases it, but brings no other screen up; a caller that
// removes the visible one calls replaceViewController first, as the pops do.
void CVNavigationController::removeViewController(CVViewController *viewController)
{
    if (!viewController || !m_viewControllers.contains(viewController))
        return;
    QList<CVViewController *> list = m_viewControllers;
    list.removeAll(viewController);
    m_viewControllers = list;
    disconnect(viewController, &QObject::destroyed, this, &CVNavigationController::viewControllerDestroyed);
    viewController->setNavigationController(nullptr);
    release(viewController);
}

void CVNavigationController::removeAllViewController()
{
    const QList<CVViewController *> list = m_viewControllers;
    // The loop runs over a copy because each removal replaces m_viewControllers. The root leaves
    // the list too, but release neither hides nor deletes it.
    for (CVViewController *vc : list)
        removeViewController(vc);
}

void CVNavigationController::removeViewControllerInRange(int location, int length)
{
    if (location < 0 || length <= 0 || location >= m_viewControllers.size())
        return;
    const QList<CVViewController *> doomed = m_viewControllers.mid(location, length);
    for (CVViewController *vc : doomed)
        removeViewController(vc);
}

void CVNavigationController::release(CVViewController *viewController)
{
    if (viewController == m_rootViewController)
        return; // the root belongs to the window
    // A screen still sliding out goes when the slide is over, kept or not.
    for (const QPointer<CVViewController> &busy : std::as_const(m_inTransition)) {
        if (busy == viewController) {
            m_pendingRelease.append(viewController);
            return;
        }
    }
    // Pages of a wizard belong to their screen and come back with what the user typed.
    if (viewController->property(kKeepWhenReleasedProperty).toBool()) {
        viewController->hide();
        return;
    }
    // deleteLater waits for the event loop, so a screen can pop itself from its own click handler
    // and still return from it.
    viewController->hide();
    viewController->deleteLater();
}

void CVNavigationController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_resizeChildren)
        return;
    // The slide's end positions were computed from the old width, so it is ended before the
    // current screen gets the new size.
    finishTransition();
    if (CVViewController *current = currentViewController())
        current->setGeometry(rect());
}

void CVNavigationController::viewControllerDestroyed(QObject *object)
{
    // Only the address is compared: the screen is already gone.
    m_viewControllers.removeIf([object](CVViewController *vc) { return static_cast<QObject *>(vc) == object; });
}

// If a fade from A to B is still running when a slide from B to C starts, the list holds A, B, B,
// C. The end of the fade takes out A and one B, so B stays blocked until the slide ends as well.
void CVNavigationController::blockInput(const QList<QPointer<CVViewController>> &screens)
{
    const bool wasBlocking = !m_inputBlocked.isEmpty();
    for (const QPointer<CVViewController> &screen : screens) {
        if (screen)
            m_inputBlocked.append(screen);
    }
    // Watching the whole application costs a look at each event, so only while a transition runs.
    if (!wasBlocking && !m_inputBlocked.isEmpty())
        QCoreApplication::instance()->installEventFilter(this);
}

void CVNavigationController::unblockInput(const QList<QPointer<CVViewController>> &screens)
{
    if (m_inputBlocked.isEmpty())
        return;
    for (const QPointer<CVViewController> &screen : screens) {
        if (screen)
            m_inputBlocked.removeOne(screen);
    }
    // Entries of screens destroyed meanwhile are null and match nothing above; left in, they would
    // keep the list from emptying and the filter installed.
    m_inputBlocked.removeIf([](const QPointer<CVViewController> &screen) { return screen.isNull(); });
    if (m_inputBlocked.isEmpty())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool CVNavigationController::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        break;
    default:
        return QWidget::eventFilter(watched, event);
    }
    // Qt hands mouse and key events to the window object first; let through there, they come back
    // aimed at a widget and are judged then.
    if (!watched->isWidgetType())
        return false;
    const auto *widget = static_cast<QWidget *>(watched);
    for (const QPointer<CVViewController> &screen : std::as_const(m_inputBlocked)) {
        // isAncestorOf stops at window borders, so a dialog opened from a blocked screen still
        // takes input.
        if (screen && (screen.data() == widget || screen->isAncestorOf(widget))) {
            // A shortcut fires unless the key is claimed for the widget; claimed, the key then
            // comes here as a key press and goes no further.
            if (event->type() == QEvent::ShortcutOverride)
                event->accept();
            return true;
        }
    }
    return false;
}
