// The preferences window opened from the main window: its tab on opening, its place over the main
// window, its toolbar (a click on the chosen item changes nothing, the certificates tab reloads
// when chosen again), the keys that close it, the pages that other parts of the program provide
// (a placeholder while one is missing), and the application menu that opens it.

#include "MainWindowFixture.h"
#include "TestCertificates.h"
#include "TestHome.h"

#include "platform/Keystore.h"
#include "records/CorvaneKeychain.h"

#include "shell/ui/ListSettingCertificateViewController.h"
#include "shell/ui/PreferenceScreens.h"
#include "shell/ui/SettingWindowController.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

namespace {

const QString kNotificationPage = QStringLiteral("NotificationSettingViewController");
const QString kSupportPage = QStringLiteral("SupportViewController");

// An installed certificate in the login keystore with its registry record.
void installCertificate(const QString &commonName)
{
    using namespace TestCertificates;
    const Key key = makeKey();
    const QByteArray certificate = der(makeCertificate(commonName.toUtf8().constData(), key.get(), nullptr, nullptr, false, 7).get());
    // A failed QCOMPARE returns from this helper only, not from the test that called it. A caller
    // that can't go on without the certificate has to ask QTest::currentTestFailed().
    QCOMPARE(Keystore::login().addIdentity(certificate, keyPem(key.get()), commonName), 0);
    // The digest is taken from the same bytes that went into the keystore; it ties the registry
    // record to that certificate.
    const QString sha1 = CorvaneKeychain::sha1ByData(certificate);
    const StatusRecord record{{"HostName", "h"}, {"UserID", commonName}, {"KeyChain", "user"}, {"Status", "INSTALLED"},
                              {"kSHA1Attrs", sha1}, {"kCNAttrs", commonName}, {"kSNAttrs", "7"},
                              {"kExpireDateAttrs", "2099/01/01 00:00:00"}};
    QCOMPARE(CorvaneKeychain::setStatusDictionary("h", commonName, "INSTALLED", sha1, record), 0);
}

} // namespace

// Each test starts with a new home and a shown main window, and reaches the preferences through
// that window's controller, as the program does.
class TestPreferences : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensOnTheFirstTabCentredOnTheMainWindow();
    void keysCloseTheWindow_data();
    void keysCloseTheWindow();
    void otherControlKeysLeaveItOpen();
    void clickingTheChosenItemDoesNothing();
    void choosingTheCertificatesAgainReloadsThem();
    void missingPagesShowAPlaceholder();
    void applicationMenuOpensPreferencesAndInfo_data();
    void applicationMenuOpensPreferencesAndInfo();
    void closingFromTheMainWindowStartsAfresh();

private:
    SettingWindowController *setting() const
    {
        // The main window knows the preferences only by their interface, so the cast gives null if
        // some other implementation is in place. Ask again after a dismissal, which leaves the
        // earlier object behind.
        return dynamic_cast<SettingWindowController *>(m_fixture->controller->setting());
    }
    // Opens the preferences on a tab and waits until they are on screen. The result of the wait is
    // dropped because QVERIFY leaves with a plain return, which a function that gives back a
    // pointer can't use; callers check visibility themselves where it matters.
    SettingWindowController *open(int tab = 0)
    {
        m_fixture->controller->setting()->showWindowOnTab(tab);
        SettingWindowController *s = setting();
        if (s)
            (void)QTest::qWaitForWindowExposed(s->window());
        return s;
    }
    int rows() const { return setting()->certificatesViewController()->tableView()->numberOfRows(); }

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<MainWindowFixture> m_fixture;
};

void TestPreferences::init()
{
    m_home = std::make_unique<TestHome>();
    // With no duration, a change of tab needs no waiting before the checks.
    CVNavigationController::setTransitionDuration(0);
    // Comes before the fixture, because the preferences look up their pages when they are made. A
    // page registered later is found only by preferences made after a dismissal.
    PreferenceScreens::registerAll();
    m_fixture = std::make_unique<MainWindowFixture>();
    QVERIFY(QTest::qWaitForWindowExposed(m_fixture->controller->window()));
    // Last, so that hooks logged while the main window was built don't count in a test.
    journal().clear();
}

void TestPreferences::cleanup()
{
    // The window goes first and the home last, the reverse of init(), so that nothing is taken
    // from under a window still in use.
    m_fixture.reset();
    MainWindowController::setSettingWindowMaker({});
    CVViewControllerRegistry::unregisterClass(kNotificationPage);
    CVViewControllerRegistry::unregisterClass(kSupportPage);
    m_home.reset();
}

void TestPreferences::opensOnTheFirstTabCentredOnTheMainWindow()
{
    QMainWindow *main = m_fixture->controller->window();
    // Moved to a place of its own, so that preferences centred on the screen, and not on this
    // window, would be noticed.
    main->move(120, 80);
    m_fixture->controller->onClickPreferences();
    SettingWindowController *s = setting();
    QVERIFY(s);
    QVERIFY(QTest::qWaitForWindowExposed(s->window()));
    QCOMPARE(s->currentToolbarItemIdentifier(), SettingWindowController::kCertificatesIdentifier);
    QCOMPARE(s->currentView(), s->certificatesViewController());
    QVERIFY(s->certificates()->isSelected());
    QVERIFY(!s->notification()->isSelected() && !s->support()->isSelected());
    QCOMPARE(s->window()->windowOpacity(), 1.0);
    // Both centres come from the frame geometry, title bar included. They are in whole pixels, so
    // one off on each axis makes 2, the limit below.
    const QPoint offset = s->window()->frameGeometry().center() - main->frameGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QStringLiteral("off by %1,%2").arg(offset.x()).arg(offset.y())));
    // The empty list says so.
    QLabel *message = s->certificatesViewController()->tableView()->noDataLabel();
    QVERIFY(message->isVisible());
    QCOMPARE(message->text(), QStringLiteral("No certificates are currently installed"));
}

void TestPreferences::keysCloseTheWindow_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("focus");
    QTest::newRow("Escape, window") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << "window";
    QTest::newRow("Ctrl+W, window") << int(Qt::Key_W) << Qt::KeyboardModifiers(Qt::ControlModifier) << "window";
    QTest::newRow("Escape, toolbar item") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << "toolbar";
    QTest::newRow("Ctrl+W, toolbar item") << int(Qt::Key_W) << Qt::KeyboardModifiers(Qt::ControlModifier) << "toolbar";
    QTest::newRow("Escape, certificate row") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << "row";
    QTest::newRow("Ctrl+W, certificate row") << int(Qt::Key_W) << Qt::KeyboardModifiers(Qt::ControlModifier) << "row";
}

void TestPreferences::keysCloseTheWindow()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, focus);
    // Only this case needs a certificate, and it must be there before the window opens, since the
    // list is read then and viewAtRow(0) needs a row.
    if (focus == u"row") {
        installCertificate(QStringLiteral("alice"));
        if (QTest::currentTestFailed())
            return;
    }
    SettingWindowController *s = open();
    QVERIFY(s && s->isVisible());
    QWidget *target = s->window();
    if (focus == u"toolbar")
        target = s->notification();
    else if (focus == u"row")
        target = s->certificatesViewController()->tableView()->viewAtRow(0);
    QVERIFY(target);
    s->window()->activateWindow();
    target->setFocus(Qt::TabFocusReason);
    // The window itself need not take the focus, so that case passes at once; the toolbar item and
    // the row must really have it, or the key would not test them.
    QTRY_VERIFY(target->hasFocus() || focus == u"window");
    QTest::keyClick(target, Qt::Key(key), modifiers);
    QTRY_VERIFY(!s->isVisible());
    // Opened again, it shows the first tab afresh.
    s->showWindowOnTab(0);
    QVERIFY(s->isVisible());
}

void TestPreferences::otherControlKeysLeaveItOpen()
{
    SettingWindowController *s = open();
    // Ctrl with another letter and a letter without Ctrl: neither the modifier nor any key alone
    // may close the window.
    QTest::keyClick(s->window(), Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(s->window(), Qt::Key_A);
    QVERIFY(s->isVisible());
}

void TestPreferences::clickingTheChosenItemDoesNothing()
{
    registerStandIns({kNotificationPage});
    m_fixture->controller->dismissSettingWindow(); // the next preferences find the page
    SettingWindowController *s = open();
    QWidget *certificates = s->currentView();
    // A certificate installed meanwhile shows only when the list reloads.
    installCertificate(QStringLiteral("alice"));
    QTest::mouseClick(s->certificates(), Qt::LeftButton);
    QCOMPARE(s->currentView(), certificates);
    // Still 0 although a certificate is now installed: the click on the chosen item did not read
    // the list again.
    QCOMPARE(rows(), 0);

    QTest::mouseClick(s->notification(), Qt::LeftButton);
    QCOMPARE(s->currentToolbarItemIdentifier(), SettingWindowController::kNotificationIdentifier);
    QCOMPARE(s->currentView(), s->notificationViewController());
    QVERIFY(s->notification()->isSelected() && !s->certificates()->isSelected());
    QCOMPARE(journal().count(kNotificationPage + ":willAppear"), 1);
    // Showing the page a second time would log another willAppear, so a count that stays at 1
    // proves that the click was ignored.
    QTest::mouseClick(s->notification(), Qt::LeftButton);
    QCOMPARE(journal().count(kNotificationPage + ":willAppear"), 1);
    QCOMPARE(s->currentView(), s->notificationViewController());
}

// The counterpart of the test above: here another tab is chosen in between, so the certificates
// item is no longer the chosen one when it is activated, and the list is read again and goes from
// 0 rows to 1.
void TestPreferences::choosingTheCertificatesAgainReloadsThem()
{
    SettingWindowController *s = open();
    QCOMPARE(rows(), 0);
    installCertificate(QStringLiteral("alice"));
    // By keyboard: Space on the focused item chooses it.
    s->support()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(s->support(), Qt::Key_Space);
    QCOMPARE(s->currentToolbarItemIdentifier(), SettingWindowController::kSupportIdentifier);
    s->certificates()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(s->certificates(), Qt::Key_Space);
    QCOMPARE(s->currentView(), s->certificatesViewController());
    QCOMPARE(rows(), 1);
    QVERIFY(!s->certificatesViewController()->tableView()->noDataLabel()->isVisible());
}

void TestPreferences::missingPagesShowAPlaceholder()
{
    // A page registered by its name is used; a missing one is a placeholder named after it.
    registerStandIns({kSupportPage});
    m_fixture->controller->dismissSettingWindow(); // the next preferences find the page
    // Tab 2 is the support page, the one just registered; the notification page stays unregistered
    // and shows the other case.
    SettingWindowController *s = open(2);
    QCOMPARE(s->currentView(), s->supportViewController());
    QVERIFY(dynamic_cast<StandInScreen *>(s->supportViewController()));
    QCOMPARE(s->notificationViewController()->objectName(), kNotificationPage);
    QVERIFY(!dynamic_cast<StandInScreen *>(s->notificationViewController()));
    // The placeholder has to be on view before its heading can count as visible. That heading must
    // carry the same text as the toolbar item.
    QTest::mouseClick(s->notification(), Qt::LeftButton);
    auto *heading = s->notificationViewController()->findChild<QLabel *>(QStringLiteral("heading"));
    QVERIFY(heading && heading->isVisible());
    QCOMPARE(heading->text(), s->notification()->text());
}

void TestPreferences::applicationMenuOpensPreferencesAndInfo_data()
{
    QTest::addColumn<QString>("how");
    // An index into the expected identifiers at the end of the test: 0 certificates, 1
    // notification, 2 support.
    QTest::addColumn<int>("tab");
    QTest::newRow("Preferences from the menu") << "preferences menu" << 0;
    QTest::newRow("Info from the menu") << "info menu" << 2;
    QTest::newRow("Ctrl+,") << "preferences key" << 0;
    QTest::newRow("F1") << "info key" << 2;
}

void TestPreferences::applicationMenuOpensPreferencesAndInfo()
{
    QFETCH(QString, how);
    QFETCH(int, tab);
    MainWindowController *controller = m_fixture->controller.get();
    QMainWindow *main = controller->window();
    QVERIFY(main->menuBar()->actions().size() == 1);
    QVERIFY(controller->preferencesAction()->shortcut().matches(QKeySequence(Qt::CTRL | Qt::Key_Comma)));
    if (how == u"preferences menu")
        controller->preferencesAction()->trigger();
    else if (how == u"info menu")
        controller->infoAction()->trigger();
    else {
        // Key shortcuts work only in the active window, whereas trigger() above needs no focus at
        // all.
        main->activateWindow();
        QTRY_VERIFY(main->isActiveWindow());
        if (how == u"preferences key")
            QTest::keyClick(main, Qt::Key_Comma, Qt::ControlModifier);
        else
            QTest::keyClick(main, Qt::Key_F1);
    }
    SettingWindowController *s = setting();
    QTRY_VERIFY(s->isVisible());
    const QString expected[] = {SettingWindowController::kCertificatesIdentifier, SettingWindowController::kNotificationIdentifier,
                                SettingWindowController::kSupportIdentifier};
    QCOMPARE(s->currentToolbarItemIdentifier(), expected[tab]);
}

void TestPreferences::closingFromTheMainWindowStartsAfresh()
{
    SettingWindowController *first = open(2);
    // Becomes null when the window is destroyed, so it can be asked after the dismissal without
    // touching a dead window.
    QPointer<QWidget> firstWindow = first->window();
    m_fixture->controller->dismissSettingWindow();
    // There is no wait here: the old window must be gone by the time the dismissal returns, not at
    // some later event.
    QVERIFY(firstWindow.isNull());
    SettingWindowController *second = setting();
    QVERIFY(second);
    // New preferences are there right after the dismissal but stay hidden until they are asked
    // for.
    QVERIFY(!second->isVisible());
    m_fixture->controller->onClickPreferences();
    // The first window was left on tab 2; the new one must open on the certificates and not carry
    // that choice over.
    QCOMPARE(second->currentToolbarItemIdentifier(), SettingWindowController::kCertificatesIdentifier);
}

QTEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
