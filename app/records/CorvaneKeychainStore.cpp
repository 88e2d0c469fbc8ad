// The status dictionary and its one keystore item: reading, storing, deleting, and the keys.

#include "records/CorvaneKeychain.h"

#include "log/CVLogger.h"
#include "log/OncePerRun.h"
#include "platform/Keystore.h"
#include "platform/NotificationCenter.h"
#include "records/StatusArchive.h"

using namespace StatusRecordKey;

namespace {

const QString kAccount = QStringLiteral("RequestStatusAccount");
const QString kDescription = QStringLiteral("RequestStatus");
const QString kSeparator = QStringLiteral("()");

KeystoreGenericPasswordQuery readQuery()
{
    KeystoreGenericPasswordQuery query;
    query.description = kDescription;
    return query;
}

KeystoreGenericPasswordQuery updateQuery()
{
    KeystoreGenericPasswordQuery query;
    query.account = kAccount;
    query.description = kDescription;
    return query;
}

// The registry item, its status when it cannot be read. A keystore that cannot be read, and an
// item whose data does not decode, are logged the first time in a run that they are met: every
// read meets them, and none of them replaces them with an empty registry.
int findItem(KeystoreGenericPassword *item)
{
    const Keystore store = Keystore::login();
    const int status = store.findGenericPassword(readQuery(), item);
    if (status != Keystore::errSecSuccess && status != Keystore::errSecItemNotFound
        && OncePerRun::first(QStringLiteral("keystore ") + store.root()))
        CVLogger::logCenter()->error("Read Status Failure %ld: %@", long(status), store.root());
    return status;
}

std::optional<QVariantMap> decodeItem(const KeystoreGenericPassword &item)
{
    std::optional<QVariantMap> decoded = StatusArchive::decode(item.data);
    if (!decoded && OncePerRun::first(QStringLiteral("status item ") + Keystore::login().root()))
        CVLogger::logCenter()->error("Read Status Failure %ld: the item does not decode", long(Keystore::errSecDecode));
    return decoded;
}

void postUpdate(const StatusRecord &record)
{
    NotificationCenter::defaultCenter().post(kNotificationUpdateRequestStatus,
                                             QVariantMap{{QStringLiteral("request"), record}});
}

// The dictionary a change starts from. No item gives an empty one, and the write that follows
// reports the missing item. An item that cannot be read, or whose data does not decode
// (errSecDecode), gives the status that forbids the change: nothing is ever written over records
// that could not be read.
int readForChange(QVariantMap &dictionary)
{
    dictionary.clear();
    KeystoreGenericPassword item;
    const int status = findItem(&item);
    if (status == Keystore::errSecItemNotFound)
        return Keystore::errSecSuccess;
    if (status != Keystore::errSecSuccess)
        return status;
    std::optional<QVariantMap> decoded = decodeItem(item);
    if (!decoded)
        return Keystore::errSecDecode;
    dictionary = std::move(*decoded);
    return Keystore::errSecSuccess;
}

// The deletion's log line for the status of its write; 0 or -1.
int deletionResult(int status)
{
    CVLogger *log = CVLogger::logCenter();
    if (status == Keystore::errSecSuccess) {
        log->info("Delete Status Success");
        return 0;
    }
    log->error("Delete Status Failure %ld", long(status));
    return -1;
}

} // namespace

int CorvaneKeychain::writeStatusDictionary(const QVariantMap &dictionary)
{
    const QByteArray data = StatusArchive::encode(dictionary);
    if (data.isEmpty())
        return Keystore::errSecParam;
    return Keystore::login().updateGenericPassword(updateQuery(), data);
}

// Every deletion writes the store back, also when nothing was removed.
int CorvaneKeychain::removeStatusEntry(const QString &key)
{
    QVariantMap dictionary;
    if (const int status = readForChange(dictionary); status != Keystore::errSecSuccess)
        return deletionResult(status);
    dictionary.remove(key);
    return writeAfterDeletion(dictionary);
}

int CorvaneKeychain::writeAfterDeletion(const QVariantMap &dictionary)
{
    return deletionResult(CorvaneKeychain::writeStatusDictionary(dictionary));
}

std::optional<QVariantMap> CorvaneKeychain::getStatusDictionary(bool *ok)
{
    KeystoreGenericPassword item;
    const int status = findItem(&item);
    std::optional<QVariantMap> dictionary;
    if (status == Keystore::errSecSuccess)
        dictionary = decodeItem(item);
    if (ok)
        *ok = dictionary || status == Keystore::errSecItemNotFound;
    return dictionary;
}

QString CorvaneKeychain::makeStatusKey(const QString &server, const QString &user, const QString &sha1)
{
    QString key = server + kSeparator + user;
    if (!sha1.isEmpty())
        key += kSeparator + sha1;
    return key;
}

QString CorvaneKeychain::makeStatusKey(const QString &server, const QString &user, const QString &apid,
                                       const QString &sha1)
{
    QString key = server + kSeparator + user + kSeparator + apid;
    if (!sha1.isEmpty())
        key += kSeparator + sha1;
    return key;
}

QString CorvaneKeychain::makeStatusKey(const StatusRecord &dict, const QString &sha1)
{
    const QString server = dict.value(kHostName).toString();
    const QString user = dict.value(kUserID).toString();
    // The argument only switches the record's own fingerprint on; it is not put in the key.
    const QString fingerprint = sha1.isEmpty() ? QString() : dict.value(kSHA1Attrs).toString();
    if (!dict.contains(kOrbisvVersion))
        return makeStatusKey(server, user, fingerprint);
    const QString apid =
        dict.value(kKeyChain).toString() == u"system" ? getSystemAPID() : getLoginAPID();
    return makeStatusKey(server, user, apid, fingerprint);
}

QString CorvaneKeychain::makeStatusKey(const StatusRecord &dict)
{
    return makeStatusKey(dict, dict.value(kSHA1Attrs).toString());
}

int CorvaneKeychain::setStatusDictionary(const QString &server, const QString &user, const QString &status,
                                         const QString &sha1, StatusRecord dict)
{
    if (server.isEmpty() || user.isEmpty()) {
        CVLogger::logCenter()->error("setStatusDictionary(UPDATE) NullCheck Error.");
        return -1;
    }
    if (getStatusDictionary())
        return updateStatusDictionary(server, user, status, sha1, dict);
    return addStatusDictionary(server, user, status, sha1, dict);
}

int CorvaneKeychain::addStatusDictionary(const QString &server, const QString &user, const QString &status,
                                         const QString &sha1, const StatusRecord &dict)
{
    Q_UNUSED(server)
    Q_UNUSED(user)
    Q_UNUSED(status)
    const QVariantMap dictionary{{makeStatusKey(dict, sha1), dict}};
    KeystoreGenericPassword item;
    item.account = kAccount;
    item.description = kDescription;
    item.data = StatusArchive::encode(dictionary);
    const int result = item.data.isEmpty() ? Keystore::errSecParam : Keystore::login().addGenericPassword(item);
    CVLogger *log = CVLogger::logCenter();
    if (result != Keystore::errSecSuccess) {
        log->error("Add Status Failure %ld", long(result));
        return -1;
    }
    log->info("Add Status Success");
    postUpdate(dict);
    return 0;
}

int CorvaneKeychain::updateStatusDictionary(const QString &server, const QString &user, const QString &status,
                                            const QString &sha1, const StatusRecord &dict)
{
    Q_UNUSED(server)
    Q_UNUSED(user)
    Q_UNUSED(status)
    QVariantMap dictionary;
    int result = readForChange(dictionary);
    if (result == Keystore::errSecSuccess) {
        dictionary.insert(makeStatusKey(dict, sha1), dict);
        result = CorvaneKeychain::writeStatusDictionary(dictionary);
    }
    CVLogger *log = CVLogger::logCenter();
    if (result != Keystore::errSecSuccess) {
        log->error("Update Status Failure %ld", long(result));
        return -1;
    }
    log->info("Update Status Success");
    postUpdate(dict);
    return 0;
}

int CorvaneKeychain::updateCertificateStatusDictionary(const QString &server, const QString &user,
                                                       const QString &status, const QString &sha1,
                                                       const StatusRecord &dict)
{
    Q_UNUSED(server)
    Q_UNUSED(user)
    Q_UNUSED(status)
    Q_UNUSED(sha1)
    const QString key = makeStatusKey(dict);
    if (key.isEmpty())
        return -1;
    QVariantMap dictionary;
    if (const int status = readForChange(dictionary); status != Keystore::errSecSuccess)
        return status == Keystore::errSecDecode ? -1 : status;
    dictionary.insert(key, dict);
    return CorvaneKeychain::writeStatusDictionary(dictionary);
}

int CorvaneKeychain::deleteStatusDictionary(const QString &server, const QString &user, const QString &sha1)
{
    return removeStatusEntry(makeStatusKey(server, user, sha1));
}

int CorvaneKeychain::deleteStatusDictionary(const QString &server, const QString &user)
{
    // The key the application is filed under: a renewal application stored without its
    // fingerprint in the key is not under the key its record would make.
    const auto waiting = waitingApplication(makeStatusKey(server, user, QString()));
    if (!waiting)
        return -1;
    return removeStatusEntry(waiting->first);
}

int CorvaneKeychain::deleteStatusDictionaryWithDict(const StatusRecord &dict)
{
    return removeStatusEntry(makeStatusKey(dict));
}

int CorvaneKeychain::deleteStatusDictionaryWithDict(StatusRecord &dict, const QString &sha1)
{
    if (sha1.isEmpty())
        dict.remove(kSHA1Attrs);
    if (dict.isEmpty())
        return -1;
    const auto waiting = waitingApplication(makeStatusKey(dict));
    if (!waiting)
        return -1;
    return removeStatusEntry(waiting->first);
}

int CorvaneKeychain::deleteStatusDictionaryWithSha1(const QString &sha1)
{
    const QVariantMap dictionary = getStatusDictionary().value_or(QVariantMap());
    for (const QVariant &value : dictionary) {
        const QVariantMap record = value.toMap();
        if (record.value(kSHA1Attrs).toString() == sha1)
            return deleteStatusDictionary(record.value(kHostName).toString(), record.value(kUserID).toString(), sha1);
    }
    return -1;
}

int CorvaneKeychain::deleteStatusDictionary(const QString &sha1)
{
    const QString urlKey = QStringLiteral("url");
    const QString userKey = QStringLiteral("user");
    const QString sha1Key = QStringLiteral("sha1");
    QVariantMap dictionary;
    if (const int status = readForChange(dictionary); status != Keystore::errSecSuccess)
        return deletionResult(status);
    const QVariantMap snapshot = dictionary;
    for (const QVariant &value : snapshot) {
        const QVariantMap record = value.toMap();
        const QString url = record.value(urlKey).toString();
        const QString user = record.value(userKey).toString();
        const bool sameFingerprint = record.value(sha1Key).toString() == sha1;
        if ((isUpdate(url, user, sha1) || isInstalled(url, user, sha1)) && sameFingerprint)
            dictionary.remove(makeStatusKey(url, user, sha1));
        if ((isUpdate(url, user, QString()) || isInstalled(url, user, QString())) && sameFingerprint)
            dictionary.remove(makeStatusKey(url, user, QString()));
    }
    return writeAfterDeletion(dictionary);
}
