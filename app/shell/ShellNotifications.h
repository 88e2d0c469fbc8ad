#pragma once

#include <QString>

// Navigation: content screens move their own stack and post these so that the menu pane follows.
// User-info of the two push notifications: "viewController" (menu class name), optional
// "dataContext", optional "isUpdate" ("YES").
inline const QString kNotificationPushViewController = QStringLiteral("kNotificationPushViewController");
inline const QString kNotificationPushAndRemoveStackViewController = QStringLiteral("kNotificationPushAndRemoveStackViewController");
inline const QString kNotificationPopViewController = QStringLiteral("kNotificationPopViewController");
inline const QString kNotificationPopToRootViewController = QStringLiteral("kNotificationPopToRootViewController");
// The menu's back button: the shown content screen pops one screen, animated.
inline const QString kNotificationBackButtonPress = QStringLiteral("kNotificationBackButtonPress");
// Posted by the main window on every resize and full-screen change.
inline const QString NotificationWindowWillResize = QStringLiteral("NotificationWindowWillResize");
// The start menu's settings button: the main window opens the preferences on their first tab.
inline const QString kNotificationOnClickSettingCompleted = QStringLiteral("kNotificationOnClickSettingCompleted");

// Posted by the preferences' certificate list after it deleted a certificate.
inline const QString kNotificationKeyChainDelete = QStringLiteral("kNotificationKeyChainDelete");
// A row of the certificate list asks for its certificate's reminder settings. User-info: the
// certificate's registry record.
inline const QString kNotificationOpenLocalNotificationSetting = QStringLiteral("kNotificationOpenLocalNotificationSetting");
// Posted after a renewal installed its new certificate. User-info: "kSHA1Attrs" (the renewed
// certificate's fingerprint, possibly empty), "KeyChain" and "FromKeyChain" ("NULL" when absent).
inline const QString kNotificationUpdateCert = QStringLiteral("kNotificationUpdateCert");
