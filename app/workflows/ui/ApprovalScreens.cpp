/*
 * Ties the names of four screens and their four side panels to their classes, so that they can be
 * created from a string. It has to run before ApprovalRoot::go(), which looks its screen up by
 * such a name and returns to the start screen when it gets none.
 */
#include "workflows/ui/ApprovalScreens.h"

#include "shell/ui/CVViewControllerRegistry.h"
#include "workflows/ui/ApprovalConfirmDetailViewController.h"
#include "workflows/ui/ApprovalMenuViewControllers.h"
#include "workflows/ui/CompletedApprovalConfirmViewController.h"
#include "workflows/ui/ListApprovalConfirmViewController.h"
#include "workflows/ui/PasswordViewController.h"

namespace ApprovalScreens {

void registerAll()
{
    using namespace CVViewControllerRegistry;
    // The strings have to match those used for lookup exactly; the compiler does not check them.
    registerClass<ListApprovalConfirmViewController>(QStringLiteral("ListApprovalConfirmViewController"));
    registerClass<ApprovalConfirmDetailViewController>(QStringLiteral("ApprovalConfirmDetailViewController"));
    registerClass<PasswordViewController>(QStringLiteral("PasswordViewController"));
    registerClass<CompletedApprovalConfirmViewController>(QStringLiteral("CompletedApprovalConfirmViewController"));
    registerClass<ListApprovalConfirmMenuViewController>(QStringLiteral("ListApprovalConfirmMenuViewController"));
    registerClass<ApprovalConfirmDetailMenuViewController>(QStringLiteral("ApprovalConfirmDetailMenuViewController"));
    registerClass<PasswordMenuViewController>(QStringLiteral("PasswordMenuViewController"));
    // Unlike the other panels' names, this one has no "View" before "Controller".
    registerClass<CompletedApprovalConfirmMenuController>(QStringLiteral("CompletedApprovalConfirmMenuController"));
}

} // namespace ApprovalScreens
