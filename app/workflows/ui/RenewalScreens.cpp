/*
 * Registers four renewal classes by name, so this must run before one of them is looked up by its
 * string.
 */
#include "workflows/ui/RenewalScreens.h"

#include "shell/ui/CVViewControllerRegistry.h"
#include "workflows/ui/ListUpdateCertificateMenuViewController.h"
#include "workflows/ui/ListUpdateCertificateViewController.h"
#include "workflows/ui/UpdateCertificateMenuViewController.h"
#include "workflows/ui/UpdateCertificateViewController.h"

namespace RenewalScreens {

void registerAll()
{
    using namespace CVViewControllerRegistry;
    // The compiler does not compare the string with the class: a renamed class needs its string
    // changed here and wherever it is asked for.
    registerClass<ListUpdateCertificateViewController>(QStringLiteral("ListUpdateCertificateViewController"));
    registerClass<ListUpdateCertificateMenuViewController>(QStringLiteral("ListUpdateCertificateMenuViewController"));
    registerClass<UpdateCertificateViewController>(QStringLiteral("UpdateCertificateViewController"));
    registerClass<UpdateCertificateMenuViewController>(QStringLiteral("UpdateCertificateMenuViewController"));
}

} // namespace RenewalScreens
