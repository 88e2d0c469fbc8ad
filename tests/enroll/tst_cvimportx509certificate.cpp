/*
 * Checks how CVImportX509Certificate packs a certificate and key into a PKCS#12 archive and
 * installs them in the login keystore. The archive is judged from outside, by running the openssl
 * command on it and reading its report. The import slots go through Keystore instead: they look
 * the identity up by label, compare both halves with the input, and make sure refused input leaves
 * nothing behind. Keys and certificates are made afresh in each slot.
 */
#include "TestCertificates.h"
#include "TestHome.h"

#include "enroll/CVImportX509Certificate.h"
#include "platform/Keystore.h"

#include <QProcess>
#include <QTemporaryFile>
#include <QTest>

#include <openssl/pem.h>

using namespace TestCertificates;

class TestCVImportX509Certificate : public QObject
{
    Q_OBJECT

private slots:
    void archiveUsesTheOldAlgorithms();
    void everyArchiveHasItsOwnPassphrase();
    void importsIdentityWithLabel();
    void missingPiecesImportNothing();
};

void TestCVImportX509Certificate::archiveUsesTheOldAlgorithms()
{
    const Key key = makeKey();
    const Cert cert = makeCertificate("Jane Doe", key.get(), nullptr, nullptr, false);
    const auto archive =
        CVImportX509Certificate::createPKCS12DataWithCertificate(cert.get(), key.get(), "Velmora Corvane Jane Doe");
    QVERIFY(archive);

    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(archive->der);
    // The bytes must leave Qt's buffer before another process opens the file by name.
    file.flush();
    QProcess openssl;
    // Starting from the system environment keeps PATH, which is needed to find the openssl
    // program.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("P12_PASS", QString::fromLatin1(archive->passphrase)); // never on a command line
    openssl.setProcessEnvironment(env);
    // readAll reads one channel, so both are merged to catch the report whichever stream it is
    // written to.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start("openssl", QStringList{"pkcs12", "-info", "-noout", "-legacy", "-in", file.fileName(), "-passin",
                                         "env:P12_PASS"});
    // False if the program could not start or did not end within 30 seconds.
    QVERIFY(openssl.waitForFinished(30000));
    const QString info = QString::fromUtf8(openssl.readAll());
    QCOMPARE(openssl.exitCode(), 0);
    QVERIFY2(info.contains("MAC: sha1, Iteration 2048"), qPrintable(info));
    QVERIFY2(info.contains("PKCS7 Encrypted data: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"), qPrintable(info));
    QVERIFY2(info.contains("Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"), qPrintable(info));
    QCOMPARE(info.count("Certificate bag"), 1); // no further certificates
}

void TestCVImportX509Certificate::everyArchiveHasItsOwnPassphrase()
{
    const Key key = makeKey();
    const Cert cert = makeCertificate("Jane Doe", key.get(), nullptr, nullptr, false);
    // Key, certificate and name are the same for both calls, so differing passphrases cannot stem
    // from the input.
    const auto first = CVImportX509Certificate::createPKCS12DataWithCertificate(cert.get(), key.get(), "a");
    const auto second = CVImportX509Certificate::createPKCS12DataWithCertificate(cert.get(), key.get(), "a");
    QVERIFY(first && second);
    QVERIFY(first->passphrase.size() >= 32);
    QVERIFY(first->passphrase != second->passphrase);
}

void TestCVImportX509Certificate::importsIdentityWithLabel()
{
    TestHome home;
    const Key key = makeKey();
    const Cert cert = makeCertificate("Jane Doe", key.get(), nullptr, nullptr, false);
    // The result is 1 on success and -1 on failure. The name given is just the tail of the stored
    // label: "Jane Doe" is found as "Velmora Corvane Jane Doe".
    QCOMPARE(CVImportX509Certificate::importX509Certificate(cert.get(), key.get(), "Jane Doe"), 1);

    KeystoreIdentity identity;
    QCOMPARE(Keystore::login().findIdentityByLabel("Velmora Corvane Jane Doe", &identity),
             int(Keystore::errSecSuccess));
    QCOMPARE(identity.certificate, der(cert.get()));
    // The keystore hands the private key back as PEM text, while the certificate is DER. The BIO
    // borrows the bytes, so identity must stay alive while it is read.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(identity.privateKey.constData(), int(identity.privateKey.size())), BIO_free);
    Key stored(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    QVERIFY(stored);
    // This compares public parts; that a private key was stored follows from
    // PEM_read_bio_PrivateKey having parsed it.
    QCOMPARE(EVP_PKEY_eq(stored.get(), key.get()), 1);

    // The same identity again is a duplicate, which is not an installed identity.
    QCOMPARE(CVImportX509Certificate::importX509Certificate(cert.get(), key.get(), "Jane Doe"), -1);
}

void TestCVImportX509Certificate::missingPiecesImportNothing()
{
    TestHome home;
    const Key key = makeKey();
    const Cert cert = makeCertificate("Jane Doe", key.get(), nullptr, nullptr, false);
    QVERIFY(!CVImportX509Certificate::createPKCS12DataWithCertificate(nullptr, key.get(), "x"));
    QVERIFY(!CVImportX509Certificate::createPKCS12DataWithCertificate(cert.get(), nullptr, "x"));
    QCOMPARE(CVImportX509Certificate::importX509Certificate(nullptr, key.get(), "Jane Doe"), -1);
    // The certificate was made for key, so an unrelated key must be refused even though both
    // arguments are present.
    const Key otherKey = makeKey();
    QCOMPARE(CVImportX509Certificate::importX509Certificate(cert.get(), otherKey.get(), "Jane Doe"), -1);
    // Checked after the refused imports, so a partial write by either would show. The slot before
    // installed an identity and did not remove it, so this also needs a store that does not carry
    // over between slots.
    QVERIFY(Keystore::login().identities().isEmpty());
}

QTEST_GUILESS_MAIN(TestCVImportX509Certificate)
#include "tst_cvimportx509certificate.moc"
