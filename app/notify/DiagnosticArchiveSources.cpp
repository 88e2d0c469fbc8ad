#include "notify/DiagnosticArchiveSources.h"

#include "notify/CVLocalNotification.h"
#include "records/CorvaneKeychain.h"
#include "records/InstalledIdentities.h"

DiagnosticSources DiagnosticArchiveSources::application()
{
    DiagnosticSources sources;
    sources.getAllNotificationData = [](DiagnosticSources::NotificationListHandler handler) {
        CVLocalNotification::getAllNotificationDataWithCompleteHandler(std::move(handler));
    };
    sources.getListCertificate = [] { return InstalledIdentities::getListCertificate(); };
    sources.getLoginAPID = []() -> std::optional<QString> {
        // Before the user half is known the login APID would be the device half alone, which is
        // no APID at all.
        if (!CorvaneKeychain::getAPIDLastHalf())
            return std::nullopt;
        return CorvaneKeychain::getLoginAPID();
    };
    sources.getSystemAPID = [] { return std::optional<QString>(CorvaneKeychain::getSystemAPID()); };
    return sources;
}
