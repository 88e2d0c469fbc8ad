/*
 * Chooses the approval root from the registry, creates that screen by its class name and puts it
 * on the stack. The stack is changed first and the matching notification posted after it, on the
 * fallback path as well.
 */
#include "workflows/ui/ApprovalRoot.h"

#include "records/CorvaneKeychain.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/BaseViewController.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/CVViewControllerRegistry.h"

namespace ApprovalRoot {

bool go(CVNavigationController *stack)
{
    if (!stack)
        return false;
    const std::optional<StatusRecord> one = CorvaneKeychain::checkHasOneApprovalConfirmation();
    const QString screenName = one ? QStringLiteral("ApprovalConfirmDetailViewController") : QStringLiteral("ListApprovalConfirmViewController");
    const QString menuName = one ? QStringLiteral("ApprovalConfirmDetailMenuViewController") : QStringLiteral("ListApprovalConfirmMenuViewController");
    CVViewController *made = CVViewControllerRegistry::create(screenName);
    // Null when nothing was created and also when the object is of another type. Such an object is
    // still owned here and is deleted; deleting null does nothing.
    auto *screen = qobject_cast<BaseViewController *>(made);
    if (!screen) {
        delete made;
        // Without the approval screens the start screen lists the application.
        stack->popViewControllerToRootAnimated(true);
        NotificationCenter::defaultCenter().post(kNotificationPopToRootViewController,
                                                 QVariantMap{{QStringLiteral("viewController"), QString()}});
        return false;
    }
    QVariantMap info{{QStringLiteral("viewController"), menuName}};
    if (one) {
        // Set before the push, so the screen already has its record when it is shown. The panel
        // gets the same record through the notification.
        screen->setDataContext(*one);
        info.insert(QStringLiteral("dataContext"), *one);
    }
    stack->pushAndRemoveStackViewController(screen, true);
    NotificationCenter::defaultCenter().post(kNotificationPushAndRemoveStackViewController, info);
    return true;
}

} // namespace ApprovalRoot
