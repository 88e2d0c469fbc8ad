/*
 * Enters the reminder screens in the view controller registry, each under a string equal to its
 * class name. The strings are plain literals, so renaming a class does not change the name it is
 * found by.
 */
#include "notify/ui/NotificationScreens.h"

#include "notify/ui/NotificationSettingViewController.h"
#include "notify/ui/UpdateNotificationMenuViewController.h"
#include "notify/ui/UpdateNotificationViewController.h"
#include "shell/ui/CVViewControllerRegistry.h"

namespace NotificationScreens {

void registerAll()
{
    using namespace CVViewControllerRegistry;
    registerClass<NotificationSettingViewController>(QStringLiteral("NotificationSettingViewController"));
    registerClass<UpdateNotificationViewController>(QStringLiteral("UpdateNotificationViewController"));
    registerClass<UpdateNotificationMenuViewController>(QStringLiteral("UpdateNotificationMenuViewController"));
}

} // namespace NotificationScreens
