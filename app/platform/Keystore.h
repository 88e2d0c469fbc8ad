#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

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
// secret: it never reaches a log line and is only ever written to the owner-only store file.
struct KeystoreIdentity
{
    QByteArray certificate; // DER
    QByteArray privateKey;  // PEM PKCS#8
    QString label;

    QString fingerprint() const { return KeystoreCertificate::sha1Fingerprint(certificate); }
};

// A file keystore: the Linux form of a keychain. An instance is only a root folder; every
// operation reads the store afresh and every change rewrites it whole and atomically, so any
// number of instances on the same root see the same content. All instances in a process share
// one lock, which makes the store safe to use from several threads.
//
// Layout: ROOT/ (0700) holds one file, keystore.cbor (0600), a CBOR map of all items. Keeping
// secrets, keys and the certificates that name them in one file means a crash between two
// writes cannot leave a key without its certificate or lose earlier entries: the old file
// stays until the new one is complete and renamed over it. Other files in ROOT (such as the
// anchors folder of trusted CA files) are left alone.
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

    explicit Keystore(const QString &root);

    // The user's login keychain: HOME/Keychains/login.
    static Keystore login();
    // The machine-wide System keychain, written only by the privileged helper.
    static Keystore system();
    static QString systemRoot();
    // Default /var/lib/corvane/system-keychain; tests point it elsewhere.
    static void setSystemRoot(const QString &root);

    QString root() const { return m_root; }
    QString storeFile() const;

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
    int deleteIdentity(const QString &fingerprint);

    // Imports the identity of a PKCS#12 archive under label, with any CA certificates it carries
    // (those already present are kept as they are). Wrong passphrase: errSecAuthFailed; bytes
    // that are no archive or lack a key or certificate: errSecDecode; the identity already
    // present: errSecDuplicateItem. Any failure leaves the store untouched.
    int importPKCS12(const QByteArray &archive, const QString &passphrase, const QString &label,
                     QString *fingerprint = nullptr);

    // The listings above as plain lists, for tests that know the store is readable: a store that
    // cannot be read gives an empty list here, so the application uses the forms with a status.
    QList<KeystoreGenericPassword> genericPasswords(const KeystoreGenericPasswordQuery &query = {}) const;
    QList<KeystoreCertificate> certificates() const;
    QList<KeystoreCertificate> caCertificates() const;
    QList<KeystoreIdentity> identities() const;

private:
    struct Contents;
    int load(Contents &contents) const;
    static bool decode(const QByteArray &bytes, Contents &contents);
    int save(const Contents &contents) const;
    int addCertificateItem(const QByteArray &der, const QString &label, bool isAuthority);

    QString m_root;
};
