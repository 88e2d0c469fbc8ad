#pragma once

#include "records/CorvaneKeychain.h"

#include <QString>

// Deletes the certificate of a row of the preferences' certificate list, with its record and its
// reminders: from the login keystore directly, from the System keystore through the privileged
// helper. Main thread only. Plain code, so the steps are tested without a window.
class SettingCertificateDeletion
{
public:
    enum class Outcome {
        NoFingerprint,      // the record names no certificate: nothing was done
        KeystoreUnreadable, // a keystore could not be read: nothing was removed
        NotInKeystore,      // no keystore holds it any more: record and reminders removed
        Deleted,            // deleted from the login keystore, or removed by the helper
        Failed,             // the login keystore refused, or the helper answered another status
        HelperDidNotAnswer  // the helper gave no answer within helperWaitLimit()
    };

    // The wait for the helper's answer is bounded: an administrator may take a while over the
    // authentication prompt, but a helper that never answers must not keep the list waiting.
    static constexpr int kDefaultHelperWaitLimit = 300000;

    // Deletes the record's certificate ("kSHA1Attrs") and, once it is gone, its record and
    // reminders; kNotificationKeyChainDelete is posted whenever something was tried, so the list
    // reloads. For the System keystore the main event loop keeps running, in steps of at most one
    // second, until the helper's answer has been handled or the limit has passed; an answer that
    // comes later is still handled (a status 0 then removes record and reminders and reloads).
    static Outcome deleteAtAlertView(const StatusRecord &dataContext);

    // Cancels the certificate's pending reminders and removes its record, by the record and by
    // the fingerprint.
    static void handleAfterDeleteCertWithSHA1(const QString &sha1, const StatusRecord &dataContext);
    // Tells the list to reload (kNotificationKeyChainDelete).
    static void updateListSettingCertificate();

    static int helperWaitLimit();
    // Milliseconds; 0 or less restores the default. Tests shorten it.
    static void setHelperWaitLimit(int milliseconds);

private:
    SettingCertificateDeletion() = delete;
    static void logDeleted(const StatusRecord &dataContext);
    static Outcome removeFromSystemKeystore(const QByteArray &certificate, const QString &sha1,
                                           const StatusRecord &dataContext);
};
