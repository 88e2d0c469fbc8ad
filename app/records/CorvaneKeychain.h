#pragma once

#include "platform/OpenSslHandles.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Posted (no sender, user-info {"request": the stored record}) after every successful add or
// update of a registry record.
inline const QString kNotificationUpdateRequestStatus = QStringLiteral("kNotificationUpdateRequestStatus");

// One record of the registry: string keys ("HostName", "UserID", "KeyChain", "OrbisvVersion",
// "Status", "kSHA1Attrs", "ApplyDate" (QDateTime), "Email", "ReasonApply", "kNote", "IsUpdate",
// "kCNAttrs", "kSNAttrs", "kExpireDateAttrs", "kIsEnableAttrs" (bool), "kIsEnableBeforeAttrs"
// (bool), "kDateIntervalAttrs" (integer)); every field optional.
using StatusRecord = QVariantMap;

// The keys of a StatusRecord, spelled once.
namespace StatusRecordKey {
inline const QString kHostName = QStringLiteral("HostName");
inline const QString kUserID = QStringLiteral("UserID");
inline const QString kKeyChain = QStringLiteral("KeyChain");
inline const QString kOrbisvVersion = QStringLiteral("OrbisvVersion");
inline const QString kStatus = QStringLiteral("Status");
inline const QString kSHA1Attrs = QStringLiteral("kSHA1Attrs");
inline const QString kApplyDate = QStringLiteral("ApplyDate");
inline const QString kCNAttrs = QStringLiteral("kCNAttrs");
inline const QString kSNAttrs = QStringLiteral("kSNAttrs");
inline const QString kExpireDateAttrs = QStringLiteral("kExpireDateAttrs");
inline const QString kIsEnableAttrs = QStringLiteral("kIsEnableAttrs");
inline const QString kIsEnableBeforeAttrs = QStringLiteral("kIsEnableBeforeAttrs");
inline const QString kDateIntervalAttrs = QStringLiteral("kDateIntervalAttrs");
} // namespace StatusRecordKey

// An installed identity: its certificate and private key, and the keystore that holds it. The
// key of a System identity is never read by the application (only the helper reaches it): null.
struct CertificateAndKey
{
    OpenSsl::Certificate cert;
    OpenSsl::Key key; // null for a System identity
    bool isSystemKeychain = false;
};

// The application's memory of its work: every application still of interest and every installed
// certificate, as one map (the status dictionary, from status key to StatusRecord) kept in a
// single generic-password item of the login keystore (account "RequestStatusAccount", description
// "RequestStatus"). Certificates and keys stay in the keystores as identities; a record names its
// identity by the SHA-1 of the certificate's DER. Also the APID: the 40 lower-case hexadecimal
// characters by which the server tells this device (first half) and this user (second half)
// apart. Class operations only. Changes belong to the main thread; the queries only read the
// keystore, which is safe from any thread, so background work (re-planning reminders) may ask
// them too. Integer results: 0 success, -1 failure, unless stated.
class CorvaneKeychain
{
public:
    static inline const QString kStatusWaitingApproval = QStringLiteral("WAITING APPROVAL");
    static inline const QString kStatusWithdrawn = QStringLiteral("WITHDRAWN");
    static inline const QString kStatusRejected = QStringLiteral("REJECTED");
    static inline const QString kStatusFailure = QStringLiteral("FAILURE");
    static inline const QString kStatusInstalled = QStringLiteral("INSTALLED");
    static inline const QString kStatusUpdate = QStringLiteral("UPDATE");
    static inline const QString kStatusExpired = QStringLiteral("EXPIRED");
    // The statuses of a certificate record: EXPIRED, UPDATE and INSTALLED.
    static const QStringList &certificateStatuses();

    // Store.
    // The whole status dictionary (status key -> StatusRecord as a QVariantMap), or nothing when
    // there is no item or its data does not decode. ok (when given) tells the two apart: false
    // when the registry is there but could not be read (its keystore unreadable, or the item's
    // data not decoding), true when it was read or there is none.
    static std::optional<QVariantMap> getStatusDictionary(bool *ok = nullptr);
    static int setStatusDictionary(const QString &server, const QString &user, const QString &status,
                                   const QString &sha1, StatusRecord dict);
    static int addStatusDictionary(const QString &server, const QString &user, const QString &status,
                                   const QString &sha1, const StatusRecord &dict);
    static int updateStatusDictionary(const QString &server, const QString &user, const QString &status,
                                      const QString &sha1, const StatusRecord &dict);
    // Stores under makeStatusKey(dict), without log line or notification; the keystore status,
    // or -1 when no key can be made.
    static int updateCertificateStatusDictionary(const QString &server, const QString &user, const QString &status,
                                                 const QString &sha1, const StatusRecord &dict);
    static int deleteStatusDictionary(const QString &server, const QString &user, const QString &sha1);
    static int deleteStatusDictionary(const QString &server, const QString &user);
    // Legacy removal by fingerprint over the "url"/"user"/"sha1"/"status" keys.
    static int deleteStatusDictionary(const QString &sha1);
    static int deleteStatusDictionaryWithDict(const StatusRecord &dict);
    // Without sha1 (empty), first removes "kSHA1Attrs" from the caller's dict.
    static int deleteStatusDictionaryWithDict(StatusRecord &dict, const QString &sha1);
    static int deleteStatusDictionaryWithSha1(const QString &sha1);

    // Keys.
    static QString makeStatusKey(const StatusRecord &dict);
    static QString makeStatusKey(const StatusRecord &dict, const QString &sha1);
    static QString makeStatusKey(const QString &server, const QString &user, const QString &sha1);
    static QString makeStatusKey(const QString &server, const QString &user, const QString &apid,
                                 const QString &sha1);

    // Queries.
    static QList<StatusRecord> getApprovalConfirmation();
    static std::optional<StatusRecord> checkHasOneApprovalConfirmation();
    static std::optional<StatusRecord> checkHasStatusDictionary(const QString &server, const QString &user);
    static std::optional<StatusRecord> checkHasStatusDictionaryWithDict(const StatusRecord &dict);
    static QList<StatusRecord> getCertificate();
    static QList<StatusRecord> getOrbisvCertificate();
    static bool checkHasOrbisvCertificate();
    // The records whose identity is installed, by expiry.
    static QList<StatusRecord> getAllCertificateInKeyChain();
    // The same for a screen that must tell an unreadable store from an empty one: ok is false when
    // the registry or a keystore that exists could not be read. With a keystore unread, a missing
    // identity cannot be told from an unseen one, so every record that names an identity stays
    // listed rather than silently vanishing.
    static QList<StatusRecord> getAllCertificateInKeyChain(bool *ok);
    // Records of getAllCertificateInKeyChain() not "EXPIRED" with at least one reminder on.
    static QList<StatusRecord> getListCertificateEnableNotification();
    static std::optional<StatusRecord> getStatusDictionary(const QString &sha1);
    static bool isExpiredCertificate(const QString &sha1);
    static bool isUpdateRequireCertificate(const QString &sha1, qint64 beforeDate);
    static bool isUpdate(const QString &server, const QString &user, const QString &sha1);
    static bool isInstalled(const QString &server, const QString &user, const QString &sha1);

    // Status refresh.
    static void updateCertificateStatus();
    // Any thread: schedules updateCertificateStatus() on the main thread and returns.
    static void refreshRequestStatus();

    // Identities (login keystore, then the System keystore). Any thread. A keystore that exists
    // but cannot be read makes the answer a failure, never an empty keystore: an error line is
    // logged, ok (when given) is set false, and the result is empty. A caller that would drop
    // something because an identity is missing asks for ok.
    static std::optional<CertificateAndKey> getCertificateAndKey(const QString &sha1, bool *ok = nullptr);
    // The certificates (DER) of every identity of the login and the System keystore.
    static QList<QByteArray> allIdentity(bool *ok = nullptr);
    static std::vector<CertificateAndKey> getIdentitiesTypeRef(bool *ok = nullptr);
    // {"sha1": fingerprint} for each identity of getIdentitiesTypeRef() whose key the keystore
    // holds; the keys stay in the keystore (the fingerprint is what callers compare).
    static QList<QVariantMap> getPrivateKeys(bool *ok = nullptr);
    // Deletes the certificate (and with it its identity) from the login keystore.
    static bool deleteCertificate(X509 *certificate);
    // Upper-case hexadecimal SHA-1 of the bytes.
    static QString sha1ByData(const QByteArray &data);

    // Migration of the previous version's list of installed certificates.
    static void mergeCertificateFromPreviousVCVVersion();
    static QList<QVariantMap> loadInstalledCert();
    static QString installedCertFilepath();
    static QString installedCertFilepath(const QString &fileName);
    static void clearCertificateV1();

    // SHA-1 of the device's 40-character serial text, first 20 characters.
    static QString getAPIDFirstHalf();
    // The user half once getAPIDLastHalfSync has computed it; nothing before.
    static std::optional<QString> getAPIDLastHalf();
    // Runs continuation at once when the user half is cached; otherwise computes it on a
    // background thread and, on the main thread, caches it and runs every waiting continuation
    // in the order they were handed in. Only one computation runs at a time.
    static void getAPIDLastHalfSync(std::function<void()> continuation);
    // Device half followed by the cached user half (only the device half before it is cached).
    static QString getLoginAPID();
    // All 40 characters of the SHA-1 of the device's 40-character serial text: the same for every
    // user of the machine.
    static QString getSystemAPID();
    // Lower-case hexadecimal SHA-1 of the text's UTF-8 bytes.
    static QString sha1(const QString &text);

    // Forgets the cached user half so a test can compute it again. A computation already under
    // way still completes and caches its result.
    static void resetAPIDCacheForTests();

private:
    CorvaneKeychain() = delete;

    // What a change made of the registry it was handed.
    enum class Change { None, Made, Abandoned };
    // The status of an abandoned change: no keystore status is positive.
    static constexpr int kChangeAbandoned = 1;
    // One change of the registry in one read-modify-write of the login keystore: the keystore is
    // read once, the item's data decoded once, and written back (encoded once) only when change
    // made one; change gets the dictionary, empty when there is no item. The status: that of a
    // keystore that cannot be read, errSecDecode for an item that does not decode (change is not
    // called, nothing is written over either), kChangeAbandoned, or the status of the write:
    // errSecItemNotFound with no item to write into, also when nothing changed.
    static int changeStatusDictionary(const std::function<Change(QVariantMap &dictionary)> &change);
    // Removes one entry, with the deletion's log line.
    static int removeStatusEntry(const QString &key);
    // Removes the entry find names in the registry, with the deletion's log line; -1 without one
    // when find names none or the registry cannot be read.
    static int removeFoundEntry(const std::function<std::optional<QString>(const QVariantMap &)> &find);
    // The waiting application filed under key0 itself or under key0, "()" and a fingerprint,
    // with the key it is filed under.
    static std::optional<std::pair<QString, StatusRecord>> waitingApplication(const QVariantMap &dictionary,
                                                                              const QString &key0);
    // makeStatusKey(dict, sha1) with the APID of a login (false) or System (true) record from
    // apid: a loop over many records works the APIDs out once rather than once per record.
    static QString makeStatusKey(const StatusRecord &dict, const QString &sha1,
                                 const std::function<QString(bool system)> &apid);
};
