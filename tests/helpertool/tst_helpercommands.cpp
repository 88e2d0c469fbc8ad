// The helper's three System-keychain commands as a client sees them over the named socket: the
// replies and what ends up in the split keystore. The test process (root) holds the reference,
// and with no polkit on the bus root is granted every right.
#include "HelperTestData.h"
#include "HelperToolProcess.h"
#include "TestFiles.h"

#include "helpertool/SystemKeychain.h"
#include "platform/Keystore.h"

#include <QtTest>

#include <sys/stat.h>

using TestFiles::fileBytes;

// Runs each command against a real helper process and checks two things: the reply that comes back
// and the keystore files left on disk. Qt Test calls init() and cleanup() around every data row,
// so each row gets its own helper, connection and reference, and nothing a row installs reaches
// the next one. Tests send through command() and then open the store themselves with keystore(),
// without asking the helper what it did. The certificates in m_data are the one state shared by
// all rows. Failures are compared as exact text, so a changed word or status code in the helper
// shows up here.
class tst_HelperCommands : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before everything else; if it fails or skips, none of the test
    // functions run.
    void initTestCase() { HELPER_TESTS_NEED_ROOT(); }
    void init();
    void cleanup();

    void installIdentity();
    void wrongArchivePassword();
    void installCATwice();
    void installCARefusesWhatIsNoCertificate_data();
    void installCARefusesWhatIsNoCertificate();
    void removeCertificate_data();
    void removeCertificate();
    void removalTakesOneItem();
    void oversizeIsRefused_data();
    void oversizeIsRefused();
    void caCertificatesAreCapped();
    void addingCALeavesKeysAlone();
    void damagedKeystoreIsReportedAndKept();
    void authorizationOfWrongSize_data();
    void authorizationOfWrongSize();
    void unknownReference();

private:
    // Makes a new object for each call, on the folder of the current helper, so it can be used
    // only between init() and cleanup(). The layout has to be the split one, as the tests look at
    // the key file and the public file separately.
    Keystore keystore() const { return Keystore(m_helper->keystoreRoot(), Keystore::Layout::Split); }
    HelperReply command(const QString &name, const QCborMap &arguments)
    {
        return helperRequest(m_connection, name, arguments);
    }

    // Built with the test object and not in init(), because the _data functions use it and Qt Test
    // runs those before init(). They cannot use m_helper or m_reference, which do not exist yet at
    // that point.
    HelperTestData m_data;
    std::unique_ptr<HelperToolProcess> m_helper;
    // Created with the test object as parent, but deleted in cleanup(): waiting for the parent
    // would keep the connections of all rows until the end of the run.
    HelperConnection *m_connection = nullptr;
    // Belongs to the helper started for this row and means nothing to the next one.
    QByteArray m_reference;
};

void tst_HelperCommands::init()
{
    // The order is fixed: the connection needs a running helper, and the reference needs the
    // connection it is created over.
    m_helper = std::make_unique<HelperToolProcess>();
    QVERIFY(m_helper->start());
    m_connection = m_helper->connect(this);
    QVERIFY(m_connection);
    m_reference = createReference(m_connection);
    QCOMPARE(m_reference.size(), 32);
}

void tst_HelperCommands::cleanup()
{
    // The client end goes before the process it talks to. The pointer is cleared so that a later
    // init() that stops early does not leave a deleted object behind for the next cleanup().
    delete m_connection;
    m_connection = nullptr;
    // The log has to be printed before m_helper is reset, since it is read through that object.
    // m_helper is tested too, because init() itself may be what failed.
    if (QTest::currentTestFailed() && m_helper)
        qWarning().noquote() << "helper log:\n" << m_helper->log();
    m_helper.reset();
}

void tst_HelperCommands::installIdentity()
{
    const HelperReply reply = command(Common::kInstallCertToSystemKeychain,
                                      installCertArguments(m_reference, m_data.archive(), QString::fromLatin1(HelperTestData::kPassword)));
    QVERIFY(reply.message);
    // An empty map is how the helper reports success. The message is checked first because a
    // connection closed without an answer has none.
    QCOMPARE(reply.arguments(), QCborMap());

    KeystoreIdentity identity;
    // The identity is looked up by the fingerprint of its certificate, so this also shows that the
    // archive's leaf, and not another certificate, was stored with the key.
    QCOMPARE(keystore().findIdentity(KeystoreCertificate::sha1Fingerprint(m_data.leafDer()), &identity), 0);
    QCOMPARE(identity.label, QString::fromLatin1(HelperTestData::kFriendlyName));
    QVERIFY(identity.hasKey);

    // The key is in the root-only part and nowhere in the part every user reads.
    QFile publicPart(keystore().storeFile());
    QFile privatePart(keystore().keyFile());
    QVERIFY(publicPart.open(QIODevice::ReadOnly));
    QVERIFY(privatePart.open(QIODevice::ReadOnly));
    const QByteArray publicBytes = publicPart.readAll();
    const QByteArray privateBytes = privatePart.readAll();
    const QByteArray keyBody = m_data.leafKeyPem().split('\n').value(1);
    QVERIFY(!keyBody.isEmpty());
    QVERIFY(privateBytes.contains(keyBody));
    QVERIFY(!publicBytes.contains(keyBody));
    QVERIFY(!publicBytes.contains("PRIVATE KEY"));
    QVERIFY(publicBytes.contains(m_data.leafDer()));

    struct stat status{};
    QCOMPARE(::stat(QFile::encodeName(keystore().keyFile()).constData(), &status), 0);
    // The mask drops the file type but keeps the set-id and sticky bits along with the
    // permissions, so the mode must be exactly 0600 with none of those set.
    QCOMPARE(status.st_mode & 07777, mode_t(0600));
    QCOMPARE(::stat(QFile::encodeName(QFileInfo(keystore().keyFile()).path()).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0700));
    // The public half must stay readable by every user: 0644 for the file and 0755 for its folder,
    // or other users could not reach the certificates.
    QCOMPARE(::stat(QFile::encodeName(keystore().storeFile()).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0644));
    QCOMPARE(::stat(QFile::encodeName(QFileInfo(keystore().storeFile()).path()).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0755));
}

void tst_HelperCommands::wrongArchivePassword()
{
    const HelperReply reply = command(Common::kInstallCertToSystemKeychain,
                                      installCertArguments(m_reference, m_data.archive(), QStringLiteral("not the password")));
    // The text has one line per step, each with its status: opening the keystore worked (0), the
    // import did not (-25293). A wrong password must leave no identity behind.
    QCOMPARE(reply.failure(), QStringLiteral("SecKeychainOpen: 0\nSecPKCS12Import: -25293\n"));
    QVERIFY(keystore().identities().isEmpty());
    // The password never reaches the log.
    QVERIFY(!m_helper->log().contains(QStringLiteral("not the password")));
}

void tst_HelperCommands::installCATwice()
{
    HelperReply reply = command(Common::kInstallCACertToSystemKeychain, installCAArguments(m_reference, m_data.caDer()));
    QVERIFY(reply.message);
    QCOMPARE(reply.arguments(), QCborMap());
    // The same bytes again must be refused without harm to the first copy; the list below still
    // holds exactly one.
    reply = command(Common::kInstallCACertToSystemKeychain, installCAArguments(m_reference, m_data.caDer()));
    QCOMPARE(reply.failure(), QStringLiteral("errSecDuplicateItem"));

    const QList<KeystoreCertificate> authorities = keystore().caCertificates();
    QCOMPARE(authorities.size(), 1);
    QCOMPARE(authorities.first().der, m_data.caDer());
    // Kept for chains only: no anchors folder, nothing but the two parts.
    QCOMPARE(QDir(m_helper->keystoreRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("private"), QStringLiteral("public")}));
}

void tst_HelperCommands::installCARefusesWhatIsNoCertificate_data()
{
    // The last two rows are one byte too long and one byte too short. They hold the helper to
    // using up the whole input: a parser that stopped at the end of the certificate would accept
    // the trailing zero byte.
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("not a certificate");
    QTest::newRow("certificate and more") << m_data.caDer() + QByteArray(1, '\0');
    QTest::newRow("certificate cut short") << m_data.caDer().chopped(1);
}

void tst_HelperCommands::installCARefusesWhatIsNoCertificate()
{
    QFETCH(QByteArray, data);
    const HelperReply reply = command(Common::kInstallCACertToSystemKeychain, installCAArguments(m_reference, data));
    QCOMPARE(reply.failure(), QStringLiteral("errSecCertificateCreateWithData"));
    QVERIFY(keystore().certificates().isEmpty());
}

void tst_HelperCommands::removeCertificate_data()
{
    // An empty failure text stands for success. The first three rows start from the same full
    // store and differ in what they remove; the last removes from a store in which nothing was
    // ever installed.
    QTest::addColumn<bool>("installIdentity");
    QTest::addColumn<bool>("installCA");
    QTest::addColumn<QString>("removed"); // "leaf", "ca" or "other"
    QTest::addColumn<QString>("failure");
    QTest::newRow("identity") << true << true << "leaf" << "";
    QTest::newRow("CA certificate") << true << true << "ca" << "";
    QTest::newRow("not there") << true << true << "other" << "removeCertFromSystemKeychain SecItemDelete ERROR! :-25300";
    QTest::newRow("empty store") << false << false << "leaf" << "removeCertFromSystemKeychain SecItemDelete ERROR! :-25300";
}

void tst_HelperCommands::removeCertificate()
{
    QFETCH(bool, installIdentity);
    QFETCH(bool, installCA);
    QFETCH(QString, removed);
    QFETCH(QString, failure);
    if (installIdentity)
        QCOMPARE(command(Common::kInstallCertToSystemKeychain,
                         installCertArguments(m_reference, m_data.archive(), QString::fromLatin1(HelperTestData::kPassword)))
                     .arguments(),
                 QCborMap());
    if (installCA)
        QCOMPARE(command(Common::kInstallCACertToSystemKeychain, installCAArguments(m_reference, m_data.caDer())).arguments(), QCborMap());

    // "other" picks a CA certificate that none of the rows installs, so it is well formed but
    // cannot be found.
    const QByteArray der = removed == "leaf" ? m_data.leafDer() : removed == "ca" ? m_data.caDer() : m_data.otherCaDer();
    const HelperReply reply = command(Common::kRemoveCertFromSystemKeychain, removeCertArguments(m_reference, der));
    QVERIFY(reply.message);
    QCOMPARE(reply.failure(), failure);

    KeystoreCertificate found;
    // Holds for every row: the certificate is gone either because it was removed or because it was
    // never there.
    QCOMPARE(keystore().findCertificate(KeystoreCertificate::sha1Fingerprint(der), &found), Keystore::errSecItemNotFound);
    // The "empty store" row also names the leaf, but installed nothing, so there is no key file to
    // count on. Only a row that had the identity may open it.
    if (removed == "leaf" && installIdentity) {
        // The identity went with its key.
        QVERIFY(keystore().identities().isEmpty());
        QFile privatePart(keystore().keyFile());
        QVERIFY(privatePart.open(QIODevice::ReadOnly));
        QVERIFY(!privatePart.readAll().contains(m_data.leafKeyPem().split('\n').value(1)));
    } else if (removed != "leaf") {
        // Nothing else was touched.
        QCOMPARE(keystore().identities().size(), installIdentity ? 1 : 0);
    }
    // The CA certificate must survive the removal of anything else. With "ca" removed the count
    // would be 0, which the lookup above already covers.
    if (removed != "ca")
        QCOMPARE(keystore().caCertificates().size(), installCA ? 1 : 0);
}

// The same certificate as an identity and as a certificate item: each removal takes one item,
// the identity (with its key) first.
void tst_HelperCommands::removalTakesOneItem()
{
    QCOMPARE(
        command(Common::kInstallCertToSystemKeychain,
                installCertArguments(m_reference, m_data.archive(), QString::fromLatin1(HelperTestData::kPassword)))
            .arguments(),
        QCborMap());
    // This succeeds although the identity already carries the same certificate: the duplicate
    // check for CA certificates does not count identities.
    QCOMPARE(
        command(Common::kInstallCACertToSystemKeychain, installCAArguments(m_reference, m_data.leafDer())).arguments(),
        QCborMap());

    QCOMPARE(
        command(Common::kRemoveCertFromSystemKeychain, removeCertArguments(m_reference, m_data.leafDer())).failure(),
        QString());
    QVERIFY(keystore().identities().isEmpty());
    QVERIFY(!fileBytes(keystore().keyFile()).contains(m_data.leafKeyPem().split('\n').value(1)));
    // What remains after the first removal is the plain certificate item; the key has gone with
    // the identity.
    const QList<KeystoreCertificate> items = keystore().certificates();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().der, m_data.leafDer());

    QCOMPARE(
        command(Common::kRemoveCertFromSystemKeychain, removeCertArguments(m_reference, m_data.leafDer())).failure(),
        QString());
    QVERIFY(keystore().certificates().isEmpty());
    // With both items gone, a third removal gets the same answer as for a certificate that was
    // never there.
    QCOMPARE(
        command(Common::kRemoveCertFromSystemKeychain, removeCertArguments(m_reference, m_data.leafDer())).failure(),
        QStringLiteral("removeCertFromSystemKeychain SecItemDelete ERROR! :-25300"));
}

void tst_HelperCommands::oversizeIsRefused_data()
{
    QTest::addColumn<QString>("commandName");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("failure");

    // A real CA certificate, grown past the cap by a long comment: only its size turns it away.
    TestCertificates::Cert large =
        TestCertificates::makeCertificate("Large Test CA", m_data.caKey.get(), nullptr, nullptr, true, 4);
    // The comment alone is as long as the cap, so the encoded certificate around it is sure to
    // exceed it.
    const QByteArray comment(SystemKeychain::kMaxCACertificateSize, 'x');
    TestCertificates::addExtension(large.get(), large.get(), NID_netscape_comment, comment.constData());
    // The signature covers the extensions, so it has to be made again after one is added.
    X509_sign(large.get(), m_data.caKey.get(), EVP_sha256());
    // The keystore opens (0) and the add is refused with -50, which differs from the
    // errSecCertificateCreateWithData given for data that does not parse.
    QTest::newRow("CA certificate") << Common::kInstallCACertToSystemKeychain << TestCertificates::der(large.get())
                                    << "SecKeychainOpen: 0\nSecItemAdd: -50\n";
    // The archive still imports as it is (its reader stops at its end): only its size turns it away.
    QTest::newRow("archive") << Common::kInstallCertToSystemKeychain
                             << m_data.archive() + QByteArray(SystemKeychain::kMaxArchiveSize, '\0')
                             << "SecKeychainOpen: 0\nSecPKCS12Import: -50\n";
}

void tst_HelperCommands::oversizeIsRefused()
{
    QFETCH(QString, commandName);
    QFETCH(QByteArray, data);
    QFETCH(QString, failure);
    const QCborMap arguments =
        commandName == Common::kInstallCertToSystemKeychain
            ? installCertArguments(m_reference, data, QString::fromLatin1(HelperTestData::kPassword))
            : installCAArguments(m_reference, data);
    QCOMPARE(command(commandName, arguments).failure(), failure);
    // A refusal for size must come before anything is stored, whichever command carried the data.
    QVERIFY(keystore().certificates().isEmpty());
    QVERIFY(keystore().identities().isEmpty());
}

// The store is filled to one below the cap directly; the helper adds the last one it takes.
void tst_HelperCommands::caCertificatesAreCapped()
{
    Keystore store = keystore();
    // Makes one certificate fewer than the cap: with a cap of 10 the serials would run from 100 to
    // 108, which is nine. The differing serials keep the certificates distinct, as name and key
    // are the same for all.
    for (qsizetype serial = 100; serial < 100 + SystemKeychain::kMaxCACertificates - 1; ++serial) {
        const TestCertificates::Cert filler =
            TestCertificates::makeCertificate("Filler CA", m_data.caKey.get(), nullptr, nullptr, true, long(serial));
        QCOMPARE(store.addCACertificate(TestCertificates::der(filler.get())), Keystore::errSecSuccess);
    }
    // The helper was started before the store was filled, so it must count what is on disk now.
    // This one brings the store exactly to the cap.
    QCOMPARE(command(Common::kInstallCACertToSystemKeychain, installCAArguments(m_reference, m_data.caDer())).failure(),
             QString());
    // Taken once the store is full; the comparison at the end proves that neither refused add
    // rewrote the file.
    const QByteArray full = fileBytes(store.storeFile());

    QCOMPARE(
        command(Common::kInstallCACertToSystemKeychain, installCAArguments(m_reference, m_data.otherCaDer())).failure(),
        QStringLiteral("SecKeychainOpen: 0\nSecItemAdd: -34\n"));
    // One already there is still a duplicate, not one too many.
    QCOMPARE(command(Common::kInstallCACertToSystemKeychain, installCAArguments(m_reference, m_data.caDer())).failure(),
             QStringLiteral("errSecDuplicateItem"));
    QCOMPARE(fileBytes(store.storeFile()), full);
    QCOMPARE(store.caCertificates().size(), SystemKeychain::kMaxCACertificates);
}

// A CA certificate changes the public part only: the key file is neither rewritten nor replaced.
void tst_HelperCommands::addingCALeavesKeysAlone()
{
    QCOMPARE(
        command(Common::kInstallCertToSystemKeychain,
                installCertArguments(m_reference, m_data.archive(), QString::fromLatin1(HelperTestData::kPassword)))
            .arguments(),
        QCborMap());
    const QByteArray keyFile = QFile::encodeName(keystore().keyFile());
    const QByteArray keysBefore = fileBytes(keystore().keyFile());
    // Bytes, inode and modification time are compared because each catches another kind of write:
    // the bytes a changed key, the inode a new file renamed over the old one, the time a rewrite
    // in place with the same content.
    struct stat before{};
    QCOMPARE(::stat(keyFile.constData(), &before), 0);

    QCOMPARE(command(Common::kInstallCACertToSystemKeychain, installCAArguments(m_reference, m_data.caDer())).failure(),
             QString());
    QCOMPARE(keystore().caCertificates().size(), 1);
    struct stat after{};
    QCOMPARE(::stat(keyFile.constData(), &after), 0);
    QCOMPARE(fileBytes(keystore().keyFile()), keysBefore);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

void tst_HelperCommands::damagedKeystoreIsReportedAndKept()
{
    // Nothing has been installed in this row, so the folder of the public part may not exist yet.
    QVERIFY(QDir().mkpath(QFileInfo(keystore().storeFile()).path()));
    QFile damaged(keystore().storeFile());
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a keystore");
    // Closing writes the text out before the helper reads the file, and lets the same object be
    // opened again for reading below.
    damaged.close();

    const HelperReply reply = command(Common::kInstallCACertToSystemKeychain, installCAArguments(m_reference, m_data.caDer()));
    const QStringList lines = reply.failure().split(QLatin1Char('\n'));
    // Two lines that each end in a newline split into three pieces, the last one empty. Only the
    // minus sign of each status is checked, so the exact codes are left open.
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.at(0).startsWith("SecKeychainOpen: -"), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).startsWith("SecItemAdd: -"), qPrintable(lines.at(1)));
    QVERIFY(damaged.open(QIODevice::ReadOnly));
    QCOMPARE(damaged.readAll(), QByteArray("not a keystore"));

    // Removal already fails at the search step (SecItemCopyMatching). A certificate missing from a
    // readable store is reported under SecItemDelete, so the two cases can be told apart.
    const HelperReply removal = command(Common::kRemoveCertFromSystemKeychain, removeCertArguments(m_reference, m_data.caDer()));
    QVERIFY2(removal.failure().startsWith("removeCertFromSystemKeychain SecItemCopyMatching ERROR! :-"), qPrintable(removal.failure()));
}

void tst_HelperCommands::authorizationOfWrongSize_data()
{
    QTest::addColumn<QString>("commandName");
    QTest::addColumn<int>("size"); // -1: no authorization at all
    const QStringList commands{Common::kInstallCertToSystemKeychain, Common::kRemoveCertFromSystemKeychain,
                               Common::kInstallCACertToSystemKeychain};
    // Three commands with four sizes give twelve rows. The row is named after the part of the
    // command name before its first colon.
    for (const QString &name : commands) {
        // 31 and 33 lie one to each side of the right length of 32; 0 sends an empty value, while
        // -1 sends no such argument.
        for (int size : {31, 33, 0, -1})
            QTest::addRow("%s %d", qPrintable(name.section(':', 0, 0)), size) << name << size;
    }
}

void tst_HelperCommands::authorizationOfWrongSize()
{
    QFETCH(QString, commandName);
    // From the 32 bytes, 33 adds a zero byte and 31 drops the last one. Both 0 and -1 give an
    // empty value, which for -1 is taken out of the arguments again further down.
    QFETCH(int, size);
    // The living reference, cut or lengthened: only its length is wrong.
    QByteArray authorization = size == 33 ? m_reference + '\0' : m_reference.left(qMax(0, size));
    QCborMap arguments = commandName == Common::kInstallCertToSystemKeychain
        ? installCertArguments(authorization, m_data.archive(), QString::fromLatin1(HelperTestData::kPassword))
        : commandName == Common::kRemoveCertFromSystemKeychain ? removeCertArguments(authorization, m_data.caDer())
                                                               : installCAArguments(authorization, m_data.caDer());
    if (size < 0)
        arguments.remove(QStringLiteral("authorization"));

    const HelperReply reply = command(commandName, arguments);
    const QString name = commandName.section(':', 0, 0);
    QCOMPARE(reply.failure(), name + " Authorization ERROR!");
    // The client is told only that authorization failed; the reason goes to the log, where -50
    // stands for a wrong length. The test waits for the line because the log reaches it apart from
    // the reply.
    QVERIFY(m_helper->waitForLog("checkAuthorization " + name + ": -50"));
    QVERIFY(keystore().certificates().isEmpty());
    QVERIFY(keystore().identities().isEmpty());
}

void tst_HelperCommands::unknownReference()
{
    QByteArray forged = m_reference;
    // Flipping the lowest bit of the first byte keeps the length right, so the value passes the
    // length check and must fail in the lookup. The log then says -60002 and not -50.
    forged[0] = char(forged.at(0) ^ 1);
    const HelperReply reply = command(Common::kInstallCACertToSystemKeychain, installCAArguments(forged, m_data.caDer()));
    QCOMPARE(reply.failure(), QStringLiteral("installCACertToSystemKeychain Authorization ERROR!"));
    QVERIFY(m_helper->waitForLog("checkAuthorization installCACertToSystemKeychain: -60002"));
    QVERIFY(keystore().certificates().isEmpty());
}

// Sets up a QCoreApplication without a GUI, so the test runs with no display.
QTEST_GUILESS_MAIN(tst_HelperCommands)
#include "tst_helpercommands.moc"
