#include "platform/Keystore.h"

#include "TestArchives.h"
#include "TestCertificates.h"
#include "TestFiles.h"
#include "TestHome.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <csignal>
#include <sys/resource.h>

using namespace TestCertificates;

namespace {

KeystoreGenericPassword item(const QString &service, const QString &account, const QByteArray &data,
                             const QString &description = {})
{
    KeystoreGenericPassword result;
    result.service = service;
    result.account = account;
    result.description = description;
    result.label = service;
    result.data = data;
    return result;
}

QByteArray makeArchive(EVP_PKEY *key, X509 *cert, X509 *ca, const char *passphrase)
{
    return TestArchives::pkcs12(key, cert, ca, passphrase);
}

using TestCertificates::keyPem;
using TestFiles::fileBytes;
using TestFiles::snapshot;

bool pemKeyMatches(const QByteArray &certificateDer, const QByteArray &pem)
{
    const auto *in = reinterpret_cast<const unsigned char *>(certificateDer.constData());
    Cert cert(d2i_X509(nullptr, &in, certificateDer.size()));
    BIO *bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    Key key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return cert && key && X509_check_private_key(cert.get(), key.get()) == 1;
}

// The store's CBOR document with one value replaced (an undefined value leaves the key out). The
// path names a top-level key, optionally followed by "0" (its list's first entry) and a field of it.
QByteArray withValue(const QByteArray &store, const QStringList &path, const QCborValue &value)
{
    const auto put = [&value](QCborMap &map, const QString &key) {
        if (value.isUndefined())
            map.remove(key);
        else
            map[key] = value;
    };
    QCborMap document = QCborValue::fromCbor(store).toMap();
    if (path.size() == 1) {
        put(document, path.at(0));
        return document.toCborValue().toCbor();
    }
    QCborArray list = document[path.at(0)].toArray();
    if (path.size() == 2) {
        list[0] = value;
    } else {
        QCborMap entry = list.at(0).toMap();
        put(entry, path.at(2));
        list[0] = entry;
    }
    document[path.at(0)] = list;
    return document.toCborValue().toCbor();
}

} // namespace

class KeystoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rootsFollowHomeAndSetting();
    void genericPasswordFind_data();
    void genericPasswordFind();
    void genericPasswordAddUpdateDelete();
    void certificates();
    void importPKCS12_data();
    void importPKCS12();
    void importDuplicateLeavesStoreAlone();
    void identityDeleteRemovesKey();
    void permissions();
    void unusableRoot();
    void failedWriteKeepsPreviousContent_data();
    void failedWriteKeepsPreviousContent();
    void rootsAreIndependent();
    void unreadableStoreIsAnError_data();
    void unreadableStoreIsAnError();

private:
    Key m_caKey;
    Cert m_ca;
    Key m_leafKey;
    Cert m_leaf;
};

void KeystoreTest::initTestCase()
{
    m_caKey = makeKey();
    m_ca = makeCertificate("Test CA", m_caKey.get(), nullptr, nullptr, true);
    m_leafKey = makeKey();
    m_leaf = makeCertificate("leaf", m_leafKey.get(), m_ca.get(), m_caKey.get(), false, 2);
}

void KeystoreTest::rootsFollowHomeAndSetting()
{
    TestHome home;
    QCOMPARE(Keystore::login().root(), home.path() + "/Keychains/login");
    QCOMPARE(Keystore::systemRoot(), QString("/var/lib/corvane/system-keychain"));
    Keystore::setSystemRoot(home.path() + "/system");
    QCOMPARE(Keystore::system().root(), home.path() + "/system");
    Keystore::setSystemRoot("/var/lib/corvane/system-keychain");
}

void KeystoreTest::genericPasswordFind_data()
{
    QTest::addColumn<std::optional<QString>>("service");
    QTest::addColumn<std::optional<QString>>("account");
    QTest::addColumn<std::optional<QString>>("description");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("data");

    const std::optional<QString> any;
    QTest::newRow("service") << std::optional<QString>("svc-b") << any << any << 0 << QByteArray("two");
    QTest::newRow("account") << any << std::optional<QString>("acct-a") << any << 0 << QByteArray("one");
    QTest::newRow("both") << std::optional<QString>("svc-a") << std::optional<QString>("acct-b") << any << 0
                          << QByteArray("three");
    QTest::newRow("description") << any << any << std::optional<QString>("RequestStatus") << 0 << QByteArray("two");
    QTest::newRow("missing service") << std::optional<QString>("none") << any << any << -25300 << QByteArray();
    QTest::newRow("pair not stored") << std::optional<QString>("svc-b") << std::optional<QString>("acct-b") << any
                                     << -25300 << QByteArray();
}

void KeystoreTest::genericPasswordFind()
{
    QFETCH(std::optional<QString>, service);
    QFETCH(std::optional<QString>, account);
    QFETCH(std::optional<QString>, description);
    QFETCH(int, status);
    QFETCH(QByteArray, data);

    QTemporaryDir dir;
    Keystore store(dir.path() + "/store");
    QCOMPARE(store.addGenericPassword(item("svc-a", "acct-a", "one")), Keystore::errSecSuccess);
    QCOMPARE(store.addGenericPassword(item("svc-b", "acct-a", "two", "RequestStatus")), Keystore::errSecSuccess);
    QCOMPARE(store.addGenericPassword(item("svc-a", "acct-b", "three")), Keystore::errSecSuccess);

    KeystoreGenericPasswordQuery query;
    query.service = service;
    query.account = account;
    query.description = description;
    KeystoreGenericPassword found;
    QCOMPARE(store.findGenericPassword(query, &found), status);
    if (status == Keystore::errSecSuccess)
        QCOMPARE(found.data, data);
}

void KeystoreTest::genericPasswordAddUpdateDelete()
{
    QTemporaryDir dir;
    Keystore store(dir.path() + "/store");
    KeystoreGenericPasswordQuery query;
    query.account = QString("RequestStatusAccount");
    query.description = QString("RequestStatus");

    QCOMPARE(store.updateGenericPassword(query, "x"), Keystore::errSecItemNotFound);
    QCOMPARE(store.addGenericPassword(item("corvane", "RequestStatusAccount", "first", "RequestStatus")),
             Keystore::errSecSuccess);
    QCOMPARE(store.addGenericPassword(item("corvane", "RequestStatusAccount", "again")),
             Keystore::errSecDuplicateItem);

    QCOMPARE(store.updateGenericPassword(query, "second"), Keystore::errSecSuccess);
    KeystoreGenericPassword found;
    QCOMPARE(store.findGenericPassword(query, &found), Keystore::errSecSuccess);
    QCOMPARE(found.data, QByteArray("second"));
    QCOMPARE(found.service, QString("corvane"));
    QCOMPARE(store.genericPasswords().size(), 1);

    QCOMPARE(store.deleteGenericPassword(query), Keystore::errSecSuccess);
    QCOMPARE(store.findGenericPassword(query, &found), Keystore::errSecItemNotFound);
    QCOMPARE(store.deleteGenericPassword(query), Keystore::errSecItemNotFound);
}

void KeystoreTest::certificates()
{
    QTemporaryDir dir;
    Keystore store(dir.path() + "/store");
    const QByteArray leaf = der(m_leaf.get());
    const QByteArray ca = der(m_ca.get());
    const QString fingerprint = KeystoreCertificate::sha1Fingerprint(leaf);
    QCOMPARE(fingerprint.size(), 40);

    QCOMPARE(store.addCertificate(leaf, "leaf"), Keystore::errSecSuccess);
    QCOMPARE(store.addCACertificate(ca, "ca"), Keystore::errSecSuccess);
    QCOMPARE(store.addCertificate(leaf), Keystore::errSecDuplicateItem);
    QCOMPARE(store.addCertificate("not a certificate"), Keystore::errSecParam);

    KeystoreCertificate found;
    QCOMPARE(store.findCertificate(fingerprint, &found), Keystore::errSecSuccess);
    QCOMPARE(found.der, leaf);
    QCOMPARE(found.label, QString("leaf"));
    QCOMPARE(store.findCertificate(fingerprint.toLower(), &found), Keystore::errSecItemNotFound);

    QCOMPARE(store.certificates().size(), 2);
    QCOMPARE(store.caCertificates().size(), 1);
    QCOMPARE(store.caCertificates().first().der, ca);

    QCOMPARE(store.deleteCertificate(fingerprint), Keystore::errSecSuccess);
    QCOMPARE(store.findCertificate(fingerprint, nullptr), Keystore::errSecItemNotFound);
    QCOMPARE(store.deleteCertificate(fingerprint), Keystore::errSecItemNotFound);
    QCOMPARE(store.certificates().size(), 1);
}

void KeystoreTest::importPKCS12_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<int>("status");

    const QByteArray archive = makeArchive(m_leafKey.get(), m_leaf.get(), m_ca.get(), "s3cret-pass");
    QVERIFY(!archive.isEmpty());
    QTest::newRow("right passphrase") << archive << "s3cret-pass" << 0;
    QTest::newRow("wrong passphrase") << archive << "wrong" << -25293;
    QTest::newRow("empty passphrase") << archive << "" << -25293;
    QTest::newRow("garbage") << QByteArray("\x30\x03garbage bytes", 16) << "s3cret-pass" << -26275;
    QTest::newRow("truncated") << archive.left(archive.size() / 2) << "s3cret-pass" << -26275;
    QTest::newRow("empty") << QByteArray() << "s3cret-pass" << -26275;
}

void KeystoreTest::importPKCS12()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, passphrase);
    QFETCH(int, status);

    QTemporaryDir dir;
    Keystore store(dir.path() + "/store");
    QString fingerprint;
    QCOMPARE(store.importPKCS12(archive, passphrase, "Velmora Corvane leaf", &fingerprint), status);

    if (status != Keystore::errSecSuccess) {
        QVERIFY(store.identities().isEmpty());
        QVERIFY(store.certificates().isEmpty());
        QVERIFY(fingerprint.isEmpty());
        return;
    }
    const QByteArray leaf = der(m_leaf.get());
    QCOMPARE(fingerprint, KeystoreCertificate::sha1Fingerprint(leaf));
    KeystoreIdentity identity;
    QCOMPARE(store.findIdentity(fingerprint, &identity), Keystore::errSecSuccess);
    QCOMPARE(identity.certificate, leaf);
    QCOMPARE(identity.label, QString("Velmora Corvane leaf"));
    QVERIFY(identity.privateKey.startsWith("-----BEGIN PRIVATE KEY-----"));
    QVERIFY(pemKeyMatches(identity.certificate, identity.privateKey));

    KeystoreIdentity byLabel;
    QCOMPARE(store.findIdentityByLabel("Velmora Corvane leaf", &byLabel), Keystore::errSecSuccess);
    QCOMPARE(byLabel.certificate, leaf);
    QCOMPARE(store.findIdentityByLabel("other", nullptr), Keystore::errSecItemNotFound);
    // The identity's certificate is found as a certificate too, and the archive's CA is kept.
    QCOMPARE(store.findCertificate(fingerprint, nullptr), Keystore::errSecSuccess);
    QCOMPARE(store.caCertificates().size(), 1);
    QCOMPARE(store.caCertificates().first().der, der(m_ca.get()));
}

void KeystoreTest::importDuplicateLeavesStoreAlone()
{
    QTemporaryDir dir;
    Keystore store(dir.path() + "/store");
    const QByteArray archive = makeArchive(m_leafKey.get(), m_leaf.get(), nullptr, "pass");
    QCOMPARE(store.importPKCS12(archive, "pass", "first"), Keystore::errSecSuccess);
    const QByteArray before = fileBytes(store.storeFile());

    // This time with a CA: a duplicate identity must not let the CA in either.
    const QByteArray withCa = makeArchive(m_leafKey.get(), m_leaf.get(), m_ca.get(), "pass");
    QCOMPARE(store.importPKCS12(withCa, "pass", "second"), Keystore::errSecDuplicateItem);
    QCOMPARE(fileBytes(store.storeFile()), before);
    QCOMPARE(store.identities().size(), 1);
    QCOMPARE(store.identities().first().label, QString("first"));
    QVERIFY(store.caCertificates().isEmpty());
}

void KeystoreTest::identityDeleteRemovesKey()
{
    QTemporaryDir dir;
    Keystore store(dir.path() + "/store");
    const QByteArray leaf = der(m_leaf.get());
    const QString fingerprint = KeystoreCertificate::sha1Fingerprint(leaf);

    QCOMPARE(store.addIdentity(leaf, keyPem(m_caKey.get()), "mismatch"), Keystore::errSecParam);
    QCOMPARE(store.addIdentity(leaf, keyPem(m_leafKey.get()), "leaf"), Keystore::errSecSuccess);
    QCOMPARE(store.addIdentity(leaf, keyPem(m_leafKey.get()), "leaf"), Keystore::errSecDuplicateItem);
    QVERIFY(fileBytes(store.storeFile()).contains("PRIVATE KEY"));

    QCOMPARE(store.deleteIdentity(fingerprint), Keystore::errSecSuccess);
    QCOMPARE(store.findIdentity(fingerprint, nullptr), Keystore::errSecItemNotFound);
    QVERIFY(!fileBytes(store.storeFile()).contains("PRIVATE KEY"));
    QCOMPARE(store.deleteIdentity(fingerprint), Keystore::errSecItemNotFound);

    // Deleting the certificate of an identity takes the identity, and its key, with it.
    QCOMPARE(store.addIdentity(leaf, keyPem(m_leafKey.get()), "leaf"), Keystore::errSecSuccess);
    QCOMPARE(store.deleteCertificate(fingerprint), Keystore::errSecSuccess);
    QVERIFY(store.identities().isEmpty());
    QVERIFY(!fileBytes(store.storeFile()).contains("PRIVATE KEY"));
}

void KeystoreTest::permissions()
{
    TestHome home;
    Keystore store = Keystore::login();
    QCOMPARE(store.addGenericPassword(item("svc", "acct", "secret")), Keystore::errSecSuccess);
    QCOMPARE(store.updateGenericPassword({}, "newer secret"), Keystore::errSecSuccess);

    // Qt reports the owner's bits twice: as owner and, for the file's owner, as user.
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
        | QFileDevice::WriteUser;
    QCOMPARE(QFileInfo(store.storeFile()).permissions(), ownerOnly);
    const auto dirOnly = ownerOnly | QFileDevice::ExeOwner | QFileDevice::ExeUser;
    QCOMPARE(QFileInfo(store.root()).permissions(), dirOnly);
    QCOMPARE(QFileInfo(home.path() + "/Keychains").permissions(), dirOnly);
}

void KeystoreTest::unusableRoot()
{
    QTemporaryDir dir;
    QFile blocker(dir.path() + "/file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // A root below a regular file cannot be made, whoever runs the test.
    Keystore store(dir.path() + "/file/store");
    QCOMPARE(store.addGenericPassword(item("svc", "acct", "secret")), Keystore::errSecNotAvailable);
    QCOMPARE(store.findGenericPassword({}, nullptr), Keystore::errSecItemNotFound);

    // A store file that does not decode is refused, never overwritten.
    Keystore corrupt(dir.path() + "/corrupt");
    QVERIFY(QDir().mkpath(corrupt.root()));
    QFile file(corrupt.storeFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a keystore");
    file.close();
    QCOMPARE(corrupt.addGenericPassword(item("svc", "acct", "secret")), Keystore::errSecInvalidKeychain);
    QCOMPARE(corrupt.findGenericPassword({}, nullptr), Keystore::errSecInvalidKeychain);
    QCOMPARE(fileBytes(corrupt.storeFile()), QByteArray("not a keystore"));
}

void KeystoreTest::failedWriteKeepsPreviousContent_data()
{
    QTest::addColumn<int>("itemSize");
    QTest::addColumn<int>("limitBeyondStore"); // the file-size limit, past the current store's size
    QTest::newRow("large item") << 1024 * 1024 << 64 * 1024;
    // Small enough to be buffered until the file is committed: the cut comes only then.
    QTest::newRow("small item, cut at commit") << 200 << 10;
}

void KeystoreTest::failedWriteKeepsPreviousContent()
{
    QFETCH(int, itemSize);
    QFETCH(int, limitBeyondStore);
    QTemporaryDir dir;
    Keystore store(dir.path() + "/store");
    QCOMPARE(store.addGenericPassword(item("svc", "acct", "kept")), Keystore::errSecSuccess);
    const QByteArray before = fileBytes(store.storeFile());

    // A file-size limit makes the write of a larger store fail even for root, for whom
    // permissions stop nothing. The signal it raises is ignored so write() reports EFBIG.
    rlimit previous {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = rlim_t(before.size() + limitBeyondStore);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int status = store.addGenericPassword(item("big", "acct", QByteArray(itemSize, 'x')));
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(status, Keystore::errSecIO);
    QCOMPARE(fileBytes(store.storeFile()), before);
    KeystoreGenericPassword found;
    QCOMPARE(store.findGenericPassword({}, &found), Keystore::errSecSuccess);
    QCOMPARE(found.data, QByteArray("kept"));
    QCOMPARE(store.genericPasswords().size(), 1);
    // No temporary file is left beside the store.
    QCOMPARE(QDir(store.root()).entryList(QDir::Files), QStringList {"keystore.cbor"});
}

void KeystoreTest::rootsAreIndependent()
{
    QTemporaryDir dir;
    Keystore first(dir.path() + "/first");
    Keystore second(dir.path() + "/second");
    QCOMPARE(first.addGenericPassword(item("svc", "acct", "one")), Keystore::errSecSuccess);
    QCOMPARE(second.addGenericPassword(item("svc", "acct", "two")), Keystore::errSecSuccess);
    QCOMPARE(first.addCertificate(der(m_leaf.get())), Keystore::errSecSuccess);

    KeystoreGenericPassword found;
    QCOMPARE(first.findGenericPassword({}, &found), Keystore::errSecSuccess);
    QCOMPARE(found.data, QByteArray("one"));
    QCOMPARE(second.findGenericPassword({}, &found), Keystore::errSecSuccess);
    QCOMPARE(found.data, QByteArray("two"));
    QVERIFY(second.certificates().isEmpty());

    // A second instance on the same root sees the same content.
    QCOMPARE(Keystore(first.root()).certificates().size(), 1);
    QCOMPARE(second.deleteGenericPassword({}), Keystore::errSecSuccess);
    QCOMPARE(first.genericPasswords().size(), 1);
}

void KeystoreTest::unreadableStoreIsAnError_data()
{
    QTest::addColumn<QString>("kind"); // "file" with these bytes, "folder", "link loop"
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");

    // A store with one item of each kind.
    QTemporaryDir dir;
    Keystore valid(dir.path() + "/store");
    QCOMPARE(valid.addGenericPassword(item("svc", "acct", "secret")), Keystore::errSecSuccess);
    QCOMPARE(valid.addCACertificate(der(m_ca.get()), "ca"), Keystore::errSecSuccess);
    QCOMPARE(valid.addIdentity(der(m_leaf.get()), keyPem(m_leafKey.get()), "leaf"), Keystore::errSecSuccess);
    const QByteArray store = fileBytes(valid.storeFile());
    const int invalid = Keystore::errSecInvalidKeychain;

    QTest::newRow("cut short") << "file" << store.left(store.size() - 40) << invalid;
    QTest::newRow("bytes after its end") << "file" << store + QByteArray(1, '\0') << invalid;
    QTest::newRow("newer version") << "file" << withValue(store, {"version"}, 2) << invalid;
    QTest::newRow("version as text") << "file" << withValue(store, {"version"}, "1") << invalid;
    QTest::newRow("identities not a list") << "file" << withValue(store, {"identities"}, "none") << invalid;
    QTest::newRow("list left out") << "file" << withValue(store, {"certificates"}, QCborValue()) << invalid;
    QTest::newRow("entry not a map") << "file" << withValue(store, {"certificates", "0"}, 7) << invalid;
    QTest::newRow("field of another type") << "file" << withValue(store, {"identities", "0", "label"}, 3) << invalid;
    QTest::newRow("field left out")
        << "file" << withValue(store, {"genericPasswords", "0", "data"}, QCborValue()) << invalid;
    QTest::newRow("store file is a folder") << "folder" << QByteArray() << int(Keystore::errSecNotAvailable);
    QTest::newRow("store file cannot be reached") << "link loop" << QByteArray() << int(Keystore::errSecNotAvailable);
}

// A store that is there but cannot be read is a failure for every operation, listings included,
// and nothing is written over it.
void KeystoreTest::unreadableStoreIsAnError()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);

    QTemporaryDir dir;
    Keystore store(dir.path() + "/store");
    QVERIFY(QDir().mkpath(store.root()));
    if (kind == "folder") {
        QVERIFY(QDir().mkpath(store.storeFile()));
    } else if (kind == "link loop") {
        QVERIFY(QFile::link(store.storeFile(), store.storeFile()));
    } else {
        QFile file(store.storeFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    const QByteArray before = snapshot(store.storeFile());
    const QString leaf = KeystoreCertificate::sha1Fingerprint(der(m_leaf.get()));

    QCOMPARE(store.findGenericPassword({}, nullptr), status);
    QCOMPARE(store.findCertificate(leaf, nullptr), status);
    QCOMPARE(store.findIdentity(leaf, nullptr), status);
    QCOMPARE(store.addGenericPassword(item("other", "acct", "more")), status);
    QCOMPARE(store.updateGenericPassword({}, "changed"), status);
    QCOMPARE(store.deleteGenericPassword({}), status);
    QCOMPARE(store.addCertificate(der(m_ca.get())), status);
    QCOMPARE(store.deleteCertificate(leaf), status);
    QCOMPARE(store.addIdentity(der(m_leaf.get()), keyPem(m_leafKey.get()), "again"), status);
    QCOMPARE(store.deleteIdentity(leaf), status);
    QCOMPARE(snapshot(store.storeFile()), before);

    QList<KeystoreGenericPassword> passwords{item("stale", "stale", "stale")};
    QCOMPARE(store.listGenericPasswords({}, &passwords), status);
    QVERIFY(passwords.isEmpty());
    QList<KeystoreCertificate> certificates{KeystoreCertificate()};
    QCOMPARE(store.listCertificates(&certificates), status);
    QVERIFY(certificates.isEmpty());
    certificates = {KeystoreCertificate()};
    QCOMPARE(store.listCACertificates(&certificates), status);
    QVERIFY(certificates.isEmpty());
    QList<KeystoreIdentity> identities{KeystoreIdentity()};
    QCOMPARE(store.listIdentities(&identities), status);
    QVERIFY(identities.isEmpty());
}

QTEST_GUILESS_MAIN(KeystoreTest)
#include "tst_keystore.moc"
