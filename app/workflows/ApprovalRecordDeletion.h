#pragma once

#include "records/CorvaneKeychain.h"

#include <QString>

#include <functional>

// Deleting a decided application from the registry. A renewal whose certificate is still
// installed goes back to being that certificate's "INSTALLED" record, so its reminders stay; a
// renewal whose certificate is gone, and a first application, are removed, and for the renewal
// the reminders of the certificate it renewed are cancelled. Main thread, like every registry
// change.
class ApprovalRecordDeletion
{
public:
    enum class Outcome {
        RestoredInstalled,
        Removed,
        RemovedAndRemindersCancelled,
        // The keystores could not be read, so whether the renewed identity is still there is
        // unknown: nothing was changed.
        IdentitiesUnreadable,
        // The registry refused the change.
        StoreFailed,
    };

    // The registry, keystores and reminders, replaceable in tests.
    struct Services
    {
        // Whether the identity with that fingerprint is installed; ok is false when a keystore
        // could not be read.
        std::function<bool(const QString &sha1, bool *ok)> hasIdentity;
        std::function<int(const QString &server, const QString &user, const QString &status, const QString &sha1,
                          const StatusRecord &dict)>
            setStatusDictionary;
        std::function<int(const StatusRecord &dict)> deleteStatusDictionaryWithDict;
        std::function<int(const QString &server, const QString &user, const QString &sha1)> deleteStatusDictionary;
        std::function<void(const QString &sha1, const StatusRecord &dict)> cancelNotificationWithCertSHA1;

        static Services defaults();
    };

    static Outcome deleteApplication(const StatusRecord &record, const Services &services = Services::defaults());
    static bool succeeded(Outcome outcome)
    {
        return outcome != Outcome::IdentitiesUnreadable && outcome != Outcome::StoreFailed;
    }
};
