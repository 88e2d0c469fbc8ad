// The profile request or the SCEP server closes the connection, stalls or answers garbage
// during the start-using procedure: every case ends in an error alert and the approval screens.
// A SCEP server whose CA is not the one remembered for it is asked about first. A reminder click
// or a link that would replace the screens waits until the certificate is installed and recorded,
// and the side panel's Back waits while the wizard's application is under way.

#include "FaultScenario.h"
#include "../../enroll/LoopbackResponder.h"

#include "RenewalFixture.h"
#include "TestCertificates.h"

#include "enroll/ScepCAMemory.h"
#include "log/ui/SupportScreens.h"
#include "notify/ui/NotificationScreens.h"
#include "workflows/StartUsingProcedure.h"
#include "workflows/ui/CompletedApplyViewController.h"

#include <QToolButton>

// Three of the four tests take the same route through the real screens: log on, wait for
// CompletedApplyViewController, click its button to start the procedure. They differ in what the
// servers do meanwhile and in what must be left behind. The fourth stops earlier, in the wizard
// that sends the application.
class TestStartUsingFaults : public QObject, public FaultScenario
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { beginCase(); }
    void cleanup() { endCase(); }

    void faultEndsInAShownError_data();
    void faultEndsInAShownError();
    void changedCAIsAskedAbout_data();
    void changedCAIsAskedAbout();
    void stackCommandWaitsForTheInstallation_data();
    void stackCommandWaitsForTheInstallation();
    void sidePanelBackWaitsForTheApplication();

private:
    bool profileRequested();

    LoopbackResponder m_faultyScep;
    // Read by the handler at the moment a request arrives, so a test sets it before the procedure
    // starts. Values other than "close" and "stall", the empty start value included, give the
    // garbage body.
    QString m_scepFault;
};

void TestStartUsingFaults::initTestCase()
{
    if (ScepServerProcess::program().isEmpty())
        QSKIP("scepserver (Debian package scep) is not installed");
    QVERIFY2(startServers(), qPrintable(m_scep.errorString()));
    // The lambda looks at m_scepFault through this on each request, so one listener serves close,
    // stall and garbage without being set up again.
    m_faultyScep.handler = [this](const LoopbackResponder::Request &) {
        LoopbackResponder::Answer answer;
        if (m_scepFault == "close")
            answer.kind = LoopbackResponder::Answer::Close;
        else if (m_scepFault == "stall")
            answer.kind = LoopbackResponder::Answer::Stall;
        else
            answer.body = QByteArrayLiteral("<html>not a certificate</html>");
        return answer;
    };
    QVERIFY(m_faultyScep.listen());
}

void TestStartUsingFaults::faultEndsInAShownError_data()
{
    QTest::addColumn<QString>("exchange");
    QTest::addColumn<QString>("kind");
    for (const char *exchange : {"profile", "scep"}) {
        for (const char *kind : {"close", "stall", "garbage"})
            QTest::addRow("%s %s", exchange, kind) << QString::fromLatin1(exchange) << QString::fromLatin1(kind);
    }
}

void TestStartUsingFaults::faultEndsInAShownError()
{
    QFETCH(QString, exchange);
    QFETCH(QString, kind);
    QJsonArray rules;
    // One exchange is broken per row. In a "profile" row the rule spoils /profile.php and the SCEP
    // URL is that of m_scep; in a "scep" row the rules stay empty, so the procedure can get its
    // profile and go on to m_faultyScep.
    if (exchange == "profile")
        rules.append(misbehaviour("/profile.php", {}, kind));
    m_scepFault = kind;
    useFaultScenario(exchange == "scep" ? m_faultyScep.url() : m_scep.url(), {{"password", kPassword}, {"approval", "auto"}},
                     rules);

    m_fixture->goToLogon(m_server);
    m_fixture->logOn(QStringLiteral("user1"), kPassword);
    // The QTRY macro returns from the test on a timeout, so the cast in the next step is reached
    // only with the named screen current, and its result is used without a null check.
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->currentName(), QStringLiteral("CompletedApplyViewController"), kOutcomeTimeout);
    QTest::mouseClick(qobject_cast<CompletedApplyViewController *>(m_fixture->current())->completedButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(shownOutcomes() >= 1, kOutcomeTimeout);
    QCOMPARE(AlertSeam::shownAlerts().first().messageText, QStringLiteral("error"));
    // The stack is replaced: the start screen and an approval screen.
    QTRY_VERIFY(m_fixture->currentName().contains(QStringLiteral("ApprovalConfirm")));
    QCOMPARE(m_fixture->content()->viewControllers().size(), 2);
}

void TestStartUsingFaults::changedCAIsAskedAbout_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("stopped") << false;
    QTest::newRow("new CA accepted") << true;
}

void TestStartUsingFaults::changedCAIsAskedAbout()
{
    QFETCH(bool, accept);
    const OpenSsl::Key key(EVP_RSA_gen(1024));
    const OpenSsl::Certificate earlier(
        TestCertificates::makeCertificate("Earlier SCEP CA", key.get(), nullptr, nullptr, true, 7).release());
    // Plants a different CA for the very URL the procedure will use, so the CA the real server
    // sends no longer matches the remembered one. A false result from remember() is the one the
    // test goes on with.
    QVERIFY(!ScepCAMemory::remember(m_scep.url(), earlier.get()));
    // The SCEP server and its log are shared with other cases, so later counts are compared with
    // this starting value and not with zero.
    const qsizetype operationsBefore = m_scep.log().count("PKIOperation");
    useFaultScenario(m_scep.url(), {{"password", kPassword}, {"approval", "auto"}}, {});
    AlertSeam::reset();
    // Answers are used in the order they are queued. The first goes to the CA question: first
    // button to stop, second to accept. The next is for the error alert, which is expected only
    // after a stop.
    AlertSeam::answerNext(accept ? kAlertSecondButtonReturn : kAlertFirstButtonReturn);
    AlertSeam::answerNext(kAlertFirstButtonReturn);

    m_fixture->goToLogon(m_server);
    m_fixture->logOn(QStringLiteral("user1"), kPassword);
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->currentName(), QStringLiteral("CompletedApplyViewController"), kOutcomeTimeout);
    QTest::mouseClick(qobject_cast<CompletedApplyViewController *>(m_fixture->current())->completedButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!AlertSeam::shownAlerts().isEmpty(), kOutcomeTimeout);
    const AlertRequest question = AlertSeam::shownAlerts().first();
    QCOMPARE(question.messageText, QStringLiteral("The server's CA certificate has changed"));
    QVERIFY(question.informativeText.contains(ScepCAMemory::fingerprint(earlier.get())));
    QVERIFY(question.informativeText.contains(ScepCAMemory::fingerprint(m_scep.caCertificate())));
    QCOMPARE(question.buttonTitles, QStringList({QStringLiteral("Stop"), QStringLiteral("Use the new CA")}));

    OpenSsl::Certificate remembered;
    if (accept) {
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture->currentName(), QStringLiteral("CompletedStartUsingProceduresViewController"),
                                  kOutcomeTimeout);
        QCOMPARE(AlertSeam::shownAlerts().size(), 1);
        QCOMPARE(ScepCAMemory::find(m_scep.url(), remembered), ScepCAMemory::Lookup::Remembered);
        // X509_cmp gives 0 for equal certificates: the accepted CA has replaced the earlier one
        // under the same URL.
        QCOMPARE(X509_cmp(remembered.get(), m_scep.caCertificate()), 0);
        QVERIFY(m_scep.log().count("PKIOperation") > operationsBefore);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(AlertSeam::shownAlerts().size(), 2, kOutcomeTimeout);
        QCOMPARE(AlertSeam::shownAlerts().at(1).messageText, QStringLiteral("error"));
        QCOMPARE(AlertSeam::shownAlerts().at(1).informativeText,
                 QStringLiteral("The new CA certificate of the SCEP server was not accepted."));
        QTRY_VERIFY(m_fixture->currentName().contains(QStringLiteral("ApprovalConfirm")));
        // A refusal must leave the memory as it was, with the earlier CA still remembered for this
        // URL.
        QCOMPARE(ScepCAMemory::find(m_scep.url(), remembered), ScepCAMemory::Lookup::Remembered);
        QCOMPARE(X509_cmp(remembered.get(), earlier.get()), 0);
        // Nothing but the CA question reached the SCEP server.
        QCOMPARE(m_scep.log().count("PKIOperation"), operationsBefore);
    }
}

// Looks through the requests m_server has logged for one to /profile.php.
// stackCommandWaitsForTheInstallation() polls it to learn when the procedure is far enough along
// for the command to be posted.
bool TestStartUsingFaults::profileRequested()
{
    for (const QJsonValue &request : m_server.requests()) {
        if (request.toObject().value("path").toString() == "/profile.php")
            return true;
    }
    return false;
}

void TestStartUsingFaults::stackCommandWaitsForTheInstallation_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("screen");
    QTest::newRow("reminder clicked") << "reminder" << "UpdateNotificationViewController";
    QTest::newRow("link that replaces the screens") << "apid" << "APIDViewController";
}

void TestStartUsingFaults::stackCommandWaitsForTheInstallation()
{
    QFETCH(QString, command);
    QFETCH(QString, screen);
    SupportScreens::registerAll();
    NotificationScreens::registerAll();
    // The profile comes slowly, so that the command arrives while the certificate is on its way.
    const QJsonObject slowProfile{{"path", "/profile.php"}, {"kind", "pieces"}, {"pieces", 3}, {"pauseMs", 300}, {"times", -1}};
    // Three pieces with 300 ms pauses keep the profile on its way for more than half a second,
    // which is the time the test has to post its command.
    useFaultScenario(m_scep.url(), {{"password", kPassword}, {"approval", "auto"}}, {slowProfile});
    m_fixture->goToLogon(m_server);
    m_fixture->logOn(QStringLiteral("user1"), kPassword);
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->currentName(), QStringLiteral("CompletedApplyViewController"), kOutcomeTimeout);
    QTest::mouseClick(qobject_cast<CompletedApplyViewController *>(m_fixture->current())->completedButton(), Qt::LeftButton);
    // The click alone says too little: the request in the server's log shows that the procedure
    // has got as far as the profile, which then arrives in pieces.
    QTRY_VERIFY_WITH_TIMEOUT(profileRequested(), kOutcomeTimeout);

    NotificationCenter &center = NotificationCenter::defaultCenter();
    if (command == "reminder") {
        // The reminder is about another user's certificate, with forty A's where a SHA-1
        // fingerprint goes, so it cannot be confused with the one being installed.
        const StatusRecord other{{"HostName", m_server.address()}, {"UserID", "somebody"}, {"Status", "INSTALLED"},
                                 {"KeyChain", "user"}, {"kSHA1Attrs", QString(40, QLatin1Char('A'))}};
        center.post(kNotificationLaunchFromLocalNotification, other);
    } else {
        center.post(kNotificationLaunchFromURL, {{"command", command}, {"dict", QVariantMap()}});
    }
    // Lets handlers queued by the post run. Without this, the next check could pass just because
    // the command had not been looked at yet.
    QCoreApplication::processEvents();
    QCOMPARE(m_fixture->currentName(), QStringLiteral("StartUsingProceduresViewController"));

    // The command runs once the certificate is installed and recorded, with its reminders.
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->currentName(), screen, kOutcomeTimeout);
    // A missing dictionary becomes an empty map, so it fails at the size check and first() is not
    // called on an empty list.
    const QList<QVariant> records = CorvaneKeychain::getStatusDictionary().value_or(QVariantMap()).values();
    QCOMPARE(records.size(), 1);
    const StatusRecord installed = records.first().toMap();
    QCOMPARE(installed.value("Status").toString(), CorvaneKeychain::kStatusInstalled);
    const QString fingerprint = installed.value("kSHA1Attrs").toString();
    bool inKeystore = false;
    // The fingerprint is worked out again from the stored certificates, so the record is checked
    // against what the keystore really holds. One match keeps inKeystore true for the rest of the
    // loop.
    for (const QByteArray &certificate : CorvaneKeychain::allIdentity(nullptr))
        inKeystore = inKeystore || CorvaneKeychain::sha1ByData(certificate) == fingerprint;
    QVERIFY(inKeystore);
    QTRY_VERIFY(RenewalFixture::pendingReminderFingerprints().contains(fingerprint));
    QVERIFY(!StartUsingProcedure::isAnyRunning());
}

void TestStartUsingFaults::sidePanelBackWaitsForTheApplication()
{
    // The application is answered slowly: Back in the side panel waits as the page's own buttons do.
    const QJsonObject slowApply{{"path", "/api.php"}, {"action", "apply"}, {"kind", "pieces"}, {"pieces", 3},
                                {"pauseMs", 300}, {"times", -1}};
    // The rule names the apply action, so it does not slow other calls to /api.php. With approval
    // "required" the application stays to be confirmed, which the last check counts.
    useFaultScenario(m_scep.url(), {{"password", kPassword}, {"approval", "required"}}, {slowApply});
    m_fixture->goToLogon(m_server);
    m_fixture->logOn(QStringLiteral("user1"), kPassword);
    m_fixture->fillApplication(QStringLiteral("user1@example.com"), QStringLiteral("New laptop"));
    // A failed check inside fillApplication() returns from that method alone, so the test has to
    // ask for itself whether to go on.
    if (QTest::currentTestFailed())
        return;
    OrbisvApplyViewController *wizard = m_fixture->wizard();
    auto *menu = qobject_cast<BaseMenuViewController *>(m_fixture->window()->menuNavigationController()->currentViewController());
    QVERIFY(menu);
    // Back must be enabled before Next is clicked, otherwise finding it disabled later would prove
    // nothing about the application being sent.
    QVERIFY(menu->backButton()->isEnabled());

    QVERIFY(WizardFixture::click(wizard->nextButton()));
    QVERIFY(wizard->isBusy());
    QVERIFY(!menu->backButton()->isEnabled());
    QTest::mouseClick(menu->backButton(), Qt::LeftButton);
    QCOMPARE(m_fixture->current(), wizard);

    // The application is sent and recorded: the completion screen, never the wizard left half-way.
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->currentName(), QStringLiteral("CompletedApplyViewController"), kOutcomeTimeout);
    QCOMPARE(CorvaneKeychain::getApprovalConfirmation().size(), 1);
}

QTEST_MAIN(TestStartUsingFaults)
#include "tst_startusingfaults.moc"
