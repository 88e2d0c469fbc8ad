/*
 * Checks what the application reports when login and System keystore are read together, above all
 * that a System identity comes with its certificate but without its key. The certificates are made
 * once, while init() builds new keystores for each test and puts one identity into each. The tests
 * then damage, edit or close off the System key file and ask the same queries again. Expected
 * lists name the login identity before the System ones, and their order counts.
 */
#include "records/CorvaneKeychain.h"

#include "platform/Keystore.h"
#include "records/InstalledIdentities.h"

#include "TestCertificates.h"
#include "TestFiles.h"
#include "TestHome.h"
#include "ThrowawayUser.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QTest>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TestCertificates;
using namespace TestFiles;

namespace {

// Keeps the order and any duplicates of the entries, so comparisons cover both. An entry without
// "sha1" gives an empty string and does not go unnoticed.
QStringList fingerprints(const QList<QVariantMap> &keys)
{
    QStringList list;
    for (const QVariantMap &entry : keys)
        list << entry.value("sha1").toString();
    return list;
}

} // namespace

// The application lists the System identities from the part of the System keystore every user
// may read: certificates, labels and whether a key is stored, never a key.
class TestSystemIdentities : public QObject
{
    Q_OBJECT

    Key m_loginKey;
    QByteArray m_loginDer;
    Key m_systemKey;
    QByteArray m_systemDer;
    // Despite the name there is a key: addIdentity() is given one, and
    // identityWithoutKeyIsNoPrivateKey() then takes it out of the key file.
    Key m_keylessKey;
    QByteArray m_keylessDer;
    std::unique_ptr<TestHome> m_home;

private slots:
    void initTestCase()
    {
        m_loginKey = makeKey();
        m_loginDer = der(makeCertificate("Login", m_loginKey.get(), nullptr, nullptr, false, 1).get());
        m_systemKey = makeKey();
        m_systemDer = der(makeCertificate("System", m_systemKey.get(), nullptr, nullptr, false, 2).get());
        m_keylessKey = makeKey();
        m_keylessDer = der(makeCertificate("Keyless", m_keylessKey.get(), nullptr, nullptr, false, 3).get());
    }

    void init()
    {
        m_home = std::make_unique<TestHome>();
        // Has to come before the first use of Keystore::system(), so that the test writes below
        // its own home and not into the keystore of the machine.
        Keystore::setSystemRoot(m_home->path() + "/system-keychain");
        QCOMPARE(Keystore::login().addIdentity(m_loginDer, keyPem(m_loginKey.get()), "Login"), 0);
        QCOMPARE(Keystore::system().addIdentity(m_systemDer, keyPem(m_systemKey.get()), "System"), 0);
    }

    void cleanup()
    {
        // The root is a static setting that outlives the test, so it is put back before the
        // directory it points to is deleted.
        Keystore::setSystemRoot("/var/lib/corvane/system-keychain");
        m_home.reset();
    }

    void systemIdentityComesWithoutKey()
    {
        // The application never opens the private part, even where it could: a key part that
        // does not decode changes nothing for it.
        QVERIFY(writeBytes(Keystore::system().keyFile(), "not a keystore"));

        bool ok = false;
        const std::optional<CertificateAndKey> system =
            CorvaneKeychain::getCertificateAndKey(CorvaneKeychain::sha1ByData(m_systemDer), &ok);
        QVERIFY(ok);
        // The missing key is the point here: the certificate is found and marked as a System one,
        // but the caller gets no key to use.
        QVERIFY(system && system->cert && !system->key && system->isSystemKeychain);
        QCOMPARE(der(system->cert.get()), m_systemDer);
        const std::optional<CertificateAndKey> login =
            CorvaneKeychain::getCertificateAndKey(CorvaneKeychain::sha1ByData(m_loginDer), &ok);
        QVERIFY(ok);
        QVERIFY(login && login->cert && login->key && !login->isSystemKeychain);

        QCOMPARE(CorvaneKeychain::allIdentity(&ok), (QList<QByteArray>{m_loginDer, m_systemDer}));
        QVERIFY(ok);
        QCOMPARE(CorvaneKeychain::getIdentitiesTypeRef(&ok).size(), size_t(2));
        QVERIFY(ok);
        // The System identity counts as having a key although the key file is unreadable at this
        // point, so the answer must come from the public part.
        QCOMPARE(fingerprints(CorvaneKeychain::getPrivateKeys(&ok)),
                 (QStringList{CorvaneKeychain::sha1ByData(m_loginDer), CorvaneKeychain::sha1ByData(m_systemDer)}));
        QVERIFY(ok);
        QVERIFY(InstalledIdentities::getListCertificate().value_or(QString()).contains(
            CorvaneKeychain::sha1ByData(m_systemDer)));
    }

    // An identity whose key the System keystore no longer holds is listed, but not as a key.
    void identityWithoutKeyIsNoPrivateKey()
    {
        Keystore system = Keystore::system();
        QCOMPARE(system.addIdentity(m_keylessDer, keyPem(m_keylessKey.get()), "Keyless"), 0);
        QCborMap keys = QCborValue::fromCbor(fileBytes(system.keyFile())).toMap();
        QCborArray keyList = keys.value(QString("keys")).toArray();
        // One key from init() and the one just added. The new key is expected at the end, which is
        // why removeLast() below hits the right one.
        QCOMPARE(keyList.size(), 2);
        keyList.removeLast();
        // toArray() gave a copy, so the shortened list has to be put back into the map before the
        // map is written.
        keys[QString("keys")] = keyList;
        QVERIFY(writeBytes(system.keyFile(), keys.toCborValue().toCbor()));
        // The next write tells the public part.
        QCOMPARE(system.addGenericPassword({}), 0);

        const QString keyless = CorvaneKeychain::sha1ByData(m_keylessDer);
        bool ok = false;
        // Login, System and Keyless: losing the key does not take the certificate off the list.
        QCOMPARE(CorvaneKeychain::allIdentity(&ok).size(), 3);
        QVERIFY(ok);
        QVERIFY(CorvaneKeychain::getCertificateAndKey(keyless).has_value());
        const QStringList withKeys = fingerprints(CorvaneKeychain::getPrivateKeys(&ok));
        QVERIFY(ok);
        QCOMPARE(withKeys,
                 (QStringList{CorvaneKeychain::sha1ByData(m_loginDer), CorvaneKeychain::sha1ByData(m_systemDer)}));
        // The optional must hold a value: false says that the identity has no key, while an empty
        // one would be no answer and fails the comparison.
        QVERIFY(InstalledIdentities::isExistCert(keyless) == std::optional<bool>(false));
        QVERIFY(InstalledIdentities::isExistCert(CorvaneKeychain::sha1ByData(m_systemDer)) == std::optional<bool>(true));
    }

    // An ordinary user, for whom the private part is closed, sees the System identity all the
    // same. The child runs as the throwaway user and tells by its exit code which check failed.
    void ordinaryUserSeesSystemIdentities()
    {
        if (::geteuid() != 0)
            QSKIP("only root can run a child as another user");
        // Others get the right to pass through the home, not to list it. Without it the child
        // could reach neither its own folder nor the System keystore below.
        QVERIFY(QFile::setPermissions(m_home->path(), QFile::permissions(m_home->path()) | QFileDevice::ExeOther));
        const QString userHome = m_home->path() + "/user";
        QVERIFY(QDir().mkpath(userHome));
        QVERIFY(ThrowawayUser::giveTo(userHome));
        const QString systemSha1 = CorvaneKeychain::sha1ByData(m_systemDer);

        // The values serve as exit codes: a child that stops at Listing exits with 2, and the
        // comparison at the end shows 2 against 0.
        enum Failure { Passed, DroppingRights, Listing, Finding, PrivateKeys, ListText };
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // Every path through this block ends in _exit(). Returning would run the remaining tests a
        // second time in the child and delete the home the parent still uses.
        if (child == 0) {
            // A bound on the child's life: one that hangs ends by this signal, which the parent sees.
            ::alarm(60);
            qputenv("CORVANE_HOME", QFile::encodeName(userHome));
            // The order matters: once setuid() has given up root, setgroups() and setgid() would
            // be refused.
            if (::setgroups(0, nullptr) != 0 || ::setgid(ThrowawayUser::kGid) != 0
                || ::setuid(ThrowawayUser::kUid) != 0)
                ::_exit(DroppingRights);
            bool ok = false;
            // Only the System identity is expected, as CORVANE_HOME now names an empty folder and
            // the login identity stayed in the parent's home.
            if (CorvaneKeychain::allIdentity(&ok) != QList<QByteArray>{m_systemDer} || !ok)
                ::_exit(Listing);
            const std::optional<CertificateAndKey> identity = CorvaneKeychain::getCertificateAndKey(systemSha1, &ok);
            if (!ok || !identity || !identity->cert || identity->key || !identity->isSystemKeychain)
                ::_exit(Finding);
            if (fingerprints(CorvaneKeychain::getPrivateKeys(&ok)) != QStringList{systemSha1} || !ok)
                ::_exit(PrivateKeys);
            if (!InstalledIdentities::getListCertificate().value_or(QString()).contains(systemSha1))
                ::_exit(ListText);
            ::_exit(Passed);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // An exit code exists only after a normal end, so this comes before WEXITSTATUS(). A child
        // stopped by the alarm fails here.
        QVERIFY2(WIFEXITED(status), "the child ended by a signal");
        QCOMPARE(WEXITSTATUS(status), int(Passed));
    }
};

QTEST_GUILESS_MAIN(TestSystemIdentities)
#include "tst_systemidentities.moc"
