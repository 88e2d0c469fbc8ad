/*
 * Carries out the deletion of an application through a replaceable set of services. The record's
 * fingerprint steers the path: with one, the keystores are asked first, and only a definite "not
 * installed" leads on to the removal that records without a fingerprint reach directly. Reminders
 * are cancelled last, after both deletions have reported success.
 */
#include "workflows/ApprovalRecordDeletion.h"

#include "log/CVLogger.h"
#include "notify/CVLocalNotification.h"

ApprovalRecordDeletion::Services ApprovalRecordDeletion::Services::defaults()
{
    Services services;
    // "Not found" and "could not be read" both come back without an identity, so ok has to be
    // passed through for the caller to tell them apart.
    services.hasIdentity = [](const QString &sha1, bool *ok) {
        return CorvaneKeychain::getCertificateAndKey(sha1, ok).has_value();
    };
    services.setStatusDictionary = [](const QString &server, const QString &user, const QString &status,
                                      const QString &sha1, const StatusRecord &dict) {
        return CorvaneKeychain::setStatusDictionary(server, user, status, sha1, dict);
    };
    services.deleteStatusDictionaryWithDict = [](const StatusRecord &dict) {
        return CorvaneKeychain::deleteStatusDictionaryWithDict(dict);
    };
    services.deleteStatusDictionary = [](const QString &server, const QString &user, const QString &sha1) {
        return CorvaneKeychain::deleteStatusDictionary(server, user, sha1);
    };
    services.cancelNotificationWithCertSHA1 = [](const QString &sha1, const StatusRecord &dict) {
        CVLocalNotification::cancelNotificationWithCertSHA1(sha1, dict);
    };
    return services;
}

ApprovalRecordDeletion::Outcome ApprovalRecordDeletion::deleteApplication(const StatusRecord &record,
                                                                          const Services &services)
{
    CVLogger *log = CVLogger::logCenter();
    log->info("Apply: Application has deleted");
    const QString host = record.value(StatusRecordKey::kHostName).toString();
    const QString user = record.value(StatusRecordKey::kUserID).toString();
    const QString sha1 = record.value(StatusRecordKey::kSHA1Attrs).toString();

    if (!sha1.isEmpty()) {
        // Starting from true means a service that never writes to ok counts as a successful read.
        bool ok = true;
        const bool installed = services.hasIdentity(sha1, &ok);
        if (!ok) {
            // Missing and unreadable are different answers: a renewal whose certificate may
            // still be installed is not removed on a guess.
            log->error("Apply: The keystores could not be read; the application %@ of %@ was kept", host, user);
            return Outcome::IdentitiesUnreadable;
        }
        if (installed) {
            // The caller's record is const, so the status changes in a copy; the dictionary and
            // the status argument then agree.
            StatusRecord copy = record;
            copy.insert(StatusRecordKey::kStatus, CorvaneKeychain::kStatusInstalled);
            return services.setStatusDictionary(host, user, CorvaneKeychain::kStatusInstalled, sha1, copy) == 0
                       ? Outcome::RestoredInstalled
                       : Outcome::StoreFailed;
        }
    }
    // Both deletions run before either result is checked, so a failure of the first does not skip
    // the second. StoreFailed can therefore follow when one of the two succeeded.
    const int byRecord = services.deleteStatusDictionaryWithDict(record);
    const int byKey = services.deleteStatusDictionary(host, user, sha1);
    if (byRecord != 0 || byKey != 0) {
        log->error("Apply: The application %@ of %@ could not be deleted", host, user);
        return Outcome::StoreFailed;
    }
    if (sha1.isEmpty())
        return Outcome::Removed;
    // Reached only after both deletions returned 0, so a failed removal leaves the reminders in
    // place.
    services.cancelNotificationWithCertSHA1(sha1, record);
    return Outcome::RemovedAndRemindersCancelled;
}
