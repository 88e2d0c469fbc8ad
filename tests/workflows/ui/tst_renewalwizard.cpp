// The renewal of an installed certificate through the real screens: from the start screen's apply
// card to the renewal list, its rows and the renewal wizard, against corvane-testserver and
// Debian's scepserver on 127.0.0.1.

#include "LinkSource.h"
#include "RenewalFixture.h"
#include "ScepServerProcess.h"
#include "SecretManifest.h"
#include "TestSecrets.h"

#include "controls/CVStepList.h"
#include "shell/ShellNotifications.h"
#include "workflows/InteractiveLink.h"
#include "workflows/ui/AddNewApplyTableCellView.h"
#include "workflows/ui/ApprovalConfirmDetailViewController.h"
#include "workflows/ui/CVTrustCertificatesDialog.h"
#include "workflows/ui/CompletedApplyViewController.h"
#include "workflows/ui/CompletedStartUsingProceduresViewController.h"
#include "workflows/ui/ListUpdateCertificateMenuViewController.h"

#include <QJsonArray>
#include <QLabel>
#include <QTcpServer>
#include <QToolButton>

namespace Page = UpdateCertificatePage;

namespace {

// Timeouts in milliseconds, as QTRY_COMPARE_WITH_TIMEOUT takes them. The first bounds one screen
// change after a log-on, the second the whole enrollment up to its last screen, a full minute.
constexpr int kExchangeTimeout = WizardFixture::kExchangeTimeout;
constexpr int kEnrollmentTimeout = 60000;
const QString kUserPassword = TestSecrets::kRenewalPassword;
const QString kUnreachable = QStringLiteral("127.0.0.1:1");

} // namespace

// The two server processes live as long as the class, while the fixture is built anew for each
// test. Tests either enroll a certificate through the real wizard with enroll(), or put a ready
// one into the keystore with placeCertificate(), whose last argument is its serial number. The
// second way needs no server exchange, so tests of pure navigation use it with a dead or "local"
// host.
class TestRenewalWizard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void renewsThroughTheList();
    void failedEnrollmentKeepsTheOldIdentity();
    void untrustedServerIsTrustedBeforeTheLogonGoesAgain();
    void localRecordOpensTheEnrollmentWizard();
    void localCertificateRenewedAnewIsRenewedLikeAnyOther();
    void interactiveLinkRenewsALocalCertificate();
    void backFromThePasswordPage_data();
    void backFromThePasswordPage();
    void interactiveListIgnoresItsButtons();
    void interactiveLinkChoosesTheCertificate_data();
    void interactiveLinkChoosesTheCertificate();

private:
    // Replaces what the test server answers: one user, alice, whose requests are approved at once
    // and get the subject CN "Alice Example". The SCEP URL is a parameter so that a test can
    // enroll against the running scepserver and then renew against a port where nothing listens.
    // Call it before the log-on it is meant for.
    void useScenario(const QString &scepURL)
    {
        WizardFixture::useScenario(m_server, scepURL, m_scep.challenge(),
                                   {{"alice", QJsonObject{{"password", kUserPassword}, {"approval", "auto"},
                                                          {"subject", QJsonArray{QJsonArray{"CN", "Alice Example"}}}}}});
    }
    // The QTRY macros leave the enclosing function with a plain return, which is why this helper
    // and the others that use them directly are void.
    void waitForScreen(const QString &name, int timeout = kExchangeTimeout)
    {
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture->currentName(), name, timeout);
    }
    // The side panel has its own navigation stack beside the content's, so tests check both. Empty
    // when the panel shows no controller.
    QString currentMenuName() const
    {
        CVViewController *menu = m_fixture->window()->menuNavigationController()->currentViewController();
        return menu ? menu->objectName() : QString();
    }
    // Null while another menu is on top of the side panel, for example the enrollment wizard's.
    // The last check of interactiveLinkChoosesTheCertificate() relies on that.
    ListUpdateCertificateMenuViewController *listMenu() const
    {
        return qobject_cast<ListUpdateCertificateMenuViewController *>(
            m_fixture->window()->menuNavigationController()->currentViewController());
    }
    // Alice enrolled through the enrollment wizard; her record as it ends up.
    StatusRecord enroll();
    // From the auto-approved log-on to the installed certificate.
    void startUsing();
    // The renewal list as an interactive link opens it.
    void openInteractiveList();
    // The list's only row renewed up to the start of the enrollment.
    void renewUpToStartUsing();

    // Members are destroyed in reverse order, so a fixture that still exists goes before the
    // servers its screens talk to.
    TestServerProcess m_server;
    ScepServerProcess m_scep;
    std::unique_ptr<WizardFixture> m_fixture;
};

void TestRenewalWizard::initTestCase()
{
    // QSKIP in initTestCase() skips every test of the class, not just this function.
    if (ScepServerProcess::program().isEmpty())
        QSKIP("scepserver (Debian package scep) is not installed");
    QVERIFY2(m_scep.start(), qPrintable(m_scep.errorString()));
    // Starts with an empty scenario. A test that logs on sets its own through useScenario(), which
    // needs the URL and the challenge of the SCEP server started above.
    QVERIFY(m_server.start(QByteArrayLiteral("{}")));
    SecretManifest::watchPassphrases();
}

// Runs before each test and before each data row. The trust dialog and the connection manager keep
// static or shared state, so they are set again here instead of carrying over what the previous
// test queued or changed.
void TestRenewalWizard::init()
{
    m_fixture = std::make_unique<WizardFixture>();
    CVTrustCertificatesDialog::reset();
    CVConnectionManager::shareInstance()->setTimeoutInterval(30000);
}

// Runs after a failed test as well, so the window and its controllers are gone before the next
// init() builds new ones.
void TestRenewalWizard::cleanup()
{
    SecretManifest::recordChallenges(m_server);
    m_fixture.reset();
}

// Drives the wizard from the log-on to the end, closes the last screen and waits until only the
// start screen is left on the content stack, which is where RenewalFixture::openList() begins. The
// record returned is empty unless exactly one certificate is installed; callers notice by checking
// that its fingerprint is not empty.
StatusRecord TestRenewalWizard::enroll()
{
    m_fixture->goToLogon(m_server);
    m_fixture->logOn(QStringLiteral("alice"), kUserPassword);
    startUsing();
    QTest::mouseClick(qobject_cast<CompletedStartUsingProceduresViewController *>(m_fixture->current())->completedButton(),
                      Qt::LeftButton);
    // The lambda is needed because QTRY_COMPARE contains a return without a value, which does not
    // compile in a function that returns a StatusRecord.
    [&] { QTRY_COMPARE(m_fixture->content()->viewControllers().size(), 1); }();
    const QList<StatusRecord> certificates = CorvaneKeychain::getOrbisvCertificate();
    return certificates.size() == 1 ? certificates.first() : StatusRecord();
}

// Expects a log-on already sent. Pressing the button on the first screen starts the enrollment,
// hence the longer timeout for the second. The last screen stays open: the caller either presses
// its button to get back to the start screen or goes straight on to the keystore.
void TestRenewalWizard::startUsing()
{
    waitForScreen(QStringLiteral("CompletedApplyViewController"));
    QTest::mouseClick(qobject_cast<CompletedApplyViewController *>(m_fixture->current())->completedButton(), Qt::LeftButton);
    waitForScreen(QStringLiteral("CompletedStartUsingProceduresViewController"), kEnrollmentTimeout);
}

// Pushes the list directly instead of clicking the start screen's card. The interactive mode is
// set before the push so that the list already has it when it appears. The object name is given by
// hand because the tests recognise screens by name, and the notification brings the matching menu
// into the side panel, which the push on the content stack does not do.
void TestRenewalWizard::openInteractiveList()
{
    auto *list = new ListUpdateCertificateViewController;
    list->setObjectName(QStringLiteral("ListUpdateCertificateViewController"));
    list->setInteractiveMode(true);
    m_fixture->content()->pushViewController(list, false);
    NotificationCenter::defaultCenter().post(
        kNotificationPushViewController,
        QVariantMap{{QStringLiteral("viewController"), QStringLiteral("ListUpdateCertificateMenuViewController")}});
}

// Needs the start screen in front and exactly one certificate, whose record belongs to alice. It
// returns as soon as the enrollment has been started, without waiting for its result, because
// callers expect different ones: the completed screen after a success, an alert and the approval
// screen after a failure.
void TestRenewalWizard::renewUpToStartUsing()
{
    ListUpdateCertificateViewController *list = RenewalFixture::openList(*m_fixture);
    QVERIFY(list);
    QCOMPARE(list->rows().size(), 1);
    QTest::mouseClick(list->rows().first()->applyButton(), Qt::LeftButton);
    UpdateCertificateViewController *wizard = RenewalFixture::renewal(*m_fixture);
    QVERIFY(wizard);
    QCOMPARE(wizard->index(), Page::kPassword);
    QCOMPARE(wizard->inputUserIdView()->userID()->text(), QStringLiteral("alice"));
    // The user comes from the record being renewed and cannot be changed, so the page asks for the
    // password alone.
    QVERIFY(wizard->inputUserIdView()->userID()->isReadOnly());
    QCOMPARE(wizard->inputUserIdView()->titleLabel()->text(), QStringLiteral("Input Password"));
    // Next stays disabled until a password is typed; the click further down has to find it
    // enabled.
    QVERIFY(!wizard->nextButton()->isEnabled());
    // Step 0 of the side panel stands for the list, step 1 for the wizard opened from it.
    QTRY_COMPARE(listMenu()->steps()->currentStep(), 1);
    WizardFixture::type(wizard->inputUserIdView()->password(), kUserPassword);
    // Forgets the requests of an earlier enrollment, so that the first one read below is this
    // renewal's log-on.
    m_server.clear();
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    waitForScreen(QStringLiteral("CompletedApplyViewController"));
    auto *completed = qobject_cast<CompletedApplyViewController *>(m_fixture->current());
    QCOMPARE(completed->applyType(), 0);
    QCOMPARE(completed->dataContext().toMap().value("IsUpdate").toString(), QStringLiteral("YES"));
    // The log-on went to the record's server with the record's user.
    const QJsonArray requests = m_server.requests();
    QVERIFY(!requests.isEmpty());
    QVERIFY(requests.first().toObject().value("bodyText").toString().startsWith("Action=logon&UserID=alice"));
    QTest::mouseClick(completed->completedButton(), Qt::LeftButton);
}

// Follows one certificate from enrollment through the list to its replacement, and compares
// record, keystore and reminders before and after.
void TestRenewalWizard::renewsThroughTheList()
{
    useScenario(m_scep.url());
    QVERIFY(TrustStore::addUserAnchor(m_server.ca()));
    // Its renewal is due from the start: the early reminder is 400 days before expiry.
    UserDefaults::standardUserDefaults().setInteger(400, QStringLiteral("DateInterval"));
    const StatusRecord old = enroll();
    const QString oldFingerprint = old.value("kSHA1Attrs").toString();
    QVERIFY(!oldFingerprint.isEmpty());
    // Polled, since the reminder may be registered only after enroll() has returned. Its presence
    // here also gives meaning to the later check that it has disappeared.
    QTRY_VERIFY(RenewalFixture::pendingReminderFingerprints().contains(oldFingerprint));

    ListUpdateCertificateViewController *list = RenewalFixture::openList(*m_fixture);
    QVERIFY(list);
    QCOMPARE(currentMenuName(), QStringLiteral("ListUpdateCertificateMenuViewController"));
    QTRY_VERIFY(listMenu()->backButton()->isEnabled());
    // items() holds the certificate plus the closing "AddNewApply" entry, so one certificate makes
    // 2; rows() counts certificate rows alone.
    QCOMPARE(list->items().size(), 2);
    QCOMPARE(list->items().last().toString(), QStringLiteral("AddNewApply"));
    UpdateCertificateTableCellView *row = list->rows().first();
    QCOMPARE(row->height(), 90);
    QCOMPARE(list->addNewApplyRow()->height(), 130);
    QCOMPARE(row->commonNameLabel()->text(), QStringLiteral("Alice Example"));
    // The 400-day reminder set above puts even this newly issued certificate into the update
    // state, so its row shows the remaining time.
    QCOMPARE(row->dataContext().value("Status").toString(), CorvaneKeychain::kStatusUpdate);
    QCOMPARE(row->statusLabel()->text(), QStringLiteral("ExpireRemaining"));
    QCOMPARE(row->imageName(), QStringLiteral("CertificateImage"));
    // Content and side panel are separate stacks: the pop takes the list away, the notification
    // its menu. Both must be back at the start, because renewUpToStartUsing() opens the list again
    // from there.
    m_fixture->content()->popViewControllerAnimated(false);
    NotificationCenter::defaultCenter().post(kNotificationPopViewController);

    renewUpToStartUsing();
    waitForScreen(QStringLiteral("CompletedStartUsingProceduresViewController"), kEnrollmentTimeout);

    // The new identity is installed, the renewed one is gone from its keystore, and the record
    // and the reminders are those of the new certificate.
    const QList<StatusRecord> certificates = CorvaneKeychain::getCertificate();
    QCOMPARE(certificates.size(), 1);
    const StatusRecord renewed = certificates.first();
    const QString newFingerprint = renewed.value("kSHA1Attrs").toString();
    QVERIFY(!newFingerprint.isEmpty());
    QVERIFY(newFingerprint != oldFingerprint);
    QCOMPARE(renewed.value("HostName").toString(), m_server.address());
    QCOMPARE(renewed.value("UserID").toString(), QStringLiteral("alice"));
    // A renewal is a new certificate with a serial number of its own, not the old one stored
    // again.
    QVERIFY(renewed.value("kSNAttrs").toString() != old.value("kSNAttrs").toString());
    QVERIFY(CorvaneKeychain::getCertificateAndKey(newFingerprint).has_value());
    // The old identity may be removed a little after the last screen appears, so this is polled.
    // The count that follows then proves that one identity replaced the other.
    QTRY_VERIFY(!CorvaneKeychain::getCertificateAndKey(oldFingerprint).has_value());
    QCOMPARE(CorvaneKeychain::allIdentity().size(), 1);
    QTRY_VERIFY(!RenewalFixture::pendingReminderFingerprints().contains(oldFingerprint));
    QTRY_VERIFY(RenewalFixture::pendingReminderFingerprints().contains(newFingerprint));
}

// Enrolls against the working SCEP server first and renews against a dead one, so that there is a
// real identity to lose when the renewal fails.
void TestRenewalWizard::failedEnrollmentKeepsTheOldIdentity()
{
    useScenario(m_scep.url());
    QVERIFY(TrustStore::addUserAnchor(m_server.ca()));
    const StatusRecord old = enroll();
    const QString oldFingerprint = old.value("kSHA1Attrs").toString();
    QVERIFY(!oldFingerprint.isEmpty());
    QTRY_VERIFY(RenewalFixture::pendingReminderFingerprints().contains(oldFingerprint));
    // Taken before the failure and compared twice: after the failed renewal and after its
    // deletion.
    const QStringList remindersBefore = RenewalFixture::pendingReminderFingerprints();

    // The profile now names a SCEP server that does not answer.
    quint16 deadPort = 0;
    {
        // Listening on port 0 makes the system pick a free port. The probe closes at the end of
        // this block, which leaves a port number that refuses connections.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        deadPort = probe.serverPort();
    }
    useScenario(QStringLiteral("http://127.0.0.1:%1/scep").arg(deadPort));
    // The answer is queued before the renewal starts, because the alert comes up by itself once
    // the enrollment has failed.
    AlertSeam::answerNext(kAlertFirstButtonReturn);
    renewUpToStartUsing();
    QTRY_COMPARE_WITH_TIMEOUT(AlertSeam::shownAlerts().size(), 1, kEnrollmentTimeout);
    QTRY_VERIFY(m_fixture->currentName().contains("ApprovalConfirm"));

    // The old identity and its reminders are as they were; its record is the failed renewal.
    QVERIFY(CorvaneKeychain::getCertificateAndKey(oldFingerprint).has_value());
    QCOMPARE(CorvaneKeychain::allIdentity().size(), 1);
    QCOMPARE(RenewalFixture::pendingReminderFingerprints(), remindersBefore);
    // The failed renewal is filed under the old certificate's fingerprint and keeps its serial
    // number, as no new certificate exists to name it by.
    const std::optional<StatusRecord> failed = CorvaneKeychain::getStatusDictionary(oldFingerprint);
    QVERIFY(failed);
    QCOMPARE(failed->value("Status").toString(), CorvaneKeychain::kStatusFailure);
    QCOMPARE(failed->value("IsUpdate").toString(), QStringLiteral("YES"));
    QCOMPARE(failed->value("kSNAttrs").toString(), old.value("kSNAttrs").toString());

    // Deleting the failed renewal on its approval screen gives the certificate its record back.
    auto *detail = qobject_cast<ApprovalConfirmDetailViewController *>(m_fixture->current());
    QVERIFY(detail);
    // Deleting asks for confirmation, so the answer must be waiting before the button is clicked.
    AlertSeam::answerNext(kAlertFirstButtonReturn);
    QVERIFY(WizardFixture::click(detail->secondButton()));
    QTRY_COMPARE(m_fixture->currentName(), QStringLiteral("StartApplyViewController"));
    const std::optional<StatusRecord> restored = CorvaneKeychain::getStatusDictionary(oldFingerprint);
    QVERIFY(restored);
    QCOMPARE(restored->value("Status").toString(), CorvaneKeychain::kStatusInstalled);
    QVERIFY(CorvaneKeychain::getApprovalConfirmation().isEmpty());
    QCOMPARE(RenewalFixture::pendingReminderFingerprints(), remindersBefore);
}

// Unlike the other tests that log on, this one does not add the server's CA as a user anchor, so
// the first connection meets an unknown issuer. The certificate is placed directly, since
// enrolling would already need that trust.
void TestRenewalWizard::untrustedServerIsTrustedBeforeTheLogonGoesAgain()
{
    useScenario(m_scep.url());
    QVERIFY(!RenewalFixture::placeCertificate(m_server.address(), QStringLiteral("alice"), 500).isEmpty());
    m_fixture->openWindow();
    ListUpdateCertificateViewController *list = RenewalFixture::openList(*m_fixture);
    QVERIFY(list);
    QTest::mouseClick(list->rows().first()->applyButton(), Qt::LeftButton);
    UpdateCertificateViewController *wizard = RenewalFixture::renewal(*m_fixture);
    QVERIFY(wizard);
    WizardFixture::type(wizard->inputUserIdView()->password(), kUserPassword);
    // The caution is confirmed, then the dialog's Trust is pressed.
    AlertSeam::answerNext(kAlertFirstButtonReturn);
    CVTrustCertificatesDialog::answerNext(CVTrustCertificatesDialog::Outcome::Trusted);
    // Clears the log before Next is pressed, so the count at the end covers both attempts of this
    // log-on.
    m_server.clear();
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    QTRY_COMPARE_WITH_TIMEOUT(CVTrustCertificatesDialog::shown().size(), 1, kExchangeTimeout);
    QCOMPARE(AlertSeam::shownAlerts().size(), 1);
    QCOMPARE(AlertSeam::shownAlerts().first().messageText, QStringLiteral("title_not_install_cert"));
    QCOMPARE(CVTrustCertificatesDialog::shown().first().first(), m_server.ca());
    // Trusted now: the log-on goes again by itself and reaches the server.
    waitForScreen(QStringLiteral("CompletedApplyViewController"));
    // The user anchors hold just this CA, so none was there beforehand and nothing else was added.
    QCOMPARE(TrustStore::userAnchors(), QList<QSslCertificate>{m_server.ca()});
    int logons = 0;
    for (const QJsonValue &request : m_server.requests())
        logons += request.toObject().value("bodyText").toString().startsWith("Action=logon") ? 1 : 0;
    // One, not two: the first attempt stopped at the certificate check before any request was
    // sent, and only the repeated one arrived.
    QCOMPARE(logons, 1);
}

// A record whose host is "local" names no server to renew with. Its row therefore opens the
// enrollment wizard on the host page instead of the renewal wizard on the password page.
void TestRenewalWizard::localRecordOpensTheEnrollmentWizard()
{
    const StatusRecord local = RenewalFixture::placeCertificate(QStringLiteral("local"), QStringLiteral("Alice"), 7);
    QVERIFY(!local.isEmpty());
    m_fixture->openWindow();
    ListUpdateCertificateViewController *list = RenewalFixture::openList(*m_fixture);
    QVERIFY(list);
    QCOMPARE(list->rows().size(), 1);
    QTest::mouseClick(list->rows().first()->applyButton(), Qt::LeftButton);
    OrbisvApplyViewController *wizard = m_fixture->wizard();
    QVERIFY(wizard);
    QVERIFY(!RenewalFixture::renewal(*m_fixture));
    QCOMPARE(wizard->index(), OrbisvApplyPage::kHost);
    // The wizard still knows that this is a renewal: the context carries the old fingerprint, the
    // update flag and the keystore the certificate is in, so the right one can be replaced.
    const StatusRecord record = wizard->dataContext().toMap();
    QCOMPARE(record.value("kSHA1Attrs"), local.value("kSHA1Attrs"));
    QCOMPARE(record.value("IsUpdate").toString(), QStringLiteral("YES"));
    QCOMPARE(record.value("FromKeyChain").toString(), QStringLiteral("user"));
    QTRY_COMPARE(currentMenuName(), QStringLiteral("OrbisvApplyMenuViewController"));
}

// Renews twice. The first renewal turns a local certificate into one with a server and a user; the
// second must then take the ordinary path through the renewal wizard.
void TestRenewalWizard::localCertificateRenewedAnewIsRenewedLikeAnyOther()
{
    useScenario(m_scep.url());
    QVERIFY(TrustStore::addUserAnchor(m_server.ca()));
    const StatusRecord local = RenewalFixture::placeCertificate(QStringLiteral("local"), QStringLiteral("Alice"), 7);
    QVERIFY(!local.isEmpty());
    m_fixture->openWindow();
    ListUpdateCertificateViewController *list = RenewalFixture::openList(*m_fixture);
    QVERIFY(list);
    QTest::mouseClick(list->rows().first()->applyButton(), Qt::LeftButton);
    // The local record brings no host, so the server is entered here before the log-on page can be
    // reached.
    m_fixture->hostToLogon(m_server);
    m_fixture->logOn(QStringLiteral("alice"), kUserPassword);
    startUsing();
    QTRY_VERIFY(!CorvaneKeychain::getCertificateAndKey(local.value("kSHA1Attrs").toString()).has_value());
    QList<StatusRecord> certificates = CorvaneKeychain::getCertificate();
    QCOMPARE(certificates.size(), 1);
    const StatusRecord first = certificates.first();
    QCOMPARE(first.value("HostName").toString(), m_server.address());
    // Nothing of the renewal that made it stays with the certificate: not its store either.
    QVERIFY(!first.contains("FromKeyChain"));
    QVERIFY(!first.contains("IsUpdate"));
    QTest::mouseClick(qobject_cast<CompletedStartUsingProceduresViewController *>(m_fixture->current())->completedButton(),
                      Qt::LeftButton);
    // Back at the start screen, as renewUpToStartUsing() requires.
    QTRY_COMPARE(m_fixture->content()->viewControllers().size(), 1);

    // Its own renewal replaces it in the store it is in, and its new record stays.
    renewUpToStartUsing();
    waitForScreen(QStringLiteral("CompletedStartUsingProceduresViewController"), kEnrollmentTimeout);
    // Now the first renewal's result is the old certificate: it has to go, and the one that
    // replaces it must have both a record and a key.
    const QString firstFingerprint = first.value("kSHA1Attrs").toString();
    QTRY_VERIFY(!CorvaneKeychain::getCertificateAndKey(firstFingerprint).has_value());
    QCOMPARE(CorvaneKeychain::allIdentity().size(), 1);
    certificates = CorvaneKeychain::getCertificate();
    QCOMPARE(certificates.size(), 1);
    QVERIFY(certificates.first().value("kSHA1Attrs").toString() != firstFingerprint);
    QVERIFY(CorvaneKeychain::getCertificateAndKey(certificates.first().value("kSHA1Attrs").toString()).has_value());
}

// The same kind of local certificate as above, but the link supplies server, port and user, so the
// renewal wizard can open directly without the host page.
void TestRenewalWizard::interactiveLinkRenewsALocalCertificate()
{
    useScenario(m_scep.url());
    QVERIFY(TrustStore::addUserAnchor(m_server.ca()));
    // 42 is 2A in hexadecimal.
    const StatusRecord local = RenewalFixture::placeCertificate(QStringLiteral("local"), QStringLiteral("Alice"), 42);
    QVERIFY(!local.isEmpty());
    InteractiveLink link;
    link.host = m_server.url().host();
    link.httpsPort = QString::number(m_server.url().port());
    link.user = QStringLiteral("alice");
    link.store = QStringLiteral("store1");
    link.serialNumber = QStringLiteral("2A");
    // Must exist before the list is opened, as the list looks up the link's certificate on its
    // own, and stays alive until the test ends.
    LinkSource source(link);
    m_fixture->openWindow();
    openInteractiveList();
    waitForScreen(QStringLiteral("UpdateCertificateViewController"));
    UpdateCertificateViewController *wizard = RenewalFixture::renewal(*m_fixture);
    QVERIFY(wizard);
    QCOMPARE(wizard->dataContext().toMap().value("kSHA1Attrs"), local.value("kSHA1Attrs"));
    // The certificate has no server of its own: the link's is the one the wizard talks to.
    QCOMPARE(wizard->httpsURL(), m_server.address());
    QCOMPARE(wizard->inputUserIdView()->userID()->text(), QStringLiteral("alice"));
    WizardFixture::type(wizard->inputUserIdView()->password(), kUserPassword);
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    startUsing();

    // The local certificate and its entry are gone once its renewal is installed.
    QTRY_VERIFY(!CorvaneKeychain::getCertificateAndKey(local.value("kSHA1Attrs").toString()).has_value());
    QCOMPARE(CorvaneKeychain::allIdentity().size(), 1);
    const QList<StatusRecord> certificates = CorvaneKeychain::getCertificate();
    QCOMPARE(certificates.size(), 1);
    QCOMPARE(certificates.first().value("HostName").toString(), m_server.address());
    QCOMPARE(certificates.first().value("UserID").toString(), QStringLiteral("alice"));
    QVERIFY(!certificates.first().contains("IsUpdate"));
    QVERIFY(CorvaneKeychain::getApprovalConfirmation().isEmpty());
}

void TestRenewalWizard::backFromThePasswordPage_data()
{
    QTest::addColumn<bool>("isForceUpdate");
    QTest::newRow("opened from the list") << false;
    QTest::newRow("opened for one certificate") << true;
}

// The two rows differ in what lies below the wizard. Opened from the list, Back returns to the
// list; opened for one certificate, there is no list and Back leads to the start screen.
void TestRenewalWizard::backFromThePasswordPage()
{
    QFETCH(bool, isForceUpdate);
    const StatusRecord record = RenewalFixture::placeCertificate(kUnreachable, QStringLiteral("alice"), 500);
    QVERIFY(!record.isEmpty());
    m_fixture->openWindow();
    if (isForceUpdate) {
        auto *wizard = new UpdateCertificateViewController;
        wizard->setObjectName(QStringLiteral("UpdateCertificateViewController"));
        // Record and mode are set before the push, so the wizard comes up on the password page
        // with the record's server already chosen.
        wizard->setDataContext(record);
        wizard->setIsForceUpdate(true);
        m_fixture->content()->pushViewController(wizard, false);
        NotificationCenter::defaultCenter().post(
            kNotificationPushViewController,
            QVariantMap{{QStringLiteral("viewController"), QStringLiteral("ListUpdateCertificateMenuViewController")}});
        QCOMPARE(wizard->index(), Page::kPassword);
        QCOMPARE(wizard->httpsURL(), kUnreachable);
        QCOMPARE(m_fixture->delegate().contact().value("Address").toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(m_fixture->delegate().contact().value("httpsPort").toString(), QStringLiteral("1"));
        QVERIFY(WizardFixture::click(wizard->backButton()));
        // A size of 1 on both stacks means that only the start screen and its menu are left.
        QTRY_COMPARE(m_fixture->content()->viewControllers().size(), 1);
        QTRY_COMPARE(m_fixture->window()->menuNavigationController()->viewControllers().size(), 1);
        return;
    }

    ListUpdateCertificateViewController *list = RenewalFixture::openList(*m_fixture);
    QVERIFY(list);
    QTest::mouseClick(list->rows().first()->applyButton(), Qt::LeftButton);
    UpdateCertificateViewController *wizard = RenewalFixture::renewal(*m_fixture);
    QVERIFY(wizard);
    QTRY_COMPARE(listMenu()->steps()->currentStep(), 1);
    QVERIFY(WizardFixture::click(wizard->backButton()));
    // Compares the pointer, not the name: the list is the same object as before, uncovered again
    // and not built anew.
    QTRY_COMPARE(m_fixture->current(), list);
    QCOMPARE(currentMenuName(), QStringLiteral("ListUpdateCertificateMenuViewController"));
    QCOMPARE(listMenu()->steps()->currentStep(), 0);

    // The side panel's back button, while the wizard is shown, returns to the list as well.
    QTest::mouseClick(list->rows().first()->applyButton(), Qt::LeftButton);
    QVERIFY(RenewalFixture::renewal(*m_fixture));
    // A mouse click on a disabled button does nothing, so the test waits until the button can take
    // it.
    QTRY_VERIFY(listMenu()->backButton()->isVisible() && listMenu()->backButton()->isEnabled());
    QTest::mouseClick(listMenu()->backButton(), Qt::LeftButton);
    QTRY_COMPARE(m_fixture->current(), list);
    QCOMPARE(currentMenuName(), QStringLiteral("ListUpdateCertificateMenuViewController"));
    // And from the list, to the start screen.
    QTRY_VERIFY(listMenu()->backButton()->isEnabled());
    QTest::mouseClick(listMenu()->backButton(), Qt::LeftButton);
    QTRY_COMPARE(m_fixture->content()->viewControllers().size(), 1);
    QTRY_COMPARE(m_fixture->window()->menuNavigationController()->viewControllers().size(), 1);
}

// While the mode is on, the link chooses the certificate and clicks must not interfere. Pressing
// the same button again with the mode off shows that the earlier click was ignored and had not
// simply missed.
void TestRenewalWizard::interactiveListIgnoresItsButtons()
{
    QVERIFY(!RenewalFixture::placeCertificate(kUnreachable, QStringLiteral("alice"), 500).isEmpty());
    m_fixture->openWindow();
    ListUpdateCertificateViewController *list = RenewalFixture::openList(*m_fixture);
    QVERIFY(list);
    list->setInteractiveMode(true);
    QTest::mouseClick(list->rows().first()->applyButton(), Qt::LeftButton);
    QTest::mouseClick(list->addNewApplyRow()->newApplyButton(), Qt::LeftButton);
    QCOMPARE(m_fixture->current(), list);
    // Start screen and list make 2; a wizard opened by either click would make 3.
    QCOMPARE(m_fixture->content()->viewControllers().size(), 2);
    list->setInteractiveMode(false);
    QTest::mouseClick(list->addNewApplyRow()->newApplyButton(), Qt::LeftButton);
    QVERIFY(m_fixture->wizard());
}

void TestRenewalWizard::interactiveLinkChoosesTheCertificate_data()
{
    QTest::addColumn<QString>("serialNumber");
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("opened");
    // The placed certificate has serial number 500. 01F4 is 256 + 240 + 4 = 500, with a leading
    // zero that must not matter. The next row gives the same number in decimal.
    QTest::newRow("hexadecimal serial, System keystore") << "01F4" << "store2" << "UpdateCertificateViewController";
    QTest::newRow("decimal serial") << "500" << "store1" << "UpdateCertificateViewController";
    QTest::newRow("no serial") << QString() << "store1" << "OrbisvApplyViewController";
    // 1F5 is 501, one more than the placed serial, so nothing matches and the list stays in front.
    QTest::newRow("no such certificate") << "1F5" << "store1" << "ListUpdateCertificateViewController";
}

void TestRenewalWizard::interactiveLinkChoosesTheCertificate()
{
    QFETCH(QString, serialNumber);
    QFETCH(QString, store);
    QFETCH(QString, opened);
    const StatusRecord record = RenewalFixture::placeCertificate(kUnreachable, QStringLiteral("alice"), 500);
    QVERIFY(!record.isEmpty());
    InteractiveLink link;
    link.host = QStringLiteral("127.0.0.1");
    link.httpsPort = QStringLiteral("1");
    link.user = QStringLiteral("alice");
    link.store = store;
    link.serialNumber = serialNumber;
    LinkSource source(link);
    m_fixture->openWindow();
    openInteractiveList();
    auto *list = qobject_cast<ListUpdateCertificateViewController *>(m_fixture->current());
    QVERIFY(list);
    // The list leaves interactive mode once it has dealt with the link. Waiting for this matters
    // in the row without a match: there the expected screen is the list itself, which is in front
    // from the beginning, so its name alone would prove nothing.
    QTRY_VERIFY(!list->isInteractiveMode());
    QTRY_COMPARE(m_fixture->currentName(), opened);
    if (auto *wizard = RenewalFixture::renewal(*m_fixture)) {
        QCOMPARE(wizard->dataContext().toMap().value("kSHA1Attrs"), record.value("kSHA1Attrs"));
        QVERIFY(wizard->model().isInteractiveMode);
        // "store2" in the link stands for the System keystore and must reach the wizard.
        QCOMPARE(wizard->isSystem(), store == "store2");
        QCOMPARE(wizard->inputUserIdView()->userID()->text(), QStringLiteral("alice"));
    } else if (OrbisvApplyViewController *wizard = m_fixture->wizard()) {
        QVERIFY(wizard->model().isInteractiveMode);
        // Without a serial number there is no certificate to renew, so the enrollment wizard
        // starts without a record. In the row without a match neither branch runs.
        QVERIFY(!wizard->dataContext().isValid());
    }
    QTRY_VERIFY(listMenu() || currentMenuName() == "OrbisvApplyMenuViewController");
}

QTEST_MAIN(TestRenewalWizard)
#include "tst_renewalwizard.moc"
