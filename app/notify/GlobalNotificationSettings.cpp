/*
 * Loads and saves the three reminder defaults through the standard user defaults. Both directions
 * share the key constants below, so a value written by save() is found again by load().
 */
#include "notify/GlobalNotificationSettings.h"

#include "log/CVLogger.h"
#include "platform/UserDefaults.h"

namespace {

const QString kExpireNotificationFlg = QStringLiteral("ExpireNotificationFlg");
const QString kBeforeNotificationFlg = QStringLiteral("BeforeNotificationFlg");
const QString kDateInterval = QStringLiteral("DateInterval");

} // namespace

GlobalNotificationSettings GlobalNotificationSettings::load()
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    GlobalNotificationSettings settings;
    // Only a stored key replaces the member's initial value: with nothing stored the result is
    // true, true and 14 days.
    if (defaults.contains(kExpireNotificationFlg))
        settings.expireNotificationFlg = defaults.boolForKey(kExpireNotificationFlg);
    if (defaults.contains(kBeforeNotificationFlg))
        settings.beforeNotificationFlg = defaults.boolForKey(kBeforeNotificationFlg);
    if (defaults.contains(kDateInterval))
        settings.dateInterval = defaults.integerForKey(kDateInterval);
    return settings;
}

void GlobalNotificationSettings::save() const
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // Once saved, all three keys exist, so load() no longer falls back to the initial values in
    // the struct.
    defaults.setBool(expireNotificationFlg, kExpireNotificationFlg);
    defaults.setBool(beforeNotificationFlg, kBeforeNotificationFlg);
    defaults.setInteger(dateInterval, kDateInterval);
    CVLogger *log = CVLogger::logCenter();
    log->debug("aExpireNotificationFlg:%hhd", expireNotificationFlg);
    log->debug("aBeforeNotificationFlg:%hhd", beforeNotificationFlg);
    log->debug("aDateInterval:%d", dateInterval);
}
