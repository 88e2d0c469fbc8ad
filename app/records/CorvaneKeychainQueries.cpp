// Questions the screens and the reminders ask of the registry, and the status refresh.

#include "records/CorvaneKeychain.h"

#include "platform/Clock.h"
#include "platform/CVUtil.h"
#include "platform/MainThread.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <algorithm>

using namespace StatusRecordKey;

namespace {

QList<StatusRecord> records(bool *ok = nullptr)
{
    QList<StatusRecord> list;
    const QVariantMap dictionary = CorvaneKeychain::getStatusDictionary(ok).value_or(QVariantMap());
    for (const QVariant &value : dictionary)
        list.append(value.toMap());
    return list;
}

QList<StatusRecord> withStatus(const QStringList &statuses)
{
    QList<StatusRecord> list;
    for (const StatusRecord &record : records())
        if (statuses.contains(record.value(kStatus).toString()))
            list.append(record);
    return list;
}

// "yyyy/MM/dd HH:mm:ss" sorts in time order as text.
void sortByExpiry(QList<StatusRecord> &list)
{
    std::stable_sort(list.begin(), list.end(), [](const StatusRecord &a, const StatusRecord &b) {
        return a.value(kExpireDateAttrs).toString() < b.value(kExpireDateAttrs).toString();
    });
}

// The fingerprints of the installed identities, read once for a whole list rather than once
// per record.
QSet<QString> identityFingerprints(bool *ok = nullptr)
{
    QSet<QString> fingerprints;
    for (const QByteArray &der : CorvaneKeychain::allIdentity(ok))
        fingerprints.insert(CorvaneKeychain::sha1ByData(der));
    return fingerprints;
}

QList<StatusRecord> withIdentity(const QList<StatusRecord> &list)
{
    const QSet<QString> present = identityFingerprints();
    QList<StatusRecord> kept;
    for (const StatusRecord &record : list)
        if (present.contains(record.value(kSHA1Attrs).toString()))
            kept.append(record);
    return kept;
}

std::optional<QDateTime> expiryOf(const QString &sha1)
{
    for (const StatusRecord &record : CorvaneKeychain::getCertificate())
        if (record.value(kSHA1Attrs).toString() == sha1)
            return CVUtil::dateWithDefaultFormatFromDateString(record.value(kExpireDateAttrs).toString());
    return std::nullopt;
}

const QStringList &certificateStatuses()
{
    static const QStringList statuses{CorvaneKeychain::kStatusExpired, CorvaneKeychain::kStatusUpdate,
                                      CorvaneKeychain::kStatusInstalled};
    return statuses;
}

} // namespace

std::optional<std::pair<QString, StatusRecord>> CorvaneKeychain::waitingApplication(const QString &key0)
{
    const QVariantMap dictionary = getStatusDictionary().value_or(QVariantMap());
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        const QString &key = it.key();
        if (!key.contains(key0))
            continue;
        const StatusRecord record = it.value().toMap();
        if (record.value(kStatus).toString() != kStatusWaitingApproval)
            continue;
        const qsizetype cut = key.lastIndexOf(QStringLiteral("()"));
        if ((cut >= 0 && key.left(cut) == key0) || key == key0)
            return std::make_pair(key, record);
    }
    return std::nullopt;
}

QList<StatusRecord> CorvaneKeychain::getApprovalConfirmation()
{
    QList<StatusRecord> list = withStatus({kStatusWaitingApproval, kStatusWithdrawn, kStatusRejected, kStatusFailure});
    std::stable_sort(list.begin(), list.end(), [](const StatusRecord &a, const StatusRecord &b) {
        return a.value(kApplyDate).toDateTime() > b.value(kApplyDate).toDateTime();
    });
    return list;
}

std::optional<StatusRecord> CorvaneKeychain::checkHasOneApprovalConfirmation()
{
    const QList<StatusRecord> list = getApprovalConfirmation();
    if (list.size() != 1)
        return std::nullopt;
    return list.first();
}

std::optional<StatusRecord> CorvaneKeychain::checkHasStatusDictionary(const QString &server, const QString &user)
{
    if (const auto found = waitingApplication(makeStatusKey(server, user, QString())))
        return found->second;
    return std::nullopt;
}

std::optional<StatusRecord> CorvaneKeychain::checkHasStatusDictionaryWithDict(const StatusRecord &dict)
{
    if (dict.isEmpty())
        return std::nullopt;
    if (const auto found = waitingApplication(makeStatusKey(dict)))
        return found->second;
    return std::nullopt;
}

QList<StatusRecord> CorvaneKeychain::getCertificate()
{
    QList<StatusRecord> list = withStatus(certificateStatuses());
    sortByExpiry(list);
    return list;
}

QList<StatusRecord> CorvaneKeychain::getOrbisvCertificate()
{
    return withIdentity(getCertificate());
}

bool CorvaneKeychain::checkHasOrbisvCertificate()
{
    return !getOrbisvCertificate().isEmpty();
}

QList<StatusRecord> CorvaneKeychain::getAllCertificateInKeyChain()
{
    QList<StatusRecord> list = withIdentity(records());
    sortByExpiry(list);
    return list;
}

QList<StatusRecord> CorvaneKeychain::getAllCertificateInKeyChain(bool *ok)
{
    bool registryRead = true;
    bool identitiesRead = true;
    const QList<StatusRecord> all = records(&registryRead);
    const QSet<QString> present = identityFingerprints(&identitiesRead);
    QList<StatusRecord> list;
    for (const StatusRecord &record : all) {
        const QString sha1 = record.value(kSHA1Attrs).toString();
        // A keystore that could not be read proves nothing gone: the records that name an
        // identity stay, and the caller says the store could not be read.
        if (present.contains(sha1) || (!identitiesRead && !sha1.isEmpty()))
            list.append(record);
    }
    sortByExpiry(list);
    if (ok)
        *ok = registryRead && identitiesRead;
    return list;
}

QList<StatusRecord> CorvaneKeychain::getListCertificateEnableNotification()
{
    QList<StatusRecord> list;
    for (const StatusRecord &record : getAllCertificateInKeyChain()) {
        const bool enabled = record.value(kIsEnableAttrs).toLongLong() == 1
                             || record.value(kIsEnableBeforeAttrs).toLongLong() == 1;
        if (record.value(kStatus).toString() != kStatusExpired && enabled)
            list.append(record);
    }
    return list;
}

std::optional<StatusRecord> CorvaneKeychain::getStatusDictionary(const QString &sha1)
{
    for (const StatusRecord &record : records())
        if (record.value(kSHA1Attrs).toString().compare(sha1, Qt::CaseInsensitive) == 0)
            return record;
    return std::nullopt;
}

bool CorvaneKeychain::isExpiredCertificate(const QString &sha1)
{
    const std::optional<QDateTime> expiry = expiryOf(sha1);
    return expiry && *expiry < Clock::now();
}

bool CorvaneKeychain::isUpdateRequireCertificate(const QString &sha1, qint64 beforeDate)
{
    const std::optional<QDateTime> expiry = expiryOf(sha1);
    return expiry && expiry->addSecs(-beforeDate * 86400) < Clock::now();
}

bool CorvaneKeychain::isUpdate(const QString &server, const QString &user, const QString &sha1)
{
    const QVariantMap dictionary = getStatusDictionary().value_or(QVariantMap());
    const QString status = dictionary.value(makeStatusKey(server, user, sha1)).toMap().value(kStatus).toString();
    return certificateStatuses().contains(status);
}

bool CorvaneKeychain::isInstalled(const QString &server, const QString &user, const QString &sha1)
{
    const QVariantMap dictionary = getStatusDictionary().value_or(QVariantMap());
    return dictionary.value(makeStatusKey(server, user, sha1)).toMap().value(QStringLiteral("status")).toString()
           == kStatusInstalled;
}

void CorvaneKeychain::updateCertificateStatus()
{
    // One reading and one writing for the whole refresh: the result is that of storing each
    // record quietly in turn, without reading and rewriting the store once per record. A store
    // that cannot be read is left as it is.
    QVariantMap dictionary = getStatusDictionary().value_or(QVariantMap());
    struct Entry
    {
        QString key; // the key the record was read under
        StatusRecord record;
    };
    QList<Entry> certificates;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        const StatusRecord record = it.value().toMap();
        if (certificateStatuses().contains(record.value(kStatus).toString()))
            certificates.append({it.key(), record});
    }
    if (certificates.isEmpty())
        return;
    std::stable_sort(certificates.begin(), certificates.end(), [](const Entry &a, const Entry &b) {
        return a.record.value(kExpireDateAttrs).toString() < b.record.value(kExpireDateAttrs).toString();
    });
    // The expiry tests read the first certificate record of a fingerprint.
    QHash<QString, std::optional<QDateTime>> expiries;
    for (const Entry &entry : std::as_const(certificates)) {
        const QString sha1 = entry.record.value(kSHA1Attrs).toString();
        if (!expiries.contains(sha1))
            expiries.insert(sha1,
                            CVUtil::dateWithDefaultFormatFromDateString(entry.record.value(kExpireDateAttrs).toString()));
    }
    const QDateTime now = Clock::now();
    for (Entry &entry : certificates) {
        StatusRecord &record = entry.record;
        const std::optional<QDateTime> expiry = expiries.value(record.value(kSHA1Attrs).toString());
        const bool before = record.value(kIsEnableBeforeAttrs).toBool();
        const qint64 days = record.value(kDateIntervalAttrs).toLongLong();
        const bool renewalDue = before && expiry && expiry->addSecs(-days * 86400) < now;
        if (expiry && *expiry < now)
            record.insert(kStatus, kStatusExpired);
        else if (renewalDue)
            record.insert(kStatus, kStatusUpdate);
        else
            record.insert(kStatus, kStatusInstalled);
    }
    // A record whose key has changed (another APID, another keystore) leaves its old key, so it
    // is never kept twice. All old keys go before any record is stored, so a record that moves
    // onto a key another record leaves is not removed with it.
    for (const Entry &entry : std::as_const(certificates))
        dictionary.remove(entry.key);
    for (const Entry &entry : std::as_const(certificates))
        dictionary.insert(makeStatusKey(entry.record), entry.record);
    writeStatusDictionary(dictionary);
}

void CorvaneKeychain::refreshRequestStatus()
{
    MainThread::async([] { updateCertificateStatus(); });
}
