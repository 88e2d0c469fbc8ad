// The approval screens in a real main window against corvane-testserver and Debian's scepserver
// on 127.0.0.1: confirming a waiting application until its certificate is installed, withdrawing
// it through the server and locally, a rejection, deleting decided applications, applying again,
// and the approval root with one and with two applications.

#include "ScepServerProcess.h"
#include "SecretManifest.h"
#include "TestCertificates.h"
#include "TestSecrets.h"
#include "WizardFixture.h"

#include "notify/CVLocalNotification.h"
#include "platform/Keystore.h"
#include "records/CorvaneKeychain.h"
#include "workflows/ui/ApprovalConfirmDetailViewController.h"
#include "workflows/ui/ApprovalConfirmationTableCellView.h"
#include "workflows/ui/ApprovalMenuViewControllers.h"
#include "workflows/ui/CVTrustCertificatesDialog.h"
#include "workflows/ui/CompletedApplyViewController.h"
#include "workflows/ui/CompletedApprovalConfirmViewController.h"
#include "workflows/ui/InputHostView.h"
#include "workflows/ui/InputPasswordView.h"
#include "workflows/ui/ListApprovalConfirmViewController.h"
#include "workflows/ui/PasswordViewController.h"

#include <QJsonArray>
#include <QLabel>
#include <QTranslator>

using namespace OrbisvApplyPage;

namespace {

// Follows applications for a certificate through the approval screens and compares three views of
// them: the records on the client, the state on the test server and what the screens and alerts
// show. A test loads a server scenario, stores records or applies through the wizard, opens the
// approvals from the start screen and then clicks on. Answers to alerts are queued before the step
// that raises them. The two servers run for the whole class, while the window fixture is rebuilt
// for each test. Helpers that use QVERIFY return only from themselves, so their callers ask
// currentTestFailed before going on.
constexpr int kExchangeTimeout = WizardFixture::kExchangeTimeout;
// In milliseconds, so one minute. It covers a single wait that spans everything from the start
// button to the installed certificate.
constexpr int kEnrollmentTimeout = 60000;
const QString kPassword = TestSecrets::kWizardPassword;
const QString kNotInvited = QStringLiteral("You are not invited. Please contact an administrator.");

// The fields of extra are kept, except that password and application are overwritten, because
// insert replaces an existing key. A test can therefore add a field such as "answer" but not
// change the pending state.
QJsonObject pendingUser(const QJsonObject &extra = {})
{
    QJsonObject user = extra;
    user.insert("password", kPassword);
    user.insert("application", QJsonObject{{"status", "pending"}, {"mailAddress", "user@example.com"}, {"description", "Laptop"}});
    return user;
}

// Gives the untrusted-server message a place for the host, as the string tables do.
class HostMessageTranslator : public QTranslator
{
public:
    QString translate(const char *, const char *sourceText, const char *, int) const override
    {
        // For other texts a null string is returned, which makes Qt fall back to the source text.
        // That is why the alert's title still reads "title_not_install_cert" in the test that
        // installs this translator.
        return qstrcmp(sourceText, "message_not_install_cert") == 0 ? QStringLiteral("Server %@ is not trusted.") : QString();
    }
    // The base class counts as empty while no translation file is loaded. This one carries its
    // text in code, so it has to say that it is not.
    bool isEmpty() const override { return false; }
};

// Titles in the order the alerts were shown, so comparing the whole list checks the number and the
// sequence of the alerts in one go.
QStringList alertTitles()
{
    QStringList titles;
    for (const AlertRequest &alert : AlertSeam::shownAlerts())
        titles << alert.messageText;
    return titles;
}

} // namespace

class TestApprovalScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void applyConfirmWhilePendingThenApprovedInstalls();
    void withdrawThroughTheServerEndsOnTheList();
    void withdrawLocallyWhenTheServerAnswersWithAnInvitation();
    void rejectionIsRecordedAndTheFirstApplicationDeleted();
    void deletingARejectedRenewalKeepsTheInstalledCertificate();
    void reapplyOpensTheWizard();
    void doubleReturnSendsOneLogon();
    void notInvitedInWithdrawModeAsksForTheWithdrawal();
    void untrustedServerIsTrustedBeforeTheRequestIsRepeated();

private:
    // users maps a user name to its settings, while extra holds settings for the whole server,
    // such as invitationOnEmptyPost.
    void useScenario(const QJsonObject &users, const QJsonObject &extra = {})
    {
        WizardFixture::useScenario(m_server, m_scep.url(), m_scep.challenge(), users, extra);
    }
    StatusRecord storeApplication(const QString &user, const QString &status = CorvaneKeychain::kStatusWaitingApproval,
                                  const QString &sha1 = QString(), int daysAgo = 1);
    QString status(const QString &user) const;
    QString serverStatus(const QString &user);
    int requestsOf(const QString &bodyStart);
    // The start screen's approval entry, clicked.
    void openApprovals();
    // Whether the named screen is shown within the time (a failure says which one is shown).
    bool reaches(const QString &name, int timeout = kExchangeTimeout);
    // Null while another screen is shown, so tests call reaches first and only then use the
    // result.
    ApprovalConfirmDetailViewController *detail() const
    {
        return qobject_cast<ApprovalConfirmDetailViewController *>(m_fixture->current());
    }
    PasswordViewController *password() const { return qobject_cast<PasswordViewController *>(m_fixture->current()); }
    // The side panel changes apart from the content, and the cast gives null while a panel of
    // another kind is there. Tests poll it for that reason.
    ApprovalMenuViewController *menu() const
    {
        return qobject_cast<ApprovalMenuViewController *>(m_fixture->window()->menuNavigationController()->currentViewController());
    }
    // On the detail screen of a waiting application: its first button, the password, Next.
    void confirmWithPassword(const QString &password = kPassword);
    static bool hasReminderFor(const QString &fingerprint);

    // Both servers outlive the single test; what one test left on m_server is replaced when the
    // next one calls useScenario.
    TestServerProcess m_server;
    ScepServerProcess m_scep;
    std::unique_ptr<WizardFixture> m_fixture;
};

void TestApprovalScreens::initTestCase()
{
    // Skipping here skips all tests of the class, before either server is started.
    if (ScepServerProcess::program().isEmpty())
        QSKIP("scepserver (Debian package scep) is not installed");
    QVERIFY2(m_scep.start(), qPrintable(m_scep.errorString()));
    // An empty scenario is enough to start with, since each test loads its own users before it
    // does anything else.
    QVERIFY(m_server.start(QByteArrayLiteral("{}")));
    SecretManifest::watchPassphrases();
}

void TestApprovalScreens::init()
{
    m_fixture = std::make_unique<WizardFixture>();
    // The dialog's queued answers and its list of shown certificates are static. Without the
    // reset, an answer left unused by one test could be taken by the next, and the count of shown
    // dialogs would include earlier ones.
    CVTrustCertificatesDialog::reset();
    // The connection manager is shared by the whole process, so the value is set anew before each
    // test: 30000 ms, half of the enrollment wait.
    CVConnectionManager::shareInstance()->setTimeoutInterval(30000);
}

void TestApprovalScreens::cleanup()
{
    SecretManifest::recordChallenges(m_server);
    m_fixture.reset();
}

// Stores an application on the client alone; the server learns nothing of it, so the scenario has
// to hold a matching user. daysAgo sets the application date and with it the place in the list: 1
// for dave and 2 for erin puts dave first.
StatusRecord TestApprovalScreens::storeApplication(const QString &user, const QString &status, const QString &sha1, int daysAgo)
{
    StatusRecord record{{"HostName", m_server.address()}, {"UserID", user}, {"Status", status}, {"KeyChain", "user"},
                        {"Email", QString(user + "@example.com")}, {"ReasonApply", "Laptop"},
                        {"ApplyDate", QDateTime::currentDateTime().addDays(-daysAgo)}};
    // A fingerprint turns the record into the renewal of an installed certificate. Without one it
    // is a first application, and deleting it later removes the record altogether.
    if (!sha1.isEmpty()) {
        record.insert("kSHA1Attrs", sha1);
        record.insert("IsUpdate", "YES");
    }
    // Does not end the test, but the message names the cause when the expected screen then fails
    // to appear.
    if (CorvaneKeychain::setStatusDictionary(m_server.address(), user, status, sha1, record) != 0)
        qWarning("the application of %s was not stored", qPrintable(user));
    return record;
}

// The client's view of the application. The result is empty both when the user has no record and
// when no records can be read, so comparing with QString() is the check for a deleted application.
QString TestApprovalScreens::status(const QString &user) const
{
    const QVariantMap all = CorvaneKeychain::getStatusDictionary().value_or(QVariantMap());
    for (const QVariant &value : all) {
        if (value.toMap().value("UserID").toString() == user)
            return value.toMap().value("Status").toString();
    }
    return {};
}

// The server's view, asked through its admin interface. An unknown user or an unreadable answer
// passes through empty JSON objects and ends as an empty string.
QString TestApprovalScreens::serverStatus(const QString &user)
{
    return QJsonDocument::fromJson(m_server.admin("GET", "/__admin/applications")).object().value(user).toObject().value("status").toString();
}

int TestApprovalScreens::requestsOf(const QString &bodyStart)
{
    int count = 0;
    for (const QJsonValue &request : m_server.requests()) {
        const QJsonObject r = request.toObject();
        const QString body = r.value("bodyText").toString();
        // An empty bodyStart stands for posts with an empty body and has to be handled apart,
        // because every string starts with the empty string. With one empty post and one
        // "Action=logon" post, requestsOf(QString()) gives 1 and not 2.
        if (r.value("path").toString() == "/api.php" && (bodyStart.isEmpty() ? body.isEmpty() : body.startsWith(bodyStart)))
            ++count;
    }
    return count;
}

// Records have to be stored before this call. With one application the entry leads to its detail
// screen, with two to the list, so the caller waits for the screen it expects.
void TestApprovalScreens::openApprovals()
{
    m_fixture->openWindow();
    auto *start = qobject_cast<StartApplyViewController *>(m_fixture->content()->rootViewController());
    QVERIFY(start);
    start->touchConfirmApply();
}

bool TestApprovalScreens::reaches(const QString &name, int timeout)
{
    // qWaitFor keeps the event loop running while it polls, which the network answers and page
    // changes need. It returns as soon as the name matches, so the long timeout costs time only on
    // failure.
    if (QTest::qWaitFor([&] { return m_fixture->currentName() == name; }, timeout))
        return true;
    qWarning("expected %s, shown %s", qPrintable(name), qPrintable(m_fixture->currentName()));
    return false;
}

// Needs the detail screen of a waiting application; a decided one has "Reapply" on its first
// button and fails the text check. It returns right after clicking Next, before the server has
// answered, so callers queue an expected alert's answer beforehand and wait for the result
// themselves.
void TestApprovalScreens::confirmWithPassword(const QString &text)
{
    QVERIFY(detail());
    QCOMPARE(detail()->firstButton()->text(), QStringLiteral("Confirm approval status"));
    QVERIFY(WizardFixture::click(detail()->firstButton()));
    QVERIFY(reaches("PasswordViewController"));
    // Type 0 is the log-on that confirms the approval; the withdrawal tests expect 2 on the same
    // screen.
    QCOMPARE(password()->type(), 0);
    WizardFixture::type(password()->inputPasswordView()->password(), text);
    QVERIFY(WizardFixture::click(password()->nextButton()));
}

// Turns the callback interface into a plain call by running a local event loop until the list has
// arrived. The lambda may hold references to found and loop because this function does not return
// before the callback has run.
bool TestApprovalScreens::hasReminderFor(const QString &fingerprint)
{
    bool found = false;
    QEventLoop loop;
    UserNotificationCenter::current().getPendingNotificationRequests([&](const QList<NotificationRequest> &requests) {
        for (const NotificationRequest &r : requests)
            found = found || r.content.userInfo.value("Cert").toString() == fingerprint;
        // Queued, since the callback may run before loop.exec() is reached. A direct quit would
        // then hit a loop that is not running yet, and exec would wait forever.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    return found;
}

void TestApprovalScreens::applyConfirmWhilePendingThenApprovedInstalls()
{
    // With "required" the log-on leaves the application pending until the admin call further down
    // approves it, so a single test sees both answers.
    useScenario({{"bob", QJsonObject{{"password", kPassword}, {"approval", "required"},
                                      {"subject", QJsonArray{QJsonArray{"CN", "Bob Example"}}}}}});
    // The server's CA is trusted from the start, so no trust alert appears and the count of one
    // alert below means the pending message.
    QVERIFY(TrustStore::addUserAnchor(m_server.ca()));
    // The application, through the wizard.
    m_fixture->goToLogon(m_server);
    m_fixture->logOn(QStringLiteral("bob"), kPassword);
    m_fixture->fillApplication(QStringLiteral("bob@example.com"), QStringLiteral("New laptop"));
    // A failed QVERIFY inside the fixture's helpers ends just the helper. Without this check the
    // test would go on with a wizard on the wrong page.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(WizardFixture::click(m_fixture->wizard()->nextButton()));
    QVERIFY(reaches("CompletedApplyViewController"));
    QTest::mouseClick(qobject_cast<CompletedApplyViewController *>(m_fixture->current())->completedButton(), Qt::LeftButton);
    // One controller left means that the wizard and the completed screen are gone and the start
    // screen is shown.
    QTRY_COMPARE(m_fixture->content()->viewControllers().size(), 1);
    QCOMPARE(status("bob"), CorvaneKeychain::kStatusWaitingApproval);

    // One application: the approvals entry opens its detail screen, the host without its port.
    auto *start = qobject_cast<StartApplyViewController *>(m_fixture->content()->rootViewController());
    start->touchConfirmApply();
    QVERIFY(reaches("ApprovalConfirmDetailViewController"));
    QCOMPARE(detail()->recordView()->hostLabel()->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(detail()->recordView()->userIDLabel()->text(), QStringLiteral("bob"));
    QCOMPARE(detail()->recordView()->applyDateLabel()->text(), QDate::currentDate().toString("yyyy/MM/dd"));
    QCOMPARE(detail()->secondButton()->text(), QStringLiteral("Withdrawn application"));
    QTRY_VERIFY(menu());
    QCOMPARE(menu()->objectName(), QStringLiteral("ApprovalConfirmDetailMenuViewController"));
    QCOMPARE(menu()->recordLabels().first()->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(menu()->descriptionLabel()->text(), QStringLiteral("Let's confirms the approval status and complete the procedure"));

    // Still pending: the alert, then back to the approval root.
    AlertSeam::answerNext(kAlertFirstButtonReturn);
    confirmWithPassword();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(password()->inputPasswordView()->userID()->text(), QStringLiteral("bob"));
    QVERIFY(password()->inputPasswordView()->userID()->isReadOnly());
    QTRY_COMPARE_WITH_TIMEOUT(AlertSeam::shownAlerts().size(), 1, kExchangeTimeout);
    QCOMPARE(AlertSeam::shownAlerts().first().informativeText, QStringLiteral("This application is currently pending approval."));
    QVERIFY(reaches("ApprovalConfirmDetailViewController"));
    // The start screen and the approval root: the password screen has been removed and the root
    // has not been pushed a second time.
    QCOMPARE(m_fixture->content()->viewControllers().size(), 2);
    QCOMPARE(status("bob"), CorvaneKeychain::kStatusWaitingApproval);

    // Approved on the server: confirming again leads to the installed certificate.
    QVERIFY(m_server.admin("POST", "/__admin/approve?user=bob").contains("approved"));
    confirmWithPassword();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(reaches("CompletedApprovalConfirmViewController"));
    auto *completed = qobject_cast<CompletedApprovalConfirmViewController *>(m_fixture->current());
    QCOMPARE(completed->confirm(), 0);
    QTRY_VERIFY(completed->startButton()->isVisible());
    QCOMPARE(completed->startButton()->text(), QStringLiteral("Start using procedures"));
    QTest::mouseClick(completed->startButton(), Qt::LeftButton);
    // The second click comes before the procedure can finish and must not start another
    // enrollment; the single certificate counted below shows that it did not.
    QTest::mouseClick(completed->startButton(), Qt::LeftButton);
    QVERIFY(reaches("CompletedStartUsingProceduresViewController", kEnrollmentTimeout));
    const QList<StatusRecord> certificates = CorvaneKeychain::getCertificate();
    QCOMPARE(certificates.size(), 1);
    QCOMPARE(certificates.first().value("Status").toString(), CorvaneKeychain::kStatusInstalled);
    QCOMPARE(certificates.first().value("UserID").toString(), QStringLiteral("bob"));
    // The certificate has to be found together with its private key under the recorded
    // fingerprint, and the application must have left the approval list.
    QVERIFY(CorvaneKeychain::getCertificateAndKey(certificates.first().value("kSHA1Attrs").toString()).has_value());
    QVERIFY(CorvaneKeychain::getApprovalConfirmation().isEmpty());
}

void TestApprovalScreens::withdrawThroughTheServerEndsOnTheList()
{
    useScenario({{"dave", pendingUser()}, {"erin", pendingUser()}});
    QVERIFY(TrustStore::addUserAnchor(m_server.ca()));
    // Two records, so that the entry opens the list and not a detail screen. They differ in age to
    // give the rows a fixed order.
    storeApplication("dave", CorvaneKeychain::kStatusWaitingApproval, QString(), 1);
    storeApplication("erin", CorvaneKeychain::kStatusWaitingApproval, QString(), 2);
    openApprovals();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(reaches("ListApprovalConfirmViewController"));
    auto *list = qobject_cast<ListApprovalConfirmViewController *>(m_fixture->current());
    QCOMPARE(list->rowHeight(), 80);
    QCOMPARE(list->rows().size(), 2);
    // Newest first; hosts without their port.
    QCOMPARE(list->rows().at(0)->userIDLabel()->text(), QStringLiteral("dave"));
    QCOMPARE(list->rows().at(0)->hostLabel()->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(list->rows().at(0)->statusLabel()->text(), QStringLiteral("WAITING APPROVAL"));
    QCOMPARE(list->rows().at(1)->userIDLabel()->text(), QStringLiteral("erin"));
    QTest::mouseClick(list->rows().at(0), Qt::LeftButton);
    QVERIFY(reaches("ApprovalConfirmDetailViewController"));
    QCOMPARE(detail()->recordView()->userIDLabel()->text(), QStringLiteral("dave"));

    // Withdraw: the empty post, the log-on in withdraw mode, the confirmation, the server's drop.
    AlertSeam::answerNext(kAlertFirstButtonReturn); // "Withdrawal"
    AlertSeam::answerNext(kAlertFirstButtonReturn); // "This application has been withdrawn."
    QVERIFY(WizardFixture::click(detail()->secondButton()));
    QVERIFY(reaches("PasswordViewController"));
    // Type 2 is the withdraw mode: the log-on is followed by the withdrawal question instead of an
    // approval result.
    QCOMPARE(password()->type(), 2);
    WizardFixture::type(password()->inputPasswordView()->password(), kPassword);
    QVERIFY(WizardFixture::click(password()->nextButton()));
    QVERIFY(reaches("CompletedApprovalConfirmViewController"));
    // The client's record changes after the server has answered the drop, so it is polled with the
    // exchange timeout. The server's own state and the number of drop requests are compared after
    // that.
    QTRY_COMPARE_WITH_TIMEOUT(status("dave"), CorvaneKeychain::kStatusWithdrawn, kExchangeTimeout);
    QCOMPARE(alertTitles(), (QStringList{"Withdrawal of application", "Withdrawal of application"}));
    QCOMPARE(AlertSeam::shownAlerts().at(0).buttonTitles, (QStringList{"Withdrawal", "cancel"}));
    QCOMPARE(AlertSeam::shownAlerts().at(1).informativeText, QStringLiteral("This application has been withdrawn."));
    QCOMPARE(serverStatus("dave"), QStringLiteral("withdrawn"));
    QCOMPARE(requestsOf("Action=drop"), 1);
    // Two applications are still recorded (a withdrawn one counts): the root is the list.
    QVERIFY(reaches("ListApprovalConfirmViewController"));
    QCOMPARE(m_fixture->content()->viewControllers().size(), 2);
    QCOMPARE(status("erin"), CorvaneKeychain::kStatusWaitingApproval);
}

void TestApprovalScreens::withdrawLocallyWhenTheServerAnswersWithAnInvitation()
{
    // With this setting the server meets the empty post with its invitation. The client then skips
    // the password screen and withdraws the application in its own records only.
    useScenario({{"dave", pendingUser()}}, QJsonObject{{"invitationOnEmptyPost", true}});
    QVERIFY(TrustStore::addUserAnchor(m_server.ca()));
    storeApplication("dave");
    openApprovals();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(reaches("ApprovalConfirmDetailViewController"));
    AlertSeam::answerNext(kAlertFirstButtonReturn); // "Withdrawal"
    AlertSeam::answerNext(kAlertFirstButtonReturn); // withdrawn
    QVERIFY(WizardFixture::click(detail()->secondButton()));
    QVERIFY(reaches("CompletedApprovalConfirmViewController"));
    auto *completed = qobject_cast<CompletedApprovalConfirmViewController *>(m_fixture->current());
    QCOMPARE(completed->property("confirm").toInt(), 4);
    // Set together with confirm 4, and the reason no drop is sent: the server still reports
    // "pending" at the end, while the client's record says withdrawn.
    QVERIFY(completed->property("onlyDeleteLocal").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(status("dave"), CorvaneKeychain::kStatusWithdrawn, kExchangeTimeout);
    // Back on the approval root: the one application, now decided.
    QVERIFY(reaches("ApprovalConfirmDetailViewController"));
    QCOMPARE(detail()->status(), CorvaneKeychain::kStatusWithdrawn);
    QCOMPARE(detail()->firstButton()->text(), QStringLiteral("Reapply"));
    QCOMPARE(detail()->secondButton()->text(), QStringLiteral("Delete application"));
    // The empty post was the only request; the server still holds the application.
    QCOMPARE(m_server.requests().size(), 1);
    QCOMPARE(requestsOf(QString()), 1);
    QCOMPARE(serverStatus("dave"), QStringLiteral("pending"));
}

void TestApprovalScreens::rejectionIsRecordedAndTheFirstApplicationDeleted()
{
    useScenario({{"frank", pendingUser()}});
    QVERIFY(TrustStore::addUserAnchor(m_server.ca()));
    storeApplication("frank");
    // Rejected on the server after the client's record was stored as waiting, so the client finds
    // out through the confirmation and not from its own data.
    QVERIFY(m_server.admin("POST", "/__admin/reject?user=frank").contains("rejected"));
    openApprovals();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(reaches("ApprovalConfirmDetailViewController"));
    AlertSeam::answerNext(kAlertFirstButtonReturn);
    confirmWithPassword();
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(status("frank"), CorvaneKeychain::kStatusRejected, kExchangeTimeout);
    QCOMPARE(AlertSeam::shownAlerts().first().informativeText, QStringLiteral("This application has been rejected by the administrator."));
    // The detail screen of the root follows the stored rejection, and so does its side panel.
    QVERIFY(reaches("ApprovalConfirmDetailViewController"));
    // The screen's name is the same before and after the rejection, so reaching it proves little;
    // the status and the side panel's text are polled until they follow the record.
    QTRY_COMPARE(detail()->status(), CorvaneKeychain::kStatusRejected);
    QTRY_COMPARE(menu()->descriptionLabel()->text(), QStringLiteral("Your application has been rejected by the administrator"));

    // Deleting the rejected first application removes its record and returns to the start.
    AlertSeam::answerNext(kAlertFirstButtonReturn); // "Delete"
    QVERIFY(WizardFixture::click(detail()->secondButton()));
    QTRY_COMPARE(m_fixture->content()->viewControllers().size(), 1);
    QCOMPARE(AlertSeam::shownAlerts().last().messageText, QStringLiteral("Delete of application"));
    QCOMPARE(AlertSeam::shownAlerts().last().buttonTitles, (QStringList{"Delete", "cancel"}));
    QVERIFY(CorvaneKeychain::getApprovalConfirmation().isEmpty());
    // An empty status means that the record is gone. A first application has no installed
    // certificate to fall back to, unlike the renewal in the next test.
    QCOMPARE(status("frank"), QString());
}

void TestApprovalScreens::deletingARejectedRenewalKeepsTheInstalledCertificate()
{
    useScenario({{"gina", pendingUser()}});
    // The renewed certificate is installed, with its reminders.
    TestCertificates::Key key = TestCertificates::makeKey();
    TestCertificates::Cert cert = TestCertificates::makeCertificate("Gina Example", key.get(), nullptr, nullptr, false);
    const QByteArray der = TestCertificates::der(cert.get());
    // The identity goes into the keystore so that the end of the test can show that deleting the
    // renewal left both certificate and key in place.
    QCOMPARE(Keystore::login().addIdentity(der, TestCertificates::keyPem(key.get()), "Gina"), 0);
    const QString fingerprint = CorvaneKeychain::sha1ByData(der);
    // Handed to setupLocalNotification to create the reminders. The expiry lies 200 days ahead,
    // which leaves reminders pending for the test to find.
    StatusRecord installed{{"HostName", m_server.address()}, {"UserID", "gina"}, {"Status", "INSTALLED"}, {"KeyChain", "user"},
                           {"kSHA1Attrs", fingerprint}, {"kCNAttrs", "Gina Example"},
                           {"kExpireDateAttrs", QDateTime::currentDateTime().addDays(200).toString("yyyy/MM/dd HH:mm:ss")}};
    CVLocalNotification::setupLocalNotification(installed);
    QTRY_VERIFY(hasReminderFor(fingerprint));
    // Its renewal application, rejected, in the record's place.
    storeApplication("gina", CorvaneKeychain::kStatusRejected, fingerprint);
    QCOMPARE(CorvaneKeychain::getApprovalConfirmation().size(), 1);

    openApprovals();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(reaches("ApprovalConfirmDetailViewController"));
    AlertSeam::answerNext(kAlertFirstButtonReturn); // "Delete"
    QVERIFY(WizardFixture::click(detail()->secondButton()));
    QTRY_COMPARE(m_fixture->content()->viewControllers().size(), 1);
    // The record is not removed but returns to INSTALLED, and by that it drops out of the approval
    // list.
    QCOMPARE(status("gina"), CorvaneKeychain::kStatusInstalled);
    QVERIFY(CorvaneKeychain::getApprovalConfirmation().isEmpty());
    QCOMPARE(CorvaneKeychain::getStatusDictionary(fingerprint).value_or(StatusRecord()).value("Status").toString(),
             CorvaneKeychain::kStatusInstalled);
    // Give a cancellation the time it would take, then look: the reminders are still there.
    QTest::qWait(200);
    QVERIFY(hasReminderFor(fingerprint));
    QVERIFY(CorvaneKeychain::getCertificateAndKey(fingerprint).has_value());
    // Deleting a decided application is a matter of the client alone and sends nothing to the
    // server.
    QCOMPARE(m_server.requests().size(), 0);
}

void TestApprovalScreens::reapplyOpensTheWizard()
{
    useScenario({{"hank", pendingUser()}});
    storeApplication("hank", CorvaneKeychain::kStatusRejected);
    openApprovals();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(reaches("ApprovalConfirmDetailViewController"));
    QCOMPARE(detail()->firstButton()->text(), QStringLiteral("Reapply"));
    QVERIFY(WizardFixture::click(detail()->firstButton()));
    QVERIFY(reaches("OrbisvApplyViewController"));
    OrbisvApplyViewController *wizard = m_fixture->wizard();
    QVERIFY(wizard->isReApply());
    // The record keeps host and port in one address; the wizard splits it again, so both fields
    // are compared with the parts of the server's URL.
    QCOMPARE(wizard->inputHostView()->hostNameTextField()->text(), m_server.url().host());
    QCOMPARE(wizard->inputHostView()->httpsPortTextField()->text(), QString::number(m_server.url().port()));
    QTRY_COMPARE(m_fixture->window()->menuNavigationController()->currentViewController()->objectName(),
                 QStringLiteral("OrbisvApplyMenuViewController"));
}

void TestApprovalScreens::doubleReturnSendsOneLogon()
{
    useScenario({{"ivan", pendingUser()}});
    QVERIFY(TrustStore::addUserAnchor(m_server.ca()));
    storeApplication("ivan");
    openApprovals();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(reaches("ApprovalConfirmDetailViewController"));
    QVERIFY(WizardFixture::click(detail()->firstButton()));
    QVERIFY(reaches("PasswordViewController"));
    QVERIFY(!password()->nextButton()->isEnabled());
    WizardFixture::type(password()->inputPasswordView()->password(), kPassword);
    QVERIFY(password()->nextButton()->isEnabled());
    // One answer for one alert: the pending message that the single log-on is expected to bring.
    AlertSeam::answerNext(kAlertFirstButtonReturn);
    QTest::keyClick(password()->inputPasswordView()->password(), Qt::Key_Return);
    // Sent straight after the first Return, while its log-on is still unanswered. The screen has
    // to ignore it, or the server would count two log-ons and a second alert could follow.
    QTest::keyClick(password()->inputPasswordView()->password(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(AlertSeam::shownAlerts().size(), 1, kExchangeTimeout);
    QVERIFY(reaches("ApprovalConfirmDetailViewController"));
    QCOMPARE(requestsOf("Action=logon"), 1);
    QCOMPARE(alertTitles(), QStringList{"Approval Confirmation"});
}

void TestApprovalScreens::notInvitedInWithdrawModeAsksForTheWithdrawal()
{
    // The server answers the log-on with this error text. Outside withdraw mode such an answer
    // would be an error to show; here it leads on to the withdrawal question.
    useScenario({{"judy", pendingUser(QJsonObject{{"answer", QString("ERR:" + kNotInvited)}})}});
    QVERIFY(TrustStore::addUserAnchor(m_server.ca()));
    storeApplication("judy");
    openApprovals();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(reaches("ApprovalConfirmDetailViewController"));
    QVERIFY(WizardFixture::click(detail()->secondButton()));
    QVERIFY(reaches("PasswordViewController"));
    QCOMPARE(password()->type(), 2);
    // The error is not shown: the withdrawal is asked for; "cancel" leaves the password screen.
    AlertSeam::answerNext(kAlertSecondButtonReturn);
    WizardFixture::type(password()->inputPasswordView()->password(), kPassword);
    QVERIFY(WizardFixture::click(password()->nextButton()));
    QTRY_COMPARE_WITH_TIMEOUT(AlertSeam::shownAlerts().size(), 1, kExchangeTimeout);
    QCOMPARE(alertTitles(), QStringList{"Withdrawal of application"});
    QVERIFY(reaches("ApprovalConfirmDetailViewController"));
    QTRY_COMPARE(menu()->objectName(), QStringLiteral("ApprovalConfirmDetailMenuViewController"));
    QCOMPARE(status("judy"), CorvaneKeychain::kStatusWaitingApproval);
    QCOMPARE(requestsOf("Action=drop"), 0);
}

void TestApprovalScreens::untrustedServerIsTrustedBeforeTheRequestIsRepeated()
{
    useScenario({{"kate", pendingUser()}});
    // The server's CA is deliberately not added as an anchor here, so the first connection meets a
    // certificate that the client does not trust.
    storeApplication("kate");
    HostMessageTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // Removes the translator on every way out, also when a QVERIFY returns early. It is declared
    // after the translator and so destroyed before it, while the pointer is still valid; later
    // tests get their plain texts back.
    struct Uninstall
    {
        QTranslator *translator;
        ~Uninstall() { QCoreApplication::removeTranslator(translator); }
    } uninstall{&translator};
    openApprovals();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(reaches("ApprovalConfirmDetailViewController"));
    // The caution is confirmed, the server's CAs are shown and trusted: the empty post goes again.
    AlertSeam::answerNext(kAlertFirstButtonReturn);
    CVTrustCertificatesDialog::answerNext(CVTrustCertificatesDialog::Outcome::Trusted);
    QVERIFY(WizardFixture::click(detail()->secondButton()));
    QVERIFY(reaches("PasswordViewController"));
    QCOMPARE(alertTitles(), QStringList{"title_not_install_cert"});
    // The host without its port.
    QVERIFY2(AlertSeam::shownAlerts().first().informativeText.startsWith("Server 127.0.0.1 is not trusted.\n\n"),
             qPrintable(AlertSeam::shownAlerts().first().informativeText));
    QCOMPARE(CVTrustCertificatesDialog::shown().size(), 1);
    QCOMPARE(CVTrustCertificatesDialog::shown().first().first(), m_server.ca());
    // Trusting has stored the CA as a user anchor, and as the only one.
    QCOMPARE(TrustStore::userAnchors(), QList<QSslCertificate>{m_server.ca()});
    QCOMPARE(password()->type(), 2);
    // Although the post was tried twice, the server saw one: the first attempt ended over the
    // untrusted certificate before a request was delivered.
    QCOMPARE(requestsOf(QString()), 1);
}

QTEST_MAIN(TestApprovalScreens)
#include "tst_approvalscreens.moc"
