#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// A generic-password item: a secret (data) with the attributes it is found by. The pair
// (service, account) names an item; two items may not share it.
struct KeystoreGenericPassword
{
    QString service;
    QString account;
    QString description;
    QString label;
    QByteArray data; // secret: never logged
};

// Selects generic-password items: every attribute that is set must equal the item's.
// A query with nothing set matches every item.
struct KeystoreGenericPasswordQuery
{
    std::optional<QString> service;
    std::optional<QString> account;
    std::optional<QString> description;
    std::optional<QString> label;

    bool matches(const KeystoreGenericPassword &item) const;
};

// A certificate item (DER). isAuthority marks the CA certificates, which trust evaluation uses.
struct KeystoreCertificate
{
    QByteArray der;
    QString label;
    bool isAuthority = false;

    QString fingerprint() const { return sha1Fingerprint(der); }
    static QString sha1Fingerprint(const QByteArray &der);
};

// A certificate with its private key. The key is PEM PKCS#8 ("BEGIN PRIVATE KEY") and is a
// secret: it never reaches a log line and is only ever written to an owner-only file. A reader
// that may not see the keys gets the identity without one: privateKey empty, and hasKey telling
// whether the store holds its key (always true in the login keystore).
struct KeystoreIdentity
{
    QByteArray certificate; // DER
    QByteArray privateKey;  // PEM PKCS#8; empty where this reader may not see it
    QString label;
    bool hasKey = false;

    QString fingerprint() const { return KeystoreCertificate::sha1Fingerprint(certificate); }
};

struct KeystoreContents;

// A file keystore: the Linux form of a keychain. An instance is only a root folder and a layout;
// every operation reads the store afresh and every change rewrites it whole and atomically, so
// any number of instances on the same root see the same content. All instances in a process
// share one lock, which makes the store safe to use from several threads.
//
// The one-file layout (the login keychain): ROOT/ (0700) holds one file, keystore.cbor (0600), a
// CBOR map of all items. Keeping secrets, keys and the certificates that name them in one file
// means a crash between two writes cannot leave a key without its certificate or lose earlier
// entries: the old file stays until the new one is complete and renamed over it.
//
// The split layout (the System keychain, written by root, read by every user):
//   ROOT/ (0755)
//     private/ (0700)   keys.cbor (0600): the generic passwords and the identities' private keys
//     public/ (0755)    certificates.cbor (0644): the certificate items and the identities'
//                       certificates with their labels and whether the key is stored
// A change writes the key part first, then the certificate part, each whole and atomically, so a
// crash between the two leaves at most a key that no identity names: it is ignored and dropped
// at the next change. An identity whose key is missing from a readable private part reads as
// having none. A reader who may not enter the private part (an ordinary user) still lists the
// certificates and the identities, without keys; a change needs both parts. A change writes only
// into folders of the writer's own (ROOT, private/ and public/, the latter two no links), and gives
// each its mode whatever the umask.
//
// In either layout a root that does not exist is an empty store, and a file that exists but
// cannot be read or decoded is an error for every operation that needs it: nothing is written
// over it. Other files in ROOT (such as the anchors folder of trusted CA files) are left alone.
//
// Fingerprints are the SHA-1 of the certificate's DER as 40 upper-case hex digits, the form the
// application uses everywhere; a lower-case text matches nothing.
class Keystore
{
public:
    // Status codes, as the platform keychain reports them.
    static constexpr int errSecSuccess = 0;
    static constexpr int errSecIO = -36;                // the store file could not be written
    static constexpr int errSecParam = -50;             // an argument is empty or not a certificate/key
    static constexpr int errSecNotAvailable = -25291;   // the root or the store file cannot be made, reached or read
    static constexpr int errSecAuthFailed = -25293;     // wrong PKCS#12 passphrase (MAC check failed)
    static constexpr int errSecInvalidKeychain = -25295; // the store file exists but does not decode
    static constexpr int errSecDuplicateItem = -25299;
    static constexpr int errSecItemNotFound = -25300;
    static constexpr int errSecDecode = -26275;         // a PKCS#12 archive that cannot be read

    enum class Layout { OneFile, Split };

    explicit Keystore(const QString &root, Layout layout = Layout::OneFile);

    // The user's login keychain: HOME/Keychains/login, one file.
    static Keystore login();
    // The machine-wide System keychain, written only by the privileged helper, split.
    static Keystore system();
    static QString systemRoot();
    // Default /var/lib/corvane/system-keychain; tests point it elsewhere.
    static void setSystemRoot(const QString &root);

    QString root() const { return m_root; }
    Layout layout() const { return m_layout; }
    // The file every reader opens: keystore.cbor, or the split layout's public certificates file.
    QString storeFile() const;
    // The file that holds the secrets and keys: keystore.cbor, or the split layout's keys file.
    QString keyFile() const;

    // Generic-password items.
    int addGenericPassword(const KeystoreGenericPassword &item);
    // The first matching item, in the order they were added.
    int findGenericPassword(const KeystoreGenericPasswordQuery &query, KeystoreGenericPassword *found) const;
    // The matching items, or the status of a store that exists but cannot be read or decoded
    // (found is then emptied): such a store is a failure, never an empty store.
    int listGenericPasswords(const KeystoreGenericPasswordQuery &query, QList<KeystoreGenericPassword> *found) const;
    // Replaces the data of every matching item.
    int updateGenericPassword(const KeystoreGenericPasswordQuery &query, const QByteArray &data);
    // Deletes every matching item.
    int deleteGenericPassword(const KeystoreGenericPasswordQuery &query);
    // One read-modify-write of the generic passwords: change gets every item of a single read of
    // the store, in the order they were added, and returns a status; the store is written back
    // (whole, as every change) only when that status is errSecSuccess and change set written.
    // The read, change and write hold the store's lock throughout, so no other change in this
    // process comes between them; change must call no store operation (the lock is not
    // recursive). A store that cannot be read or decoded never reaches change: its status is
    // returned and nothing is written over it.
    int changeGenericPasswords(const std::function<int(QList<KeystoreGenericPassword> &items, bool &written)> &change);

    // Certificate items. Adding one whose fingerprint is already a certificate item is a duplicate.
    int addCertificate(const QByteArray &der, const QString &label = {});
    int addCACertificate(const QByteArray &der, const QString &label = {});
    // Looks in the certificate items, then in the identities' certificates.
    int findCertificate(const QString &fingerprint, KeystoreCertificate *found) const;
    // All certificate items (not identities), and those marked as authorities; the status as
    // for listGenericPasswords.
    int listCertificates(QList<KeystoreCertificate> *found) const;
    int listCACertificates(QList<KeystoreCertificate> *found) const;
    // Removes the certificate item and any identity with that certificate, key included: as in
    // a keychain, an identity does not outlive its certificate, and no key is left orphaned.
    int deleteCertificate(const QString &fingerprint);

    // Identities. The key must belong to the certificate.
    int addIdentity(const QByteArray &certificateDer, const QByteArray &privateKeyPem, const QString &label);
    int findIdentity(const QString &fingerprint, KeystoreIdentity *found) const;
    int findIdentityByLabel(const QString &label, KeystoreIdentity *found) const;
    // The status as for listGenericPasswords.
    int listIdentities(QList<KeystoreIdentity> *found) const;
    // The identities without their keys (certificate, label, hasKey; privateKey empty), read
    // from the part every user may read: the split layout's private part is never opened.
    int listIdentitiesWithoutKeys(QList<KeystoreIdentity> *found) const;
    int deleteIdentity(const QString &fingerprint);

    // Imports the identity of a PKCS#12 archive under label (when empty, the archive's friendly
    // name), with any CA certificates it carries (those already present are kept as they are).
    // Wrong passphrase: errSecAuthFailed; bytes that are no archive or lack a key or certificate:
    // errSecDecode; the identity already present: errSecDuplicateItem. Any failure leaves the
    // store untouched.
    int importPKCS12(const QByteArray &archive, const QString &passphrase, const QString &label,
                     QString *fingerprint = nullptr);

    // The listings above as plain lists, for tests that know the store is readable: a store that
    // cannot be read gives an empty list here, so the application uses the forms with a status.
    QList<KeystoreGenericPassword> genericPasswords(const KeystoreGenericPasswordQuery &query = {}) const;
    QList<KeystoreCertificate> certificates() const;
    QList<KeystoreCertificate> caCertificates() const;
    QList<KeystoreIdentity> identities() const;

private:
    // What a read must reach: the public part only, the parts this user may read (the private
    // part is left out when it is closed to them), or everything (a change, a secret).
    enum class Reach { PublicPart, Readable, Everything };
    int load(KeystoreContents &contents, Reach reach) const;
    int save(const KeystoreContents &contents) const;
    int addCertificateItem(const QByteArray &der, const QString &label, bool isAuthority);
    int listIdentitiesReaching(Reach reach, QList<KeystoreIdentity> *found) const;

    QString m_root;
    Layout m_layout;
};
