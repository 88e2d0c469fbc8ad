/*
 * Writes the certificate lists of a previous version into a test home, runs
 * mergeCertificateFromPreviousVCVVersion and checks which status records appear, what becomes of
 * the list files and what is logged. Entries are matched by SHA1 fingerprint to an identity that
 * each test stores first, so the keystore must be filled before the merge. The migration rows
 * cover which of the V2 and V1 files is read and which then holds an empty list. The carry-over
 * rows break a keystore or the registry beforehand and check that the list survives.
 */
#include "records/CorvaneKeychain.h"

#include "ActivityLogLines.h"

#include "log/CVLogger.h"
#include "platform/AppPaths.h"
#include "platform/Keystore.h"
#include "records/StatusArchive.h"

#include "TestCertificates.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <tuple>

namespace {

// Values go in without XML escaping, so the placeholders <sha1> and <gone> must be replaced before
// the text is parsed. No entries give an empty array, which is still a valid list and not the same
// as a missing file.
QByteArray listXml(const QList<QVariantMap> &entries)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>";
    for (const QVariantMap &entry : entries) {
        xml += "<dict>";
        for (auto it = entry.cbegin(); it != entry.cend(); ++it)
            xml += "<key>" + it.key().toUtf8() + "</key><string>" + it.value().toString().toUtf8() + "</string>";
        xml += "</dict>";
    }
    return xml + "</array></plist>\n";
}

// A failed QVERIFY returns from this helper only; the test is marked as failed but its caller runs
// on. The file is closed on return, so the merge sees the full content.
void writeFile(const QString &name, const QByteArray &content)
{
    QDir().mkpath(AppPaths::documentsDirectory());
    QFile file(CorvaneKeychain::installedCertFilepath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A file that cannot be opened reads as empty, so a comparison with a non-empty list fails for a
// lost file as well.
QByteArray readFile(const QString &name)
{
    QFile file(CorvaneKeychain::installedCertFilepath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Global because the log sink is a plain function with no state of its own. init() empties it
// before every row, so a line from an earlier row cannot satisfy a later check.
QStringList g_logLines;
void captureLogLine(const QString &message)
{
    g_logLines << message;
}

} // namespace

class TestMigration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { CVLogger::setConsoleSink(&captureLogLine); }
    void cleanupTestCase() { CVLogger::setConsoleSink(nullptr); }
    void init() { g_logLines.clear(); }

    void migration_data()
    {
        QTest::addColumn<QByteArray>("v2");       // empty: no file
        QTest::addColumn<QByteArray>("v1");       // empty: no file
        QTest::addColumn<QStringList>("migrated"); // "UserID:KeyChain" of the records made
        QTest::addColumn<QString>("error");        // the error line, <v2>/<v1> standing for the paths
        QTest::addColumn<QString>("emptied");      // the list that then holds an empty list, if any

        // The fingerprint placeholder <sha1> is replaced by the identity's, <gone> by one of none.
        const QVariantMap present{{"CN", "Laptop"}, {"SHA1", "<sha1>"}, {"Keychain", "LoginKeychain"}};
        // The keychain name also steers the test: migration() searches the V2 text for
        // "SystemKeychain" to decide which keystore receives the identity.
        const QVariantMap system{{"CN", "Laptop"}, {"SHA1", "<sha1>"}, {"Keychain", "SystemKeychain"}};
        const QVariantMap gone{{"CN", "Old"}, {"SHA1", "<gone>"}};
        const QVariantMap nameless{{"SHA1", "<sha1>"}};

        const QByteArray notAList = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>CN</key>"
                                    "<string>Laptop</string></dict></plist>\n";
        // Filled in two steps: arg("v2") turns <%1> into <v2>, and migration() replaces that with
        // the real path, which is not known until the home exists.
        const QString notDecoded = "[ERRR] Read InstalledCert Failure: <%1>: not a list; kept as it is";

        // Even with nothing to carry over, a V2 file holding an empty list is expected afterwards.
        QTest::newRow("no files") << QByteArray() << QByteArray() << QStringList() << QString() << "V2";
        // Two entries, one record: the fingerprint of "Old" belongs to no stored identity, so it
        // is passed over without an error line.
        QTest::newRow("V2 file") << listXml({present, gone}) << QByteArray() << QStringList{"Laptop:user"} << QString()
                                 << "V2";
        QTest::newRow("V2 file, System keychain entry")
            << listXml({system}) << QByteArray() << QStringList{"Laptop:system"} << QString() << "V2";
        // The V1 file is read but left as it was; the empty V2 list now written takes precedence
        // over it.
        QTest::newRow("only the V1 file")
            << QByteArray() << listXml({present}) << QStringList{"Laptop:user"} << QString() << "V2";
        QTest::newRow("empty V2 wins over V1")
            << listXml({}) << listXml({present}) << QStringList() << QString() << "V2";
        QTest::newRow("entry without CN skipped")
            << listXml({nameless}) << QByteArray() << QStringList() << QString() << "V2";
        // A damaged list stays as it is for whoever repairs it; V1 stands in for a damaged V2.
        QTest::newRow("V2 not a plist: kept, V1 read and emptied")
            << QByteArray("garbage") << listXml({present}) << QStringList{"Laptop:user"} << notDecoded.arg("v2")
            << "V1";
        QTest::newRow("V2 a plist but no list: kept")
            << notAList << QByteArray() << QStringList() << notDecoded.arg("v2") << QString();
        // A folder in its place cannot be read even by root, whom file modes do not stop.
        QTest::newRow("V2 unreadable: kept")
            << QByteArray("<folder>") << QByteArray() << QStringList()
            << "[ERRR] Read InstalledCert Failure: <v2>: cannot be read: " << QString();
        QTest::newRow("V1 not a plist, no V2: kept")
            << QByteArray() << QByteArray("garbage") << QStringList() << notDecoded.arg("v1") << QString();
    }

    void migration()
    {
        QFETCH(QByteArray, v2);
        QFETCH(QByteArray, v1);
        QFETCH(QStringList, migrated);
        QFETCH(QString, error);
        QFETCH(QString, emptied);

        TestHome home;
        Keystore::setSystemRoot(home.path() + "/system-keychain");
        // Runs on the early return of a failed check too. Declared after home, it is destroyed
        // first, so the flush happens while the home still exists.
        const auto restore = qScopeGuard([] {
            CVLogger::logCenter()->flush();
            Keystore::setSystemRoot("/var/lib/corvane/system-keychain");
        });
        const QString v2Path = CorvaneKeychain::installedCertFilepath("cvinstalledcertsV2.plist");
        const QString v1Path = CorvaneKeychain::installedCertFilepath("cvinstalledcerts.plist");
        const TestCertificates::Key key = TestCertificates::makeKey();
        const TestCertificates::Cert cert = TestCertificates::makeCertificate("Laptop", key.get(), nullptr, nullptr, false, 4242);
        const QByteArray der = TestCertificates::der(cert.get());
        const QString sha1 = CorvaneKeychain::sha1ByData(der);
        // The identity must be in the keystore that the row's entry names, since the expected
        // record ends in ":system" or ":user" accordingly.
        const bool toSystem = v2.contains("SystemKeychain");
        QCOMPARE((toSystem ? Keystore::system() : Keystore::login()).addIdentity(der, TestCertificates::keyPem(key.get()), "Laptop"),
                 0);

        // Takes its text by value, so the row's own copy keeps the placeholders and can be filled
        // again for the comparison at the end. <gone> becomes forty F characters, the length of a
        // SHA1 fingerprint in hex.
        auto fill = [&](QByteArray text) {
            return text.replace("<sha1>", sha1.toUtf8()).replace("<gone>", QByteArray(40, 'F'));
        };
        if (v2 == "<folder>")
            QVERIFY(QDir().mkpath(v2Path));
        else if (!v2.isEmpty())
            writeFile("cvinstalledcertsV2.plist", fill(v2));
        if (!v1.isEmpty())
            writeFile("cvinstalledcerts.plist", fill(v1));

        ActivityLogLines log({"InstalledCert"});
        CorvaneKeychain::mergeCertificateFromPreviousVCVVersion();

        // Gives each record as "UserID:KeyChain", such as "Laptop:user". A dictionary that cannot
        // be read counts as having no records.
        auto made = [] {
            QStringList list;
            for (const QVariant &value : CorvaneKeychain::getStatusDictionary().value_or(QVariantMap()))
                list << value.toMap().value("UserID").toString() + ":" + value.toMap().value("KeyChain").toString();
            return list;
        };
        // Polls while events are processed, because records may be stored after the merge call has
        // returned; made() is evaluated afresh on each try.
        QTRY_COMPARE(made(), migrated);
        if (!migrated.isEmpty()) {
            const QVariantMap record = CorvaneKeychain::getStatusDictionary()->first().toMap();
            // The key joins host name, common name and fingerprint with "()", so it can be checked
            // in full from values known here.
            QCOMPARE(CorvaneKeychain::getStatusDictionary()->firstKey(), "local()Laptop()" + sha1);
            QCOMPARE(record.value("HostName").toString(), "local");
            QCOMPARE(record.value("Status").toString(), "INSTALLED");
            QCOMPARE(record.value("kCNAttrs").toString(), "Laptop");
            QCOMPARE(record.value("kSNAttrs").toString(), "4242");
            QCOMPARE(record.value("kSHA1Attrs").toString(), sha1);
            QVERIFY(!record.value("kExpireDateAttrs").toString().isEmpty());
            // Nothing was pending for it, so no reminder is switched on.
            QCOMPARE(record.value("kIsEnableAttrs").toBool(), false);
            QCOMPARE(record.value("kIsEnableBeforeAttrs").toBool(), false);
        }
        // The list carried over is now an empty one, so nothing is carried over twice; every other
        // file is as it was.
        const QList<std::tuple<QString, QString, QByteArray>> files{{"V2", v2Path, v2}, {"V1", v1Path, v1}};
        // The emptied list is tested first because it may be a file the row never wrote. For "only
        // the V1 file", V2 was not written yet must now decode to an empty list, while V1 must
        // still match byte for byte.
        for (const auto &[which, path, written] : files) {
            QFile after(path);
            if (which == emptied) {
                QVERIFY(after.open(QIODevice::ReadOnly));
                // An empty optional means the data did not decode, so a damaged file cannot pass
                // for an empty list.
                const std::optional<QVariantList> list = StatusArchive::decodeArrayOfMaps(after.readAll());
                QVERIFY(list && list->isEmpty());
            } else if (written == "<folder>") {
                QVERIFY(QFileInfo(path).isDir());
            } else if (written.isEmpty()) {
                QVERIFY(!after.exists());
            } else {
                QVERIFY(after.open(QIODevice::ReadOnly));
                QCOMPARE(after.readAll(), fill(written));
            }
        }
        const QStringList lines = log.lines();
        if (error.isEmpty()) {
            QCOMPARE(lines, QStringList());
        } else {
            // Exactly one line is allowed: a damaged V2 is reported once, even when V1 is then
            // read in its place.
            QCOMPARE(lines.size(), 1);
            const QString expected = error.replace("<v2>", v2Path).replace("<v1>", v1Path);
            QVERIFY2(lines.first().startsWith(expected), qPrintable(lines.first()));
        }
        // The loader has to prefer the emptied list as well: in the V1-only row the V1 file still
        // holds its entry, and yet nothing may be loaded.
        if (!emptied.isEmpty())
            QVERIFY(CorvaneKeychain::loadInstalledCert().isEmpty());
    }

    // The previous version's list is emptied only once every record of it is stored: when a
    // store fails, or the identities could not be read, it stays for the next launch.
    void unfinishedCarryOverKeepsTheList_data()
    {
        // The fault column selects what is broken below: "registry" spoils the stored status
        // records, and any other value spoils the System keystore.
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("logLine"); // the failure that ends the carry-over

        QTest::newRow("store refused, V2 list") << "cvinstalledcertsV2.plist" << "registry" << "Add Status Failure -25299";
        QTest::newRow("store refused, V1 list") << "cvinstalledcerts.plist" << "registry" << "Add Status Failure -25299";
        QTest::newRow("System keystore unreadable") << "cvinstalledcertsV2.plist" << "keystore"
                                                    << "Read Identities Failure -25295: <system>";
    }

    void unfinishedCarryOverKeepsTheList()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, fault);
        QFETCH(QString, logLine);

        TestHome home;
        const QString systemRoot = home.path() + "/system-keychain";
        Keystore::setSystemRoot(systemRoot);
        const auto restore = qScopeGuard([] {
            // Lines still waiting for the log writer go to this home before it is removed.
            CVLogger::logCenter()->flush();
            Keystore::setSystemRoot("/var/lib/corvane/system-keychain");
        });
        const TestCertificates::Key key = TestCertificates::makeKey();
        const TestCertificates::Cert cert = TestCertificates::makeCertificate("Laptop", key.get(), nullptr, nullptr, false, 7);
        const QByteArray der = TestCertificates::der(cert.get());
        // The identity goes into the login keystore for both faults, so in the keystore row it is
        // the unreadable System keystore alone that stops the carry-over.
        QCOMPARE(Keystore::login().addIdentity(der, TestCertificates::keyPem(key.get()), "Laptop"), 0);
        const QByteArray list = listXml({{{"CN", "Laptop"}, {"SHA1", CorvaneKeychain::sha1ByData(der)}}});
        writeFile(fileName, list);
        if (fault == u"registry") {
            // A registry item whose data does not decode: the store's add is refused.
            KeystoreGenericPassword item;
            item.account = "RequestStatusAccount";
            item.description = "RequestStatus";
            item.data = "not a property list";
            QCOMPARE(Keystore::login().addGenericPassword(item), Keystore::errSecSuccess);
        } else {
            // The folder is created first, as nothing has been stored under this fresh system
            // root. The file closes at the end of the block, so its content is on disk before the
            // merge reads it.
            QVERIFY(QDir().mkpath(QFileInfo(Keystore::system().storeFile()).path()));
            QFile store(Keystore::system().storeFile());
            QVERIFY(store.open(QIODevice::WriteOnly));
            store.write("not a keystore");
        }

        CorvaneKeychain::mergeCertificateFromPreviousVCVVersion();
        // The whole line must match, not a part of it. replace() changes logLine on the first try
        // and finds nothing more to replace on later ones, so polling does not alter the result.
        QTRY_VERIFY(g_logLines.contains(logLine.replace("<system>", systemRoot)));
        // Gives work still queued after the failure a chance to run, so that a late emptying of
        // the list would show in the comparison below.
        QCoreApplication::processEvents();

        QCOMPARE(readFile(fileName), list);
        // A failed V1 carry-over must not leave a new list behind: an empty V2 wins over V1, as a
        // migration row shows, and would hide the entry at the next launch.
        if (fileName != u"cvinstalledcertsV2.plist")
            QVERIFY(!QFile::exists(CorvaneKeychain::installedCertFilepath()));
        // The entry can still be loaded, so a later merge has it to work on.
        QCOMPARE(CorvaneKeychain::loadInstalledCert().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestMigration)
#include "tst_migration.moc"
