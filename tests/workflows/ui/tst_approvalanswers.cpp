// Each exchange of the start-using procedure and of the approval screens (the password screen's
// log-on, the detail screen's withdrawal post, the completed screen's withdrawal), answered with
// every kind of answer a server may give: each ends in exactly one alert or one move, and the
// screen left shown waits for nothing.

#include "AnswerKinds.h"

#include "records/CorvaneKeychain.h"
#include "workflows/ui/ApprovalConfirmDetailViewController.h"
#include "workflows/ui/CompletedApplyViewController.h"
#include "workflows/ui/InputPasswordView.h"
#include "workflows/ui/PasswordViewController.h"

// Runs four exchanges of the approval screens against every answer kind that AnswerKinds lists and
// checks that each run has one outcome. A row becomes a rule for the test server, the test walks
// through the real screens up to the exchange in question, notes the position and the number of
// alerts, starts the exchange and leaves the verdict to expectOneOutcome. FaultScenario supplies
// the servers, the fixture and the setup around each row; the servers are started once for the
// whole class.
class TestApprovalAnswers : public QObject, public FaultScenario
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { beginCase(); }
    void cleanup() { endCase(); }

    void everyAnswerEndsTheWait_data();
    void everyAnswerEndsTheWait();

private:
    // The waiting application's detail screen, opened from the start screen.
    ApprovalConfirmDetailViewController *openWaitingApplication();
    bool reaches(const QString &name);
};

void TestApprovalAnswers::initTestCase()
{
    // QSKIP in initTestCase skips the whole class, so a machine without scepserver reports a skip
    // and not one failure per row.
    if (ScepServerProcess::program().isEmpty())
        QSKIP("scepserver (Debian package scep) is not installed");
    QVERIFY2(startServers(), qPrintable(m_scep.errorString()));
}

// The rows are the product of the exchanges and the kinds, named like "drop, <kind>", so a failing
// pair can be run alone by its row name.
void TestApprovalAnswers::everyAnswerEndsTheWait_data()
{
    QTest::addColumn<QString>("exchange");
    QTest::addColumn<QString>("kind");
    for (const char *exchange : {"profile", "password", "withdrawal post", "drop"}) {
        for (const QString &kind : AnswerKinds::all())
            QTest::addRow("%s, %s", exchange, qPrintable(kind)) << QString::fromLatin1(exchange) << kind;
    }
}

void TestApprovalAnswers::everyAnswerEndsTheWait()
{
    QFETCH(QString, exchange);
    QFETCH(QString, kind);

    QJsonObject rule;
    QJsonObject user{{"password", kPassword}, {"approval", "auto"}};
    if (exchange == "profile") {
        rule = AnswerKinds::rule("/profile.php", {}, kind);
    } else {
        // The rule is narrowed to one sort of request. In a "drop" row the log-on before it is
        // answered normally and the drop alone gets the faulty answer; "withdrawal post" falls
        // through to the post with an empty body.
        rule = AnswerKinds::rule("/api.php", exchange == "password" ? "logon" : exchange == "drop" ? "drop" : "empty", kind);
        // Gives the server the same pending application that openWaitingApplication records on the
        // client. The profile rows go without it, since their user applies through the wizard and
        // is approved at once.
        user.insert("application", QJsonObject{{"status", "pending"}});
    }
    useFaultScenario(m_scep.url(), user, {rule});

    QPushButton *start = nullptr;
    if (exchange == "profile") {
        m_fixture->goToLogon(m_server);
        m_fixture->logOn(QStringLiteral("user1"), kPassword);
        QVERIFY(reaches("CompletedApplyViewController"));
        QTest::mouseClick(qobject_cast<CompletedApplyViewController *>(m_fixture->current())->completedButton(),
                          Qt::LeftButton);
        // The procedure asks for the profile once its screen is shown.
        QVERIFY(reaches("StartUsingProceduresViewController"));
    } else {
        ApprovalConfirmDetailViewController *detail = openWaitingApplication();
        QVERIFY(detail);
        if (exchange == "withdrawal post") {
            // Kept unclicked, as this button itself starts the exchange under test and the
            // position has to be noted first.
            start = detail->secondButton();
        } else {
            QVERIFY(WizardFixture::click(exchange == "password" ? detail->firstButton() : detail->secondButton()));
            QVERIFY(reaches("PasswordViewController"));
            auto *password = qobject_cast<PasswordViewController *>(m_fixture->current());
            WizardFixture::type(password->inputPasswordView()->password(), kPassword);
            start = password->nextButton();
        }
        if (exchange == "drop") {
            // The log-on in withdraw mode, the confirmation (answered "Withdrawal"), the drop.
            QVERIFY(WizardFixture::click(start));
            QVERIFY(reaches("CompletedApprovalConfirmViewController"));
            // The drop follows from the confirmation without another click. As in the profile
            // rows, a null start means that there is nothing left to press.
            start = nullptr;
        }
    }

    // Taken before the click, so that alerts from the way here, such as the withdrawal question,
    // can be told from the outcome.
    const int alertsBefore = shownOutcomes();
    const AnswerKinds::Position before(*m_fixture);
    if (start)
        QVERIFY(WizardFixture::click(start));
    AnswerKinds::expectOneOutcome(*m_fixture, before, alertsBefore);
}

ApprovalConfirmDetailViewController *TestApprovalAnswers::openWaitingApplication()
{
    const StatusRecord record{{"HostName", m_server.address()},      {"UserID", "user1"},
                              {"Status", CorvaneKeychain::kStatusWaitingApproval}, {"KeyChain", "user"},
                              {"Email", "user1@example.com"},       {"ReasonApply", "Laptop"},
                              {"ApplyDate", QDateTime::currentDateTime().addDays(-1)}};
    // The record has to be stored before the approvals entry is touched, as that entry opens the
    // detail screen for a recorded application. A null return makes the caller's QVERIFY stop the
    // row.
    if (CorvaneKeychain::setStatusDictionary(m_server.address(), "user1", CorvaneKeychain::kStatusWaitingApproval, {},
                                             record)
        != 0)
        return nullptr;
    m_fixture->openWindow();
    auto *startScreen = qobject_cast<StartApplyViewController *>(m_fixture->content()->rootViewController());
    if (!startScreen)
        return nullptr;
    startScreen->touchConfirmApply();
    if (!reaches("ApprovalConfirmDetailViewController"))
        return nullptr;
    return qobject_cast<ApprovalConfirmDetailViewController *>(m_fixture->current());
}

bool TestApprovalAnswers::reaches(const QString &name)
{
    // Returns a bool instead of using QVERIFY itself, which would leave just this helper and let
    // the test run on.
    if (QTest::qWaitFor([&] { return m_fixture->currentName() == name; }, kOutcomeTimeout))
        return true;
    qWarning("expected %s, shown %s", qPrintable(name), qPrintable(m_fixture->currentName()));
    return false;
}

QTEST_MAIN(TestApprovalAnswers)
#include "tst_approvalanswers.moc"
