// The profile request or the SCEP server closes the connection, stalls or answers garbage
// during the start-using procedure: every case ends in an error alert and the approval screens.

#include "ScepServerProcess.h"
#include "WizardFixture.h"
#include "../../enroll/LoopbackResponder.h"

#include "workflows/ui/CVTrustCertificatesDialog.h"
#include "workflows/ui/CompletedApplyViewController.h"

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

class TestStartUsingFaults : public QObject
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
    LoopbackResponder m_faultyScep;
    QString m_scepFault;
    std::unique_ptr<WizardFixture> m_fixture;
};

void TestStartUsingFaults::initTestCase()
{
    if (ScepServerProcess::program().isEmpty())
        QSKIP("scepserver (Debian package scep) is not installed");
    QVERIFY2(m_scep.start(), qPrintable(m_scep.errorString()));
    QVERIFY(m_server.start(QByteArrayLiteral("{}")));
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

void TestStartUsingFaults::init()
{
    m_fixture = std::make_unique<WizardFixture>();
    CVTrustCertificatesDialog::reset();
    // Stalls end as time-outs quickly.
    CVConnectionManager::shareInstance()->setTimeoutInterval(1500);
}

void TestStartUsingFaults::cleanup()
{
    m_fixture.reset();
    CVConnectionManager::shareInstance()->setTimeoutInterval(30000);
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
    if (exchange == "profile")
        rules.append(misbehaviour("/profile.php", {}, kind));
    m_scepFault = kind;
    const QJsonObject user{{"password", kPassword}, {"approval", "auto"}};
    const QString scepURL = exchange == "scep" ? m_faultyScep.url() : m_scep.url();
    WizardFixture::useScenario(m_server, scepURL, m_scep.challenge(), {{"user1", user}}, {{"misbehave", rules}});
    QVERIFY(TrustStore::addUserAnchor(m_server.ca()));
    // Every alert is closed with its first button; a CA dialog is cancelled.
    for (int i = 0; i < 4; ++i)
        AlertSeam::answerNext(kAlertFirstButtonReturn);
    CVTrustCertificatesDialog::answerNext(CVTrustCertificatesDialog::Outcome::Cancelled);

    m_fixture->goToLogon(m_server);
    m_fixture->logOn(QStringLiteral("user1"), kPassword);
    // The start-using procedure: an error alert, then the approval screens.
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->currentName(), QStringLiteral("CompletedApplyViewController"), kOutcomeTimeout);
    QTest::mouseClick(qobject_cast<CompletedApplyViewController *>(m_fixture->current())->completedButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(shownOutcomes() >= 1, kOutcomeTimeout);
    QCOMPARE(AlertSeam::shownAlerts().first().messageText, QStringLiteral("error"));
    // The stack is replaced: the start screen and an approval screen.
    QTRY_VERIFY(m_fixture->currentName().contains(QStringLiteral("ApprovalConfirm")));
    QCOMPARE(m_fixture->content()->viewControllers().size(), 2);
}

QTEST_MAIN(TestStartUsingFaults)
#include "tst_startusingfaults.moc"
