/*
 * Joins the dotless short version and the build version into one string without a separator.
 */
#include "server/CVUtil.h"

#include "platform/AppInfo.h"
#include "platform/StringFormat.h"

QString CVUtil::getFullVersionString()
{
    QString shortVersion = AppInfo::shortVersion();
    shortVersion.remove(QLatin1Char('.'));
    return CVFormat("%@%@", shortVersion, AppInfo::buildVersion());
}
