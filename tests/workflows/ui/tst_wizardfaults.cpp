// A server that closes the connection, stalls or answers garbage at any exchange of the
// enrollment wizard: every case ends in a message the user sees, with the page usable again.

#include "FaultScenario.h"

#include "workflows/ui/InputCodeInvitationView.h"
#include "workflows/ui/InputEmailView.h"

using namespace OrbisvApplyPage;

// Runs one data-driven test over each pairing of five exchanges with three kinds of fault. The
// test turns its row into a server rule and a user record, hands both to useFaultScenario(), then
// drives the wizard up to the chosen exchange and returns from that branch. Apart from the garbled
// probe, each branch first waits for a shown outcome, then checks that the wizard is on the
// expected page with its controls enabled. beginCase() and endCase() bracket every row, since
// QtTest calls init() and cleanup() around each one.
class TestWizardFaults : public QObject, public FaultScenario
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { beginCase(); }
    void cleanup() { endCase(); }

    void faultEndsInAShownError_data();
    void faultEndsInAShownError();
};

void TestWizardFaults::initTestCase()
{
    // Checked before startServers(), so a machine without the program reports a skip instead of a
    // failure.
    if (ScepServerProcess::program().isEmpty())
        QSKIP("scepserver (Debian package scep) is not installed");
    QVERIFY2(startServers(), qPrintable(m_scep.errorString()));
}

void TestWizardFaults::faultEndsInAShownError_data()
{
    QTest::addColumn<QString>("exchange");
    QTest::addColumn<QString>("kind");
    for (const char *exchange : {"probe", "cacert", "logon", "apply", "invite"}) {
        for (const char *kind : {"close", "stall", "garbage"})
            QTest::addRow("%s %s", exchange, kind) << QString::fromLatin1(exchange) << QString::fromLatin1(kind);
    }
}

void TestWizardFaults::faultEndsInAShownError()
{
    QFETCH(QString, exchange);
    QFETCH(QString, kind);

    QJsonArray rules;
    // Four exchanges share /api.php and are told apart by the second argument, so "logon stall"
    // gives misbehaviour("/api.php", "logon", "stall"); the probe goes by "empty" there. The CA
    // certificate has a path of its own and needs no such argument.
    if (exchange == "probe")
        rules.append(misbehaviour("/api.php", "empty", kind));
    else if (exchange == "cacert")
        rules.append(misbehaviour("/cacert.php", {}, kind));
    else
        rules.append(misbehaviour("/api.php", exchange, kind));
    const QString approval = exchange == "apply" ? QStringLiteral("required") : QStringLiteral("auto");
    QJsonObject user{{"password", kPassword}, {"approval", approval}};
    // Must equal the code typed on the invitation page below, so that the injected fault is the
    // only thing wrong with the exchange.
    if (exchange == "invite")
        user.insert("invitationCode", "X1");
    useFaultScenario(m_scep.url(), user, rules);

    // These rows expect the wizard to stay on kHost, so the host page is filled in here instead of
    // through goToLogon().
    if (exchange == "probe" || exchange == "cacert") {
        m_fixture->openWindow();
        OrbisvApplyViewController *wizard = m_fixture->openWizard();
        WizardFixture::type(wizard->inputHostView()->hostNameTextField(), m_server.url().host());
        WizardFixture::type(wizard->inputHostView()->httpsPortTextField(), QString::number(m_server.url().port()));
        QVERIFY(WizardFixture::click(wizard->nextButton()));
        if (exchange == "probe" && kind == "garbage") {
            // The probe tests the secure connection only: any answer lets the wizard go on.
            QTRY_COMPARE_WITH_TIMEOUT(wizard->index(), kStore, kOutcomeTimeout);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(shownOutcomes() >= 1, kOutcomeTimeout);
        // Polled, because the button may become enabled only after the outcome is shown.
        QTRY_VERIFY(wizard->nextButton()->isEnabled());
        QCOMPARE(wizard->index(), kHost);
        QVERIFY(wizard->inputHostView()->hostNameTextField()->isEnabled());
        return;
    }

    m_fixture->goToLogon(m_server);
    m_fixture->logOn(QStringLiteral("user1"), kPassword);
    OrbisvApplyViewController *wizard = m_fixture->wizard();
    if (exchange == "logon") {
        QTRY_VERIFY_WITH_TIMEOUT(shownOutcomes() >= 1, kOutcomeTimeout);
        QCOMPARE(wizard->index(), kUserId);
        QTRY_VERIFY(wizard->inputUserIdView()->password()->isEnabled());
        QVERIFY(wizard->inputUserIdView()->userID()->isEnabled());
        QVERIFY(wizard->backButton()->isEnabled());
        return;
    }
    if (exchange == "invite") {
        QTRY_COMPARE_WITH_TIMEOUT(wizard->index(), kCodeInvitation, kOutcomeTimeout);
        WizardFixture::type(wizard->inputCodeInvitationView()->inviteCodeTextField(), QStringLiteral("X1"));
        QVERIFY(WizardFixture::click(wizard->nextButton()));
        QTRY_VERIFY_WITH_TIMEOUT(shownOutcomes() >= 1, kOutcomeTimeout);
        QCOMPARE(wizard->index(), kCodeInvitation);
        QTRY_VERIFY(wizard->nextButton()->isEnabled());
        return;
    }
    if (exchange == "apply") {
        QTRY_COMPARE_WITH_TIMEOUT(wizard->index(), kEmail, kOutcomeTimeout);
        QVERIFY(WizardFixture::click(wizard->skipButton()));
        QTRY_COMPARE(wizard->index(), kReason);
        QVERIFY(WizardFixture::click(wizard->skipButton()));
        QTRY_COMPARE(wizard->index(), kConfirm);
        QVERIFY(WizardFixture::click(wizard->nextButton()));
        QTRY_VERIFY_WITH_TIMEOUT(shownOutcomes() >= 1, kOutcomeTimeout);
        QCOMPARE(wizard->index(), kConfirm);
        QTRY_VERIFY(wizard->nextButton()->isEnabled());
        QVERIFY(wizard->backButton()->isEnabled());
        return;
    }
    // Reached only if the data table gains an exchange without a branch here; the row then fails
    // instead of passing unchecked.
    QFAIL("no such exchange");
}

QTEST_MAIN(TestWizardFaults)
#include "tst_wizardfaults.moc"
