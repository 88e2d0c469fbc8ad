#pragma once

#include <QtGlobal>

// The reminder defaults of the preferences window: whether a certificate installed from now on
// is reminded when it expires and some days before, and how many days. They are copied into a
// certificate's record when it is installed; changing them later moves no reminder already
// planned and changes no installed certificate's record.
struct GlobalNotificationSettings
{
    bool expireNotificationFlg = true;
    bool beforeNotificationFlg = true;
    qint64 dateInterval = 14;

    // The user defaults ExpireNotificationFlg, BeforeNotificationFlg and DateInterval; a key that
    // is not there keeps the value above.
    static GlobalNotificationSettings load();
    // Writes all three keys.
    void save() const;
};
