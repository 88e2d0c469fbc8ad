/*
 * Checks, with the NSS programs certutil and tstclnt, what installing, deleting and renewing an
 * identity leaves in the database below HOME. Before each test init() makes a fresh HOME and a new
 * CA, and the test then goes through install() to import a certificate with its key. Publication
 * can still be running when an import or deletion returns, so waitForPending() has to come between
 * a change and a look at the database. HOME and the database belong to one test, while m_home
 * serves the whole run.
 */
#include "ActivityLogLines.h"
#include "TestCertificates.h"
#include "TestHome.h"

#include "enroll/CVImportX509Certificate.h"
#include "platform/UserDefaults.h"
#include "records/CorvaneKeychain.h"
#include "records/NssPublication.h"
#include "workflows/RenewedCertificateCleanup.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/pem.h>

#include <memory>

using namespace TestCertificates;

namespace {

// The label goes into a regular expression unescaped, which works as long as it holds only letters
// and spaces.
const QString kLabel = QStringLiteral("Velmora Corvane Jane Doe");

// Runs a tool to its end; its standard output and error together.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A tool that cannot be started yields this text in place of its output, so a check that
    // expects a label fails with the reason in its message.
    if (!process.waitForStarted(10000))
        return QStringLiteral("cannot start ") + program;
    // Neither the exit code nor a timeout is reported: callers judge by the text alone, which
    // after 30 seconds is whatever has arrived by then.
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAll());
}

QByteArray pem(X509 *cert)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // The data pointer belongs to the BIO, so the bytes are copied before BIO_free() releases
    // them.
    QByteArray result(data, length);
    BIO_free(bio);
    return result;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure too. The file is closed when the object goes out of scope,
    // so tools started later see the full content.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// The identities Corvane installs in the login keystore, seen through NSS's own tools in a
// database below the test's own HOME.
class TestNssPublication : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void publishedIdentityAuthenticates();
    void deletionRemovesCertificateAndKey();
    void renewalReplacesCertificateUnderTheLabel();
    void passwordProtectedDatabaseIsLeftAlone();
    void settingOffPublishesNothing();
    void unusableDatabaseIsOnlyALogLine();

private:
    // The prefix "sql:" selects the SQLite form of an NSS database. The directory is asked for at
    // each call because HOME changes from test to test.
    QString database() const { return QStringLiteral("sql:") + NssPublication::databaseDirectory(); }
    QString certificates() const { return run("certutil", {"-L", "-d", database()}); }
    QString keys() const { return run("certutil", {"-K", "-d", database()}); }
    // Installs a certificate for "Jane Doe" from the CA (serial other than the CA's own, which NSS
    // would take for a reused issuer and serial), with a key of its own, the way an
    // enrollment does, and waits for the publication.
    Cert install(const Key &key, long serial);

    TestHome m_home; // one for the whole run: the activity log stays where it was opened
    // Held by pointer so that cleanup() can delete the directory and init() can make another.
    std::unique_ptr<QTemporaryDir> m_userHome;
    Key m_caKey;
    Cert m_ca;
};

void TestNssPublication::init()
{
    // settingOffPublishesNothing() turns publishing off; without this removal the setting could
    // carry over to tests that expect a publication.
    UserDefaults::standardUserDefaults().removeObjectForKey(NssPublication::kPublishKey);
    m_userHome = std::make_unique<QTemporaryDir>();
    // Set before anything is installed. The tools started by run() inherit it as well.
    qputenv("HOME", m_userHome->path().toUtf8());
    m_caKey = makeKey();
    m_ca = makeCertificate("Test CA", m_caKey.get(), nullptr, nullptr, true);
}

void TestNssPublication::cleanup()
{
    // A publication still at work would otherwise write into a directory being removed, or into
    // the HOME of the next test. unusableDatabaseIsOnlyALogLine() ends with a deletion and relies
    // on this wait.
    QVERIFY(NssPublication::waitForPending(60000));
    m_userHome.reset();
}

Cert TestNssPublication::install(const Key &key, long serial)
{
    Cert cert = makeCertificate("Jane Doe", key.get(), m_ca.get(), m_caKey.get(), false, serial);
    if (CVImportX509Certificate::importX509Certificate(cert.get(), key.get(), "Jane Doe") != 1)
        return nullptr;
    // Only the end of the publication is awaited, not its success: with an unusable database the
    // certificate is returned all the same. Null means that the import failed or the wait ran out.
    if (!NssPublication::waitForPending(60000))
        return nullptr;
    return cert;
}

void TestNssPublication::publishedIdentityAuthenticates()
{
    const Key key = makeKey();
    QVERIFY(install(key, 11));
    // certutil shows "u" where the database also holds the private key of the certificate, so
    // "u,u,u" tells more than that the certificate is there. The column is padded with spaces,
    // hence "\\s+".
    QVERIFY2(certificates().contains(QRegularExpression(kLabel + "\\s+u,u,u")), qPrintable(certificates()));
    QVERIFY2(keys().contains(kLabel), qPrintable(keys()));

    // A TLS server of the test's own that demands a client certificate issued by the CA.
    QTemporaryDir files;
    const Key serverKey = makeKey();
    // Serial 7 keeps the server certificate apart from the client's 11, as both come from the same
    // issuer.
    const Cert server = makeCertificate("127.0.0.1", serverKey.get(), m_ca.get(), m_caKey.get(), false, 7);
    QVERIFY(writeFile(files.filePath("ca.pem"), pem(m_ca.get())));
    QVERIFY(writeFile(files.filePath("server.pem"), pem(server.get())));
    QVERIFY(writeFile(files.filePath("server.key"), keyPem(serverKey.get())));
    QProcess sServer;
    sServer.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the system choose a free port, which is read from the ACCEPT line below.
    // "-Verify" makes the client certificate compulsory, where "-verify" would only ask for it,
    // and "-naccept 1" ends the server after one connection.
    sServer.start("openssl", {"s_server", "-accept", "127.0.0.1:0", "-naccept", "1", "-Verify", "1", "-CAfile",
                              files.filePath("ca.pem"), "-cert", files.filePath("server.pem"), "-key",
                              files.filePath("server.key")});
    QString output;
    const QRegularExpression accept("ACCEPT 127\\.0\\.0\\.1:(\\d+)");
    QTRY_VERIFY_WITH_TIMEOUT((output += QString::fromUtf8(sServer.readAll())).contains(accept), 20000);
    const QString port = accept.match(output).captured(1);

    // tstclnt sends what it reads once it has shaken hands; the server prints what it receives.
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    // "-n" names the client certificate by its label, and "-o" lets the client go on even if it
    // would not accept the server's certificate, which is not what is tested here.
    client.start("tstclnt", {"-h", "127.0.0.1", "-p", port, "-d", database(), "-n", kLabel, "-o"});
    client.write("hello\n");
    // A client that ends early also stops the wait, so a failed handshake does not cost the full
    // 30 seconds. The verdict falls in the checks further down.
    QTRY_VERIFY_WITH_TIMEOUT((output += QString::fromUtf8(sServer.readAll())).contains("hello")
                                 || client.state() == QProcess::NotRunning,
                             30000);
    client.kill();
    client.waitForFinished();
    sServer.kill();
    sServer.waitForFinished();
    // Both processes have ended, so this takes the rest of their output, for the checks and for
    // the message on failure.
    output += QString::fromUtf8(sServer.readAll() + client.readAll());
    QVERIFY2(output.contains("hello") && output.contains("Client certificate")
                 && output.contains("subject=CN = Jane Doe"),
             qPrintable(output));
    QVERIFY2(output.contains("depth=0 CN = Jane Doe\nverify return:1"), qPrintable(output));
}

void TestNssPublication::deletionRemovesCertificateAndKey()
{
    const Key key = makeKey();
    const Cert cert = install(key, 11);
    QVERIFY(cert);
    // Seen here first, so that its absence later means removal and not a publication that never
    // took place.
    QVERIFY(certificates().contains(kLabel));

    QVERIFY(CorvaneKeychain::deleteCertificate(cert.get()));
    QVERIFY(NssPublication::waitForPending(60000));
    QVERIFY2(!certificates().contains(kLabel), qPrintable(certificates()));
    QVERIFY2(!keys().contains(kLabel), qPrintable(keys()));
}

void TestNssPublication::renewalReplacesCertificateUnderTheLabel()
{
    const Key oldKey = makeKey();
    const Cert old = install(oldKey, 11);
    const Key newKey = makeKey();
    // The same subject and issuer with another serial and key: until the cleanup runs, old and
    // renewed identity compete for one label.
    const Cert renewed = install(newKey, 12);
    QVERIFY(old && renewed);

    RenewedCertificateCleanup::Services services = RenewedCertificateCleanup::defaultServices();
    // Only this service is taken out; the others stay as they are, so the deletion is a real one.
    services.refreshLocalNotification = nullptr;
    RenewedCertificateCleanup cleanup(services);
    QVERIFY(cleanup.deleteAtUpdateCert({{"kSHA1Attrs", CorvaneKeychain::sha1ByData(der(old.get()))},
                                        {"KeyChain", "login"}}) >= 0);
    QVERIFY(NssPublication::waitForPending(60000));

    // Only the renewed certificate is left under the label, with its key.
    QString listed = run("certutil", {"-L", "-d", database(), "-n", kLabel, "-a"});
    // certutil ends its lines with CR and LF, OpenSSL with LF alone, so the CRs go before the
    // comparison. A second certificate under the label would make the texts differ.
    QCOMPARE(listed.remove('\r').trimmed().toUtf8(), pem(renewed.get()).trimmed());
    QCOMPARE(keys().count(kLabel), 1);
}

void TestNssPublication::passwordProtectedDatabaseIsLeftAlone()
{
    QTemporaryDir files;
    QVERIFY(writeFile(files.filePath("password"), "not-empty\n"));
    QVERIFY(QDir().mkpath(NssPublication::databaseDirectory()));
    // Creates the database with a password, in a folder that has to exist already. Listing
    // certificates needs no password, so the state before and after can be compared.
    run("certutil", {"-N", "-d", database(), "-f", files.filePath("password")});
    const QString before = certificates();

    ActivityLogLines log({"NSS:"});
    QVERIFY(install(makeKey(), 11));
    QCOMPARE(certificates(), before);
    // The whole list is compared, so a second line about NSS would fail the test as well.
    QCOMPARE(log.lines(), QStringList{"[INFO] NSS: " + NssPublication::databaseDirectory()
                                      + " is protected by a password, left alone"});
}

void TestNssPublication::settingOffPublishesNothing()
{
    UserDefaults::standardUserDefaults().setBool(false, NssPublication::kPublishKey);
    const Key key = makeKey();
    const Cert cert = install(key, 11);
    QVERIFY(cert);
    QVERIFY(CorvaneKeychain::deleteCertificate(cert.get()));
    QVERIFY(NssPublication::waitForPending(60000));
    // Checked after both an installation and a deletion: with the setting off, not even the parent
    // folder may appear.
    QVERIFY(!QFileInfo::exists(m_userHome->filePath(".pki")));
}

void TestNssPublication::unusableDatabaseIsOnlyALogLine()
{
    // A file where the folder of the database belongs.
    QVERIFY(writeFile(m_userHome->filePath(".pki"), "not a folder"));
    ActivityLogLines log({"NSS:"});
    const Key key = makeKey();
    const Cert cert = install(key, 11); // the installation itself succeeds
    QVERIFY(cert);
    // Compared before the deletion, which could add lines of its own.
    QCOMPARE(log.lines(), QStringList{"[ERRR] NSS: cannot create " + NssPublication::databaseDirectory()});
    QVERIFY(CorvaneKeychain::deleteCertificate(cert.get()));
}

QTEST_GUILESS_MAIN(TestNssPublication)
#include "tst_nsspublication.moc"
