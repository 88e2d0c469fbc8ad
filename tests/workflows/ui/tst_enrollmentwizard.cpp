// The main road through the real screens: a server address typed into the wizard ends in an
// installed certificate, a waiting application or a shown error, against corvane-testserver and
// Debian's scepserver on 127.0.0.1.

#include "LinkSource.h"
#include "ScepServerProcess.h"
#include "SecretManifest.h"
#include "TestSecrets.h"
#include "WizardFixture.h"

#include "controls/CVClickView.h"
#include "controls/CVStepList.h"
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
#include "workflows/ui/OrbisvApplyMenuViewController.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>

using namespace OrbisvApplyPage;

namespace {

// Alias of the fixture's own limit, so the waits in the tests and in the helpers that drive the
// pages change together. It bounds a step that needs an answer from the server.
constexpr int kExchangeTimeout = WizardFixture::kExchangeTimeout;
// In milliseconds. One wait uses it, the one for the enrollment procedure, which has several
// exchanges and the installation behind it instead of a single answer.
constexpr int kEnrollmentTimeout = 60000;
// The scenarios give this password to each user and logOn() types it by default, so the two sides
// agree unless a test passes another one. The file scan in the first test also searches for it.
const QString kPassword = TestSecrets::kWizardPassword;

// The server's answer that asks for an invitation code.
const QString kInvitationAnswer = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\"><dict><key>Orbi-svVersion</key><string>2.3.0</string>"
    "<key>Invitation</key><true/></dict></plist>\n");

// Matches the start of the recorded form body, so a request counts only if Action is its first
// field. A request without a "bodyText" string yields an empty text and adds nothing.
int requestsWithAction(const QJsonArray &requests, const QString &action)
{
    int count = 0;
    for (const QJsonValue &request : requests)
        count += request.toObject().value("bodyText").toString().startsWith("Action=" + action) ? 1 : 0;
    return count;
}

} // namespace

// Drives the enrollment wizard through its widgets and checks the result on the screen, in the
// stored records and in the requests the test server received. The two server processes start once
// and serve all tests, while the wizard fixture is built anew for each test and each data row. A
// test first loads its scenario, then trusts the server's CA, walks to the log-on page and logs
// on. Answers for alerts and dialogs must be queued before the click that raises them. Waits go
// through the QTRY macros, because pages change only after the event loop has run.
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
    void noEnrollmentSettingsEndsWithNothingSent();
    // Qt Test pairs a slot with the one of the same name plus "_data" and runs it once per row,
    // with init() and cleanup() around each row. Renaming one of the two breaks the pair.
    void applicationAlreadySubmittedGoesToApprovalScreens_data();
    void applicationAlreadySubmittedGoesToApprovalScreens();
    void invitationCodeLeadsToAutoApproval();
    void invitationCodeLeadsToAnApplication();
    void refusedLogonKeepsTheUserOnTheLogonPage_data();
    void refusedLogonKeepsTheUserOnTheLogonPage();
    void untrustedServerIsTrustedThroughTheDialog();
    void doubleReturnSendsOneLogon();
    void interactiveLinkFillsAndAdvancesThePages();
    void interactiveCodeAskedAgainWaitsForTheUser();

private:
    // Adds the address and challenge of the running SCEP server to the scenario, so m_scep must be
    // started first. The extra object carries settings beyond the users, such as fixed answers for
    // chosen actions.
    void useScenario(const QJsonObject &users, const QJsonObject &extra = {})
    {
        WizardFixture::useScenario(m_server, m_scep.url(), m_scep.challenge(), users, extra);
    }
    // Puts the CA among the user's anchors ahead of the first connection. Without it the host page
    // stops at the untrusted-server caution, which one test below goes through on purpose.
    void trustServer() { QVERIFY(TrustStore::addUserAnchor(m_server.ca())); }
    void goToLogon() { m_fixture->goToLogon(m_server); }
    void logOn(const QString &user, const QString &password = kPassword) { m_fixture->logOn(user, password); }
    void waitForScreen(const QString &name, int timeout = kExchangeTimeout);
    InteractiveLink linkFor(const QString &user, const QString &code) const;
    OrbisvApplyViewController *openInteractiveWizard();

    TestServerProcess m_server;
    ScepServerProcess m_scep;
    std::unique_ptr<WizardFixture> m_fixture;
};

// Runs once before the tests. A QSKIP here skips the whole class, so a machine without scepserver
// reports skipped tests and no failures.
void TestEnrollmentWizard::initTestCase()
{
    if (ScepServerProcess::program().isEmpty())
        QSKIP("scepserver (Debian package scep) is not installed");
    QVERIFY2(m_scep.start(), qPrintable(m_scep.errorString()));
    // The server starts with an empty scenario because the users differ from test to test; each
    // test loads its own through useScenario().
    QVERIFY(m_server.start(QByteArrayLiteral("{}")));
    SecretManifest::watchPassphrases();
}

void TestEnrollmentWizard::init()
{
    // A new fixture per test keeps windows and wizard pages of one test out of the next.
    m_fixture = std::make_unique<WizardFixture>();
    CVTrustCertificatesDialog::reset();
    // The connection manager is a shared instance that outlives the fixture, so its timeout is set
    // before each test and does not depend on what ran earlier.
    CVConnectionManager::shareInstance()->setTimeoutInterval(30000);
}

void TestEnrollmentWizard::cleanup()
{
    // Qt Test calls cleanup() after a failed test too, so the challenges of a failing run are
    // recorded as well.
    SecretManifest::recordChallenges(m_server);
    m_fixture.reset();
}

// Returns void because the QTRY macro leaves the function with a bare return when the time runs
// out. The name is read again until it matches, so screens passed on the way do no harm.
void TestEnrollmentWizard::waitForScreen(const QString &name, int timeout)
{
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->currentName(), name, timeout);
}

// Builds the link from the address and port of the running server, so it can be called only after
// initTestCase() has started it. Only user and code vary; the password is the one the scenarios
// use.
InteractiveLink TestEnrollmentWizard::linkFor(const QString &user, const QString &code) const
{
    InteractiveLink link;
    link.host = m_server.url().host();
    link.httpsPort = QString::number(m_server.url().port());
    link.user = user;
    link.password = kPassword;
    link.store = QStringLiteral("store1");
    link.code = code;
    link.mode = 1;
    return link;
}

// Builds the wizard by hand in place of the fixture's openWizard(), because interactive mode has
// to be set before the controller is pushed and its pages begin to work. Callers create their
// LinkSource first, so that the link is there when the wizard opens.
OrbisvApplyViewController *TestEnrollmentWizard::openInteractiveWizard()
{
    m_fixture->openWindow();
    auto *wizard = new OrbisvApplyViewController;
    wizard->setObjectName(QStringLiteral("OrbisvApplyViewController"));
    wizard->setInteractiveMode(true);
    m_fixture->content()->pushViewController(wizard, false);
    return wizard;
}

void TestEnrollmentWizard::autoApprovalInstallsTheCertificate()
{
    // The subject is a list of name and value pairs. Its CN comes back three times below: on the
    // last screen, in the stored record and as the sign that the certificate belongs to this user.
    useScenario({{"alice", QJsonObject{{"password", kPassword}, {"approval", "auto"},
                                        {"subject", QJsonArray{QJsonArray{"CN", "Alice Example"}, QJsonArray{"O", "Corvane Test"}}}}}});
    trustServer();
    goToLogon();
    logOn(QStringLiteral("alice"));
    waitForScreen(QStringLiteral("CompletedApplyViewController"));
    auto *completed = qobject_cast<CompletedApplyViewController *>(m_fixture->current());
    // Type 0 is the approved result, whose button starts the procedure. A sent application gives
    // type 1 and a button back to the top, as the test for bob shows.
    QCOMPARE(completed->applyType(), 0);
    QCOMPARE(completed->completedButton()->text(), QStringLiteral("Start using procedures"));

    // A double click pushes one procedure.
    QTest::mouseClick(completed->completedButton(), Qt::LeftButton);
    // The second click follows with no wait between, so it arrives while the first is still taking
    // effect.
    QTest::mouseClick(completed->completedButton(), Qt::LeftButton);
    waitForScreen(QStringLiteral("CompletedStartUsingProceduresViewController"), kEnrollmentTimeout);
    // A second procedure pushed by the second click would leave more than five controllers on the
    // stack.
    QCOMPARE(m_fixture->content()->viewControllers().size(), 5); // start, wizard, completed, procedure, done

    auto *done = qobject_cast<CompletedStartUsingProceduresViewController *>(m_fixture->current());
    QCOMPARE(done->commonNameLabel()->text(), QStringLiteral("Alice Example"));
    // The scenario asks alice for no device note, so the section for it has to stay hidden.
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
    // Ten characters is the length of a date written like 2031-05-09, so the label is compared
    // with the date and not with a time that follows it.
    QCOMPARE(done->expireDateLabel()->text(), record.value("kExpireDateAttrs").toString().left(10));
    QVERIFY(record.contains("kIsEnableAttrs"));
    QVERIFY(record.contains("kIsEnableBeforeAttrs"));
    QVERIFY(record.contains("kDateIntervalAttrs"));
    const QString fingerprint = record.value("kSHA1Attrs").toString();
    // The record alone does not prove that the key was kept. This lookup finds the certificate
    // together with its private key by fingerprint.
    QVERIFY(CorvaneKeychain::getCertificateAndKey(fingerprint).has_value());

    // The reminders of the new certificate are planned.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The macro evaluates this lambda again until it returns true or five seconds pass, so
            // each try starts with its own flag and its own loop. Both are captured by reference,
            // which holds because exec() keeps them alive until the callback has run.
            bool found = false;
            QEventLoop loop;
            UserNotificationCenter::current().getPendingNotificationRequests(
                [&](const QList<NotificationRequest> &requests) {
                    for (const NotificationRequest &r : requests)
                        found = found || r.content.userInfo.value("Cert").toString() == fingerprint;
                    // The quit is queued, not called directly. If the callback ran before exec()
                    // was entered, a direct quit() would be lost and the loop would never end.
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
    // Makes sure that a real challenge was read. A missing one would be an empty string, which
    // contains() finds in any file, and the scan below would then fail for the wrong reason.
    QCOMPARE(enrollmentChallenge.size(), 32);
    // Lines still held in memory must reach the disk before the files are read, or the scan would
    // miss both a leaked secret and the log line it looks for.
    CVLogger::logCenter()->flush();
    QDirIterator files(AppPaths::home(), QDir::Files, QDirIterator::Subdirectories);
    // Proves that the scan reached the log. Without it, a wrong or empty directory would pass the
    // secret checks with nothing examined.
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
            // The earlier steps have to be in the same file as the success line, which shows that
            // the whole procedure was logged and not only its end.
            for (const char *line : {"Apply: Login", "Proc: Get Profile", "Proc: Receive Profile", "Request New Certificate",
                                     "Proc: Complete Processing"})
                QVERIFY2(content.contains(line), line);
        }
    }
    QVERIFY(sawLogLine);

    // Leaving the last screen takes the stack from five controllers back to the start screen
    // alone.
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
    // Approval with a note keeps the user in the wizard for one more page, where plain automatic
    // approval goes straight to the completed screen.
    QTRY_COMPARE_WITH_TIMEOUT(wizard->index(), kDeviceNote, kExchangeTimeout);
    QVERIFY(wizard->model().isAutoApproval);
    QCOMPARE(wizard->inputDeviceNoteView()->noteFormNameLabel()->text(), QStringLiteral("Asset number"));

    QVERIFY(WizardFixture::click(wizard->backButton()));
    QTRY_COMPARE(wizard->index(), kUserId);
    // The approval belongs to the log-on that was just undone. If it stayed set, a following
    // log-on with another outcome would start from the wrong state.
    QVERIFY(!wizard->model().isAutoApproval);
    QVERIFY(wizard->inputUserIdView()->password()->text().isEmpty());

    logOn(QStringLiteral("carol"));
    QTRY_COMPARE_WITH_TIMEOUT(wizard->index(), kDeviceNote, kExchangeTimeout);
    // The blanks at both ends are there to be trimmed: "  PC-0042 " must arrive as "PC-0042" in
    // the contact and in the stored record.
    WizardFixture::type(wizard->inputDeviceNoteView()->noteTextField(), QStringLiteral("  PC-0042 "));
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    waitForScreen(QStringLiteral("CompletedApplyViewController"));
    QCOMPARE(m_fixture->delegate().contact().value("kNote").toString(), QStringLiteral("PC-0042"));
    // The record exists already at this point, before the user starts the procedure. It is looked
    // up by server address and user ID, and an empty optional means that there is none.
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

    // An address without a domain must raise one alert and leave the wizard on the same page. The
    // answer is queued before the click, so that it is ready when the alert opens.
    WizardFixture::type(wizard->inputEmailView()->email(), QStringLiteral("bob@"));
    AlertSeam::answerNext(kAlertFirstButtonReturn);
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    QTRY_COMPARE(AlertSeam::shownAlerts().size(), 1);
    QCOMPARE(wizard->index(), kEmail);
    // Typed with blanks around it and an apostrophe inside: the stored address must come out
    // trimmed, and the request below shows how the apostrophe is escaped.
    WizardFixture::type(wizard->inputEmailView()->email(), QStringLiteral(" bob.o'neil@example.com "));
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    QTRY_COMPARE(wizard->index(), kReason);
    wizard->inputReasonApplyView()->reasonApplyTextView()->setFocus();
    QTest::keyClicks(wizard->inputReasonApplyView()->reasonApplyTextView(), QStringLiteral("New laptop"));
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    QTRY_COMPARE(wizard->index(), kDeviceNote);
    // For an application the note is optional, so the page offers Skip. The stored record must
    // then have an empty kNote.
    QVERIFY(wizard->skipButton()->isVisible());
    QVERIFY(WizardFixture::click(wizard->skipButton()));
    QTRY_COMPARE(wizard->index(), kConfirm);
    QCOMPARE(wizard->nextButton()->text(), QStringLiteral("Apply"));

    // Forgets the log-on requests, so that lastRequest() below can only return something sent
    // after Apply was pressed.
    m_server.clear();
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    waitForScreen(QStringLiteral("CompletedApplyViewController"));
    auto *completed = qobject_cast<CompletedApplyViewController *>(m_fixture->current());
    QCOMPARE(completed->applyType(), 1);
    QCOMPARE(completed->completedButton()->text(), QStringLiteral("Back to Top"));

    const QJsonObject apply = m_server.lastRequest();
    QCOMPARE(apply.value("path").toString(), QStringLiteral("/api.php"));
    // The expected body fixes the escaping and the field order: "." becomes %2E and "'" becomes
    // %27, while "@" and the space in the description stay as they are. ComputerName is left open
    // because its value depends on the machine.
    QVERIFY2(apply.value("bodyText").toString().startsWith("Action=apply&MailAddress=bob%2Eo%27neil@example%2Ecom&Description=New laptop&ComputerName="),
             qPrintable(apply.value("bodyText").toString()));
    // The application must travel in the session opened by the log-on, so the request has to carry
    // its cookie.
    QVERIFY(!apply.value("cookies").toObject().value("PHPSESSID").toString().isEmpty());
    const QJsonObject applications = QJsonDocument::fromJson(m_server.admin("GET", "/__admin/applications")).object();
    QCOMPARE(applications.value("bob").toObject().value("status").toString(), QStringLiteral("pending"));
    QCOMPARE(applications.value("bob").toObject().value("description").toString(), QStringLiteral("New laptop"));

    // The server's copy was checked above; this is the local one, which must wait for approval
    // with the same address and reason.
    const std::optional<StatusRecord> stored = CorvaneKeychain::checkHasStatusDictionary(m_server.address(), QStringLiteral("bob"));
    QVERIFY(stored);
    QCOMPARE(stored->value("Status").toString(), CorvaneKeychain::kStatusWaitingApproval);
    QCOMPARE(stored->value("Email").toString(), QStringLiteral("bob.o'neil@example.com"));
    QCOMPARE(stored->value("ReasonApply").toString(), QStringLiteral("New laptop"));
    QCOMPARE(stored->value("kNote").toString(), QString());

    QTest::mouseClick(completed->completedButton(), Qt::LeftButton);
    QTRY_COMPARE(m_fixture->content()->viewControllers().size(), 1);
}

void TestEnrollmentWizard::noEnrollmentSettingsEndsWithNothingSent()
{
    useScenario({{"ivan", QJsonObject{{"password", kPassword}, {"noScepProfile", true}}}});
    trustServer();
    goToLogon();
    // Queued before the log-on, since the missing settings are reported by an alert while the
    // answer is being handled.
    AlertSeam::answerNext(kAlertFirstButtonReturn);
    logOn(QStringLiteral("ivan"));
    waitForScreen(QStringLiteral("CompletedApplyViewController"));
    QCOMPARE(AlertSeam::shownAlerts().size(), 1);
    QCOMPARE(AlertSeam::shownAlerts().first().informativeText, QStringLiteral("registration_setting_invalid"));
    auto *completed = qobject_cast<CompletedApplyViewController *>(m_fixture->current());
    // Looks at all labels of the screen, because this user reaches the same completed screen as a
    // sent application and must not be told that one was sent.
    for (const QLabel *label : completed->findChildren<QLabel *>())
        QVERIFY2(label->text() != QStringLiteral("Your application was sent"), qPrintable(label->text()));
    QCOMPARE(completed->messageLabel()->text(),
             QStringLiteral("The server has no enrollment settings for this user. Ask your administrator to set them up, then apply again."));
    QCOMPARE(completed->completedButton()->text(), QStringLiteral("Back to Top"));
    // Nothing was sent, so no waiting record may be stored and the server must have seen no apply
    // request.
    QVERIFY(CorvaneKeychain::getApprovalConfirmation().isEmpty());
    QCOMPARE(requestsWithAction(m_server.requests(), QStringLiteral("apply")), 0);

    QTest::mouseClick(completed->completedButton(), Qt::LeftButton);
    QTRY_COMPARE(m_fixture->content()->viewControllers().size(), 1);
}

void TestEnrollmentWizard::applicationAlreadySubmittedGoesToApprovalScreens_data()
{
    QTest::addColumn<bool>("recordedBefore");
    // The flag tells whether a waiting record is on this computer before the log-on. Both rows
    // must end on the same screen with exactly one record.
    QTest::newRow("first time on this computer") << false;
    QTest::newRow("waiting record of an earlier wizard") << true;
}

void TestEnrollmentWizard::applicationAlreadySubmittedGoesToApprovalScreens()
{
    QFETCH(bool, recordedBefore);
    // The server holds a pending application for dave from the start, so the log-on is answered
    // with its state and no application pages follow.
    useScenario({{"dave", QJsonObject{{"password", kPassword},
                                       {"application", QJsonObject{{"status", "pending"}, {"mailAddress", "dave@example.com"},
                                                                   {"description", "Old laptop"}}}}}});
    trustServer();
    goToLogon();
    // Built in both rows but stored only in the second. Its apply date lies far in the past, so a
    // record rewritten during this run would be noticed.
    StatusRecord earlier{{"HostName", m_server.address()},
                         {"UserID", "dave"},
                         {"Email", "dave@example.com"},
                         {"ReasonApply", "Old laptop"},
                         {"KeyChain", "user"},
                         {"OrbisvVersion", "2.3.0"},
                         {"Status", CorvaneKeychain::kStatusWaitingApproval},
                         {"ApplyDate", QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::UTC)}};
    // Written before the log-on, so that the wizard meets it when the server's answer comes in. A
    // return value of 0 means that it was stored.
    if (recordedBefore)
        QCOMPARE(CorvaneKeychain::setStatusDictionary(m_server.address(), "dave", CorvaneKeychain::kStatusWaitingApproval,
                                                      QString(), earlier),
                 0);
    logOn(QStringLiteral("dave"));
    waitForScreen(QStringLiteral("CompletedApprovalConfirmViewController"));
    // The value is read as a Qt property by name, so the test does not need the type of this
    // screen.
    QCOMPARE(m_fixture->current()->property("confirm").toInt(), 2);
    const QList<StatusRecord> applications = CorvaneKeychain::getApprovalConfirmation();
    // One record in both rows: a missing one is created, and an existing one is not doubled.
    QCOMPARE(applications.size(), 1);
    const StatusRecord stored = applications.first();
    QCOMPARE(stored.value("Status").toString(), CorvaneKeychain::kStatusWaitingApproval);
    QCOMPARE(stored.value("UserID").toString(), QStringLiteral("dave"));
    if (recordedBefore) {
        // The record of the earlier wizard stays as it was written.
        for (const char *key : {"Email", "ReasonApply", "ApplyDate", "KeyChain"})
            QVERIFY2(stored.value(key) == earlier.value(key), key);
    }
    QCOMPARE(m_fixture->delegate().contact().value("Mail").toString(), QStringLiteral("dave@example.com"));
}

void TestEnrollmentWizard::invitationCodeLeadsToAutoApproval()
{
    // The code holds a space, "&", "=" and "+", which have a meaning in a form body. Sent
    // unescaped, the "&" would end the field after "X1 " and the server would not recognise the
    // code.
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
    // The first visit typed nothing, but the page must also come up empty when it is reached a
    // second time.
    QVERIFY(wizard->inputCodeInvitationView()->inviteCodeTextField()->text().isEmpty());

    WizardFixture::type(wizard->inputCodeInvitationView()->inviteCodeTextField(), QStringLiteral("X1 &=+"));
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    waitForScreen(QStringLiteral("CompletedApplyViewController"));
    QCOMPARE(qobject_cast<CompletedApplyViewController *>(m_fixture->current())->applyType(), 0);
}

void TestEnrollmentWizard::invitationCodeLeadsToAnApplication()
{
    useScenario({{"hana", QJsonObject{{"password", kPassword}, {"approval", "required"}, {"invitationCode", "H-3"}}}});
    trustServer();
    goToLogon();
    logOn(QStringLiteral("hana"));
    OrbisvApplyViewController *wizard = m_fixture->wizard();
    QTRY_COMPARE_WITH_TIMEOUT(wizard->index(), kCodeInvitation, kExchangeTimeout);
    WizardFixture::type(wizard->inputCodeInvitationView()->inviteCodeTextField(), QStringLiteral("H-3"));
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    QTRY_COMPARE_WITH_TIMEOUT(wizard->index(), kEmail, kExchangeTimeout);

    // From here on it is an application like any other: its pages, its steps, no invitation.
    QVERIFY(!wizard->model().isInvitation);
    // The code page is gone from the stack and the email page sits directly on the log-on page.
    // That is why Back below leads to the log-on and not to a code that has already been used.
    QCOMPARE(wizard->pageStack()->viewControllers(),
             (QList<CVViewController *>{wizard->inputHostView(), wizard->inputStoreView(), wizard->inputUserIdView(),
                                        wizard->inputEmailView()}));
    auto *menu = qobject_cast<OrbisvApplyMenuViewController *>(m_fixture->window()->menuNavigationController()->currentViewController());
    QVERIFY(menu);
    // Steps count from 0, and the first three belong to host, store and log-on. The slice
    // therefore covers steps 3 to 5, and the current step 3 is the email address.
    QCOMPARE(menu->steps()->steps().mid(3, 3),
             (QStringList{"Destination Email Address", "Reason for Apply", "Confirm Content"}));
    QCOMPARE(menu->steps()->currentStep(), 3);
    QVERIFY(!menu->steps()->isStepHidden(4));

    QVERIFY(WizardFixture::click(wizard->backButton()));
    QTRY_COMPARE(wizard->index(), kUserId);
    QCOMPARE(wizard->pageStack()->currentViewController(), wizard->inputUserIdView());
    QCOMPARE(menu->steps()->currentStep(), 2);
    // The log-on page works as before: the server asks for the code again.
    logOn(QStringLiteral("hana"));
    QTRY_COMPARE_WITH_TIMEOUT(wizard->index(), kCodeInvitation, kExchangeTimeout);
    QCOMPARE(wizard->pageStack()->currentViewController(), wizard->inputCodeInvitationView());
}

void TestEnrollmentWizard::refusedLogonKeepsTheUserOnTheLogonPage_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("caretOnUserID");
    // An empty answer stands for no fixed answer in the scenario; the refusal then comes from a
    // wrong password. The second column names the field that must have the caret afterwards.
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
    // Drops the four characters of "ERR:", so the alert must show only "Your account is locked."
    // The other two rows do not check the text.
    if (answer.startsWith("ERR:"))
        QCOMPARE(AlertSeam::shownAlerts().first().informativeText, answer.mid(4));
    // The refused password is cleared, and with an empty password Next stays disabled until the
    // user types again.
    QTRY_VERIFY(wizard->inputUserIdView()->password()->text().isEmpty());
    QCOMPARE(wizard->index(), kUserId);
    QVERIFY(!wizard->nextButton()->isEnabled());
    // Waits for the field to be enabled before asking for the focus, because a disabled widget
    // cannot take it.
    QTRY_VERIFY(wizard->inputUserIdView()->userID()->isEnabled());
    QTRY_COMPARE(QApplication::focusWidget(),
                 caretOnUserID ? wizard->inputUserIdView()->userID() : wizard->inputUserIdView()->password());
}

void TestEnrollmentWizard::untrustedServerIsTrustedThroughTheDialog()
{
    // The one test that leaves out trustServer(). It fills in the host page itself, since the walk
    // to the log-on page would be stopped by the caution.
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
    // The dialog must offer the CA itself as the first certificate, because that is what becomes
    // the anchor checked in the next line.
    QCOMPARE(CVTrustCertificatesDialog::shown().first().first(), m_server.ca());
    QTRY_COMPARE(TrustStore::userAnchors(), QList<QSslCertificate>{m_server.ca()});
    // Trusting the server does not move the wizard on. The host page stays, with Next enabled, and
    // the user has to press it again.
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
    // Cleared after the fields are filled and before the first Return, so the count below covers
    // only what the two key presses cause.
    m_server.clear();
    QTest::keyClick(wizard->inputUserIdView()->password(), Qt::Key_Return);
    // Sent straight after the first, before the server's answer can have moved the wizard off this
    // page.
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
    // The link's code matches the scenario's invitation code, so the run gets past the invitation
    // without the user.
    LinkSource link(linkFor(QStringLiteral("gina"), QStringLiteral("C-7")));
    OrbisvApplyViewController *wizard = openInteractiveWizard();
    // Host, store, log-on (with the link's password and code) and the result, without a click.
    waitForScreen(QStringLiteral("CompletedApplyViewController"));
    QCOMPARE(qobject_cast<CompletedApplyViewController *>(m_fixture->current())->applyType(), 0);
    // A link that was used to the end is cleared. The next test checks the opposite, a link left
    // in place while its code has not been accepted.
    QVERIFY(link.m_cleared);
    QVERIFY(wizard->inputUserIdView()->userID()->isReadOnly());
    const QJsonObject applications = QJsonDocument::fromJson(m_server.admin("GET", "/__admin/applications")).object();
    QCOMPARE(applications.value("gina").toObject().value("status").toString(), QStringLiteral("approved"));
}

void TestEnrollmentWizard::interactiveCodeAskedAgainWaitsForTheUser()
{
    // A server that asks for the code whatever it is given.
    useScenario({{"gina", QJsonObject{{"password", kPassword}, {"approval", "auto"}, {"invitationCode", "K7"}}}},
                {{"answers", QJsonObject{{"logon", kInvitationAnswer}, {"invite", kInvitationAnswer}}}});
    trustServer();
    LinkSource link(linkFor(QStringLiteral("gina"), QStringLiteral("K8")));
    OrbisvApplyViewController *wizard = openInteractiveWizard();
    QLineEdit *code = wizard->inputCodeInvitationView()->inviteCodeTextField();
    // The first invite request is the wizard's own, with K8 from the link. The server's fixed
    // answer then asks for the code once more.
    QTRY_COMPARE_WITH_TIMEOUT(requestsWithAction(m_server.requests(), QStringLiteral("invite")), 1, kExchangeTimeout);
    // Asked again, the page is the user's: the link's code is not sent a second time.
    QTRY_VERIFY_WITH_TIMEOUT(!code->isReadOnly(), kExchangeTimeout);
    QCOMPARE(wizard->index(), kCodeInvitation);
    QVERIFY(code->text().isEmpty());
    QVERIFY(!wizard->nextButton()->isEnabled());
    QCOMPARE(requestsWithAction(m_server.requests(), QStringLiteral("invite")), 1);

    // Resets the requests, so that a count of 1 below means the code typed by the user and not the
    // one from the link.
    m_server.clear();
    WizardFixture::type(code, QStringLiteral("K7"));
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    QTRY_COMPARE_WITH_TIMEOUT(requestsWithAction(m_server.requests(), QStringLiteral("invite")), 1, kExchangeTimeout);
    // The "&" on both sides makes the match cover the whole value, so neither K8 nor a longer code
    // that starts with K7 would pass.
    QVERIFY(m_server.lastRequest().value("bodyText").toString().contains("&Code=K7&"));
    QVERIFY(!link.m_cleared);
}

QTEST_MAIN(TestEnrollmentWizard)
#include "tst_enrollmentwizard.moc"
