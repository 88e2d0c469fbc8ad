// The main road through the real screens: a server address typed into the wizard ends in an
// installed certificate, a waiting application or a shown error, against corvane-testserver and
// Debian's scepserver on 127.0.0.1.

#include "ScepServerProcess.h"
#include "SecretManifest.h"
#include "TestSecrets.h"
#include "WizardFixture.h"

#include "controls/CVClickView.h"
#include "log/CVLogger.h"
#include "notify/UserNotificationCenter.h"
#include "platform/AppPaths.h"
#include "platform/Keystore.h"
#include "records/CorvaneKeychain.h"
#include "workflows/InteractiveLink.h"
#include "workflows/ui/CVTrustCertificatesDialog.h"
#include "workflows/ui/CompletedApplyViewController.h"
#include "workflows/ui/CompletedStartUsingProceduresViewController.h"
#include "workflows/ui/InputCodeInvitationView.h"
#include "workflows/ui/InputDeviceNoteView.h"
#include "workflows/ui/InputEmailView.h"
#include "workflows/ui/InputHostView.h"
#include "workflows/ui/InputReasonApplyView.h"
#include "workflows/ui/InputStoreView.h"
#include "workflows/ui/InputUserIdView.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>

using namespace OrbisvApplyPage;

namespace {

constexpr int kExchangeTimeout = WizardFixture::kExchangeTimeout;
constexpr int kEnrollmentTimeout = 60000;
const QString kPassword = TestSecrets::kWizardPassword;

} // namespace

class TestEnrollmentWizard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void autoApprovalInstallsTheCertificate();
    void autoApprovalWithDeviceNoteAndBackToLogon();
    void approvalRequiredSendsTheApplication();
    void applicationAlreadySubmittedGoesToApprovalScreens();
    void invitationCodeLeadsToAutoApproval();
    void refusedLogonKeepsTheUserOnTheLogonPage_data();
    void refusedLogonKeepsTheUserOnTheLogonPage();
    void untrustedServerIsTrustedThroughTheDialog();
    void doubleReturnSendsOneLogon();
    void interactiveLinkFillsAndAdvancesThePages();

private:
    void useScenario(const QJsonObject &users, const QJsonObject &extra = {})
    {
        WizardFixture::useScenario(m_server, m_scep.url(), m_scep.challenge(), users, extra);
    }
    void trustServer() { QVERIFY(TrustStore::addUserAnchor(m_server.ca())); }
    void goToLogon() { m_fixture->goToLogon(m_server); }
    void logOn(const QString &user, const QString &password = kPassword) { m_fixture->logOn(user, password); }
    void waitForScreen(const QString &name, int timeout = kExchangeTimeout);

    TestServerProcess m_server;
    ScepServerProcess m_scep;
    std::unique_ptr<WizardFixture> m_fixture;
};

void TestEnrollmentWizard::initTestCase()
{
    if (ScepServerProcess::program().isEmpty())
        QSKIP("scepserver (Debian package scep) is not installed");
    QVERIFY2(m_scep.start(), qPrintable(m_scep.errorString()));
    QVERIFY(m_server.start(QByteArrayLiteral("{}")));
    SecretManifest::watchPassphrases();
}

void TestEnrollmentWizard::init()
{
    m_fixture = std::make_unique<WizardFixture>();
    CVTrustCertificatesDialog::reset();
    CVConnectionManager::shareInstance()->setTimeoutInterval(30000);
}

void TestEnrollmentWizard::cleanup()
{
    SecretManifest::recordChallenges(m_server);
    m_fixture.reset();
}

void TestEnrollmentWizard::waitForScreen(const QString &name, int timeout)
{
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->currentName(), name, timeout);
}

void TestEnrollmentWizard::autoApprovalInstallsTheCertificate()
{
    useScenario({{"alice", QJsonObject{{"password", kPassword}, {"approval", "auto"},
                                        {"subject", QJsonArray{QJsonArray{"CN", "Alice Example"}, QJsonArray{"O", "Corvane Test"}}}}}});
    trustServer();
    goToLogon();
    logOn(QStringLiteral("alice"));
    waitForScreen(QStringLiteral("CompletedApplyViewController"));
    auto *completed = qobject_cast<CompletedApplyViewController *>(m_fixture->current());
    QCOMPARE(completed->applyType(), 0);
    QCOMPARE(completed->completedButton()->text(), QStringLiteral("Start using procedures"));

    // A double click pushes one procedure.
    QTest::mouseClick(completed->completedButton(), Qt::LeftButton);
    QTest::mouseClick(completed->completedButton(), Qt::LeftButton);
    waitForScreen(QStringLiteral("CompletedStartUsingProceduresViewController"), kEnrollmentTimeout);
    QCOMPARE(m_fixture->content()->viewControllers().size(), 5); // start, wizard, completed, procedure, done

    auto *done = qobject_cast<CompletedStartUsingProceduresViewController *>(m_fixture->current());
    QCOMPARE(done->commonNameLabel()->text(), QStringLiteral("Alice Example"));
    QVERIFY(!done->noteSection()->isVisible());

    const QList<StatusRecord> certificates = CorvaneKeychain::getCertificate();
    QCOMPARE(certificates.size(), 1);
    const StatusRecord record = certificates.first();
    QCOMPARE(record.value("Status").toString(), CorvaneKeychain::kStatusInstalled);
    QCOMPARE(record.value("kCNAttrs").toString(), QStringLiteral("Alice Example"));
    QCOMPARE(record.value("HostName").toString(), m_server.address());
    QCOMPARE(record.value("UserID").toString(), QStringLiteral("alice"));
    QCOMPARE(record.value("KeyChain").toString(), QStringLiteral("user"));
    QVERIFY(!record.value("kSNAttrs").toString().isEmpty());
    QCOMPARE(done->serialNumberLabel()->text(), record.value("kSNAttrs").toString());
    QCOMPARE(done->expireDateLabel()->text(), record.value("kExpireDateAttrs").toString().left(10));
    QVERIFY(record.contains("kIsEnableAttrs"));
    QVERIFY(record.contains("kIsEnableBeforeAttrs"));
    QVERIFY(record.contains("kDateIntervalAttrs"));
    const QString fingerprint = record.value("kSHA1Attrs").toString();
    QVERIFY(CorvaneKeychain::getCertificateAndKey(fingerprint).has_value());

    // The reminders of the new certificate are planned.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            bool found = false;
            QEventLoop loop;
            UserNotificationCenter::current().getPendingNotificationRequests(
                [&](const QList<NotificationRequest> &requests) {
                    for (const NotificationRequest &r : requests)
                        found = found || r.content.userInfo.value("Cert").toString() == fingerprint;
                    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
                });
            loop.exec();
            return found;
        }(),
        5000);

    // Neither the password nor either challenge (the server's enrollment challenge, the SCEP
    // one) is in any file but the keystore.
    const QString enrollmentChallenge = QJsonDocument::fromJson(m_server.admin("GET", "/__admin/applications"))
                                            .object().value("alice").toObject().value("challenge").toString();
    QCOMPARE(enrollmentChallenge.size(), 32);
    CVLogger::logCenter()->flush();
    QDirIterator files(AppPaths::home(), QDir::Files, QDirIterator::Subdirectories);
    bool sawLogLine = false;
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.contains("/Keychains/"))
            continue;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY2(!content.contains(kPassword.toUtf8()), qPrintable(path));
        QVERIFY2(!content.contains(m_scep.challenge().toUtf8()), qPrintable(path));
        QVERIFY2(!content.contains(enrollmentChallenge.toUtf8()), qPrintable(path));
        if (content.contains("Proc: Certificate Installation Successful")) {
            sawLogLine = true;
            for (const char *line : {"Apply: Login", "Proc: Get Profile", "Proc: Receive Profile", "Request New Certificate",
                                     "Proc: Complete Processing"})
                QVERIFY2(content.contains(line), line);
        }
    }
    QVERIFY(sawLogLine);

    QTest::mouseClick(done->completedButton(), Qt::LeftButton);
    QTRY_COMPARE(m_fixture->content()->viewControllers().size(), 1);
}

void TestEnrollmentWizard::autoApprovalWithDeviceNoteAndBackToLogon()
{
    useScenario({{"carol", QJsonObject{{"password", kPassword}, {"approval", "auto-note"}, {"noteFormName", "Asset number"}}}});
    trustServer();
    goToLogon();
    logOn(QStringLiteral("carol"));
    OrbisvApplyViewController *wizard = m_fixture->wizard();
    QTRY_COMPARE_WITH_TIMEOUT(wizard->index(), kDeviceNote, kExchangeTimeout);
    QVERIFY(wizard->model().isAutoApproval);
    QCOMPARE(wizard->inputDeviceNoteView()->noteFormNameLabel()->text(), QStringLiteral("Asset number"));

    QVERIFY(WizardFixture::click(wizard->backButton()));
    QTRY_COMPARE(wizard->index(), kUserId);
    QVERIFY(!wizard->model().isAutoApproval);
    QVERIFY(wizard->inputUserIdView()->password()->text().isEmpty());

    logOn(QStringLiteral("carol"));
    QTRY_COMPARE_WITH_TIMEOUT(wizard->index(), kDeviceNote, kExchangeTimeout);
    WizardFixture::type(wizard->inputDeviceNoteView()->noteTextField(), QStringLiteral("  PC-0042 "));
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    waitForScreen(QStringLiteral("CompletedApplyViewController"));
    QCOMPARE(m_fixture->delegate().contact().value("kNote").toString(), QStringLiteral("PC-0042"));
    const std::optional<StatusRecord> stored = CorvaneKeychain::checkHasStatusDictionary(m_server.address(), QStringLiteral("carol"));
    QVERIFY(stored);
    QCOMPARE(stored->value("kNote").toString(), QStringLiteral("PC-0042"));
}

void TestEnrollmentWizard::approvalRequiredSendsTheApplication()
{
    useScenario({{"bob", QJsonObject{{"password", kPassword}, {"approval", "required"}, {"noteFormName", "Asset number"}}}});
    trustServer();
    goToLogon();
    logOn(QStringLiteral("bob"));
    OrbisvApplyViewController *wizard = m_fixture->wizard();
    QTRY_COMPARE_WITH_TIMEOUT(wizard->index(), kEmail, kExchangeTimeout);

    WizardFixture::type(wizard->inputEmailView()->email(), QStringLiteral("bob@"));
    AlertSeam::answerNext(kAlertFirstButtonReturn);
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    QTRY_COMPARE(AlertSeam::shownAlerts().size(), 1);
    QCOMPARE(wizard->index(), kEmail);
    WizardFixture::type(wizard->inputEmailView()->email(), QStringLiteral(" bob.o'neil@example.com "));
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    QTRY_COMPARE(wizard->index(), kReason);
    wizard->inputReasonApplyView()->reasonApplyTextView()->setFocus();
    QTest::keyClicks(wizard->inputReasonApplyView()->reasonApplyTextView(), QStringLiteral("New laptop"));
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    QTRY_COMPARE(wizard->index(), kDeviceNote);
    QVERIFY(wizard->skipButton()->isVisible());
    QVERIFY(WizardFixture::click(wizard->skipButton()));
    QTRY_COMPARE(wizard->index(), kConfirm);
    QCOMPARE(wizard->nextButton()->text(), QStringLiteral("Apply"));

    m_server.clear();
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    waitForScreen(QStringLiteral("CompletedApplyViewController"));
    auto *completed = qobject_cast<CompletedApplyViewController *>(m_fixture->current());
    QCOMPARE(completed->applyType(), 1);
    QCOMPARE(completed->completedButton()->text(), QStringLiteral("Back to Top"));

    const QJsonObject apply = m_server.lastRequest();
    QCOMPARE(apply.value("path").toString(), QStringLiteral("/api.php"));
    QVERIFY2(apply.value("bodyText").toString().startsWith("Action=apply&MailAddress=bob%2Eo%27neil@example%2Ecom&Description=New laptop&ComputerName="),
             qPrintable(apply.value("bodyText").toString()));
    QVERIFY(!apply.value("cookies").toObject().value("PHPSESSID").toString().isEmpty());
    const QJsonObject applications = QJsonDocument::fromJson(m_server.admin("GET", "/__admin/applications")).object();
    QCOMPARE(applications.value("bob").toObject().value("status").toString(), QStringLiteral("pending"));
    QCOMPARE(applications.value("bob").toObject().value("description").toString(), QStringLiteral("New laptop"));

    const std::optional<StatusRecord> stored = CorvaneKeychain::checkHasStatusDictionary(m_server.address(), QStringLiteral("bob"));
    QVERIFY(stored);
    QCOMPARE(stored->value("Status").toString(), CorvaneKeychain::kStatusWaitingApproval);
    QCOMPARE(stored->value("Email").toString(), QStringLiteral("bob.o'neil@example.com"));
    QCOMPARE(stored->value("ReasonApply").toString(), QStringLiteral("New laptop"));
    QCOMPARE(stored->value("kNote").toString(), QString());

    QTest::mouseClick(completed->completedButton(), Qt::LeftButton);
    QTRY_COMPARE(m_fixture->content()->viewControllers().size(), 1);
}

void TestEnrollmentWizard::applicationAlreadySubmittedGoesToApprovalScreens()
{
    useScenario({{"dave", QJsonObject{{"password", kPassword},
                                       {"application", QJsonObject{{"status", "pending"}, {"mailAddress", "dave@example.com"},
                                                                   {"description", "Old laptop"}}}}}});
    trustServer();
    goToLogon();
    logOn(QStringLiteral("dave"));
    waitForScreen(QStringLiteral("CompletedApprovalConfirmViewController"));
    QCOMPARE(m_fixture->current()->property("confirm").toInt(), 2);
    const std::optional<StatusRecord> stored = CorvaneKeychain::checkHasStatusDictionary(m_server.address(), QStringLiteral("dave"));
    QVERIFY(stored);
    QCOMPARE(stored->value("Status").toString(), CorvaneKeychain::kStatusWaitingApproval);
    QCOMPARE(m_fixture->delegate().contact().value("Mail").toString(), QStringLiteral("dave@example.com"));
}

void TestEnrollmentWizard::invitationCodeLeadsToAutoApproval()
{
    useScenario({{"erin", QJsonObject{{"password", kPassword}, {"approval", "auto"}, {"invitationCode", "X1 &=+"}}}});
    trustServer();
    goToLogon();
    logOn(QStringLiteral("erin"));
    OrbisvApplyViewController *wizard = m_fixture->wizard();
    QTRY_COMPARE_WITH_TIMEOUT(wizard->index(), kCodeInvitation, kExchangeTimeout);
    QVERIFY(wizard->model().isInvitation);

    // Back returns to the log-on page and forgets the invitation.
    QVERIFY(WizardFixture::click(wizard->backButton()));
    QTRY_COMPARE(wizard->index(), kUserId);
    QVERIFY(!wizard->model().isInvitation);
    logOn(QStringLiteral("erin"));
    QTRY_COMPARE_WITH_TIMEOUT(wizard->index(), kCodeInvitation, kExchangeTimeout);
    QVERIFY(wizard->inputCodeInvitationView()->inviteCodeTextField()->text().isEmpty());

    WizardFixture::type(wizard->inputCodeInvitationView()->inviteCodeTextField(), QStringLiteral("X1 &=+"));
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    waitForScreen(QStringLiteral("CompletedApplyViewController"));
    QCOMPARE(qobject_cast<CompletedApplyViewController *>(m_fixture->current())->applyType(), 0);
}

void TestEnrollmentWizard::refusedLogonKeepsTheUserOnTheLogonPage_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("caretOnUserID");
    QTest::newRow("NG") << QString() << false;
    QTest::newRow("ERR: text") << QStringLiteral("ERR:Your account is locked.") << true;
    QTest::newRow("Forbidden") << QStringLiteral("Forbidden") << false;
}

void TestEnrollmentWizard::refusedLogonKeepsTheUserOnTheLogonPage()
{
    QFETCH(QString, answer);
    QFETCH(bool, caretOnUserID);
    QJsonObject user{{"password", kPassword}};
    if (!answer.isEmpty())
        user.insert("answer", answer);
    useScenario({{"frank", user}});
    trustServer();
    goToLogon();
    AlertSeam::answerNext(kAlertFirstButtonReturn);
    // NG: a wrong password.
    logOn(QStringLiteral("frank"), answer.isEmpty() ? QStringLiteral("wrong") : kPassword);
    OrbisvApplyViewController *wizard = m_fixture->wizard();
    QTRY_COMPARE_WITH_TIMEOUT(AlertSeam::shownAlerts().size(), 1, kExchangeTimeout);
    if (answer.startsWith("ERR:"))
        QCOMPARE(AlertSeam::shownAlerts().first().informativeText, answer.mid(4));
    QTRY_VERIFY(wizard->inputUserIdView()->password()->text().isEmpty());
    QCOMPARE(wizard->index(), kUserId);
    QVERIFY(!wizard->nextButton()->isEnabled());
    QTRY_VERIFY(wizard->inputUserIdView()->userID()->isEnabled());
    QTRY_COMPARE(QApplication::focusWidget(),
                 caretOnUserID ? wizard->inputUserIdView()->userID() : wizard->inputUserIdView()->password());
}

void TestEnrollmentWizard::untrustedServerIsTrustedThroughTheDialog()
{
    useScenario({{"alice", QJsonObject{{"password", kPassword}, {"approval", "auto"}}}});
    m_fixture->openWindow();
    OrbisvApplyViewController *wizard = m_fixture->openWizard();
    WizardFixture::type(wizard->inputHostView()->hostNameTextField(), m_server.url().host());
    WizardFixture::type(wizard->inputHostView()->httpsPortTextField(), QString::number(m_server.url().port()));
    // The untrusted-server caution is confirmed, then the dialog's Trust is pressed.
    AlertSeam::answerNext(kAlertFirstButtonReturn);
    CVTrustCertificatesDialog::answerNext(CVTrustCertificatesDialog::Outcome::Trusted);
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    QTRY_COMPARE_WITH_TIMEOUT(CVTrustCertificatesDialog::shown().size(), 1, kExchangeTimeout);
    QCOMPARE(AlertSeam::shownAlerts().size(), 1);
    QCOMPARE(AlertSeam::shownAlerts().first().messageText, QStringLiteral("title_not_install_cert"));
    QCOMPARE(CVTrustCertificatesDialog::shown().first().first(), m_server.ca());
    QTRY_COMPARE(TrustStore::userAnchors(), QList<QSslCertificate>{m_server.ca()});
    QTRY_VERIFY(wizard->nextButton()->isEnabled());
    QCOMPARE(wizard->index(), kHost);

    // Trusted at once: Next again goes on, and the log-on reaches the server.
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    QTRY_COMPARE_WITH_TIMEOUT(wizard->index(), kStore, kExchangeTimeout);
    QTest::mouseClick(wizard->inputStoreView()->userKeychainView(), Qt::LeftButton);
    QTRY_COMPARE(wizard->index(), kUserId);
    logOn(QStringLiteral("alice"));
    waitForScreen(QStringLiteral("CompletedApplyViewController"));
}

void TestEnrollmentWizard::doubleReturnSendsOneLogon()
{
    useScenario({{"alice", QJsonObject{{"password", kPassword}, {"approval", "required"}}}});
    trustServer();
    goToLogon();
    OrbisvApplyViewController *wizard = m_fixture->wizard();
    WizardFixture::type(wizard->inputUserIdView()->userID(), QStringLiteral("alice"));
    WizardFixture::type(wizard->inputUserIdView()->password(), kPassword);
    m_server.clear();
    QTest::keyClick(wizard->inputUserIdView()->password(), Qt::Key_Return);
    QTest::keyClick(wizard->inputUserIdView()->password(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(wizard->index(), kEmail, kExchangeTimeout);
    int logons = 0;
    for (const QJsonValue &request : m_server.requests())
        logons += request.toObject().value("bodyText").toString().startsWith("Action=logon") ? 1 : 0;
    QCOMPARE(logons, 1);
    // The count starts again on the next page: one Return there presses Next.
    WizardFixture::type(wizard->inputEmailView()->email(), QStringLiteral("alice@example.com"));
    QTest::keyClick(wizard->inputEmailView()->email(), Qt::Key_Return);
    QTRY_COMPARE(wizard->index(), kReason);
}

void TestEnrollmentWizard::interactiveLinkFillsAndAdvancesThePages()
{
    useScenario({{"gina", QJsonObject{{"password", kPassword}, {"approval", "auto"}, {"invitationCode", "C-7"}}}});
    trustServer();
    InteractiveLink link;
    link.host = m_server.url().host();
    link.httpsPort = QString::number(m_server.url().port());
    link.user = QStringLiteral("gina");
    link.password = kPassword;
    link.store = QStringLiteral("store1");
    link.code = QStringLiteral("C-7");
    link.mode = 1;
    bool cleared = false;
    // The source refers to this test's locals: it goes with them, however the test ends.
    struct SourceReset
    {
        ~SourceReset() { InteractiveLinkSource::setProvider({}, {}); }
    } reset;
    InteractiveLinkSource::setProvider([&]() -> std::optional<InteractiveLink> {
        if (cleared)
            return std::nullopt;
        return link;
    }, [&cleared] { cleared = true; });
    m_fixture->openWindow();
    auto *wizard = new OrbisvApplyViewController;
    wizard->setObjectName(QStringLiteral("OrbisvApplyViewController"));
    wizard->setInteractiveMode(true);
    m_fixture->content()->pushViewController(wizard, false);
    // Host, store, log-on (with the link's password and code) and the result, without a click.
    waitForScreen(QStringLiteral("CompletedApplyViewController"));
    QCOMPARE(qobject_cast<CompletedApplyViewController *>(m_fixture->current())->applyType(), 0);
    QVERIFY(cleared);
    QVERIFY(wizard->inputUserIdView()->userID()->isReadOnly());
    const QJsonObject applications = QJsonDocument::fromJson(m_server.admin("GET", "/__admin/applications")).object();
    QCOMPARE(applications.value("gina").toObject().value("status").toString(), QStringLiteral("approved"));
}

QTEST_MAIN(TestEnrollmentWizard)
#include "tst_enrollmentwizard.moc"
