/*
 * Keeps the registry in step with the server's answers to an application. The record functions
 * take the record in dataContext, lay the fields of the enrollment in progress over it with fill,
 * and file it through store. Entries that the new record replaces are removed before it is stored,
 * because both may carry the same fingerprint. An application stored in a state that is not final
 * is left alone by recordSubmittedApplication and reused by recordAutoApproval unless the context
 * is local; recordAcceptedApplication replaces entries without that check.
 */
#include "workflows/OrbisvApplyRecords.h"

#include "platform/Clock.h"

namespace {

// When the contact lacks the key, the record keeps the value it had, so a renewal without a new
// address still carries the old one.
void copyIfPresent(StatusRecord &record, const QString &recordKey, const QVariantMap &contact, const QString &contactKey)
{
    if (contact.contains(contactKey))
        record.insert(recordKey, contact.value(contactKey));
}

QString text(const QVariantMap &map, const QString &key)
{
    return map.value(key).toString();
}

} // namespace

void OrbisvApplyRecords::fill(StatusRecord &record, const QVariantMap &contact, const QDateTime &now)
{
    using namespace StatusRecordKey;
    // Server, user and store are written even when the contact lacks them, and then become empty
    // texts. Keys that fill does not name, the fingerprint among them, survive from the earlier
    // record.
    record.insert(kHostName, text(contact, ContactKey::kHttpsURL));
    record.insert(kUserID, text(contact, ContactKey::kUserID));
    copyIfPresent(record, QStringLiteral("Email"), contact, ContactKey::kEmail);
    copyIfPresent(record, QStringLiteral("ReasonApply"), contact, ContactKey::kReason);
    record.insert(kKeyChain, text(contact, ContactKey::kCertificateStore));
    copyIfPresent(record, kOrbisvVersion, contact, ContactKey::kOrbisvVersion);
    // Unlike the mail address and the reason, an old note must not outlive an application that has
    // none.
    if (contact.contains(ContactKey::kNote))
        record.insert(QStringLiteral("kNote"), contact.value(ContactKey::kNote));
    else
        record.remove(QStringLiteral("kNote"));
    record.insert(kStatus, CorvaneKeychain::kStatusWaitingApproval);
    record.insert(kApplyDate, now);
}

// An application in one of these states is over, so a new one may take its place in the registry.
bool OrbisvApplyRecords::isFinalStatus(const QString &status)
{
    return status == CorvaneKeychain::kStatusRejected || status == CorvaneKeychain::kStatusFailure
        || status == CorvaneKeychain::kStatusWithdrawn;
}

// Files the record under the contact's server and user, not the record's own, and passes the
// waiting status. The fingerprint is a separate argument because a first application is filed with
// an empty one even if the record holds another.
int OrbisvApplyRecords::store(const StatusRecord &record, const QVariantMap &contact, const QString &sha1)
{
    return CorvaneKeychain::setStatusDictionary(text(contact, ContactKey::kHttpsURL), text(contact, ContactKey::kUserID),
                                                CorvaneKeychain::kStatusWaitingApproval, sha1, record);
}

void OrbisvApplyRecords::markRenewal(StatusRecord &record)
{
    // The removal below reads server and user from the record, so fill has to run before this
    // function.
    record.insert(kIsUpdate, QStringLiteral("YES"));
    // The renewal application is filed beside the certificate, under its fingerprint; an
    // application of the same user filed without one would be a second, stale entry.
    CorvaneKeychain::deleteStatusDictionary(text(record, StatusRecordKey::kHostName), text(record, StatusRecordKey::kUserID),
                                            QString());
}

void OrbisvApplyRecords::recordSubmittedApplication(const QVariant &dataContext, const QVariantMap &contact, ApplyKind kind)
{
    // A context that holds no map gives an empty record, which is how a first application arrives.
    StatusRecord record = dataContext.toMap();
    // A first application has no record yet; the server's answer is about this server and user,
    // whose waiting application an earlier wizard may have recorded, whatever its store.
    const StatusRecord lookup = record.isEmpty() ? StatusRecord{{StatusRecordKey::kHostName, contact.value(ContactKey::kHttpsURL)},
                                                                {StatusRecordKey::kUserID, contact.value(ContactKey::kUserID)}}
                                                 : record;
    const std::optional<StatusRecord> stored = CorvaneKeychain::checkHasStatusDictionaryWithDict(lookup);
    // An application still under way keeps its stored state and apply date; nothing is written.
    if (stored && !isFinalStatus(stored->value(StatusRecordKey::kStatus).toString()))
        return;
    // The waiting record keeps the certificate's fingerprint, so the local entry goes first: once
    // both are stored, the removal by fingerprint could hit the new record instead.
    if (isLocalRecord(record))
        CorvaneKeychain::deleteStatusDictionaryWithSha1(record.value(StatusRecordKey::kSHA1Attrs).toString());
    fill(record, contact, Clock::now());
    if (kind == ApplyKind::Renewal) {
        markRenewal(record);
        store(record, contact, record.value(StatusRecordKey::kSHA1Attrs).toString());
        return;
    }
    store(record, contact, QString());
}

// Returns the record the certificate is requested for. It is written anew when nothing usable is
// stored, and otherwise taken from the registry, with a write only if the certificate store has
// changed.
StatusRecord OrbisvApplyRecords::recordAutoApproval(const QVariant &dataContext, const QVariantMap &contact,
                                                    const ProfileRecord &profile, ApplyKind kind)
{
    using namespace StatusRecordKey;
    StatusRecord record = dataContext.toMap();
    // A local certificate renewed from a link goes under the link's server, as when enrolled anew.
    if (isLocalRecord(record))
        CorvaneKeychain::deleteStatusDictionaryWithSha1(record.value(kSHA1Attrs).toString());
    const std::optional<StatusRecord> stored = CorvaneKeychain::checkHasStatusDictionaryWithDict(record);
    if (!stored || isFinalStatus(stored->value(kStatus).toString())
        || record.value(kHostName).toString().startsWith(kLocalHost)) {
        fill(record, contact, Clock::now());
        // The challenge comes from the profile just received, not from the contact, so fill cannot
        // supply it.
        record.insert(ContactKey::kChallenge, profile.value(ContactKey::kChallenge));
        if (kind == ApplyKind::Renewal)
            markRenewal(record);
        // fill leaves the fingerprint alone, so a renewed certificate keeps its place and a first
        // application is filed with an empty one.
        store(record, contact, record.value(kSHA1Attrs).toString());
        return record;
    }
    if (kind == ApplyKind::Renewal) {
        // The certificate (or its application) as stored goes on to the enrollment, as a renewal.
        StatusRecord renewal = *stored;
        // The mark goes into the returned copy alone; the registry entry is not touched.
        renewal.insert(kIsUpdate, QStringLiteral("YES"));
        return renewal;
    }
    if (stored->value(kKeyChain) == contact.value(ContactKey::kCertificateStore))
        return *stored;
    // The user chose another certificate store than the stored record names. Just the note and the
    // store change; the status, the fingerprint and the rest stay.
    StatusRecord moved = *stored;
    if (contact.contains(ContactKey::kNote))
        moved.insert(QStringLiteral("kNote"), contact.value(ContactKey::kNote));
    else
        moved.remove(QStringLiteral("kNote"));
    moved.insert(kKeyChain, contact.value(ContactKey::kCertificateStore));
    // Called directly because store would pass the waiting status, while this record has to keep
    // the one it had.
    CorvaneKeychain::setStatusDictionary(text(contact, ContactKey::kHttpsURL), text(contact, ContactKey::kUserID),
                                         moved.value(kStatus).toString(), moved.value(kSHA1Attrs).toString(), moved);
    return moved;
}

void OrbisvApplyRecords::recordNoteAfterAutoApproval(StatusRecord &dataContext, const QVariantMap &contact)
{
    // The caller's record changes along with the registry, so both agree on the note; a contact
    // without one removes the earlier note.
    if (contact.contains(ContactKey::kNote))
        dataContext.insert(QStringLiteral("kNote"), contact.value(ContactKey::kNote));
    else
        dataContext.remove(QStringLiteral("kNote"));
    store(dataContext, contact, dataContext.value(StatusRecordKey::kSHA1Attrs).toString());
}

void OrbisvApplyRecords::recordAcceptedApplication(const QVariant &dataContext, const QVariantMap &contact, ApplyKind kind)
{
    using namespace StatusRecordKey;
    const StatusRecord context = dataContext.toMap();
    // Kept aside because the removals below take the fingerprint out of the record; it is put back
    // before storing.
    const QString fingerprint = context.value(kSHA1Attrs).toString();
    if (fingerprint.isEmpty()) {
        // Starts from an empty record, so nothing of the old context carries over. It is filled
        // before the removal, which needs the server and user to find the older entry.
        StatusRecord record;
        fill(record, contact, Clock::now());
        CorvaneKeychain::deleteStatusDictionaryWithDict(record);
        store(record, contact, QString());
        return;
    }
    StatusRecord record = context;
    // A local entry is found by its fingerprint, so it must go before the new record is stored
    // under the same one.
    if (kind == ApplyKind::Enrollment && isLocalRecord(context))
        CorvaneKeychain::deleteStatusDictionaryWithSha1(fingerprint);
    CorvaneKeychain::deleteStatusDictionaryWithDict(record);
    // Without a fingerprint this also takes "kSHA1Attrs" out of the copy, as the removals after
    // it expect.
    CorvaneKeychain::deleteStatusDictionaryWithDict(record, QString());
    if (kind == ApplyKind::Renewal)
        CorvaneKeychain::deleteStatusDictionary(text(record, kHostName), text(record, kUserID));
    CorvaneKeychain::deleteStatusDictionary(text(record, kHostName), text(record, kUserID), QString());
    if (kind == ApplyKind::Enrollment)
        CorvaneKeychain::deleteStatusDictionary(text(record, kHostName), text(record, kUserID), text(record, kSHA1Attrs));
    // Comes after the removals because it overwrites the server and user by which they find the
    // old entries.
    fill(record, contact, Clock::now());
    // A record with a fingerprint stands beside an existing certificate, so it is marked for both
    // kinds, not just for a renewal.
    record.insert(kIsUpdate, QStringLiteral("YES"));
    record.insert(kSHA1Attrs, fingerprint);
    store(record, contact, fingerprint);
}
