// Questions the screens and the reminders ask of the registry, and the status refresh.

#include "records/CorvaneKeychain.h"

#include "platform/Clock.h"
#include "platform/CVUtil.h"
#include "platform/MainThread.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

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

// "yyyy/MM/dd HH:mm:ss" sorts in time order as text. Each record's text is looked up once, not
// at every comparison.
void sortByExpiry(QList<StatusRecord> &list)
{
    std::vector<std::pair<QString, qsizetype>> order;
    order.reserve(std::size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i)
        order.emplace_back(list.at(i).value(kExpireDateAttrs).toString(), i);
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<StatusRecord> sorted;
    sorted.reserve(list.size());
    for (const auto &entry : order)
        sorted.append(std::move(list[entry.second]));
    list = std::move(sorted);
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

const QStringList &applicationStatuses()
{
    static const QStringList statuses{CorvaneKeychain::kStatusWaitingApproval, CorvaneKeychain::kStatusWithdrawn,
                                      CorvaneKeychain::kStatusRejected, CorvaneKeychain::kStatusFailure};
    return statuses;
}

// The expiry of the certificate record of the fingerprint that expires first (of several with the
// same time, the first in the registry): the record getCertificate() lists first, found without
// sorting them all.
std::optional<QDateTime> expiryOf(const QString &sha1)
{
    std::optional<QString> first;
    for (const StatusRecord &record : withStatus(CorvaneKeychain::certificateStatuses())) {
        if (record.value(kSHA1Attrs).toString() != sha1)
            continue;
        const QString expiry = record.value(kExpireDateAttrs).toString();
        if (!first || expiry < *first)
            first = expiry;
    }
    if (!first)
        return std::nullopt;
    return CVUtil::dateWithDefaultFormatFromDateString(*first);
}

} // namespace

const QStringList &CorvaneKeychain::certificateStatuses()
{
    static const QStringList statuses{kStatusExpired, kStatusUpdate, kStatusInstalled};
    return statuses;
}

std::optional<std::pair<QString, StatusRecord>> CorvaneKeychain::waitingApplication(const QVariantMap &dictionary,
                                                                                    const QString &key0)
{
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
    QList<StatusRecord> list = withStatus(applicationStatuses());
    std::stable_sort(list.begin(), list.end(), [](const StatusRecord &a, const StatusRecord &b) {
        return a.value(kApplyDate).toDateTime() > b.value(kApplyDate).toDateTime();
    });
    return list;
}

std::optional<StatusRecord> CorvaneKeychain::checkHasOneApprovalConfirmation()
{
    // Whether there is exactly one needs no order.
    const QList<StatusRecord> list = withStatus(applicationStatuses());
    if (list.size() != 1)
        return std::nullopt;
    return list.first();
}

std::optional<StatusRecord> CorvaneKeychain::checkHasStatusDictionary(const QString &server, const QString &user)
{
    if (const auto found =
            waitingApplication(getStatusDictionary().value_or(QVariantMap()), makeStatusKey(server, user, QString())))
        return found->second;
    return std::nullopt;
}

std::optional<StatusRecord> CorvaneKeychain::checkHasStatusDictionaryWithDict(const StatusRecord &dict)
{
    if (dict.isEmpty())
        return std::nullopt;
    if (const auto found = waitingApplication(getStatusDictionary().value_or(QVariantMap()), makeStatusKey(dict)))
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
    // One read, one decode and at most one write for the whole refresh: the result is that of
    // storing each record quietly in turn, in the order of their expiry, without reading and
    // rewriting the store once per record. A store that cannot be read is left as it is, and so is
    // one in which no status and no key changes. The APIDs are worked out once, not per record.
    std::optional<QString> loginApid;
    std::optional<QString> systemApid;
    const auto apid = [&](bool system) {
        std::optional<QString> &cached = system ? systemApid : loginApid;
        if (!cached)
            cached = system ? getSystemAPID() : getLoginAPID();
        return *cached;
    };
    const QDateTime now = Clock::now();
    changeStatusDictionary([&](QVariantMap &dictionary) {
        struct Entry
        {
            QString key; // the key the record was read under
            StatusRecord record;
            QString expiry;
            QString newKey;
        };
        QList<Entry> certificates;
        // The expiry tests read the record of a fingerprint that expires first.
        QHash<QString, QString> firstExpiry;
        for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
            StatusRecord record = it.value().toMap();
            if (!certificateStatuses().contains(record.value(kStatus).toString()))
                continue;
            const QString expiry = record.value(kExpireDateAttrs).toString();
            const QString sha1 = record.value(kSHA1Attrs).toString();
            if (const auto found = firstExpiry.find(sha1); found == firstExpiry.end())
                firstExpiry.insert(sha1, expiry);
            else if (expiry < *found)
                *found = expiry;
            certificates.append({it.key(), std::move(record), expiry, QString()});
        }
        QHash<QString, std::optional<QDateTime>> expiries;
        for (auto it = firstExpiry.cbegin(); it != firstExpiry.cend(); ++it)
            expiries.insert(it.key(), CVUtil::dateWithDefaultFormatFromDateString(it.value()));
        bool changed = false;
        for (Entry &entry : certificates) {
            StatusRecord &record = entry.record;
            const QString sha1 = record.value(kSHA1Attrs).toString();
            const std::optional<QDateTime> expiry = expiries.value(sha1);
            const bool before = record.value(kIsEnableBeforeAttrs).toBool();
            const qint64 days = record.value(kDateIntervalAttrs).toLongLong();
            const bool renewalDue = before && expiry && expiry->addSecs(-days * 86400) < now;
            const QString &status = expiry && *expiry < now ? kStatusExpired
                                    : renewalDue            ? kStatusUpdate
                                                            : kStatusInstalled;
            if (record.value(kStatus).toString() != status) {
                record.insert(kStatus, status);
                changed = true;
            }
            entry.newKey = makeStatusKey(record, sha1, apid);
            changed = changed || entry.newKey != entry.key;
        }
        if (!changed)
            return Change::None;
        // A record whose key has changed (another APID, another keystore) leaves its old key, so it
        // is never kept twice. All old keys go before any record is stored, so a record that moves
        // onto a key another record leaves is not removed with it. Of records that land on one key,
        // the one stored last in expiry order stays: the latest to expire, of equal ones the last
        // in the registry.
        QHash<QString, qsizetype> stored;
        for (qsizetype i = 0; i < certificates.size(); ++i) {
            const auto found = stored.find(certificates.at(i).newKey);
            if (found == stored.end())
                stored.insert(certificates.at(i).newKey, i);
            else if (certificates.at(i).expiry >= certificates.at(*found).expiry)
                *found = i;
        }
        for (const Entry &entry : std::as_const(certificates))
            dictionary.remove(entry.key);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            dictionary.insert(it.key(), certificates.at(it.value()).record);
        return Change::Made;
    });
}

void CorvaneKeychain::refreshRequestStatus()
{
    MainThread::async([] { updateCertificateStatus(); });
}
