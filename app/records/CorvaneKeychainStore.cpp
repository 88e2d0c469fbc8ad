// The status dictionary and its one keystore item: reading, storing, deleting, and the keys.

#include "records/CorvaneKeychain.h"

#include "log/CVLogger.h"
#include "log/OncePerRun.h"
#include "platform/Keystore.h"
#include "platform/NotificationCenter.h"
#include "records/StatusArchive.h"

#include <algorithm>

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

// A keystore that cannot be read, and an item whose data does not decode, are logged the first
// time in a run that they are met: every read meets them, and none of them replaces them with an
// empty registry.
void logUnreadableKeystore(int status)
{
    const QString root = Keystore::login().root();
    if (status != Keystore::errSecSuccess && status != Keystore::errSecItemNotFound
        && OncePerRun::first(QStringLiteral("keystore ") + root))
        CVLogger::logCenter()->error("Read Status Failure %ld: %@", long(status), root);
}

std::optional<QVariantMap> decodeItem(const KeystoreGenericPassword &item)
{
    std::optional<QVariantMap> decoded = StatusArchive::decode(item.data);
    if (!decoded && OncePerRun::first(QStringLiteral("status item ") + Keystore::login().root()))
        CVLogger::logCenter()->error("Read Status Failure %ld: the item does not decode", long(Keystore::errSecDecode));
    return decoded;
}

// The registry item among the keystore's generic passwords: the first one that matches.
QList<KeystoreGenericPassword>::iterator registryItem(QList<KeystoreGenericPassword> &items)
{
    const KeystoreGenericPasswordQuery query = readQuery();
    return std::find_if(items.begin(), items.end(),
                        [&query](const KeystoreGenericPassword &item) { return query.matches(item); });
}

// Puts the dictionary into every item a registry write replaces; the status of that write. With
// nothing changed the bytes stay as they are, and the status is still the one the write gives.
int writeInto(QList<KeystoreGenericPassword> &items, const QVariantMap *changed, bool &written)
{
    const QByteArray data = changed ? StatusArchive::encode(*changed) : QByteArray();
    if (changed && data.isEmpty())
        return Keystore::errSecParam;
    const KeystoreGenericPasswordQuery query = updateQuery();
    if (std::none_of(items.cbegin(), items.cend(),
                     [&query](const KeystoreGenericPassword &item) { return query.matches(item); }))
        return Keystore::errSecItemNotFound;
    if (!changed)
        return Keystore::errSecSuccess;
    for (KeystoreGenericPassword &item : items)
        if (query.matches(item))
            item.data = data;
    written = true;
    return Keystore::errSecSuccess;
}

void postUpdate(const StatusRecord &record)
{
    NotificationCenter::defaultCenter().post(kNotificationUpdateRequestStatus,
                                             QVariantMap{{QStringLiteral("request"), record}});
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

int CorvaneKeychain::changeStatusDictionary(const std::function<Change(QVariantMap &dictionary)> &change)
{
    bool reached = false;
    bool abandoned = false;
    const int status =
        Keystore::login().changeGenericPasswords([&](QList<KeystoreGenericPassword> &items, bool &written) {
            reached = true;
            QVariantMap dictionary;
            if (const auto item = registryItem(items); item != items.end()) {
                std::optional<QVariantMap> decoded = decodeItem(*item);
                if (!decoded)
                    return Keystore::errSecDecode;
                dictionary = std::move(*decoded);
            }
            const Change outcome = change(dictionary);
            abandoned = outcome == Change::Abandoned;
            if (abandoned)
                return Keystore::errSecSuccess;
            return writeInto(items, outcome == Change::Made ? &dictionary : nullptr, written);
        });
    if (!reached)
        logUnreadableKeystore(status);
    return abandoned ? kChangeAbandoned : status;
}

std::optional<QVariantMap> CorvaneKeychain::getStatusDictionary(bool *ok)
{
    const Keystore store = Keystore::login();
    KeystoreGenericPassword item;
    const int status = store.findGenericPassword(readQuery(), &item);
    logUnreadableKeystore(status);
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

QString CorvaneKeychain::makeStatusKey(const StatusRecord &dict, const QString &sha1,
                                       const std::function<QString(bool system)> &apid)
{
    const QString server = dict.value(kHostName).toString();
    const QString user = dict.value(kUserID).toString();
    // The argument only switches the record's own fingerprint on; it is not put in the key.
    const QString fingerprint = sha1.isEmpty() ? QString() : dict.value(kSHA1Attrs).toString();
    if (!dict.contains(kOrbisvVersion))
        return makeStatusKey(server, user, fingerprint);
    return makeStatusKey(server, user, apid(dict.value(kKeyChain).toString() == u"system"), fingerprint);
}

QString CorvaneKeychain::makeStatusKey(const StatusRecord &dict, const QString &sha1)
{
    return makeStatusKey(dict, sha1, [](bool system) { return system ? getSystemAPID() : getLoginAPID(); });
}

QString CorvaneKeychain::makeStatusKey(const StatusRecord &dict)
{
    return makeStatusKey(dict, dict.value(kSHA1Attrs).toString());
}

int CorvaneKeychain::setStatusDictionary(const QString &server, const QString &user, const QString &status,
                                         const QString &sha1, StatusRecord dict)
{
    Q_UNUSED(status)
    if (server.isEmpty() || user.isEmpty()) {
        CVLogger::logCenter()->error("setStatusDictionary(UPDATE) NullCheck Error.");
        return -1;
    }
    // A registry that is there and decodes takes the record in; otherwise a registry of this one
    // record is added, which the keystore refuses when an item it could not decode is in the way.
    // One read of the keystore and one decode of the registry for either.
    const QString key = makeStatusKey(dict, sha1);
    bool reached = false;
    bool adding = true;
    const int result =
        Keystore::login().changeGenericPasswords([&](QList<KeystoreGenericPassword> &items, bool &written) {
            reached = true;
            std::optional<QVariantMap> dictionary;
            if (const auto item = registryItem(items); item != items.end())
                dictionary = decodeItem(*item);
            adding = !dictionary;
            if (!adding) {
                dictionary->insert(key, dict);
                return writeInto(items, &*dictionary, written);
            }
            KeystoreGenericPassword item;
            item.account = kAccount;
            item.description = kDescription;
            for (const KeystoreGenericPassword &existing : std::as_const(items))
                if (existing.service == item.service && existing.account == item.account)
                    return Keystore::errSecDuplicateItem;
            item.data = StatusArchive::encode(QVariantMap{{key, dict}});
            if (item.data.isEmpty())
                return Keystore::errSecParam;
            items.append(item);
            written = true;
            return Keystore::errSecSuccess;
        });
    if (!reached)
        logUnreadableKeystore(result);
    CVLogger *log = CVLogger::logCenter();
    if (result != Keystore::errSecSuccess) {
        log->error(adding ? "Add Status Failure %ld" : "Update Status Failure %ld", long(result));
        return -1;
    }
    log->info(adding ? "Add Status Success" : "Update Status Success");
    postUpdate(dict);
    return 0;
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
    const QString key = makeStatusKey(dict, sha1);
    const int result = changeStatusDictionary([&](QVariantMap &dictionary) {
        dictionary.insert(key, dict);
        return Change::Made;
    });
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
    const int result = changeStatusDictionary([&](QVariantMap &dictionary) {
        dictionary.insert(key, dict);
        return Change::Made;
    });
    return result == Keystore::errSecDecode ? -1 : result;
}

// Every deletion gives the status a write of the store would, also when nothing was removed (no
// registry at all is a failure); a store left as it was is not written again.
int CorvaneKeychain::removeStatusEntry(const QString &key)
{
    return deletionResult(changeStatusDictionary(
        [&key](QVariantMap &dictionary) { return dictionary.remove(key) > 0 ? Change::Made : Change::None; }));
}

// Removes the entry find names in the registry it is handed, in one change; -1 without a log line
// when it names none or the registry cannot be read.
int CorvaneKeychain::removeFoundEntry(const std::function<std::optional<QString>(const QVariantMap &)> &find)
{
    bool read = false;
    const int result = changeStatusDictionary([&](QVariantMap &dictionary) {
        read = true;
        const std::optional<QString> key = find(dictionary);
        if (!key)
            return Change::Abandoned;
        return dictionary.remove(*key) > 0 ? Change::Made : Change::None;
    });
    if (!read || result == kChangeAbandoned || result == Keystore::errSecDecode)
        return -1;
    return deletionResult(result);
}

int CorvaneKeychain::deleteStatusDictionary(const QString &server, const QString &user, const QString &sha1)
{
    return removeStatusEntry(makeStatusKey(server, user, sha1));
}

int CorvaneKeychain::deleteStatusDictionary(const QString &server, const QString &user)
{
    // The key the application is filed under: a renewal application stored without its
    // fingerprint in the key is not under the key its record would make.
    const QString key0 = makeStatusKey(server, user, QString());
    return removeFoundEntry([&key0](const QVariantMap &dictionary) -> std::optional<QString> {
        if (const auto waiting = waitingApplication(dictionary, key0))
            return waiting->first;
        return std::nullopt;
    });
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
    const QString key0 = makeStatusKey(dict);
    return removeFoundEntry([&key0](const QVariantMap &dictionary) -> std::optional<QString> {
        if (const auto waiting = waitingApplication(dictionary, key0))
            return waiting->first;
        return std::nullopt;
    });
}

int CorvaneKeychain::deleteStatusDictionaryWithSha1(const QString &sha1)
{
    // The first record with the fingerprint names the key, the one without APID.
    return removeFoundEntry([&sha1](const QVariantMap &dictionary) -> std::optional<QString> {
        for (const QVariant &value : dictionary) {
            const QVariantMap record = value.toMap();
            if (record.value(kSHA1Attrs).toString() == sha1)
                return makeStatusKey(record.value(kHostName).toString(), record.value(kUserID).toString(), sha1);
        }
        return std::nullopt;
    });
}

int CorvaneKeychain::deleteStatusDictionary(const QString &sha1)
{
    const QString urlKey = QStringLiteral("url");
    const QString userKey = QStringLiteral("user");
    const QString sha1Key = QStringLiteral("sha1");
    const QString statusKey = QStringLiteral("status");
    return deletionResult(changeStatusDictionary([&](QVariantMap &dictionary) {
        // The tests of isUpdate() and isInstalled(), on the registry as it was read.
        const QVariantMap snapshot = dictionary;
        const auto statusOf = [&snapshot](const QString &key, const QString &field) {
            return snapshot.value(key).toMap().value(field).toString();
        };
        const auto updateOrInstalled = [&](const QString &key) {
            return certificateStatuses().contains(statusOf(key, kStatus))
                   || statusOf(key, statusKey) == kStatusInstalled;
        };
        Change change = Change::None;
        for (const QVariant &value : snapshot) {
            const QVariantMap record = value.toMap();
            if (record.value(sha1Key).toString() != sha1)
                continue;
            const QString url = record.value(urlKey).toString();
            const QString user = record.value(userKey).toString();
            for (const QString &key : {makeStatusKey(url, user, sha1), makeStatusKey(url, user, QString())})
                if (updateOrInstalled(key) && dictionary.remove(key) > 0)
                    change = Change::Made;
        }
        return change;
    }));
}
