// What the help desk receives holds no secret: after an enrollment, its renewal and the withdrawal
// of an application, all through the real screens against corvane-testserver and Debian's
// scepserver on 127.0.0.1, the diagnostic archive made on the support page is unpacked and
// searched for the passwords, the enrollment challenge, every PKCS#12 passphrase the enrollments
// made, and the private keys they installed, in the forms they could take.

#include "ActivityLogLines.h"
#include "DiagnosticArchive.h"
#include "ScepServerProcess.h"
#include "SecretManifest.h"
#include "TestSecrets.h"
#include "workflows/ui/RenewalFixture.h"

#include "enroll/CVImportX509Certificate.h"
#include "log/ui/SupportScreens.h"
#include "log/ui/SupportViewController.h"
#include "shell/ui/CVSavePanel.h"
#include "shell/ui/PreferenceScreens.h"
#include "shell/ui/SettingWindowController.h"
#include "workflows/ui/ApprovalConfirmDetailViewController.h"
#include "workflows/ui/CompletedApplyViewController.h"
#include "workflows/ui/CompletedApprovalConfirmViewController.h"
#include "workflows/ui/CompletedStartUsingProceduresViewController.h"
#include "workflows/ui/InputPasswordView.h"
#include "workflows/ui/PasswordViewController.h"

#include <QAction>
#include <QDir>
#include <QJsonArray>
#include <QMutex>
#include <QTemporaryDir>

namespace {

// Takes two users through the application's real screens, then checks that no secret they used
// ended up in the support archive. Alice enrolls and renews, Bob withdraws an application, and
// meanwhile the test gathers private keys and import passphrases in its member lists. Those lists
// and the fixed passwords become the search terms run over every unpacked file. The order matters:
// keys have to be gathered both before and after the renewal, which removes the first identity. A
// failed check inside a helper returns only from that helper, so callers ask currentTestFailed()
// before going on.
constexpr int kEnrollmentTimeout = 60000;
const QString kChallenge = TestSecrets::kArchiveChallenge;
const QString kAlicePassword = TestSecrets::kAlicePassword;
const QString kBobPassword = TestSecrets::kBobPassword;

} // namespace

class TestArchiveSecrets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void archiveAfterEnrollmentRenewalAndWithdrawal();

private:
    // From the approved application to the installed certificate, back on the start screen.
    void startUsingAndReturn();
    void enrollAlice();
    void renewAlice();
    void withdrawBob();
    // The archive made on the support page, saved at path.
    void archiveTo(const QString &path);
    // Returns false instead of failing the test, so that the caller's QVERIFY reports the calling
    // line; the warning adds which screen was shown instead.
    bool reaches(const QString &name, int timeout = WizardFixture::kExchangeTimeout)
    {
        if (QTest::qWaitFor([&] { return m_fixture->currentName() == name; }, timeout))
            return true;
        qWarning("expected %s, shown %s", qPrintable(name), qPrintable(m_fixture->currentName()));
        return false;
    }
    // Adds the keys now in the login keystore that are not yet in m_keys. Repeated calls therefore
    // accumulate keys, including those of identities deleted in between.
    void collectKeys()
    {
        for (const KeystoreIdentity &identity : Keystore::login().identities()) {
            if (!m_keys.contains(identity.privateKey))
                m_keys << identity.privateKey;
        }
    }

    // Both servers are declared before m_fixture, so they are destroyed after it and outlive the
    // window that talks to them.
    TestServerProcess m_server;
    ScepServerProcess m_scep;
    std::unique_ptr<WizardFixture> m_fixture;
    // Held by the passphrase observer while it appends to m_passphrases.
    QMutex m_mutex;
    QList<QByteArray> m_passphrases;
    QList<QByteArray> m_keys;
};

// A skip here skips the whole test class. A missing scepserver only skips, while a missing unzip
// fails.
void TestArchiveSecrets::initTestCase()
{
    if (ScepServerProcess::program().isEmpty())
        QSKIP("scepserver (Debian package scep) is not installed");
    QVERIFY2(QFileInfo(DiagnosticArchive::kUnzip).isExecutable(), "unzip is needed to read the archive");
    QVERIFY2(m_scep.start(kChallenge), qPrintable(m_scep.errorString()));
    // Starts with an empty configuration; the users and the SCEP address follow through
    // useScenario in the test itself.
    QVERIFY(m_server.start(QByteArrayLiteral("{}")));
    // The callback captures this, so it must not be called once the test object is gone.
    SecretManifest::watchPassphrases([this](const QByteArray &passphrase) {
        QMutexLocker locker(&m_mutex);
        m_passphrases << passphrase;
    });
}

// Runs even when the test function stopped at a failed check, so the window and the static hooks
// are released in either case.
void TestArchiveSecrets::cleanup()
{
    SecretManifest::recordChallenges(m_server);
    CVImportX509Certificate::setPassphraseObserver({});
    m_fixture.reset();
    MainWindowController::setSettingWindowMaker({});
    CVSavePanel::reset();
}

// Shared by the enrollment and the renewal, which both arrive at the same completion screen.
void TestArchiveSecrets::startUsingAndReturn()
{
    QVERIFY(reaches("CompletedApplyViewController"));
    QTest::mouseClick(qobject_cast<CompletedApplyViewController *>(m_fixture->current())->completedButton(),
                      Qt::LeftButton);
    // Installation happens between these two screens, hence 60 seconds instead of the default
    // exchange timeout.
    QVERIFY(reaches("CompletedStartUsingProceduresViewController", kEnrollmentTimeout));
    QTest::mouseClick(
        qobject_cast<CompletedStartUsingProceduresViewController *>(m_fixture->current())->completedButton(),
        Qt::LeftButton);
    // One controller left on the navigation stack means that only the start screen remains.
    QTRY_COMPARE(m_fixture->content()->viewControllers().size(), 1);
}

// The scenario gives alice "approval": "auto", so her logon leads to the completed application
// without a wait for an approver.
void TestArchiveSecrets::enrollAlice()
{
    m_fixture->goToLogon(m_server);
    m_fixture->logOn(QStringLiteral("alice"), kAlicePassword);
    startUsingAndReturn();
    if (QTest::currentTestFailed())
        return;
    // renewAlice calls first() on this list, which is only valid when it is not empty.
    QCOMPARE(CorvaneKeychain::getOrbisvCertificate().size(), 1);
}

void TestArchiveSecrets::renewAlice()
{
    // Read before the renewal, because afterwards the first certificate is expected to be the
    // successor.
    const QString old = CorvaneKeychain::getOrbisvCertificate().first().value("kSHA1Attrs").toString();
    ListUpdateCertificateViewController *list = RenewalFixture::openList(*m_fixture);
    QVERIFY(list);
    // The rows may arrive after the list opens, and first() below needs at least one.
    QTRY_VERIFY(!list->rows().isEmpty());
    QTest::mouseClick(list->rows().first()->applyButton(), Qt::LeftButton);
    UpdateCertificateViewController *wizard = RenewalFixture::renewal(*m_fixture);
    QVERIFY(wizard);
    WizardFixture::type(wizard->inputUserIdView()->password(), kAlicePassword);
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    startUsingAndReturn();
    if (QTest::currentTestFailed())
        return;
    // The renewed identity is gone once its successor is in.
    QTRY_VERIFY(!CorvaneKeychain::getCertificateAndKey(old).has_value());
    // Adds the successor's key; the old one was collected before this method was called.
    collectKeys();
}

// Bob does not apply through the screens. A waiting record is stored locally to match the pending
// application that the scenario gives the server: same address, same reason.
void TestArchiveSecrets::withdrawBob()
{
    const StatusRecord record{{"HostName", m_server.address()},
                              {"UserID", "bob"},
                              {"Status", CorvaneKeychain::kStatusWaitingApproval},
                              {"KeyChain", "user"},
                              {"Email", "bob@example.com"},
                              {"ReasonApply", "Laptop"},
                              {"ApplyDate", QDateTime::currentDateTime().addDays(-1)}};
    QCOMPARE(CorvaneKeychain::setStatusDictionary(m_server.address(), "bob", CorvaneKeychain::kStatusWaitingApproval,
                                                  QString(), record),
             0);
    auto *start = qobject_cast<StartApplyViewController *>(m_fixture->content()->rootViewController());
    start->hideConfirmApplyViewIfneed();
    start->touchConfirmApply();
    QVERIFY(reaches("ApprovalConfirmDetailViewController"));
    auto *detail = qobject_cast<ApprovalConfirmDetailViewController *>(m_fixture->current());
    // Answers are queued before the click that leads to the alerts, in the order the alerts
    // appear.
    AlertSeam::answerNext(kAlertFirstButtonReturn); // "Withdrawal"
    AlertSeam::answerNext(kAlertFirstButtonReturn); // withdrawn
    QVERIFY(WizardFixture::click(detail->secondButton()));
    QVERIFY(reaches("PasswordViewController"));
    auto *password = qobject_cast<PasswordViewController *>(m_fixture->current());
    WizardFixture::type(password->inputPasswordView()->password(), kBobPassword);
    QVERIFY(WizardFixture::click(password->nextButton()));
    QVERIFY(reaches("CompletedApprovalConfirmViewController"));
    // value(0) on an empty list yields an empty record, so the comparison just retries until the
    // status is there.
    QTRY_COMPARE_WITH_TIMEOUT(CorvaneKeychain::getApprovalConfirmation().value(0).value("Status").toString(),
                              CorvaneKeychain::kStatusWithdrawn, WizardFixture::kExchangeTimeout);
}

void TestArchiveSecrets::archiveTo(const QString &path)
{
    m_fixture->window()->infoAction()->trigger();
    auto *setting = dynamic_cast<SettingWindowController *>(m_fixture->window()->setting());
    QVERIFY(setting);
    auto *page = qobject_cast<SupportViewController *>(setting->supportViewController());
    QVERIFY(page);
    // Created before the click so that it catches the page's lines from the first one.
    const ActivityLogLines log({"] Diag: "});
    AlertSeam::answerNext(kAlertFirstButtonReturn);
    CVSavePanel::answerNext(path);
    QTest::mouseClick(page->createDiagButton(), Qt::LeftButton);
    // The third line tells the outcome, after the snapshot and zip lines. With fewer than three
    // lines value(2) is an empty string, so the wait goes on; a cancelled or failed save never
    // matches and times out.
    QTRY_COMPARE_WITH_TIMEOUT(log.lines().value(2), QStringLiteral("[INFO] Diag: Save"), 30000);
}

void TestArchiveSecrets::archiveAfterEnrollmentRenewalAndWithdrawal()
{
    m_fixture = std::make_unique<WizardFixture>();
    PreferenceScreens::registerAll();
    SupportScreens::registerAll();
    CVConnectionManager::shareInstance()->setTimeoutInterval(30000);
    const QJsonArray subject{QJsonArray{"CN", "Alice Example"}};
    WizardFixture::useScenario(
        m_server, m_scep.url(), m_scep.challenge(),
        {{"alice", QJsonObject{{"password", kAlicePassword}, {"approval", "auto"}, {"subject", subject}}},
         {"bob", QJsonObject{{"password", kBobPassword},
                             {"application", QJsonObject{{"status", "pending"},
                                                         {"mailAddress", "bob@example.com"},
                                                         {"description", "Laptop"}}}}}});
    QVERIFY(TrustStore::addUserAnchor(m_server.ca()));
    // Due for renewal from the start: the early reminder is 400 days before expiry.
    UserDefaults::standardUserDefaults().setInteger(400, QStringLiteral("DateInterval"));

    enrollAlice();
    if (QTest::currentTestFailed())
        return;
    // Must come before the renewal, which deletes this identity and its key from the keystore.
    collectKeys();
    renewAlice();
    if (QTest::currentTestFailed())
        return;
    withdrawBob();
    if (QTest::currentTestFailed())
        return;
    // Removes the archive and its unpacked files when the test function ends.
    QTemporaryDir saved;
    const QString zip = saved.filePath("diagnostics.zip");
    archiveTo(zip);
    if (QTest::currentTestFailed())
        return;

    // Two enrollments, two keys and two archives with their passphrases: all of them were seen.
    QCOMPARE(m_keys.size(), 2);
    // Passphrases are not deduplicated, so this counts observed imports: one for the enrollment
    // and one for the renewal.
    QCOMPARE(m_passphrases.size(), 2);
    QVERIFY(m_keys.first() != m_keys.last());

    // Unpacked, every entry is read whole.
    const QString unpacked = saved.filePath("unpacked");
    DiagnosticArchive::unzip({"-q", zip, "-d", unpacked});
    QByteArray everything;
    // Lists only visible files at the top level. The count check against the archive's own entries
    // below makes a hidden or nested entry fail the test instead of going unsearched.
    const QStringList names = QDir(unpacked).entryList(QDir::Files);
    for (const QString &name : names) {
        QFile file(unpacked + '/' + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        everything += file.readAll();
    }
    QCOMPARE(names.size(), DiagnosticArchive::entryNames(zip).size());
    QVERIFY(names.contains("info.txt") && names.contains("certificate.txt") && names.contains("notification.log"));
    // The enrollments, the renewal and the withdrawal are in it: what is searched is their record.
    for (const char *step :
         {"Apply: Login", "Proc: Certificate Installation Successful", "Diag: Create Diagnostics Snapshot"})
        QVERIFY2(everything.contains(step), step);
    // After the renewal this is the successor's fingerprint, so the archive must describe the
    // state the renewal left behind.
    QVERIFY(
        everything.contains(CorvaneKeychain::getOrbisvCertificate().first().value("kSHA1Attrs").toString().toUtf8()));

    // An empty entry here would make the test fail, not pass, since contains() finds an empty byte
    // array in any data.
    QList<QByteArray> secrets;
    for (const QString &text : {kAlicePassword, kBobPassword, kChallenge})
        secrets << TestSecrets::formsOf(text);
    // Latin-1 maps each byte to one character, so no passphrase byte is lost on the way to
    // formsOf.
    for (const QByteArray &passphrase : std::as_const(m_passphrases))
        secrets << TestSecrets::formsOf(QString::fromLatin1(passphrase));
    for (const QByteArray &key : std::as_const(m_keys)) {
        const QList<QByteArray> traces = TestSecrets::tracesOf(key);
        // Without traces the key would add nothing to the search, and the test would pass without
        // having looked for it.
        QVERIFY(!traces.isEmpty());
        secrets << traces;
    }
    // Part of the PEM header of plain, encrypted and RSA keys alike, so it also finds a PEM key
    // that was not collected above.
    secrets << "PRIVATE KEY";
    // A finding names the secret by its place in the list: the test's output is searched too.
    for (qsizetype i = 0; i < secrets.size(); ++i)
        QVERIFY2(!everything.contains(secrets.at(i)), qPrintable(QStringLiteral("secret #%1 is in the archive").arg(i)));
}

QTEST_MAIN(TestArchiveSecrets)
#include "tst_archivesecrets.moc"
