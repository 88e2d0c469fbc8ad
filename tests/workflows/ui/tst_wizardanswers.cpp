// Each exchange of the enrollment wizard and of the renewal wizard, answered with every kind of
// answer a server may give: each ends in exactly one alert or one move, and the page is usable
// again; none leaves the wizard busy for ever.

#include "AnswerKinds.h"
#include "RenewalFixture.h"

#include "workflows/ui/InputCodeInvitationView.h"

using namespace OrbisvApplyPage;

// Runs each pairing of a wizard exchange with a kind of server answer as its own row. A row gives
// the server one rule for the exchange under test, drives the wizard to the page that starts it,
// and notes the position and alert count. It then presses the next button and expects a single
// outcome. If the wizard has not moved, the page must accept input again. The earlier steps of a
// row have to succeed, because the rule is meant for the last click alone.
class TestWizardAnswers : public QObject, public FaultScenario
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { beginCase(); }
    void cleanup() { endCase(); }

    void everyAnswerEndsTheWait_data();
    void everyAnswerEndsTheWait();

private:
    // From the log-on page with the scenario's user to the invitation-code page.
    void goToInvitationCode();
};

// A skip here skips every row, since none can run without the SCEP server program.
void TestWizardAnswers::initTestCase()
{
    if (ScepServerProcess::program().isEmpty())
        QSKIP("scepserver (Debian package scep) is not installed");
    QVERIFY2(startServers(), qPrintable(m_scep.errorString()));
}

// Crosses six exchanges with all answer kinds, so a new kind adds six rows, named like "probe, "
// followed by the kind.
void TestWizardAnswers::everyAnswerEndsTheWait_data()
{
    QTest::addColumn<QString>("exchange");
    QTest::addColumn<QString>("kind");
    for (const char *exchange : {"probe", "cacert", "logon", "apply", "invite", "renewal logon"}) {
        for (const QString &kind : AnswerKinds::all())
            QTest::addRow("%s, %s", exchange, qPrintable(kind)) << QString::fromLatin1(exchange) << kind;
    }
}

void TestWizardAnswers::everyAnswerEndsTheWait()
{
    QFETCH(QString, exchange);
    QFETCH(QString, kind);

    // Translates the row's exchange into the action the rule matches: "probe" becomes "empty",
    // "renewal logon" becomes "logon", and the rest keep their names.
    const QString action = exchange == "probe" ? "empty" : exchange == "renewal logon" ? "logon" : exchange;
    // Only "cacert" has a path of its own, so its rule is given no action below.
    const QString path = exchange == "cacert" ? "/cacert.php" : "/api.php";
    QJsonObject user{{"password", kPassword}, {"approval", exchange == "apply" ? "required" : "auto"}};
    // Must equal the code that goToInvitationCode() types.
    if (exchange == "invite")
        user.insert("invitationCode", "X1");
    useFaultScenario(m_scep.url(), user, {AnswerKinds::rule(path, exchange == "cacert" ? QString() : action, kind)});

    OrbisvApplyViewController *wizard = nullptr;
    if (exchange == "probe" || exchange == "cacert") {
        m_fixture->openWindow();
        wizard = m_fixture->openWizard();
        QVERIFY(wizard);
        WizardFixture::type(wizard->inputHostView()->hostNameTextField(), m_server.url().host());
        WizardFixture::type(wizard->inputHostView()->httpsPortTextField(), QString::number(m_server.url().port()));
    } else if (exchange == "renewal logon") {
        // The certificate has to be in place before the window and the list are opened, because
        // the renewal starts from the list's first row.
        QVERIFY(!RenewalFixture::placeCertificate(m_server.address(), QStringLiteral("user1"), 500).isEmpty());
        m_fixture->openWindow();
        ListUpdateCertificateViewController *list = RenewalFixture::openList(*m_fixture);
        QVERIFY(list);
        QTest::mouseClick(list->rows().first()->applyButton(), Qt::LeftButton);
        wizard = RenewalFixture::renewal(*m_fixture);
        QVERIFY(wizard);
        WizardFixture::type(wizard->inputUserIdView()->password(), kPassword);
    } else {
        // Shared by "logon", "apply" and "invite": the last two first log on normally, then go one
        // page further.
        m_fixture->goToLogon(m_server);
        wizard = m_fixture->wizard();
        WizardFixture::type(wizard->inputUserIdView()->userID(), QStringLiteral("user1"));
        WizardFixture::type(wizard->inputUserIdView()->password(), kPassword);
        if (exchange == "apply") {
            QVERIFY(WizardFixture::click(wizard->nextButton()));
            m_fixture->fillApplication(QStringLiteral("user1@example.com"), QStringLiteral("New laptop"));
        }
        else if (exchange == "invite")
            goToInvitationCode();
        // A failed QVERIFY inside a helper returns only from that helper, so the failure must be
        // checked here before going on.
        if (QTest::currentTestFailed())
            return;
    }

    const int alertsBefore = shownOutcomes();
    // The position is read through the fixture each time, not through the local pointer, because
    // the wizard may be gone after the answer; -1 stands for no wizard.
    const AnswerKinds::Position before(*m_fixture, [this] { return m_fixture->wizard() ? m_fixture->wizard()->index() : -1; });
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    AnswerKinds::expectOneOutcome(*m_fixture, before, alertsBefore);
    // A move is a complete outcome, and the old page need not exist any more, so the checks below
    // apply only when the wizard stayed.
    if (QTest::currentTestFailed() || before.moved())
        return;
    // Still on the page: it can be used again (a refused log-on empties the password first).
    QVERIFY(m_fixture->wizard());
    QVERIFY(m_fixture->wizard()->isEnabled());
    QVERIFY(m_fixture->wizard()->inputUserIdView()->password()->isEnabled());
}

// Logs on and waits for the page to change, as the answer arrives asynchronously. It stops with
// the code typed and the button enabled, leaving the click that sends the code to the caller.
void TestWizardAnswers::goToInvitationCode()
{
    OrbisvApplyViewController *wizard = m_fixture->wizard();
    QVERIFY(WizardFixture::click(wizard->nextButton()));
    QTRY_COMPARE_WITH_TIMEOUT(wizard->index(), kCodeInvitation, kOutcomeTimeout);
    WizardFixture::type(wizard->inputCodeInvitationView()->inviteCodeTextField(), QStringLiteral("X1"));
    QTRY_VERIFY(wizard->nextButton()->isEnabled());
}

QTEST_MAIN(TestWizardAnswers)
#include "tst_wizardanswers.moc"
