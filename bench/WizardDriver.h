#pragma once

// Drives the real enrollment screens in a real main window for the programs that measure or
// photograph them: the local servers, a fresh home, the start screen's apply card, typing and
// clicking. Every step that waits has a bound and says on standard error what did not happen.

#include "ScepServerProcess.h"
#include "TestServerProcess.h"
// The tests' own typing and clicking, so the figures and pictures come from the input the tests give.
#include "workflows/ui/WizardFixture.h"

#include "controls/CVClickView.h"
#include "controls/CVStyle.h"
#include "notify/UserNotificationCenter.h"
#include "platform/Localized.h"
#include "platform/SharedNetwork.h"
#include "platform/UserDefaults.h"
#include "server/TrustStore.h"
#include "shell/CVAppDelegate.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/MainWindowController.h"
#include "shell/ui/StartApplyViewController.h"
#include "log/ui/SupportScreens.h"
#include "notify/ui/NotificationScreens.h"
#include "shell/ui/PreferenceScreens.h"
#include "workflows/ui/CompletedApplyViewController.h"
#include "workflows/ui/CompletedStartUsingProceduresViewController.h"
#include "workflows/ui/InputHostView.h"
#include "workflows/ui/InputStoreView.h"
#include "workflows/ui/InputUserIdView.h"
#include "workflows/ui/OrbisvApplyViewController.h"
#include "workflows/ui/WorkflowScreens.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>

class WizardDriver
{
public:
    static constexpr int kExchangeTimeout = 30000;
    static constexpr int kEnrollmentTimeout = 120000;

    // Everything the program does once, after the QApplication exists: the style, the string
    // table of the user's languages, the screens and the delegate.
    WizardDriver()
    {
        CVStyle::installApplicationStyle();
        m_language = Localized::installTranslator();
        WorkflowScreens::registerAll();
        PreferenceScreens::registerAll();
        NotificationScreens::registerAll();
        SupportScreens::registerAll();
        CVAppDelegate::setApplicationDelegate(&m_delegate);
    }
    ~WizardDriver()
    {
        m_window.reset();
        CVAppDelegate::setApplicationDelegate(nullptr);
    }

    bool startServers()
    {
        if (!ScepServerProcess::available())
            return fail("scepserver (Debian package scep) is not installed");
        if (!m_scep.start())
            return fail(qPrintable(m_scep.errorString()));
        return m_server.start(QByteArrayLiteral("{}")) || fail("corvane-testserver did not start");
    }

    // Replaces the server's users, with our scepserver and a 2048-bit key in their profiles.
    // extra: further scenario keys, such as "noScepProfile".
    bool useUsers(const QJsonObject &users, const QJsonObject &extra = {})
    {
        QJsonObject scenario = extra;
        scenario.insert("users", users);
        scenario.insert("scep", QJsonObject{{"url", m_scep.url()}, {"challenge", m_scep.challenge()}, {"keysize", 2048}});
        const QByteArray answer = m_server.admin("POST", QStringLiteral("/__admin/scenario"), QJsonDocument(scenario).toJson());
        return !answer.contains("\"error\"") || fail(answer.constData());
    }

    QString scepURL() const { return m_scep.url(); }

    // A new empty home, with reminders allowed as launch leaves them. Connections verified
    // against the previous home's anchors are dropped; trustServer adds the server's CA.
    void useFreshHome()
    {
        m_window.reset();
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("CORVANE_HOME", m_home->path().toUtf8());
        SharedNetwork::renewTrust();
        m_delegate.setContact({});
        UserNotificationCenter::current().setAuthorizationStatus(NotificationAuthorizationStatusAuthorized);
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        defaults.setBool(true, QStringLiteral("ExpireNotificationFlg"));
        defaults.setBool(true, QStringLiteral("BeforeNotificationFlg"));
        defaults.setInteger(14, QStringLiteral("DateInterval"));
    }
    bool trustServer() { return TrustStore::addUserAnchor(m_server.ca()) || fail("the server's CA could not be trusted"); }

    bool openWindow()
    {
        m_window = std::make_unique<MainWindowController>(QStringLiteral("MainWindow200"));
        m_window->showWindow(nullptr);
        m_window->window()->resize(960, 640);
        return QTest::qWaitForWindowExposed(m_window->window()) || fail("the main window was not shown");
    }

    // The start screen's apply card, clicked.
    OrbisvApplyViewController *openWizard()
    {
        auto *start = qobject_cast<StartApplyViewController *>(content()->rootViewController());
        if (!start) {
            fail("no start screen");
            return nullptr;
        }
        start->touchStartApply();
        if (!waitFor([this] { return wizard() && !content()->isTransitioning(); }, 5000, "the wizard"))
            return nullptr;
        return wizard();
    }

    // The server's host and port typed on the first page.
    void typeAddress(OrbisvApplyViewController *wizard)
    {
        type(wizard->inputHostView()->hostNameTextField(), m_server.url().host());
        type(wizard->inputHostView()->httpsPortTextField(), QString::number(m_server.url().port()));
    }

    bool chooseLoginKeychain(OrbisvApplyViewController *wizard)
    {
        QTest::mouseClick(wizard->inputStoreView()->userKeychainView(), Qt::LeftButton);
        return waitForPage(wizard, OrbisvApplyPage::kUserId, 5000);
    }

    void typeLogon(OrbisvApplyViewController *wizard, const QString &user, const QString &password)
    {
        type(wizard->inputUserIdView()->userID(), user);
        type(wizard->inputUserIdView()->password(), password);
    }

    // A fresh home with the server trusted, through the wizard to the log-on page.
    OrbisvApplyViewController *goToLogon()
    {
        useFreshHome();
        if (!trustServer() || !openWindow())
            return nullptr;
        OrbisvApplyViewController *wizard = openWizard();
        if (!wizard)
            return nullptr;
        typeAddress(wizard);
        if (!click(wizard->nextButton()) || !waitForPage(wizard, OrbisvApplyPage::kStore, kExchangeTimeout)
            || !chooseLoginKeychain(wizard))
            return nullptr;
        return wizard;
    }

    // A first certificate in the login keystore for a user whom the server approves at once,
    // through the wizard, back on the start screen.
    bool enrollLogin(const QString &user, const QString &password)
    {
        OrbisvApplyViewController *wizard = goToLogon();
        if (!wizard)
            return false;
        typeLogon(wizard, user, password);
        if (!click(wizard->nextButton()) || !waitForScreen(QStringLiteral("CompletedApplyViewController"), kExchangeTimeout))
            return false;
        auto *approved = qobject_cast<CompletedApplyViewController *>(current());
        if (!click(approved->completedButton())
            || !waitForScreen(QStringLiteral("CompletedStartUsingProceduresViewController"), kEnrollmentTimeout))
            return false;
        auto *installed = qobject_cast<CompletedStartUsingProceduresViewController *>(current());
        return click(installed->completedButton()) && waitForScreen(QStringLiteral("StartApplyViewController"), 5000);
    }

    static void type(QLineEdit *field, const QString &text) { WizardFixture::type(field, text); }
    static bool click(QPushButton *button)
    {
        return WizardFixture::click(button)
               || fail(qPrintable(QStringLiteral("button \"%1\" is not clickable").arg(button->text())));
    }

    static bool waitFor(const std::function<bool()> &condition, int timeoutMs, const char *what)
    {
        return QTest::qWaitFor(condition, timeoutMs)
               || fail(qPrintable(QStringLiteral("%1 did not come within %2 ms").arg(QLatin1String(what)).arg(timeoutMs)));
    }
    bool waitForScreen(const QString &name, int timeoutMs)
    {
        return waitFor([&] { return currentName() == name && !content()->isTransitioning(); }, timeoutMs, qPrintable(name));
    }
    static bool waitForPage(OrbisvApplyViewController *wizard, int index, int timeoutMs)
    {
        return waitFor([=] { return wizard->index() == index && !wizard->pageStack()->isTransitioning(); }, timeoutMs,
                       qPrintable(QStringLiteral("wizard page %1").arg(index)));
    }

    static bool fail(const char *message)
    {
        std::fprintf(stderr, "%s\n", message);
        return false;
    }

    TestServerProcess &server() { return m_server; }
    // The string table in use ("en", "ja").
    QString language() const { return m_language; }
    MainWindowController *window() const { return m_window.get(); }
    CVNavigationController *content() const { return m_window->contentNavigationController(); }
    CVViewController *current() const { return content()->currentViewController(); }
    QString currentName() const { return current() ? current()->objectName() : QString(); }
    OrbisvApplyViewController *wizard() const { return qobject_cast<OrbisvApplyViewController *>(current()); }

private:
    TestServerProcess m_server;
    ScepServerProcess m_scep;
    std::unique_ptr<QTemporaryDir> m_home;
    CVAppDelegate m_delegate;
    QString m_language;
    std::unique_ptr<MainWindowController> m_window;
};
