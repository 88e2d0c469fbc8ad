/*
 * Fills the view controller registry with the enrollment and start-using screens and their side
 * panels, then lets the approval and renewal groups add their own, so that a screen can be asked
 * for by name.
 */
#include "workflows/ui/WorkflowScreens.h"

#include "shell/ui/CVViewControllerRegistry.h"
#include "workflows/ui/ApprovalScreens.h"
#include "workflows/ui/CompletedApplyViewController.h"
#include "workflows/ui/CompletedStartUsingProceduresViewController.h"
#include "workflows/ui/OrbisvApplyMenuViewController.h"
#include "workflows/ui/OrbisvApplyViewController.h"
#include "workflows/ui/ProcedureMenuViewControllers.h"
#include "workflows/ui/RenewalScreens.h"
#include "workflows/ui/StartUsingProceduresViewController.h"

namespace WorkflowScreens {

void registerAll()
{
    using namespace CVViewControllerRegistry;
    // The key is a plain string that the compiler does not compare with the class beside it.
    // Renaming a class means changing both, and code that asks for the screen by its old name has
    // to follow.
    registerClass<OrbisvApplyViewController>(QStringLiteral("OrbisvApplyViewController"));
    registerClass<OrbisvApplyMenuViewController>(QStringLiteral("OrbisvApplyMenuViewController"));
    registerClass<CompletedApplyViewController>(QStringLiteral("CompletedApplyViewController"));
    registerClass<CompletedApplyMenuViewController>(QStringLiteral("CompletedApplyMenuViewController"));
    registerClass<StartUsingProceduresViewController>(QStringLiteral("StartUsingProceduresViewController"));
    registerClass<StartUsingProceduresMenuViewController>(QStringLiteral("StartUsingProceduresMenuViewController"));
    registerClass<CompletedStartUsingProceduresViewController>(QStringLiteral("CompletedStartUsingProceduresViewController"));
    registerClass<CompletedStartUsingProceduresMenuViewController>(QStringLiteral("CompletedStartUsingProceduresMenuViewController"));
    ApprovalScreens::registerAll();
    RenewalScreens::registerAll();
}

} // namespace WorkflowScreens
