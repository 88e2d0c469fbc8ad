/*
 * Checks when a certificate counts as trusted: through an anchor the user added or one in the
 * system anchor folder, and not otherwise. The tests create certificates on the spot, change the
 * stored anchors and evaluate again, so each change has to show at the next call. Every slot makes
 * its own TestHome first, before it touches the store, which keeps anchors from leaking between
 * slots.
 */
#include "TestCertificates.h"
#include "TestHome.h"

#include "server/TrustStore.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace TestCertificates;

class TestTrustStore : public QObject
{
    Q_OBJECT

private slots:
    void userChoiceDecidesTrust();
    void systemKeychainAnchorsCount();
    void unreadableInputIsNotTrusted();
    void unreadableAnchorIsReported();
};

void TestTrustStore::userChoiceDecidesTrust()
{
    TestHome home;
    const Key caKey = makeKey();
    // With no issuer given the root signs itself; the leaf below is signed with the root's key, so
    // it can only be trusted through the root.
    const Cert ca = makeCertificate("Corvane Test Root", caKey.get(), nullptr, nullptr, true);
    const Key leafKey = makeKey();
    const Cert leaf = makeCertificate("leaf", leafKey.get(), ca.get(), caKey.get(), false, 2);

    QString error;
    QVERIFY(!TrustStore::evaluate(ca.get(), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!TrustStore::evaluate(leaf.get()));

    QVERIFY(TrustStore::addUserAnchor(toQt(ca.get())));
    QVERIFY(TrustStore::evaluate(ca.get()));
    // The leaf was never added itself. It passes because its issuer is now an anchor.
    QVERIFY(TrustStore::evaluate(leaf.get()));
    QCOMPARE(TrustStore::userAnchors().size(), 1);
    QVERIFY(TrustStore::allAnchors().contains(toQt(ca.get())));

    // An anchor is stored under its SHA-256 fingerprint, so the file can be found from the
    // certificate alone.
    const QFileInfo stored(TrustStore::userAnchorDirectory() + "/" + TrustStore::sha256Fingerprint(toQt(ca.get())) + ".pem");
    QVERIFY(stored.exists());
    // The mask keeps only the group and other bits for reading and writing; an empty result means
    // that nobody but the owner has them.
    QCOMPARE(stored.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    QCOMPARE(QFileInfo(TrustStore::userAnchorDirectory()).permissions() & (QFile::ReadOther | QFile::ExeOther),
             QFile::Permissions());

    QVERIFY(TrustStore::removeUserAnchor(toQt(ca.get())));
    QVERIFY(!TrustStore::evaluate(leaf.get()));
}

void TestTrustStore::systemKeychainAnchorsCount()
{
    TestHome home;
    const QString dir = home.path() + "/system-anchors";
    QVERIFY(QDir().mkpath(dir));
    const Key caKey = makeKey();
    const Cert ca = makeCertificate("System Root", caKey.get(), nullptr, nullptr, true);
    QFile file(dir + "/root.pem");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(toQt(ca.get()).toPem());
    // Closing writes out the buffered bytes, so the evaluation below finds the complete file.
    file.close();

    // The folder is a setting of the whole process, so the old value is put back for the slots
    // that follow. The last check shows that trust goes away with it.
    const QString previous = TrustStore::systemKeychainAnchorDirectory();
    TrustStore::setSystemKeychainAnchorDirectory(dir);
    QVERIFY(TrustStore::evaluate(ca.get()));
    TrustStore::setSystemKeychainAnchorDirectory(previous);
    QVERIFY(!TrustStore::evaluate(ca.get()));
}

void TestTrustStore::unreadableInputIsNotTrusted()
{
    TestHome home;
    QVERIFY(!TrustStore::evaluate(nullptr));
    QVERIFY(!TrustStore::addUserAnchor(QSslCertificate()));
}

// A damaged anchor file cannot be trusted, but the listing says that it left something out, and
// the anchor still counts as the user's.
void TestTrustStore::unreadableAnchorIsReported()
{
    TestHome home;
    const Key caKey = makeKey();
    // The temporary Cert is destroyed at the end of this statement; the test goes on with the Qt
    // certificate.
    const QSslCertificate ca = toQt(makeCertificate("Corvane Test Root", caKey.get(), nullptr, nullptr, true).get());
    bool ok = false;
    QVERIFY(TrustStore::userAnchors(&ok).isEmpty());
    QVERIFY(ok); // no folder: nothing chosen yet
    QVERIFY(TrustStore::addUserAnchor(ca));
    QCOMPARE(TrustStore::userAnchors(&ok).size(), 1);
    QVERIFY(ok);

    QFile file(TrustStore::userAnchorDirectory() + "/" + TrustStore::sha256Fingerprint(ca) + ".pem");
    // Overwrites the stored anchor in place, so its name still carries the right fingerprint while
    // its contents no longer parse.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("-----BEGIN CERTIFICATE-----\ncut short");
    file.close();
    QVERIFY(TrustStore::userAnchors(&ok).isEmpty());
    QVERIFY(!ok);
    // The listing is empty at this point, so this answer cannot depend on reading the damaged
    // certificate.
    QVERIFY(TrustStore::isUserAnchor(ca));
}

QTEST_GUILESS_MAIN(TestTrustStore)
#include "tst_truststore.moc"
