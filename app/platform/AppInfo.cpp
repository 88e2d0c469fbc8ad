/*
 * Turns macros that the build must define as string literals into QStrings.
 */
#include "platform/AppInfo.h"

namespace AppInfo {

QString bundleName()
{
    return QStringLiteral(CORVANE_BUNDLE_NAME);
}

QString shortVersion()
{
    return QStringLiteral(CORVANE_SHORT_VERSION);
}

QString buildVersion()
{
    return QStringLiteral(CORVANE_BUILD_VERSION);
}

} // namespace AppInfo
