/*
 * Enters three view controller classes in CVViewControllerRegistry, each under a string equal to
 * its class name; a lookup by one of these names needs registerAll() to have run first.
 */
#include "log/ui/SupportScreens.h"

#include "log/ui/APIDMenuViewController.h"
#include "log/ui/APIDViewController.h"
#include "log/ui/SupportViewController.h"
#include "shell/ui/CVViewControllerRegistry.h"

namespace SupportScreens {

void registerAll()
{
    using namespace CVViewControllerRegistry;
    registerClass<SupportViewController>(QStringLiteral("SupportViewController"));
    registerClass<APIDViewController>(QStringLiteral("APIDViewController"));
    registerClass<APIDMenuViewController>(QStringLiteral("APIDMenuViewController"));
}

} // namespace SupportScreens
