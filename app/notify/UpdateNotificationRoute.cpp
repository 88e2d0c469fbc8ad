/*
 * Chooses the wizard for a reminder's record from its host name and fills in the screens and
 * settings that wizard needs, with no state kept.
 */
#include "notify/UpdateNotificationRoute.h"

#include "records/CorvaneKeychain.h"

using namespace StatusRecordKey;

UpdateNotificationRoute UpdateNotificationRoute::forRecord(const QVariant &dataContext)
{
    const StatusRecord record = dataContext.toMap();
    UpdateNotificationRoute route;
    // An empty context gives an empty map and host name, so it falls through to renewal with
    // isSystem false.
    if (record.value(kHostName).toString() == QLatin1String("local")) {
        route.kind = Kind::EnrollmentWizard;
        route.viewController = QStringLiteral("OrbisvApplyViewController");
        route.menuViewController = QStringLiteral("OrbisvApplyMenuViewController");
        return route;
    }
    route.kind = Kind::RenewalWizard;
    route.viewController = QStringLiteral("UpdateCertificateViewController");
    route.menuViewController = QStringLiteral("ListUpdateCertificateMenuViewController");
    route.isSystem = record.value(kKeyChain).toString() == QLatin1String("system");
    route.isForceUpdate = true;
    route.scrollToIndex = 1;
    return route;
}
