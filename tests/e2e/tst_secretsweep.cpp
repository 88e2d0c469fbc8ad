// Nothing secret is left behind: the GUI tests that enroll, renew, withdraw and make a diagnostic
// archive run as child programs with homes, a temporary folder and a runtime folder of their own,
// and afterwards every file they left there, every entry of every zip among them and their output
// are searched for the passwords and challenges they used, the PKCS#12 passphrases and enrollment
// challenges of the run, the private keys in the keystores they left and private-key PEM. The
// keystores may hold secrets, but only in files no one else may read. Findings name the file and
// the kind of secret, never the secret.

#include "DiagnosticArchive.h"
#include "ScepServerProcess.h"
#include "SecretManifest.h"
#include "TestCertificates.h"
#include "TestSecrets.h"

#include "log/ZipWriter.h"
#include "platform/Keystore.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>

namespace {

// The programs that enter, send and keep secrets through the real screens. The broker's and
// the helper's enrollment into the System keystore is left out: its store lives in a folder the
// test removes itself.
const QStringList kChildren{QStringLiteral("workflows_ui_enrollmentwizard"), QStringLiteral("workflows_ui_renewalwizard"),
                            QStringLiteral("workflows_ui_approvalscreens"), QStringLiteral("log_ui_archivesecrets")};
// Each runs in well under a minute, sanitizers included; the bound is the one ctest gives each
// of them alone, and the sweep's own timeout covers all of them at it.
constexpr int kChildTimeout = 120000;

const QList<QByteArray> kPemHeaders{"-----BEGIN PRIVATE KEY-----", "-----BEGIN RSA PRIVATE KEY-----",
                                    "-----BEGIN ENCRYPTED PRIVATE KEY-----", "-----BEGIN EC PRIVATE KEY-----"};
const QString kPemHeaderName = QStringLiteral("PEM private-key header");

struct Secret
{
    QString name;
    QList<QByteArray> forms;
};

// HOME/Keychains/... of every home and the user's NSS database: where keys and passwords are
// meant to be.
bool inKeystore(const QString &path)
{
    return path.contains(QLatin1String("/Keychains/")) || path.contains(QLatin1String("/.pki/nssdb/"));
}

// NSS keeps the private keys in key4.db, encrypted under the database's password, which is the
// empty one as Chromium makes it: whoever reads the file has the keys, so it is a secret as a
// whole.
const QString kNssKeyDatabase = QStringLiteral("key4.db");

QString modeOf(const QString &path)
{
    struct stat status{};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QString();
    return QString::number(status.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0'));
}

// The names of the secrets the bytes hold, the PEM headers counting only outside the keystores.
QStringList kindsIn(const QByteArray &content, const QList<Secret> &secrets, bool keystore)
{
    QStringList kinds;
    for (const Secret &secret : secrets) {
        if (std::any_of(secret.forms.cbegin(), secret.forms.cend(),
                        [&](const QByteArray &form) { return !form.isEmpty() && content.contains(form); }))
            kinds << secret.name;
    }
    if (!keystore && std::any_of(kPemHeaders.cbegin(), kPemHeaders.cend(),
                                 [&](const QByteArray &header) { return content.contains(header); }))
        kinds << kPemHeaderName;
    return kinds;
}

// The secrets of a run: the tests' constants, what the manifest wrote down and the private keys
// of every keystore below root. A keystore that cannot be read is a finding: its keys are unknown.
QList<Secret> secretsOf(const QString &root, const QString &manifest, QStringList *findings)
{
    QList<Secret> secrets;
    for (const TestSecrets::Named &constant : TestSecrets::all())
        secrets.append({constant.name, TestSecrets::formsOf(constant.text)});
    int passphrases = 0;
    int challenges = 0;
    for (const SecretManifest::Entry &entry : SecretManifest::read(manifest)) {
        const bool passphrase = entry.kind == "passphrase";
        const QString name = passphrase ? QStringLiteral("passphrase #%1").arg(++passphrases)
                                        : QStringLiteral("enrollment challenge #%1").arg(++challenges);
        QList<QByteArray> forms = TestSecrets::formsOf(QString::fromLatin1(entry.secret));
        // A passphrase is random bytes written in hexadecimal: the bytes and the other case too.
        if (passphrase)
            forms << entry.secret.toUpper() << QByteArray::fromHex(entry.secret);
        secrets.append({name, forms});
    }
    QDirIterator files(root, {QStringLiteral("keystore.cbor"), QStringLiteral("keys.cbor")}, QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo file(files.next());
        const bool split = file.fileName() == QLatin1String("keys.cbor");
        const Keystore store(split ? QFileInfo(file.path()).path() : file.path(),
                             split ? Keystore::Layout::Split : Keystore::Layout::OneFile);
        QList<KeystoreIdentity> identities;
        const int status = store.listIdentities(&identities);
        if (status != Keystore::errSecSuccess) {
            findings->append(QStringLiteral("%1: a keystore that cannot be read (status %2)").arg(file.filePath()).arg(status));
            continue;
        }
        for (const KeystoreIdentity &identity : std::as_const(identities)) {
            const QList<QByteArray> traces = TestSecrets::tracesOf(identity.privateKey);
            if (traces.isEmpty())
                findings->append(QStringLiteral("%1: the key of identity %2 cannot be read").arg(file.filePath(), identity.label));
            else
                secrets.append({QStringLiteral("private key of identity %1 in %2")
                                    .arg(identity.label, QDir(root).relativeFilePath(store.root())),
                                traces});
        }
    }
    return secrets;
}

// Every regular file below root, the entries of the zips among them included: "where: kind" for
// each secret found outside the keystores, and for each one in a keystore file others may read.
QStringList sweep(const QString &root, const QList<Secret> &secrets)
{
    QStringList findings;
    QDirIterator files(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QFileInfo info(path);
        if (info.isSymLink() || !info.isFile())
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            findings << QStringLiteral("%1: cannot be read").arg(path);
            continue;
        }
        const QByteArray content = file.readAll();
        const bool keystore = inKeystore(path);
        const QString mode = modeOf(path);
        if (info.fileName() == kNssKeyDatabase && mode != QLatin1String("0600"))
            findings << QStringLiteral("%1: NSS key database, in a file of mode %2").arg(path, mode);
        for (const QString &kind : kindsIn(content, secrets, keystore)) {
            if (!keystore)
                findings << QStringLiteral("%1: %2").arg(path, kind);
            else if (mode != QLatin1String("0600"))
                findings << QStringLiteral("%1: %2, in a file of mode %3").arg(path, kind, mode);
        }
        if (!content.startsWith("PK\x03\x04"))
            continue;
        const QByteArray listing = DiagnosticArchive::unzip({QStringLiteral("-Z1"), path});
        if (listing.isEmpty()) {
            findings << QStringLiteral("%1: a zip that cannot be unpacked").arg(path);
            continue;
        }
        for (const QByteArray &name : listing.trimmed().split('\n')) {
            const QString entry = QString::fromUtf8(name);
            for (const QString &kind : kindsIn(DiagnosticArchive::entry(path, entry), secrets, false))
                findings << QStringLiteral("%1!%2: %3").arg(path, entry, kind);
        }
    }
    findings.sort();
    return findings;
}

bool writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.setPermissions(permissions);
}

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

class TestSecretSweep : public QObject
{
    Q_OBJECT

private slots:
    void plantedLeakIsReported_data();
    void plantedLeakIsReported();
    void childrenLeaveNoSecret();
};

void TestSecretSweep::plantedLeakIsReported_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("zipped");
    QTest::addColumn<QStringList>("kinds");

    const QByteArray passphrase = "Vq7-planted-passphrase";
    QTest::newRow("nothing") << QString() << QByteArray() << false << QStringList();
    QTest::newRow("challenge in a log line")
        << "home/Library/Logs/corvane.log"
        << "[INFO] Apply: Login\n[INFO] Proc: challenge=" + QUrl::toPercentEncoding(TestSecrets::kScepChallenge) + '\n'
        << false << QStringList{"challenge"};
    QTest::newRow("passphrase under the temporary folder")
        << "tmp/import-1234.txt" << passphrase.toBase64() << false << QStringList{"passphrase #1"};
    QTest::newRow("password inside a zip")
        << "tmp/diagnostics.zip" << "user=alice&password=" + QUrl::toPercentEncoding(TestSecrets::kAlicePassword)
        << true << QStringList{"alice's password"};
    QTest::newRow("private key in the home outside the keystore")
        << "home/Documents/copy.pem" << QByteArray("(key)") << false
        << QStringList{kPemHeaderName, "private key of identity Planted in home/Keychains/login"};
    QTest::newRow("keystore readable by others")
        << "home/Keychains/login/keystore.cbor" << QByteArray() << false
        << QStringList{"private key of identity Planted in home/Keychains/login, in a file of mode 0644"};
    QTest::newRow("NSS key database readable by others")
        << "home/user/.pki/nssdb/key4.db" << QByteArray("(readable by others)") << false
        << QStringList{"NSS key database, in a file of mode 0644"};
}

void TestSecretSweep::plantedLeakIsReported()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(bool, zipped);
    QFETCH(QStringList, kinds);

    // A tiny home with one identity in its keystore and a manifest with one passphrase.
    QTemporaryDir work;
    const QString root = work.filePath("swept");
    const QString manifest = work.filePath("manifest");
    QVERIFY(writeFile(manifest, QByteArray(), kOwnerOnly));
    qputenv(SecretManifest::kVariable, manifest.toUtf8());
    SecretManifest::record("passphrase", "Vq7-planted-passphrase");
    qunsetenv(SecretManifest::kVariable);
    TestCertificates::Key key = TestCertificates::makeKey();
    TestCertificates::Cert cert = TestCertificates::makeCertificate("Planted", key.get(), nullptr, nullptr, false, 1);
    const QByteArray keyPem = TestCertificates::keyPem(key.get());
    Keystore keystore(root + "/home/Keychains/login");
    QCOMPARE(keystore.addIdentity(TestCertificates::der(cert.get()), keyPem, "Planted"), 0);
    QCOMPARE(modeOf(keystore.keyFile()), QStringLiteral("0600"));
    QVERIFY(writeFile(root + "/home/Library/Logs/corvane.log", "[INFO] Apply: Login\n", kOwnerOnly));

    if (!file.isEmpty()) {
        const QString path = root + '/' + file;
        if (content == "(key)")
            content = keyPem;
        if (content.isEmpty())
            QVERIFY(QFile::setPermissions(path, kOwnerOnly | QFile::ReadGroup | QFile::ReadOther));
        else if (content == "(readable by others)")
            QVERIFY(writeFile(path, "SQLite format 3", kOwnerOnly | QFile::ReadGroup | QFile::ReadOther));
        else if (zipped) {
            QVERIFY(writeFile(work.filePath("info.txt"), content, kOwnerOnly));
            QDir().mkpath(QFileInfo(path).path());
            QVERIFY(ZipWriter::createZipFileAtPath(path, {work.filePath("info.txt")}));
        } else {
            QVERIFY(writeFile(path, content, kOwnerOnly));
        }
    }

    QStringList findings;
    const QList<Secret> secrets = secretsOf(root, manifest, &findings);
    QVERIFY(findings.isEmpty());
    findings = sweep(root, secrets);
    QStringList expected;
    for (const QString &kind : std::as_const(kinds))
        expected << QStringLiteral("%1/%2%3: %4").arg(root, file, QString(zipped ? "!info.txt" : ""), kind);
    expected.sort();
    QCOMPARE(findings, expected);
    // Where and what, never the secret itself.
    const QByteArray report = findings.join('\n').toUtf8();
    for (const Secret &secret : secrets) {
        for (const QByteArray &form : secret.forms)
            QVERIFY2(!report.contains(form), qPrintable(secret.name));
    }
}

void TestSecretSweep::childrenLeaveNoSecret()
{
    if (ScepServerProcess::program().isEmpty())
        QSKIP("scepserver (Debian package scep) is not installed: the tests it serves enroll nothing");
    QTemporaryDir work;
    // Everything the children may write to is below swept; the manifest is not.
    const QString swept = work.filePath("swept");
    const QString manifest = work.filePath("manifest");
    QVERIFY(writeFile(manifest, QByteArray(), kOwnerOnly));

    QStringList failures;
    for (const QString &child : kChildren) {
        const QString base = swept + '/' + child;
        for (const char *folder : {"home/config", "home/user", "kept", "tmp", "runtime"})
            QVERIFY(QDir().mkpath(base + '/' + folder));
        QVERIFY(QFile::setPermissions(base + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CORVANE_HOME", base + "/home");
        env.insert("XDG_CONFIG_HOME", base + "/home/config");
        env.insert("XDG_DATA_HOME", base + "/home/user/.local/share");
        env.insert("XDG_CACHE_HOME", base + "/home/user/.cache");
        env.insert("XDG_STATE_HOME", base + "/home/user/.local/state");
        env.insert("XDG_RUNTIME_DIR", base + "/runtime");
        env.insert("HOME", base + "/home/user");
        env.insert("TMPDIR", base + "/tmp");
        env.insert("CORVANE_TEST_KEEP_HOMES", base + "/kept");
        env.insert(SecretManifest::kVariable, manifest);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess process;
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(base + "/output.txt");
        process.setStandardErrorFile(base + "/errors.txt");
        process.start(QCoreApplication::applicationDirPath() + '/' + child, {});
        if (!process.waitForStarted() || !process.waitForFinished(kChildTimeout)) {
            if (process.error() == QProcess::FailedToStart) {
                failures << QStringLiteral("%1 could not be started: %2").arg(child, process.errorString());
                continue;
            }
            failures << QStringLiteral("%1 did not finish within %2 s").arg(child).arg(kChildTimeout / 1000);
            process.kill();
            process.waitForFinished(5000);
            continue;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            // The failed functions' names only: a failure message may quote a secret.
            QFile output(base + "/output.txt");
            QStringList failed;
            static const QRegularExpression failLine(QStringLiteral("^FAIL!  : (\\S+)"), QRegularExpression::MultilineOption);
            if (output.open(QIODevice::ReadOnly)) {
                for (auto match = failLine.globalMatch(QString::fromUtf8(output.readAll())); match.hasNext();)
                    failed << match.next().captured(1);
            }
            failures << QStringLiteral("%1 failed (exit code %2): %3").arg(child).arg(process.exitCode()).arg(failed.join(", "));
        }
    }

    QStringList findings;
    const QList<Secret> secrets = secretsOf(swept, manifest, &findings);
    QVERIFY(QFile::remove(manifest));
    findings << sweep(swept, secrets);
    if (!failures.isEmpty() || !findings.isEmpty()) {
        // Kept for a look at what was found; the secrets in it are the tests' own.
        work.setAutoRemove(false);
        QFAIL(qPrintable(QStringLiteral("kept in %1\n%2").arg(swept, (failures + findings).join('\n'))));
    }
    // The run did what is searched for: keys were installed and PKCS#12 archives made.
    const auto named = [&](const QString &start) {
        return std::count_if(secrets.cbegin(), secrets.cend(), [&](const Secret &s) { return s.name.startsWith(start); });
    };
    QVERIFY(named("private key of identity ") > 0);
    QVERIFY(named("passphrase #") > 0);
    QVERIFY(named("enrollment challenge #") > 0);
    // And the identities went into the users' NSS databases.
    QDirIterator nssKeys(swept, {kNssKeyDatabase}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QVERIFY2(nssKeys.hasNext(), "no NSS key database was made");
}

QTEST_MAIN(TestSecretSweep)
#include "tst_secretsweep.moc"
