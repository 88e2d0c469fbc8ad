// The profile request or the SCEP server closes the connection, stalls or answers garbage
// during the start-using procedure: every case ends in an error alert and the approval screens.

#include "FaultScenario.h"
#include "../../enroll/LoopbackResponder.h"

#include "workflows/ui/CompletedApplyViewController.h"

class TestStartUsingFaults : public QObject, public FaultScenario
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { beginCase(); }
    void cleanup() { endCase(); }

    void faultEndsInAShownError_data();
    void faultEndsInAShownError();

private:
    LoopbackResponder m_faultyScep;
    QString m_scepFault;
};

void TestStartUsingFaults::initTestCase()
{
    if (ScepServerProcess::program().isEmpty())
        QSKIP("scepserver (Debian package scep) is not installed");
    QVERIFY2(startServers(), qPrintable(m_scep.errorString()));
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
    if (exchange == "profile")
        rules.append(misbehaviour("/profile.php", {}, kind));
    m_scepFault = kind;
    useFaultScenario(exchange == "scep" ? m_faultyScep.url() : m_scep.url(), {{"password", kPassword}, {"approval", "auto"}},
                     rules);

    m_fixture->goToLogon(m_server);
    m_fixture->logOn(QStringLiteral("user1"), kPassword);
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
