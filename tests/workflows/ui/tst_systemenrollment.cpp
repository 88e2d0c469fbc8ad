// An enrollment for the System keystore through the real screens and the real privileged
// service: the start-using procedure installs the helper (through the test's own install
// command, which starts cvhelpertool on a socket and keystore root of the test's own), the
// broker hands over the helper's endpoint, the helper stores the CA certificate and the identity,
// and the application sees them in the part of the System keystore users may read. Afterwards
// the certificate leaves the System keystore through the helper again, as a renewal removes the
// certificate it replaced.

#include "ScepServerProcess.h"
#include "WizardFixture.h"

#include "helperclient/CVHelper.h"
#include "log/CVLogger.h"
#include "notify/UserNotificationCenter.h"
#include "platform/AppPaths.h"
#include "platform/Keystore.h"
#include "records/CorvaneKeychain.h"
#include "workflows/RenewedCertificateCleanup.h"
#include "workflows/ui/CompletedApplyViewController.h"
#include "workflows/ui/CompletedStartUsingProceduresViewController.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>

namespace {

constexpr int kEnrollmentTimeout = 90000;
const QString kPassword = QStringLiteral("sys pa$$ 1");

QList<NotificationRequest> pendingReminders()
{
    QList<NotificationRequest> pending;
    QEventLoop loop;
    UserNotificationCenter::current().getPendingNotificationRequests([&](const QList<NotificationRequest> &requests) {
        pending = requests;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    return pending;
}

// Every line the activity log has written so far.
QByteArray activityLog()
{
    CVLogger::logCenter()->flush();
    QByteArray logs;
    QDirIterator files(AppPaths::documentsDirectory() + QStringLiteral("/Support"), QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            logs += file.readAll();
    }
    return logs;
}

bool remindsOf(const QString &fingerprint)
{
    for (const NotificationRequest &request : pendingReminders())
        if (request.content.userInfo.value(QStringLiteral("Cert")).toString() == fingerprint)
            return true;
    return false;
}

} // namespace

class TestSystemEnrollment : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void enrollsIntoTheSystemKeystoreAndRemovesThroughTheHelper();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    void stopHelper();

    QTemporaryDir m_dir;
    TestServerProcess m_server;
    ScepServerProcess m_scep;
    QString m_previousSystemRoot;
};

void TestSystemEnrollment::initTestCase()
{
    if (ScepServerProcess::program().isEmpty())
        QSKIP("scepserver (Debian package scep) is not installed");
    if (::geteuid() != 0)
        QSKIP("the helper runs as root");
    QVERIFY2(m_scep.start(), qPrintable(m_scep.errorString()));
    QVERIFY(m_server.start(QByteArrayLiteral("{}")));

    // The install step an administrator would approve: it starts the helper for this test and
    // leaves the mark by which the broker knows the helper is installed.
    const QString bin = QStringLiteral(CORVANE_BIN_DIR);
    QFile script(path(QStringLiteral("install.sh")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\n"
                                "set -e\n"
                                "dir='%1'\n"
                                "mkdir -p \"$dir/run\" \"$dir/state\"\n"
                                "DBUS_SYSTEM_BUS_ADDRESS=\"unix:path=$dir/no-bus\" setsid '%2/cvhelpertool' "
                                "--socket \"$dir/run/helper.sock\" --keystore-root \"$dir/system-keychain\" "
                                "--state-dir \"$dir/state\" --authorized-client '%2/cvxpcservice' "
                                "</dev/null >/dev/null 2>\"$dir/helper.log\" &\n"
                                "echo $! > \"$dir/helper.pid\"\n"
                                "i=0\n"
                                "while [ ! -S \"$dir/run/helper.sock\" ]; do\n"
                                "  i=$((i + 1)); [ $i -le 200 ] || exit 1; sleep 0.05\n"
                                "done\n"
                                "touch \"$dir/installed\"\n")
                     .arg(m_dir.path(), bin)
                     .toUtf8());
    script.close();

    qputenv("CORVANE_XPCSERVICE", (bin + QStringLiteral("/cvxpcservice")).toUtf8());
    qputenv("CORVANE_HELPER_SOCKET", path(QStringLiteral("run/helper.sock")).toUtf8());
    qputenv("CORVANE_HELPER_INSTALLED_FILE", path(QStringLiteral("installed")).toUtf8());
    qputenv("CORVANE_HELPER_INSTALL_COMMAND", (QStringLiteral("/bin/sh ") + script.fileName()).toUtf8());
    m_previousSystemRoot = Keystore::systemRoot();
    Keystore::setSystemRoot(path(QStringLiteral("system-keychain")));
}

void TestSystemEnrollment::stopHelper()
{
    QFile pidFile(path(QStringLiteral("helper.pid")));
    if (pidFile.open(QIODevice::ReadOnly)) {
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
        if (pid > 0)
            ::kill(pid, SIGTERM);
    }
}

void TestSystemEnrollment::cleanupTestCase()
{
    stopHelper();
    Keystore::setSystemRoot(m_previousSystemRoot);
}

void TestSystemEnrollment::enrollsIntoTheSystemKeystoreAndRemovesThroughTheHelper()
{
    WizardFixture fixture;
    WizardFixture::useScenario(m_server, m_scep.url(), m_scep.challenge(),
                               {{"dave", QJsonObject{{"password", kPassword}, {"approval", "auto"},
                                                     {"subject", QJsonArray{QJsonArray{"CN", "Dave System"}}}}}});
    QVERIFY(TrustStore::addUserAnchor(m_server.ca()));
    fixture.goToLogon(m_server, WizardFixture::Store::System);
    fixture.logOn(QStringLiteral("dave"), kPassword);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.currentName(), QStringLiteral("CompletedApplyViewController"),
                              WizardFixture::kExchangeTimeout);
    auto *completed = qobject_cast<CompletedApplyViewController *>(fixture.current());
    QVERIFY(!QFile::exists(path(QStringLiteral("installed"))));
    QTest::mouseClick(completed->completedButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.currentName(), QStringLiteral("CompletedStartUsingProceduresViewController"),
                              kEnrollmentTimeout);
    // The procedure had the helper installed on its way.
    QVERIFY(QFile::exists(path(QStringLiteral("installed"))));

    const QList<StatusRecord> records = CorvaneKeychain::getCertificate();
    QCOMPARE(records.size(), 1);
    const StatusRecord record = records.first();
    QCOMPARE(record.value("KeyChain").toString(), QStringLiteral("system"));
    QCOMPARE(record.value("Status").toString(), CorvaneKeychain::kStatusInstalled);
    const QString fingerprint = record.value("kSHA1Attrs").toString();

    // What users may see of the System keystore: the identity with its key present, and the
    // CA certificate for chains. The key itself is only in the root-only part.
    QList<KeystoreIdentity> identities;
    QCOMPARE(Keystore::system().listIdentities(&identities), Keystore::errSecSuccess);
    QCOMPARE(identities.size(), 1);
    QCOMPARE(identities.first().fingerprint(), fingerprint);
    QVERIFY(identities.first().hasKey);
    QList<KeystoreCertificate> authorities;
    QCOMPARE(Keystore::system().listCACertificates(&authorities), Keystore::errSecSuccess);
    QVERIFY(!authorities.isEmpty());
    QVERIFY(CorvaneKeychain::getCertificateAndKey(fingerprint).has_value());
    QTRY_VERIFY_WITH_TIMEOUT(remindsOf(fingerprint), 5000);

    const QByteArray logs = activityLog();
    for (const char *line : {"install SUCCESS", "installCACertToSystemKeychain SUCCESS!", "installCertToSystemKeychain SUCCESS!",
                             "Proc: Certificate Installation Successful"})
        QVERIFY2(logs.contains(line), line);
    QVERIFY(!logs.contains(kPassword.toUtf8()));
    QVERIFY(!logs.contains(m_scep.challenge().toUtf8()));

    // The certificate leaves the System keystore through the helper, and its reminders go.
    RenewedCertificateCleanup cleanup;
    QCOMPARE(cleanup.deleteAtUpdateCert({{QStringLiteral("kSHA1Attrs"), fingerprint},
                                         {QStringLiteral("KeyChain"), QStringLiteral("system")}}),
             0);
    QCOMPARE(CVHelper::helperCenter()->status(), 0);
    QCOMPARE(Keystore::system().listIdentities(&identities), Keystore::errSecSuccess);
    QVERIFY(identities.isEmpty());
    QVERIFY(CorvaneKeychain::getOrbisvCertificate().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!remindsOf(fingerprint), 5000);
    QVERIFY(activityLog().contains("removeCertToSystemKeychain SUCCESS!"));
}

QTEST_MAIN(TestSystemEnrollment)
#include "tst_systemenrollment.moc"
