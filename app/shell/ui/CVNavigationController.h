#pragma once

#include "shell/ui/CVViewController.h"

#include <QList>
#include <QPointer>

#include <functional>

#include <QAbstractAnimation>
#include <QEasingCurve>

// A stack of screens: index 0 the root, the last one shown. Pushes slide the new screen in from
// the right, pops the reverse; without animation the screens swap under a cross-fade. The list
// changes at once and the animation follows. Screens other than the root belong to the stack
// while they are in it and are released once they have left it and their transition is over.
//
// Every screen that enters the stack is loaded (loadViewIfNeeded) before its first
// viewWillAppear. While a slide or a cross-fade runs, mouse clicks and key presses aimed at the
// screens taking part are swallowed, so a double click on a button that pushes pushes once.
// A stack may sit inside a screen (a wizard's page stack); it then moves its own pages only.
class CVNavigationController : public QWidget
{
    Q_OBJECT
public:
    // A screen with this property set is hidden, not destroyed, when it leaves the stack: its
    // owner keeps it for the next push.
    static constexpr const char *kKeepWhenReleasedProperty = "corvaneKeepWhenReleased";

    static constexpr int kPush = 1;
    static constexpr int kPop = -1;

    explicit CVNavigationController(QWidget *parent = nullptr);
    ~CVNavigationController() override;

    // Length of the slide and of the cross-fade in milliseconds (300 unless changed).
    static int transitionDuration();
    static void setTransitionDuration(int milliseconds);
    static QEasingCurve transitionEasingCurve();

    QList<CVViewController *> viewControllers() const { return m_viewControllers; }
    CVViewController *rootViewController() const { return m_rootViewController; }
    void setRootViewController(CVViewController *rootViewController) { m_rootViewController = rootViewController; }
    // The window's set-up of the root: it appears without animation as the only screen.
    void setupRootViewController(CVViewController *rootViewController);
    CVViewController *currentViewController() const;
    CVViewController *previousViewController() const;
    bool resizeChildren() const { return m_resizeChildren; }
    void setResizeChildren(bool resizeChildren);

    void pushViewController(CVViewController *viewController, bool animated);
    void pushAndRemoveStackViewController(CVViewController *viewController, bool animated);
    void popViewControllerAnimated(bool animated);
    void popViewControllerToRootAnimated(bool animated);
    void replaceViewController(CVViewController *oldController, CVViewController *newController, bool animated,
                               int direction);

    void addViewController(CVViewController *viewController);
    void removeViewController(CVViewController *viewController);
    void removeAllViewController();
    void removeViewControllerInRange(int location, int length);

    bool isTransitioning() const { return m_transition != nullptr; }
    // Ends a running slide at once, with its closing hooks.
    void finishTransition();
    // True while a slide or a cross-fade keeps input from the screens taking part.
    bool isBlockingInput() const { return !m_inputBlocked.isEmpty(); }

signals:
    void transitionFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void viewControllerDestroyed(QObject *object);

private:
    void release(CVViewController *viewController);
    void completeTransition();
    void blockInput(const QList<QPointer<CVViewController>> &screens);
    void unblockInput(const QList<QPointer<CVViewController>> &screens);

    QList<CVViewController *> m_viewControllers;
    QPointer<CVViewController> m_rootViewController;
    bool m_resizeChildren = false;

    QPointer<QAbstractAnimation> m_transition;
    std::function<void()> m_transitionCompletion;
    QList<QPointer<CVViewController>> m_inTransition;
    QList<QPointer<CVViewController>> m_pendingRelease;
    // One entry per screen per running transition; a screen may take part in two at once.
    QList<QPointer<CVViewController>> m_inputBlocked;
};

// The menu pane's stack.
class BaseMenuNavigationViewController : public CVNavigationController
{
    Q_OBJECT
public:
    using CVNavigationController::CVNavigationController;
};
