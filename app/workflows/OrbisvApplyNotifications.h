#pragma once

#include <QString>

// Posted by the enrollment wizard's pages (no sender).
inline const QString ApplyTextFieldInputChanged = QStringLiteral("ApplyTextFieldInputChanged");
inline const QString ApplyTextFieldClickEnterKey = QStringLiteral("ApplyTextFieldClickEnterKey");
inline const QString WillSelectKeychainStoreNotification = QStringLiteral("WillSelectKeychainStoreNotification");
// User-info: "keychain" (bool, true for the System keychain).
inline const QString SelectedKeychainStoreNotification = QStringLiteral("SelectedKeychainStoreNotification");
// Posted by the wizard for its step list. User-info: "index", "isAutoApproval", "isInvitation".
inline const QString ScrollToIndexOrbisv = QStringLiteral("ScrollToIndexOrbisv");
// Posted by the renewal wizard and its openers for the renewal step list. User-info: "index" (the
// step: 0 the renewal list, then page index + 1), "isAutoApproval", "isInvitation".
inline const QString ScrollToIndexUpdateOrbisv = QStringLiteral("ScrollToIndexUpdateOrbisv");
