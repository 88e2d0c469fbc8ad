// The helper's rights database: created with each command's default rule on the first start,
// never rewritten when nothing is missing, an administrator's rule kept across restarts, and a
// database that cannot be read left alone while every command is refused.
#include "HelperTestData.h"
#include "HelperToolProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Identity and content of a file at one moment. Bytes alone would miss a rewrite with the same
// text, so the inode shows a file put in its place and the modification time shows a write to the
// same file.
struct FileState
{
    QByteArray bytes;
    ino_t inode = 0;
    timespec modified{};

    // Reading and stat succeed or fail separately. A folder gives empty bytes but still an inode
    // and a time, and a missing path leaves the defaults, so two missing files compare equal and
    // the caller has to rule that out.
    static FileState of(const QString &path)
    {
        FileState state;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            state.bytes = file.readAll();
        struct stat status{};
        if (::stat(QFile::encodeName(path).constData(), &status) == 0) {
            state.inode = status.st_ino;
            state.modified = status.st_mtim;
        }
        return state;
    }
    // Nanoseconds count too, since a restart and a rewrite can fall within one second.
    bool operator==(const FileState &other) const
    {
        return bytes == other.bytes && inode == other.inode && modified.tv_sec == other.modified.tv_sec
            && modified.tv_nsec == other.modified.tv_nsec;
    }
};

// A file that cannot be opened, is not JSON or holds a list gives an empty object, so a test
// notices it through missing entries.
QJsonObject readRights(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// Truncates first, so a shorter text leaves no tail of the old one. The file is closed on return,
// which puts the bytes in place before the helper is started again.
bool writeRights(const QString &path, const QJsonObject &rights)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(rights).toJson()) > 0;
}

QString right(const QString &command)
{
    return Common::authorizationRightForCommand(command);
}

} // namespace

// Every test starts a helper process of its own, so no database carries over from one test or row
// to the next; only the certificate data is shared.
class tst_HelperRights : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { HELPER_TESTS_NEED_ROOT(); }

    void createdWithTheDefaults();
    void unchangedWhenNothingIsMissing();
    void administratorsRuleSurvives_data();
    void administratorsRuleSurvives();
    void damagedDatabaseIsKeptAndRefusesEverything_data();
    void damagedDatabaseIsKeptAndRefusesEverything();

private:
    HelperTestData m_data;
};

void tst_HelperRights::createdWithTheDefaults()
{
    HelperToolProcess helper;
    QVERIFY(helper.start());
    const QJsonObject rights = readRights(helper.rightsFile());
    // The count comes first: a fourth right would pass the lookups below unnoticed.
    QCOMPARE(rights.size(), 3);
    const QJsonObject install = rights.value(right(Common::kInstallCertToSystemKeychain)).toObject();
    const QJsonObject remove = rights.value(right(Common::kRemoveCertFromSystemKeychain)).toObject();
    const QJsonObject ca = rights.value(right(Common::kInstallCACertToSystemKeychain)).toObject();
    QCOMPARE(install.value("rule").toString(), QStringLiteral("authenticate-admin"));
    QCOMPARE(remove.value("rule").toString(), QStringLiteral("authenticate-admin"));
    QCOMPARE(ca.value("rule").toString(), QStringLiteral("allow"));
    QCOMPARE(install.value("description").toString(), QStringLiteral("CVHelperTool is trying to install certificate to System Keychain."));
    QCOMPARE(remove.value("description").toString(), QStringLiteral("CVHelperTool is trying to remove certificate from System Keychain."));
    QCOMPARE(ca.value("description").toString(), install.value("description").toString());
    for (const QJsonObject &entry : {install, remove, ca})
        QCOMPARE(entry.value("table").toString(), QStringLiteral("Common"));

    struct stat status{};
    QCOMPARE(::stat(QFile::encodeName(helper.rightsFile()).constData(), &status), 0);
    // st_mode also holds the file type, so it is masked to the permission, setuid, setgid and
    // sticky bits: 0100644 & 07777 is 0644.
    QCOMPARE(status.st_mode & 07777, mode_t(0644));
    QCOMPARE(::stat(QFile::encodeName(helper.stateDirectory()).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0755));
}

void tst_HelperRights::unchangedWhenNothingIsMissing()
{
    HelperToolProcess helper;
    QVERIFY(helper.start());
    const FileState before = FileState::of(helper.rightsFile());
    // Without this, a file missing both before and after would count as unchanged.
    QVERIFY(!before.bytes.isEmpty());

    QVERIFY(helper.restart());
    // The set-up asked for again, then a request behind it so it has surely run.
    std::unique_ptr<HelperConnection> connection(helper.connect());
    connection->sendOneWay(QStringLiteral("setupAuthorizationRights"), QCborMap());
    QCOMPARE(createReference(connection.get()).size(), 32);
    QVERIFY(FileState::of(helper.rightsFile()) == before);
}

void tst_HelperRights::administratorsRuleSurvives_data()
{
    QTest::addColumn<QString>("caRule");  // written by hand; empty: the right removed
    QTest::addColumn<QString>("failure"); // of the CA command afterwards
    QTest::newRow("deny") << "deny" << "installCACertToSystemKeychain Authorization ERROR!";
    QTest::newRow("a rule the helper does not know") << "ask-someone" << "installCACertToSystemKeychain Authorization ERROR!";
    QTest::newRow("authenticate-admin, root without polkit") << "authenticate-admin" << "";
    QTest::newRow("removed: created again") << "" << "";
}

void tst_HelperRights::administratorsRuleSurvives()
{
    QFETCH(QString, caRule);
    QFETCH(QString, failure);
    HelperToolProcess helper;
    QVERIFY(helper.start());
    // The edit is made while no helper runs, so the next start is the one that meets the changed
    // file.
    helper.stop();
    QJsonObject rights = readRights(helper.rightsFile());
    const QString name = right(Common::kInstallCACertToSystemKeychain);
    if (caRule.isEmpty()) {
        rights.remove(name);
    } else {
        // Only the rule is replaced; the entry keeps its other fields, as an edit by hand would.
        QJsonObject entry = rights.value(name).toObject();
        entry.insert("rule", caRule);
        rights.insert(name, entry);
    }
    // An identity right changed as well stays as it was written.
    QJsonObject install = rights.value(right(Common::kInstallCertToSystemKeychain)).toObject();
    install.insert("rule", "allow");
    install.insert("description", "changed by hand");
    rights.insert(right(Common::kInstallCertToSystemKeychain), install);
    QVERIFY(writeRights(helper.rightsFile(), rights));

    QVERIFY(helper.start());
    const QJsonObject after = readRights(helper.rightsFile());
    // The whole entry is compared, description included, so putting back even one default field
    // would fail.
    QCOMPARE(after.value(right(Common::kInstallCertToSystemKeychain)).toObject(), install);
    // The removed right comes back with its default, "allow"; a rule that was written stays, even
    // one the helper does not know.
    QCOMPARE(after.value(name).toObject().value("rule").toString(), caRule.isEmpty() ? QStringLiteral("allow") : caRule);

    std::unique_ptr<HelperConnection> connection(helper.connect());
    const QByteArray reference = createReference(connection.get());
    const HelperReply reply = helperRequest(connection.get(), Common::kInstallCACertToSystemKeychain,
                                            installCAArguments(reference, m_data.caDer()));
    // An answer must have arrived, so that silence is not taken for success in the rows that
    // expect an empty failure.
    QVERIFY(reply.message);
    QCOMPARE(reply.failure(), failure);
}

void tst_HelperRights::damagedDatabaseIsKeptAndRefusesEverything_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: a folder where the file should be
    // Cut off inside a key, so the parser fails; the next row parses but is not an object.
    QTest::newRow("not JSON") << QByteArray("{\"com.velmora");
    QTest::newRow("a list") << QByteArray("[]");
    QTest::newRow("cannot be read") << QByteArray();
}

void tst_HelperRights::damagedDatabaseIsKeptAndRefusesEverything()
{
    QFETCH(QByteArray, content);
    HelperToolProcess helper;
    // The helper has not run yet, so the test makes the state directory itself and the damage is
    // there at the first start.
    QVERIFY(QDir().mkpath(helper.stateDirectory()));
    if (content.isEmpty()) {
        // A folder cannot be read as a file even by root, whom permission bits would not stop.
        QVERIFY(QDir().mkpath(helper.rightsFile()));
    } else {
        QFile file(helper.rightsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // In the folder row the bytes are empty both times, and the inode and modification time carry
    // the comparison.
    const FileState before = FileState::of(helper.rightsFile());
    QVERIFY(helper.start());
    QVERIFY(helper.waitForLog(QStringLiteral("rights database left as it is")));

    std::unique_ptr<HelperConnection> connection(helper.connect());
    // A reference is still handed out with the database damaged, so the refusals below come from
    // the authorization and not from a missing reference.
    const QByteArray reference = createReference(connection.get());
    const QList<std::pair<QString, QCborMap>> commands{
        {Common::kInstallCACertToSystemKeychain, installCAArguments(reference, m_data.caDer())},
        {Common::kInstallCertToSystemKeychain, installCertArguments(reference, m_data.archive(), QString::fromLatin1(HelperTestData::kPassword))},
        {Common::kRemoveCertFromSystemKeychain, removeCertArguments(reference, m_data.caDer())},
    };
    for (const auto &[command, arguments] : commands) {
        const HelperReply reply = helperRequest(connection.get(), command, arguments);
        // The failure text starts with the command up to its first colon. The CA command is
        // refused as well, though its default rule is "allow": the helper does not fall back on
        // the defaults.
        QCOMPARE(reply.failure(), command.section(':', 0, 0) + " Authorization ERROR!");
    }
    // Asking for the set-up again must not repair the file either; the reference request behind it
    // shows that the helper has got past it.
    connection->sendOneWay(QStringLiteral("setupAuthorizationRights"), QCborMap());
    QCOMPARE(createReference(connection.get()).size(), 32);
    QVERIFY(FileState::of(helper.rightsFile()) == before);
    // Either no keystore was created or it is empty: the refused commands stored nothing.
    QVERIFY(QDir(helper.keystoreRoot()).isEmpty() || !QFileInfo::exists(helper.keystoreRoot()));
}

QTEST_GUILESS_MAIN(tst_HelperRights)
#include "tst_helperrights.moc"
