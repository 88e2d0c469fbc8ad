#include "platform/Keystore.h"

#include "TestArchives.h"
#include "TestCertificates.h"
#include "TestFiles.h"
#include "ThrowawayUser.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TestCertificates;
using namespace TestFiles;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
}

// A file replaced whole gets another inode: the new one is made while the old one still exists.
ino_t inodeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : ino_t(0);
}

KeystoreGenericPassword secret(const QByteArray &data)
{
    KeystoreGenericPassword item;
    item.service = "svc";
    item.account = "acct";
    item.data = data;
    return item;
}

// Sets the umask for as long as the object lives.
class Umask
{
public:
    explicit Umask(mode_t mask)
        : m_previous(::umask(mask))
    {}
    ~Umask() { ::umask(m_previous); }
    Umask(const Umask &) = delete;
    Umask &operator=(const Umask &) = delete;

private:
    mode_t m_previous;
};

} // namespace

class SystemKeystoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void systemKeystoreIsSplit();
    void splitLayoutModes();
    void oneFileFormatUnchanged();
    void roundTrips();
    void friendlyNameLabel_data();
    void friendlyNameLabel();
    void keyWithoutIdentityIsDropped_data();
    void keyWithoutIdentityIsDropped();
    void changeWritesOnlyItsPart_data();
    void changeWritesOnlyItsPart();
    void identityWithoutKeyHasNone();
    void damagedPartIsRefused_data();
    void damagedPartIsRefused();
    void foreignFolderIsRefused_data();
    void foreignFolderIsRefused();
    void ordinaryUserListsWithoutKeys();

private:
    // A split store with the leaf's identity (label "leaf", with the CA from its archive) and a
    // generic password.
    Keystore filledStore(const QString &root) const;

    Key m_caKey;
    Cert m_ca;
    Key m_leafKey;
    Cert m_leaf;
    Key m_otherKey;
    Cert m_other;
};

void SystemKeystoreTest::initTestCase()
{
    m_caKey = makeKey();
    m_ca = makeCertificate("Test CA", m_caKey.get(), nullptr, nullptr, true);
    m_leafKey = makeKey();
    m_leaf = makeCertificate("leaf", m_leafKey.get(), m_ca.get(), m_caKey.get(), false, 2);
    m_otherKey = makeKey();
    m_other = makeCertificate("other", m_otherKey.get(), m_ca.get(), m_caKey.get(), false, 3);
}

Keystore SystemKeystoreTest::filledStore(const QString &root) const
{
    Keystore store(root, Keystore::Layout::Split);
    const QByteArray archive = TestArchives::pkcs12(m_leafKey.get(), m_leaf.get(), m_ca.get(), "pass");
    if (store.importPKCS12(archive, "pass", "leaf") != Keystore::errSecSuccess
        || store.addGenericPassword(secret("kept")) != Keystore::errSecSuccess)
        qWarning("the store could not be filled");
    return store;
}

void SystemKeystoreTest::systemKeystoreIsSplit()
{
    const QString previous = Keystore::systemRoot();
    Keystore::setSystemRoot("/somewhere/system-keychain");
    const Keystore system = Keystore::system();
    Keystore::setSystemRoot(previous);
    QCOMPARE(system.layout(), Keystore::Layout::Split);
    QCOMPARE(system.storeFile(), QString("/somewhere/system-keychain/public/certificates.cbor"));
    QCOMPARE(system.keyFile(), QString("/somewhere/system-keychain/private/keys.cbor"));
    QCOMPARE(Keystore::login().layout(), Keystore::Layout::OneFile);
    QCOMPARE(Keystore::login().keyFile(), Keystore::login().storeFile());
}

// The modes are set, not left to the umask: even a umask that keeps everything from others
// leaves the public part readable, and the private part stays owner-only whatever the umask.
void SystemKeystoreTest::splitLayoutModes()
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/var/system-keychain";
    QVERIFY(QDir().mkpath(root + "/anchors"));
    QVERIFY(writeBytes(root + "/anchors/ca.pem", "anchor"));
    QVERIFY(QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    {
        const Umask mask(077);
        filledStore(root);
    }
    Keystore store(root, Keystore::Layout::Split);
    QCOMPARE(modeOf(root), mode_t(0755));
    QCOMPARE(modeOf(root + "/private"), mode_t(0700));
    QCOMPARE(modeOf(store.keyFile()), mode_t(0600));
    QCOMPARE(modeOf(root + "/public"), mode_t(0755));
    QCOMPARE(modeOf(store.storeFile()), mode_t(0644));
    {
        const Umask mask(0);
        QCOMPARE(store.addCertificate(der(m_other.get())), Keystore::errSecSuccess);
    }
    QCOMPARE(modeOf(root + "/private"), mode_t(0700));
    QCOMPARE(modeOf(store.keyFile()), mode_t(0600));
    QCOMPARE(modeOf(store.storeFile()), mode_t(0644));

    // The secrets are in the private part only; nothing else is left in either folder, and the
    // anchors are not touched.
    QVERIFY(fileBytes(store.keyFile()).contains("PRIVATE KEY"));
    QVERIFY(fileBytes(store.keyFile()).contains("kept"));
    QVERIFY(!fileBytes(store.storeFile()).contains("PRIVATE KEY"));
    QVERIFY(!fileBytes(store.storeFile()).contains("kept"));
    QCOMPARE(QDir(root + "/private").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"keys.cbor"});
    QCOMPARE(QDir(root + "/public").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"certificates.cbor"});
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"anchors", "private", "public"}));
    QCOMPARE(fileBytes(root + "/anchors/ca.pem"), QByteArray("anchor"));
    QVERIFY(!QFile::exists(root + "/keystore.cbor"));

    // The two documents, as the helper and the application read them.
    const QCborMap keys = QCborValue::fromCbor(fileBytes(store.keyFile())).toMap();
    QCOMPARE(keys.value("version").toInteger(), 1);
    QCOMPARE(keys.value("genericPasswords").toArray().size(), 1);
    const QCborArray keyList = keys.value("keys").toArray();
    QCOMPARE(keyList.size(), 1);
    QCOMPARE(keyList.at(0)[QString("fingerprint")].toString(), KeystoreCertificate::sha1Fingerprint(der(m_leaf.get())));
    QVERIFY(keyList.at(0)[QString("privateKey")].toByteArray().startsWith("-----BEGIN PRIVATE KEY-----"));
    const QCborMap certificates = QCborValue::fromCbor(fileBytes(store.storeFile())).toMap();
    QCOMPARE(certificates.value("version").toInteger(), 1);
    QCOMPARE(certificates.value("certificates").toArray().size(), 2);
    const QCborArray identities = certificates.value("identities").toArray();
    QCOMPARE(identities.size(), 1);
    QCOMPARE(identities.at(0)[QString("certificate")].toByteArray(), der(m_leaf.get()));
    QCOMPARE(identities.at(0)[QString("label")].toString(), QString("leaf"));
    QCOMPARE(identities.at(0)[QString("hasKey")], QCborValue(true));
    QCOMPARE(identities.at(0).toMap().keys().size(), 3);
}

// The login keystore's file is written exactly as before the split layout came.
void SystemKeystoreTest::oneFileFormatUnchanged()
{
    QTemporaryDir dir;
    Keystore store(dir.path() + "/login");
    QCOMPARE(store.addGenericPassword(secret("data")), Keystore::errSecSuccess);
    QCOMPARE(store.addCACertificate(der(m_ca.get()), "ca"), Keystore::errSecSuccess);
    QCOMPARE(store.addIdentity(der(m_leaf.get()), keyPem(m_leafKey.get()), "leaf"), Keystore::errSecSuccess);

    QCborMap password;
    password[QString("service")] = "svc";
    password[QString("account")] = "acct";
    password[QString("description")] = "";
    password[QString("label")] = "";
    password[QString("data")] = QByteArray("data");
    QCborMap certificate;
    certificate[QString("der")] = der(m_ca.get());
    certificate[QString("label")] = "ca";
    certificate[QString("authority")] = true;
    QCborMap identity;
    identity[QString("certificate")] = der(m_leaf.get());
    identity[QString("privateKey")] = keyPem(m_leafKey.get());
    identity[QString("label")] = "leaf";
    QCborMap document;
    document[QString("version")] = 1;
    document[QString("genericPasswords")] = QCborArray{password};
    document[QString("certificates")] = QCborArray{certificate};
    document[QString("identities")] = QCborArray{identity};
    QCOMPARE(fileBytes(store.storeFile()), document.toCborValue().toCbor());
    QCOMPARE(QDir(store.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"keystore.cbor"});
    QVERIFY(store.identities().first().hasKey);
}

void SystemKeystoreTest::roundTrips()
{
    QTemporaryDir dir;
    // A root that does not exist yet is an empty store.
    Keystore store(dir.path() + "/not/yet/there", Keystore::Layout::Split);
    QList<KeystoreIdentity> identities{KeystoreIdentity()};
    QCOMPARE(store.listIdentities(&identities), Keystore::errSecSuccess);
    QVERIFY(identities.isEmpty());
    QCOMPARE(store.listIdentitiesWithoutKeys(&identities), Keystore::errSecSuccess);
    QVERIFY(store.caCertificates().isEmpty());
    QVERIFY(store.genericPasswords().isEmpty());
    QVERIFY(!QFileInfo::exists(store.root()));

    const QByteArray leaf = der(m_leaf.get());
    const QString fingerprint = KeystoreCertificate::sha1Fingerprint(leaf);
    const QByteArray archive = TestArchives::pkcs12(m_leafKey.get(), m_leaf.get(), m_ca.get(), "pass");
    QString imported;
    QCOMPARE(store.importPKCS12(archive, "pass", "leaf", &imported), Keystore::errSecSuccess);
    QCOMPARE(imported, fingerprint);
    QCOMPARE(store.importPKCS12(archive, "pass", "leaf"), Keystore::errSecDuplicateItem);
    QCOMPARE(store.addCACertificate(der(m_ca.get())), Keystore::errSecDuplicateItem);
    QCOMPARE(store.addIdentity(der(m_other.get()), keyPem(m_otherKey.get()), "other"), Keystore::errSecSuccess);

    // Read back by a reader who may read everything: the keys are there.
    KeystoreIdentity identity;
    QCOMPARE(store.findIdentity(fingerprint, &identity), Keystore::errSecSuccess);
    QCOMPARE(identity.certificate, leaf);
    QCOMPARE(identity.label, QString("leaf"));
    QVERIFY(identity.hasKey);
    QCOMPARE(identity.privateKey, keyPem(m_leafKey.get()));
    QCOMPARE(store.findIdentityByLabel("other", &identity), Keystore::errSecSuccess);
    QCOMPARE(identity.privateKey, keyPem(m_otherKey.get()));
    QCOMPARE(store.identities().size(), 2);
    QCOMPARE(store.caCertificates().size(), 1);
    QCOMPARE(store.caCertificates().first().der, der(m_ca.get()));
    KeystoreCertificate certificate;
    QCOMPARE(store.findCertificate(fingerprint, &certificate), Keystore::errSecSuccess);
    QCOMPARE(certificate.der, leaf);

    // The listing the application uses never carries a key.
    QCOMPARE(store.listIdentitiesWithoutKeys(&identities), Keystore::errSecSuccess);
    QCOMPARE(identities.size(), 2);
    for (const KeystoreIdentity &item : std::as_const(identities)) {
        QVERIFY(item.hasKey);
        QVERIFY(item.privateKey.isEmpty());
    }

    // Generic passwords live in the private part.
    QCOMPARE(store.addGenericPassword(secret("one")), Keystore::errSecSuccess);
    QCOMPARE(store.updateGenericPassword({}, "two"), Keystore::errSecSuccess);
    QCOMPARE(store.genericPasswords().first().data, QByteArray("two"));

    // Removing the certificate removes the identity with its key from both parts.
    QCOMPARE(store.deleteCertificate(fingerprint), Keystore::errSecSuccess);
    QCOMPARE(store.findIdentity(fingerprint, nullptr), Keystore::errSecItemNotFound);
    QCOMPARE(store.findCertificate(fingerprint, nullptr), Keystore::errSecItemNotFound);
    QVERIFY(!fileBytes(store.storeFile()).contains(leaf));
    QVERIFY(!fileBytes(store.keyFile()).contains(fingerprint.toLatin1()));
    QVERIFY(!fileBytes(store.keyFile()).contains(keyPem(m_leafKey.get())));
    QCOMPARE(store.deleteCertificate(fingerprint), Keystore::errSecItemNotFound);
    QCOMPARE(store.identities().size(), 1);
    QCOMPARE(store.caCertificates().size(), 1);
    QCOMPARE(store.genericPasswords().size(), 1);

    QCOMPARE(store.deleteIdentity(KeystoreCertificate::sha1Fingerprint(der(m_other.get()))), Keystore::errSecSuccess);
    QVERIFY(!fileBytes(store.keyFile()).contains("PRIVATE KEY"));
    QVERIFY(store.identities().isEmpty());
}

void SystemKeystoreTest::friendlyNameLabel_data()
{
    QTest::addColumn<Keystore::Layout>("layout");
    QTest::addColumn<QByteArray>("friendlyName"); // null: the archive carries none
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("expected");

    for (const auto &[layout, name] :
         {std::pair{Keystore::Layout::OneFile, "one file"}, std::pair{Keystore::Layout::Split, "split"}}) {
        QTest::addRow("%s: label given", name) << layout << QByteArray("Velmora Corvane leaf") << "mine" << "mine";
        QTest::addRow("%s: friendly name", name)
            << layout << QByteArray("Velmora Corvane leaf") << "" << "Velmora Corvane leaf";
        QTest::addRow("%s: friendly name beyond ASCII", name)
            << layout << QString("Velmora Corvane 端末").toUtf8() << "" << "Velmora Corvane 端末";
        QTest::addRow("%s: no friendly name", name) << layout << QByteArray() << "" << "";
    }
}

void SystemKeystoreTest::friendlyNameLabel()
{
    QFETCH(Keystore::Layout, layout);
    QFETCH(QByteArray, friendlyName);
    QFETCH(QString, label);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    Keystore store(dir.path() + "/store", layout);
    const QByteArray archive = TestArchives::pkcs12(m_leafKey.get(), m_leaf.get(), nullptr, "pass",
                                                    friendlyName.isNull() ? nullptr : friendlyName.constData());
    QString fingerprint;
    QCOMPARE(store.importPKCS12(archive, "pass", label, &fingerprint), Keystore::errSecSuccess);
    KeystoreIdentity identity;
    QCOMPARE(store.findIdentity(fingerprint, &identity), Keystore::errSecSuccess);
    QCOMPARE(identity.label, expected);
    QList<KeystoreIdentity> listed;
    QCOMPARE(store.listIdentitiesWithoutKeys(&listed), Keystore::errSecSuccess);
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().label, expected);
}

void SystemKeystoreTest::keyWithoutIdentityIsDropped_data()
{
    QTest::addColumn<bool>("nextIsSecret"); // the next write: a secret, else a CA certificate
    QTest::newRow("next write: a secret") << true;
    QTest::newRow("next write: a CA certificate") << false;
}

// A crash after the key part was written and before the certificate part: the key that no
// identity names serves nothing; it is not listed and goes at the next write, even one that
// changes only the certificates.
void SystemKeystoreTest::keyWithoutIdentityIsDropped()
{
    QFETCH(bool, nextIsSecret);
    QTemporaryDir dir;
    Keystore store(dir.path() + "/store", Keystore::Layout::Split);
    QCOMPARE(store.addCACertificate(der(m_ca.get())), Keystore::errSecSuccess);
    const QByteArray certificatesBefore = fileBytes(store.storeFile());
    QCOMPARE(store.addIdentity(der(m_leaf.get()), keyPem(m_leafKey.get()), "leaf"), Keystore::errSecSuccess);
    QVERIFY(writeBytes(store.storeFile(), certificatesBefore));

    QVERIFY(store.identities().isEmpty());
    QCOMPARE(store.findIdentityByLabel("leaf", nullptr), Keystore::errSecItemNotFound);
    QVERIFY(fileBytes(store.keyFile()).contains("PRIVATE KEY"));

    QCOMPARE(nextIsSecret ? store.addGenericPassword(secret("next write")) : store.addCACertificate(der(m_other.get())),
             Keystore::errSecSuccess);
    QVERIFY(!fileBytes(store.keyFile()).contains("PRIVATE KEY"));
    QVERIFY(store.identities().isEmpty());
    QCOMPARE(store.caCertificates().size(), nextIsSecret ? 1 : 2);
}

void SystemKeystoreTest::changeWritesOnlyItsPart_data()
{
    QTest::addColumn<bool>("addSecret");        // the change: a secret, else a CA certificate
    QTest::addColumn<bool>("widerKeyFile");     // the key file's mode widened beforehand
    QTest::addColumn<bool>("keysKept");         // the key file is the same file afterwards
    QTest::addColumn<bool>("certificatesKept"); // and the certificate file
    QTest::newRow("CA certificate") << false << false << true << false;
    QTest::newRow("secret") << true << false << false << true;
    // An unchanged part whose mode is not its own is written again, with its mode.
    QTest::newRow("CA certificate, key file of a wider mode") << false << true << false << false;
}

// A change rewrites only the part it changes: adding a certificate leaves the key file as it
// was, adding a secret the file every user reads.
void SystemKeystoreTest::changeWritesOnlyItsPart()
{
    QFETCH(bool, addSecret);
    QFETCH(bool, widerKeyFile);
    QFETCH(bool, keysKept);
    QFETCH(bool, certificatesKept);
    QTemporaryDir dir;
    Keystore store = filledStore(dir.path() + "/store");
    if (widerKeyFile)
        QVERIFY(QFile::setPermissions(store.keyFile(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    const ino_t keys = inodeOf(store.keyFile());
    const ino_t certificates = inodeOf(store.storeFile());
    const QByteArray keyBytes = fileBytes(store.keyFile());

    KeystoreGenericPassword more = secret("more");
    more.account = "another";
    QCOMPARE(addSecret ? store.addGenericPassword(more) : store.addCACertificate(der(m_other.get())),
             Keystore::errSecSuccess);
    QCOMPARE(inodeOf(store.keyFile()) == keys, keysKept);
    QCOMPARE(inodeOf(store.storeFile()) == certificates, certificatesKept);
    QCOMPARE(modeOf(store.keyFile()), mode_t(0600));
    QCOMPARE(modeOf(store.storeFile()), mode_t(0644));
    if (!addSecret)
        QCOMPARE(fileBytes(store.keyFile()), keyBytes);
    QCOMPARE(store.genericPasswords().size(), addSecret ? 2 : 1);
    QCOMPARE(store.caCertificates().size(), addSecret ? 1 : 2);
}

// An identity whose key is not in the private part (a removal cut short, a key part put back
// from an older copy) is an identity without a key, for readers of the private part at once and
// in the public part from the next write on.
void SystemKeystoreTest::identityWithoutKeyHasNone()
{
    QTemporaryDir dir;
    Keystore store(dir.path() + "/store", Keystore::Layout::Split);
    QCOMPARE(store.addIdentity(der(m_leaf.get()), keyPem(m_leafKey.get()), "leaf"), Keystore::errSecSuccess);
    QCOMPARE(store.addIdentity(der(m_other.get()), keyPem(m_otherKey.get()), "other"), Keystore::errSecSuccess);
    // The leaf's key taken out of the key part.
    QCborMap keys = QCborValue::fromCbor(fileBytes(store.keyFile())).toMap();
    QCborArray keyList = keys.value("keys").toArray();
    QCOMPARE(keyList.size(), 2);
    QCOMPARE(keyList.at(0)[QString("fingerprint")].toString(), KeystoreCertificate::sha1Fingerprint(der(m_leaf.get())));
    keyList.removeAt(0);
    keys[QString("keys")] = keyList;
    QVERIFY(writeBytes(store.keyFile(), keys.toCborValue().toCbor()));

    KeystoreIdentity identity;
    QCOMPARE(store.findIdentityByLabel("leaf", &identity), Keystore::errSecSuccess);
    QVERIFY(!identity.hasKey);
    QVERIFY(identity.privateKey.isEmpty());
    QCOMPARE(store.findIdentityByLabel("other", &identity), Keystore::errSecSuccess);
    QVERIFY(identity.hasKey);

    QCOMPARE(store.addCACertificate(der(m_ca.get())), Keystore::errSecSuccess);
    QList<KeystoreIdentity> listed;
    QCOMPARE(store.listIdentitiesWithoutKeys(&listed), Keystore::errSecSuccess);
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed.at(0).label, QString("leaf"));
    QVERIFY(!listed.at(0).hasKey);
    QCOMPARE(listed.at(1).label, QString("other"));
    QVERIFY(listed.at(1).hasKey);
}

void SystemKeystoreTest::damagedPartIsRefused_data()
{
    QTest::addColumn<bool>("privatePart");
    QTest::addColumn<QString>("kind"); // "bytes" with these, "folder", "link loop"
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");

    QTemporaryDir dir;
    const Keystore valid = filledStore(dir.path() + "/store");
    const QByteArray keys = fileBytes(valid.keyFile());
    const QByteArray certificates = fileBytes(valid.storeFile());
    const int invalid = Keystore::errSecInvalidKeychain;
    const int unavailable = Keystore::errSecNotAvailable;

    for (const bool privatePart : {false, true}) {
        const char *part = privatePart ? "private" : "public";
        const QByteArray bytes = privatePart ? keys : certificates;
        QTest::addRow("%s: cut short", part) << privatePart << "bytes" << bytes.left(bytes.size() - 30) << invalid;
        QTest::addRow("%s: not CBOR", part) << privatePart << "bytes" << QByteArray("not a keystore") << invalid;
        // Each part's document is refused in the other's place.
        QTest::addRow("%s: the other part", part) << privatePart << "bytes" << (privatePart ? certificates : keys)
                                                  << invalid;
        QTest::addRow("%s: a folder", part) << privatePart << "folder" << QByteArray() << unavailable;
        QTest::addRow("%s: a link loop", part) << privatePart << "link loop" << QByteArray() << unavailable;
    }
    QCborMap badKey = QCborValue::fromCbor(keys).toMap();
    badKey[QString("keys")] = QCborArray{QCborMap{{"fingerprint", 7}, {"privateKey", QByteArray("k")}}};
    QTest::newRow("private: key entry of another shape") << true << "bytes" << badKey.toCborValue().toCbor() << invalid;
    QCborMap badIdentity = QCborValue::fromCbor(certificates).toMap();
    QCborArray identities = badIdentity[QString("identities")].toArray();
    QCborMap identity = identities.at(0).toMap();
    identity.remove(QString("hasKey"));
    identities[0] = identity;
    badIdentity[QString("identities")] = identities;
    QTest::newRow("public: identity without hasKey")
        << false << "bytes" << badIdentity.toCborValue().toCbor() << invalid;
}

// A part that exists but cannot be read or decoded is an error for every operation that needs
// it, and no write goes over either part.
void SystemKeystoreTest::damagedPartIsRefused()
{
    QFETCH(bool, privatePart);
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);

    QTemporaryDir dir;
    const Keystore store = filledStore(dir.path() + "/store");
    const QString damaged = privatePart ? store.keyFile() : store.storeFile();
    QVERIFY(QFile::remove(damaged));
    if (kind == "folder")
        QVERIFY(QDir().mkpath(damaged));
    else if (kind == "link loop")
        QVERIFY(QFile::link(damaged, damaged));
    else
        QVERIFY(writeBytes(damaged, bytes));
    const QByteArray keysBefore = snapshot(store.keyFile());
    const QByteArray certificatesBefore = snapshot(store.storeFile());
    const QString leaf = KeystoreCertificate::sha1Fingerprint(der(m_leaf.get()));

    Keystore writer(store.root(), Keystore::Layout::Split);
    QCOMPARE(writer.addGenericPassword(secret("more")), status);
    QCOMPARE(writer.updateGenericPassword({}, "changed"), status);
    QCOMPARE(writer.deleteGenericPassword({}), status);
    QCOMPARE(writer.addCACertificate(der(m_other.get())), status);
    QCOMPARE(writer.deleteCertificate(leaf), status);
    QCOMPARE(writer.addIdentity(der(m_other.get()), keyPem(m_otherKey.get()), "other"), status);
    QCOMPARE(writer.deleteIdentity(leaf), status);
    QCOMPARE(writer.importPKCS12(TestArchives::pkcs12(m_otherKey.get(), m_other.get(), nullptr, "pass"), "pass", "x"),
             status);
    QCOMPARE(snapshot(store.keyFile()), keysBefore);
    QCOMPARE(snapshot(store.storeFile()), certificatesBefore);

    // Reads fail too, never answering "empty".
    QList<KeystoreIdentity> identities{KeystoreIdentity()};
    QCOMPARE(writer.listIdentities(&identities), status);
    QVERIFY(identities.isEmpty());
    QList<KeystoreCertificate> certificates{KeystoreCertificate()};
    QCOMPARE(writer.listCACertificates(&certificates), status);
    QVERIFY(certificates.isEmpty());
    QCOMPARE(writer.findIdentity(leaf, nullptr), status);
    QCOMPARE(writer.findGenericPassword({}, nullptr), status);

    // The listing without keys reads the public part alone.
    identities = {KeystoreIdentity()};
    QCOMPARE(writer.listIdentitiesWithoutKeys(&identities), privatePart ? Keystore::errSecSuccess : status);
    QCOMPARE(identities.size(), privatePart ? 1 : 0);
}

void SystemKeystoreTest::foreignFolderIsRefused_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("kind"); // "owned by another user", "link"
    QTest::newRow("private folder of another user") << "private" << "owned by another user";
    QTest::newRow("public folder of another user") << "public" << "owned by another user";
    QTest::newRow("root of another user") << "" << "owned by another user";
    QTest::newRow("private folder a link") << "private" << "link";
    QTest::newRow("public folder a link") << "public" << "link";
}

// Keys are written only into folders of the writer's own: a private folder that another user
// owns would give them the keys, and a link would send them elsewhere.
void SystemKeystoreTest::foreignFolderIsRefused()
{
    QFETCH(QString, folder);
    QFETCH(QString, kind);
    if (kind == "owned by another user" && ::geteuid() != 0)
        QSKIP("only root can give a folder to another user");

    QTemporaryDir dir;
    const Keystore store = filledStore(dir.path() + "/store");
    const QString path = folder.isEmpty() ? store.root() : store.root() + "/" + folder;
    const QString elsewhere = dir.path() + "/elsewhere";
    if (kind == "link") {
        QVERIFY(QDir().rename(path, elsewhere));
        QVERIFY(QFile::link(elsewhere, path));
    } else {
        QVERIFY(ThrowawayUser::giveTo(path));
    }
    const QByteArray keysBefore = fileBytes(store.keyFile());
    const QByteArray certificatesBefore = fileBytes(store.storeFile());
    const mode_t modeBefore = modeOf(path);

    Keystore writer(store.root(), Keystore::Layout::Split);
    QCOMPARE(writer.addCACertificate(der(m_other.get())), Keystore::errSecNotAvailable);
    QCOMPARE(writer.deleteGenericPassword({}), Keystore::errSecNotAvailable);
    QCOMPARE(fileBytes(store.keyFile()), keysBefore);
    QCOMPARE(fileBytes(store.storeFile()), certificatesBefore);
    QCOMPARE(modeOf(path), modeBefore);
    QCOMPARE(writer.caCertificates().size(), 1);
}

// An ordinary user lists the System identities and CA certificates from the public part, and
// reaches no key: the child runs as the throwaway user and tells by its exit code which check
// failed.
void SystemKeystoreTest::ordinaryUserListsWithoutKeys()
{
    if (::geteuid() != 0)
        QSKIP("only root can run a child as another user");

    QTemporaryDir dir;
    // The way down to the store is open to everyone, as /var/lib is.
    QVERIFY(QFile::setPermissions(dir.path(), QFileInfo(dir.path()).permissions() | QFileDevice::ExeOther
                                                  | QFileDevice::ReadOther));
    const Keystore store = filledStore(dir.path() + "/system-keychain");
    const QByteArray leaf = der(m_leaf.get());
    const QString fingerprint = KeystoreCertificate::sha1Fingerprint(leaf);
    const QByteArray keysBefore = fileBytes(store.keyFile());
    const QByteArray certificatesBefore = fileBytes(store.storeFile());
    const QByteArray caDer = der(m_ca.get());
    const QByteArray otherDer = der(m_other.get());

    enum Failure {
        Passed,
        DroppingRights,
        Listing,
        ListedKey,
        ListingWithoutKeys,
        FindingIdentity,
        ListingAuthorities,
        KeysOpened,
        SecretsListed,
        Written,
    };
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // A bound on the child's life: one that hangs ends by this signal, which the parent sees.
        ::alarm(60);
        if (::setgroups(0, nullptr) != 0 || ::setgid(ThrowawayUser::kGid) != 0 || ::setuid(ThrowawayUser::kUid) != 0
            || ::setuid(0) == 0)
            ::_exit(DroppingRights);
        const Keystore system(store.root(), Keystore::Layout::Split);
        QList<KeystoreIdentity> identities;
        if (system.listIdentities(&identities) != Keystore::errSecSuccess || identities.size() != 1
            || identities.first().certificate != leaf || identities.first().label != QLatin1String("leaf")
            || identities.first().fingerprint() != fingerprint)
            ::_exit(Listing);
        if (!identities.first().hasKey || !identities.first().privateKey.isEmpty())
            ::_exit(ListedKey);
        if (system.listIdentitiesWithoutKeys(&identities) != Keystore::errSecSuccess || identities.size() != 1
            || !identities.first().hasKey || !identities.first().privateKey.isEmpty())
            ::_exit(ListingWithoutKeys);
        KeystoreIdentity identity;
        if (system.findIdentity(fingerprint, &identity) != Keystore::errSecSuccess || !identity.privateKey.isEmpty()
            || system.findIdentityByLabel(QStringLiteral("leaf"), nullptr) != Keystore::errSecSuccess
            || system.findCertificate(fingerprint, nullptr) != Keystore::errSecSuccess)
            ::_exit(FindingIdentity);
        QList<KeystoreCertificate> authorities;
        if (system.listCACertificates(&authorities) != Keystore::errSecSuccess || authorities.size() != 1
            || authorities.first().der != caDer)
            ::_exit(ListingAuthorities);
        const int fd = ::open(QFile::encodeName(system.keyFile()).constData(), O_RDONLY);
        if (fd >= 0 || errno != EACCES)
            ::_exit(KeysOpened);
        QList<KeystoreGenericPassword> secrets;
        if (system.listGenericPasswords({}, &secrets) != Keystore::errSecNotAvailable || !secrets.isEmpty())
            ::_exit(SecretsListed);
        Keystore writer(store.root(), Keystore::Layout::Split);
        if (writer.addCACertificate(otherDer) != Keystore::errSecNotAvailable
            || writer.deleteCertificate(fingerprint) != Keystore::errSecNotAvailable)
            ::_exit(Written);
        ::_exit(Passed);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status), "the child ended by a signal");
    QCOMPARE(WEXITSTATUS(status), int(Passed));
    QCOMPARE(fileBytes(store.keyFile()), keysBefore);
    QCOMPARE(fileBytes(store.storeFile()), certificatesBefore);
}

QTEST_GUILESS_MAIN(SystemKeystoreTest)
#include "tst_systemkeystore.moc"
