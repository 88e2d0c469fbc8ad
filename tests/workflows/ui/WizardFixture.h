/*
 * Sets up the process-wide state the screens rely on, opens the window and plays the user's steps
 * with real key and mouse events. A test creates the fixture, gives the server a scenario with
 * useScenario, then calls goToLogon, logOn and, for a user who must apply, fillApplication; each
 * step expects the page the one before leads to. The steps check with QVERIFY and QCOMPARE, which
 * on failure return from the helper alone, so the calling test runs on unless it looks at the
 * result itself.
 */
#pragma once

// Drives the real enrollment screens in a real main window: the start screen's apply card, the
// wizard's fields and buttons, the completion screens and the approval screens they hand over to. Servers are the test's own, on 127.0.0.1.

#include "TestHome.h"
#include "TestServerProcess.h"

#include "notify/UserNotificationCenter.h"
#include "platform/NotificationCenter.h"
#include "platform/SharedNetwork.h"
#include "platform/UserDefaults.h"
#include "records/CorvaneKeychain.h"
#include "server/CVConnectionManager.h"
#include "server/TrustStore.h"
#include "shell/AlertSeam.h"
#include "controls/CVClickView.h"
#include "shell/ui/BaseMenuViewController.h"
#include "shell/CVAppDelegate.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/CVViewControllerRegistry.h"
#include "shell/ui/MainWindowController.h"
#include "shell/ui/StartApplyViewController.h"
#include "workflows/ui/InputEmailView.h"
#include "workflows/ui/InputHostView.h"
#include "workflows/ui/InputReasonApplyView.h"
#include "workflows/ui/InputStoreView.h"
#include "workflows/ui/InputUserIdView.h"
#include "workflows/ui/OrbisvApplyViewController.h"
#include "workflows/ui/WorkflowScreens.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

class WizardFixture
{
public:
    // Milliseconds, for moves that wait on a server's answer. Moves within the wizard use the
    // shorter default of QTRY_COMPARE.
    static constexpr int kExchangeTimeout = 20000;

    // m_home is already constructed when this body runs, so the settings below are made with the
    // new home in place. The transition duration is not put back by the destructor.
    WizardFixture()
    {
        CVAppDelegate::setApplicationDelegate(&m_delegate);
        CVNavigationController::setTransitionDuration(0);
        WorkflowScreens::registerAll();
        AlertSeam::reset();
        // Each test has a home of its own, with anchors of its own: no connection verified
        // against another home's anchors may carry over.
        SharedNetwork::renewTrust();
        // As launch leaves them: reminders allowed and switched on.
        UserNotificationCenter::current().setAuthorizationStatus(NotificationAuthorizationStatusAuthorized);
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        defaults.setBool(true, QStringLiteral("ExpireNotificationFlg"));
        defaults.setBool(true, QStringLiteral("BeforeNotificationFlg"));
        defaults.setInteger(14, QStringLiteral("DateInterval"));
    }
    ~WizardFixture()
    {
        // The window goes first, while its screens can still reach the delegate. The delegate is
        // then unregistered, because m_delegate dies with the fixture and the registered pointer
        // would dangle.
        m_window.reset();
        CVAppDelegate::setApplicationDelegate(nullptr);
        AlertSeam::reset();
    }

    void openWindow()
    {
        // As at launch, the window comes once the APID is whole: records are filed under it.
        bool apid = false;
        // The answer comes through a callback, and the QTRY below runs the event loop until it has
        // set the flag, for at most 10 seconds.
        CorvaneKeychain::getAPIDLastHalfSync([&apid] { apid = true; });
        QTRY_VERIFY_WITH_TIMEOUT(apid, 10000);
        m_window = std::make_unique<MainWindowController>(QStringLiteral("MainWindow200"));
        m_window->showWindow(nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(m_window->window()));
    }

    CVAppDelegate &delegate() { return m_delegate; }
    MainWindowController *window() const { return m_window.get(); }
    // Needs openWindow first, as m_window is null until then. The same holds for current,
    // currentName and wizard, which go through here.
    CVNavigationController *content() const { return m_window->contentNavigationController(); }
    CVViewController *current() const { return content()->currentViewController(); }
    QString currentName() const { return current() ? current()->objectName() : QString(); }
    // Null when the shown screen is not the enrollment wizard, so it also tells whether the wizard
    // is still open.
    OrbisvApplyViewController *wizard() const { return qobject_cast<OrbisvApplyViewController *>(current()); }

    // The start screen's apply card, clicked.
    OrbisvApplyViewController *openWizard()
    {
        auto *start = qobject_cast<StartApplyViewController *>(content()->rootViewController());
        if (!start)
            return nullptr;
        start->touchStartApply();
        // The click may lead elsewhere, such as to the renewal list that RenewalFixture::openList
        // expects from the same card; the result is then null.
        return wizard();
    }

    // Login stands for "user" and System for "system" in the contact's CertificateStore, as
    // hostToLogon checks.
    enum class Store { Login, System };

    // Page 0 to the log-on page, for the login keychain unless told otherwise.
    void goToLogon(const TestServerProcess &server, Store store = Store::Login)
    {
        openWindow();
        QVERIFY(openWizard());
        hostToLogon(server, store);
    }

    // The wizard shown, from its page 0 to its log-on page.
    void hostToLogon(const TestServerProcess &server, Store store = Store::Login)
    {
        OrbisvApplyViewController *wizard = this->wizard();
        QVERIFY(wizard);
        QCOMPARE(wizard->index(), OrbisvApplyPage::kHost);
        type(wizard->inputHostView()->hostNameTextField(), QStringLiteral("https://") + server.url().host());
        type(wizard->inputHostView()->httpsPortTextField(), QString::number(server.url().port()));
        QVERIFY(click(wizard->nextButton()));
        QTRY_COMPARE_WITH_TIMEOUT(wizard->index(), OrbisvApplyPage::kStore, kExchangeTimeout);
        QCOMPARE(wizard->httpsURL(), server.address());
        const bool system = store == Store::System;
        // Clicking a keychain view both chooses the store and moves on to the log-on page; Next is
        // not pressed.
        QTest::mouseClick(system ? wizard->inputStoreView()->systemKeychainView() : wizard->inputStoreView()->userKeychainView(),
                          Qt::LeftButton);
        QTRY_COMPARE(wizard->index(), OrbisvApplyPage::kUserId);
        QCOMPARE(m_delegate.contact().value(QStringLiteral("CertificateStore")).toString(),
                 system ? QStringLiteral("system") : QStringLiteral("user"));
    }

    // Returns right after the click, without waiting for the server's answer. The caller has to
    // wait for the page or alert it expects, as fillApplication does for the mail page.
    void logOn(const QString &user, const QString &password)
    {
        OrbisvApplyViewController *wizard = this->wizard();
        QVERIFY(wizard);
        QCOMPARE(wizard->index(), OrbisvApplyPage::kUserId);
        QVERIFY(!wizard->nextButton()->isEnabled());
        type(wizard->inputUserIdView()->userID(), user);
        type(wizard->inputUserIdView()->password(), password);
        QVERIFY(click(wizard->nextButton()));
    }

    // From the mail page (reached by a log-on of a user who must apply) to the summary, whose
    // Next sends the application.
    void fillApplication(const QString &mail, const QString &reason)
    {
        OrbisvApplyViewController *wizard = this->wizard();
        QVERIFY(wizard);
        QTRY_COMPARE_WITH_TIMEOUT(wizard->index(), OrbisvApplyPage::kEmail, kExchangeTimeout);
        type(wizard->inputEmailView()->email(), mail);
        QVERIFY(click(wizard->nextButton()));
        QTRY_COMPARE(wizard->index(), OrbisvApplyPage::kReason);
        wizard->inputReasonApplyView()->reasonApplyTextView()->setPlainText(reason);
        QVERIFY(click(wizard->nextButton()));
        // Whether the note page appears depends on the scenario, so both pages are accepted and a
        // note page is skipped. The last check passes at once if the summary is already shown.
        QTRY_VERIFY(wizard->index() == OrbisvApplyPage::kConfirm || wizard->index() == OrbisvApplyPage::kDeviceNote);
        if (wizard->index() == OrbisvApplyPage::kDeviceNote)
            QVERIFY(click(wizard->skipButton()));
        QTRY_COMPARE(wizard->index(), OrbisvApplyPage::kConfirm);
    }

    // extra is the base of the scenario: its "users" entry is replaced, while its "scep" entry is
    // merged. With {"scep": {"keysize": 4096}} the size stays 4096 and url and challenge are
    // added; without a keysize it becomes 2048.
    static void useScenario(TestServerProcess &server, const QString &scepURL, const QString &scepChallenge,
                            const QJsonObject &users, const QJsonObject &extra = {})
    {
        QJsonObject scenario = extra;
        scenario.insert(QStringLiteral("users"), users);
        QJsonObject scep = scenario.value(QStringLiteral("scep")).toObject();
        scep.insert(QStringLiteral("url"), scepURL);
        scep.insert(QStringLiteral("challenge"), scepChallenge);
        if (!scep.contains(QStringLiteral("keysize")))
            scep.insert(QStringLiteral("keysize"), 2048);
        // toObject gave a copy, so the changed object must be inserted again to take effect.
        scenario.insert(QStringLiteral("scep"), scep);
        const QByteArray answer = server.admin("POST", QStringLiteral("/__admin/scenario"), QJsonDocument(scenario).toJson());
        QVERIFY2(!answer.contains("\"error\""), answer.constData());
        server.clear();
    }

    // Selecting all and pressing Backspace removes any preset text, so the field ends up with just
    // the new text, or empty for an empty one.
    static void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // Returns false without clicking a hidden or disabled button, so QVERIFY(click(...)) fails at
    // the step where the user would be stuck.
    static bool click(QPushButton *button)
    {
        if (!button->isVisible() || !button->isEnabled())
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }

private:
    // The order matters: members are constructed from top to bottom and destroyed in reverse, so
    // the home outlives the delegate and the window.
    TestHome m_home;
    CVAppDelegate m_delegate;
    std::unique_ptr<MainWindowController> m_window;
};
