// A server that closes the connection, stalls or answers garbage at any exchange of the
// enrollment wizard: every case ends in a message the user sees, with the page usable again.

#include "ScepServerProcess.h"
#include "WizardFixture.h"

#include "workflows/ui/CVTrustCertificatesDialog.h"
#include "workflows/ui/InputCodeInvitationView.h"
#include "workflows/ui/InputEmailView.h"

#include <QJsonArray>

using namespace OrbisvApplyPage;

namespace {

const QString kPassword = QStringLiteral("secret");
constexpr int kOutcomeTimeout = 30000;

QJsonObject misbehaviour(const QString &path, const QString &action, const QString &kind)
{
    QJsonObject rule{{"path", path}, {"times", -1}};
    if (!action.isEmpty())
        rule.insert("action", action);
    if (kind == "garbage") {
        rule.insert("kind", "raw");
        rule.insert("bodyText", "<<not an answer>> \x01");
    } else {
        rule.insert("kind", kind);
    }
    return rule;
}

} // namespace

class TestWizardFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void faultEndsInAShownError_data();
    void faultEndsInAShownError();

private:
    int shownOutcomes() const { return AlertSeam::shownAlerts().size() + CVTrustCertificatesDialog::shown().size(); }

    TestServerProcess m_server;
    ScepServerProcess m_scep;
    std::unique_ptr<WizardFixture> m_fixture;
};

void TestWizardFaults::initTestCase()
{
    if (ScepServerProcess::program().isEmpty())
        QSKIP("scepserver (Debian package scep) is not installed");
    QVERIFY2(m_scep.start(), qPrintable(m_scep.errorString()));
    QVERIFY(m_server.start(QByteArrayLiteral("{}")));
}

void TestWizardFaults::init()
{
    m_fixture = std::make_unique<WizardFixture>();
    CVTrustCertificatesDialog::reset();
    // Stalls end as time-outs quickly.
    CVConnectionManager::shareInstance()->setTimeoutInterval(1500);
}

void TestWizardFaults::cleanup()
{
    m_fixture.reset();
    CVConnectionManager::shareInstance()->setTimeoutInterval(30000);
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
    if (exchange == "probe")
        rules.append(misbehaviour("/api.php", "empty", kind));
    else if (exchange == "cacert")
        rules.append(misbehaviour("/cacert.php", {}, kind));
    else
        rules.append(misbehaviour("/api.php", exchange, kind));
    const QString approval = exchange == "apply" ? QStringLiteral("required") : QStringLiteral("auto");
    QJsonObject user{{"password", kPassword}, {"approval", approval}};
    if (exchange == "invite")
        user.insert("invitationCode", "X1");
    WizardFixture::useScenario(m_server, m_scep.url(), m_scep.challenge(), {{"user1", user}}, {{"misbehave", rules}});
    QVERIFY(TrustStore::addUserAnchor(m_server.ca()));
    // Every alert is closed with its first button; a CA dialog is cancelled.
    for (int i = 0; i < 4; ++i)
        AlertSeam::answerNext(kAlertFirstButtonReturn);
    CVTrustCertificatesDialog::answerNext(CVTrustCertificatesDialog::Outcome::Cancelled);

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
    QFAIL("no such exchange");
}

QTEST_MAIN(TestWizardFaults)
#include "tst_wizardfaults.moc"
