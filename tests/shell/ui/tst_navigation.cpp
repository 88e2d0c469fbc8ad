#include "StandInScreens.h"
#include "TestHome.h"

#include "platform/NotificationCenter.h"
#include "shell/AlertSeam.h"
#include "shell/CVAppDelegate.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/MainWindowController.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

class TestNavigation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pushAndRemoveLeavesRootAndNewScreen_data();
    void pushAndRemoveLeavesRootAndNewScreen();
    void popsOnRootOnlyStackDoNothing_data();
    void popsOnRootOnlyStackDoNothing();
    void popToRootShowsRoot();
    void appearanceHooksComeInOrder_data();
    void appearanceHooksComeInOrder();
    void slideEntersFromTheDirection_data();
    void slideEntersFromTheDirection();
    void slideTimingIsEaseInEaseOutOverThreeTenths();

    void indicatorDisablesAndRestoresEveryControl();
    void alertButtonsCallTheirActions_data();
    void alertButtonsCallTheirActions();
    void alertAnsweredInAdvanceDrivesNavigation();

    void menuBackButtonPopsMenuAtOnceAndContentAnimated();
    void menuNotificationsBuildMenusByName_data();
    void menuNotificationsBuildMenusByName();
    void oneNotificationMovesTheMenuPaneOneStep();
    void windowResizePostsNotification();
    void settingsNotificationOpensPreferencesOnFirstTab();
    void expiryClickClosesPreferencesAndShowsUpdateScreen();
    void dismissAllReturnsBothPanesToRoot();
    void screenIsFoundFromItsViews();

private:
    struct Stack
    {
        std::unique_ptr<QWidget> window;
        CVNavigationController *nav = nullptr;
        StandInScreen *root = nullptr;
    };
    static Stack makeStack(const QStringList &above);
    static StandInScreen *screen(const QString &name) { return new StandInScreen(name); }
    static QStringList names(const CVNavigationController *nav);

    std::unique_ptr<TestHome> m_home;
};

QStringList TestNavigation::names(const CVNavigationController *nav)
{
    QStringList list;
    for (CVViewController *vc : nav->viewControllers())
        list << vc->objectName();
    return list;
}

TestNavigation::Stack TestNavigation::makeStack(const QStringList &above)
{
    Stack s;
    s.window = std::make_unique<QWidget>();
    s.window->resize(600, 400);
    s.nav = new CVNavigationController(s.window.get());
    s.nav->resize(600, 400);
    s.root = screen(QStringLiteral("root"));
    s.nav->setupRootViewController(s.root);
    for (const QString &name : above)
        s.nav->pushViewController(screen(name), false);
    s.window->show();
    journal().clear();
    return s;
}

void TestNavigation::init()
{
    m_home = std::make_unique<TestHome>();
    // Slides short enough not to slow the suite; their order is what is checked.
    CVNavigationController::setTransitionDuration(20);
    AlertSeam::reset();
    journal().clear();
}

void TestNavigation::cleanup()
{
    AlertSeam::reset();
    MainWindowController::setSettingWindowMaker({});
    m_home.reset();
}

void TestNavigation::pushAndRemoveLeavesRootAndNewScreen_data()
{
    QTest::addColumn<QStringList>("above");
    QTest::addColumn<bool>("animated");
    QTest::newRow("root, A, B") << QStringList{"A", "B"} << false;
    QTest::newRow("root, A, B animated") << QStringList{"A", "B"} << true;
    QTest::newRow("root only") << QStringList{} << false;
}

void TestNavigation::pushAndRemoveLeavesRootAndNewScreen()
{
    QFETCH(QStringList, above);
    QFETCH(bool, animated);
    Stack s = makeStack(above);
    QList<QPointer<CVViewController>> removed;
    for (CVViewController *vc : s.nav->viewControllers().mid(1))
        removed << vc;

    StandInScreen *c = screen(QStringLiteral("C"));
    s.nav->pushAndRemoveStackViewController(c, animated);

    // The list changes at once; the slide may still run.
    QCOMPARE(names(s.nav), (QStringList{"root", "C"}));
    QCOMPARE(c->navigationController(), s.nav);
    QTRY_VERIFY(!s.nav->isTransitioning());
    QVERIFY(c->isVisible());
    QCOMPARE(c->geometry(), s.nav->rect());
    // Screens that left the stack are released once their transition is over.
    for (const QPointer<CVViewController> &gone : removed)
        QTRY_VERIFY(gone.isNull());
    QVERIFY(!s.root->isVisible());
}

void TestNavigation::popsOnRootOnlyStackDoNothing_data()
{
    QTest::addColumn<bool>("toRoot");
    QTest::addColumn<bool>("animated");
    QTest::newRow("pop") << false << false;
    QTest::newRow("pop animated") << false << true;
    QTest::newRow("pop to root") << true << false;
    QTest::newRow("pop to root animated") << true << true;
}

void TestNavigation::popsOnRootOnlyStackDoNothing()
{
    QFETCH(bool, toRoot);
    QFETCH(bool, animated);
    Stack s = makeStack({});
    if (toRoot)
        s.nav->popViewControllerToRootAnimated(animated);
    else
        s.nav->popViewControllerAnimated(animated);
    QCOMPARE(names(s.nav), QStringList{"root"});
    QVERIFY(!s.nav->isTransitioning());
    QVERIFY(journal().isEmpty());
    QVERIFY(s.root->isVisible());
}

void TestNavigation::popToRootShowsRoot()
{
    Stack s = makeStack({"A", "B"});
    s.nav->popViewControllerToRootAnimated(true);
    QCOMPARE(names(s.nav), QStringList{"root"});
    QCOMPARE(s.nav->currentViewController(), s.root);
    QVERIFY(s.nav->previousViewController() == nullptr);
    QTRY_COMPARE(journal(), (QStringList{"B:willDisappear", "root:willAppear", "root:didAppear", "B:didDisappear"}));
    QVERIFY(s.root->isVisible());
    QCOMPARE(s.root->pos(), QPoint(0, 0));
}

void TestNavigation::appearanceHooksComeInOrder_data()
{
    QTest::addColumn<bool>("push");
    QTest::addColumn<bool>("animated");
    QTest::newRow("push") << true << false;
    QTest::newRow("push animated") << true << true;
    QTest::newRow("pop") << false << false;
    QTest::newRow("pop animated") << false << true;
}

void TestNavigation::appearanceHooksComeInOrder()
{
    QFETCH(bool, push);
    QFETCH(bool, animated);
    Stack s = makeStack({"A"});
    const QString newName = push ? QStringLiteral("B") : QStringLiteral("root");
    if (push)
        s.nav->pushViewController(screen(QStringLiteral("B")), animated);
    else
        s.nav->popViewControllerAnimated(animated);

    const QStringList before{"A:willDisappear", newName + ":willAppear"};
    const QStringList all = before + QStringList{newName + ":didAppear", "A:didDisappear"};
    // Without animation everything has happened on return; with it, the "did" hooks wait for
    // the end of the slide.
    QCOMPARE(journal(), animated ? before : all);
    QCOMPARE(s.nav->isTransitioning(), animated);
    QTRY_COMPARE(journal(), all);
}

void TestNavigation::slideEntersFromTheDirection_data()
{
    QTest::addColumn<bool>("push");
    QTest::newRow("push enters from the right") << true;
    QTest::newRow("pop enters from the left") << false;
}

void TestNavigation::slideEntersFromTheDirection()
{
    QFETCH(bool, push);
    CVNavigationController::setTransitionDuration(10000); // finished by hand below
    Stack s = makeStack({"A"});
    CVViewController *incoming = push ? static_cast<CVViewController *>(screen(QStringLiteral("B"))) : s.root;
    CVViewController *outgoing = s.nav->currentViewController();
    if (push)
        s.nav->pushViewController(incoming, true);
    else
        s.nav->popViewControllerAnimated(true);
    QCoreApplication::processEvents();
    const int w = s.nav->width();
    if (push) {
        QVERIFY(incoming->x() > 0 && incoming->x() <= w);
        QVERIFY(outgoing->x() <= 0);
    } else {
        QVERIFY(incoming->x() < 0 && incoming->x() >= -w);
        QVERIFY(outgoing->x() >= 0);
    }
    s.nav->finishTransition();
    QCOMPARE(incoming->pos(), QPoint(0, 0));
    QVERIFY(incoming->isVisible());
    QVERIFY(!s.nav->isTransitioning());
}

void TestNavigation::slideTimingIsEaseInEaseOutOverThreeTenths()
{
    CVNavigationController::setTransitionDuration(300);
    QCOMPARE(CVNavigationController::transitionDuration(), 300);
    const QEasingCurve curve = CVNavigationController::transitionEasingCurve();
    // Slow at both ends, symmetric about the middle.
    QVERIFY(curve.valueForProgress(0.1) < 0.05);
    QVERIFY(qAbs(curve.valueForProgress(0.5) - 0.5) < 0.01);
    QVERIFY(curve.valueForProgress(0.9) > 0.95);
    QCOMPARE(curve.valueForProgress(1.0), 1.0);
}

void TestNavigation::indicatorDisablesAndRestoresEveryControl()
{
    Stack s = makeStack({});
    auto *group = new QWidget(s.root);
    auto *nested = new QWidget(group);
    auto *button = new QPushButton(QStringLiteral("Next"), s.root);
    auto *field = new QLineEdit(nested);
    const QList<QWidget *> controls{button, field};

    s.root->viewWillAppear(false);
    s.root->showIndicator();
    for (QWidget *control : controls)
        QVERIFY(!control->isEnabled());
    QVERIFY(s.root->indicator()->isVisible());
    QCOMPARE(s.root->indicator()->size(), QSize(50, 50));
    QCOMPARE(s.root->indicator()->geometry().center(), s.root->rect().center());

    s.root->setEnterCount(3);
    s.root->hideIndicator();
    for (QWidget *control : controls)
        QVERIFY(control->isEnabled());
    QVERIFY(!s.root->indicator()->isVisible());
    QCOMPARE(s.root->enterCount(), 0);

    // A second hide finds nothing to do.
    s.root->setEnterCount(2);
    button->setEnabled(false);
    s.root->hideIndicator();
    QCOMPARE(s.root->enterCount(), 2);
    QVERIFY(!button->isEnabled());
}

void TestNavigation::alertButtonsCallTheirActions_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("cancelTitle");
    QTest::addColumn<int>("press");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("two actions, empty cancel") << "actions" << "" << 0 << 1 << QStringList{"submit 1000"};
    QTest::newRow("two actions, cancel") << "actions" << "No" << 1 << 2 << QStringList{"cancel 1001"};
    QTest::newRow("one action, cancel") << "action" << "No" << 1 << 2 << QStringList{"submit 1001"};
    QTest::newRow("info, submit") << "info" << "No" << 0 << 2 << QStringList{"root:submit"};
    QTest::newRow("info, cancel") << "info" << "No" << 1 << 2 << QStringList{"root:cancel"};
    QTest::newRow("error") << "error" << "" << 0 << 1 << QStringList{"root:submit"};
}

void TestNavigation::alertButtonsCallTheirActions()
{
    QFETCH(QString, kind);
    QFETCH(QString, cancelTitle);
    QFETCH(int, press);
    QFETCH(int, buttons);
    QFETCH(QStringList, calls);
    Stack s = makeStack({});
    auto submitAction = [](int r) { journal() << QStringLiteral("submit %1").arg(r); };
    auto cancelAction = [](int r) { journal() << QStringLiteral("cancel %1").arg(r); };
    if (kind == QLatin1String("actions"))
        s.root->showAlertWithTitle("Title", "Message", "Yes", cancelTitle, submitAction, cancelAction);
    else if (kind == QLatin1String("action"))
        s.root->showAlertWithTitle("Title", "Message", "Yes", cancelTitle, submitAction);
    else if (kind == QLatin1String("info"))
        s.root->showInfoWithTitle("Title", "Message", "Yes", cancelTitle);
    else
        s.root->onError("It broke");

    QMessageBox *sheet = s.root->sheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    QCOMPARE(sheet->parentWidget(), s.window.get());
    QVERIFY(!sheet->iconPixmap().isNull());
    QCOMPARE(sheet->buttons().size(), buttons);
    QTRY_VERIFY(sheet->isVisible());
    QList<QAbstractButton *> ordered = sheet->buttons();
    std::sort(ordered.begin(), ordered.end(), [](QAbstractButton *a, QAbstractButton *b) {
        return a->property("corvaneResponse").toInt() < b->property("corvaneResponse").toInt();
    });
    ordered.at(press)->click();
    QTRY_COMPARE(journal(), calls);
}

void TestNavigation::alertAnsweredInAdvanceDrivesNavigation()
{
    Stack s = makeStack({"A", "B"});
    auto *b = static_cast<BaseViewController *>(s.nav->currentViewController());
    AlertSeam::answerNext(1001);
    b->showAlertWithTitle("Leave?", "Your input is lost.", "Stay", "Leave", [](int) {},
                          [b](int) { b->navigationController()->popViewControllerToRootAnimated(false); });
    QVERIFY(!b->sheet());
    QTRY_COMPARE(names(s.nav), QStringList{"root"});
    const QList<AlertRequest> shown = AlertSeam::shownAlerts();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().buttonTitles, (QStringList{"Stay", "Leave"}));
    QCOMPARE(AlertSeam::pendingAnswers(), 0);
}

// The main window with stand-ins for the screens the start menu and the menus lead to.
struct MainWindowFixture
{
    MainWindowFixture()
    {
        registerStandIns({"ScreenA", "ScreenB", "MenuAMenuViewController", "MenuBMenuViewController",
                          "UpdateNotificationViewController", "UpdateNotificationMenuViewController"});
        controller = std::make_unique<MainWindowController>(QStringLiteral("MainWindow200"));
        controller->showWindow(nullptr);
    }
    CVNavigationController *content() const { return controller->contentNavigationController(); }
    CVNavigationController *menus() const { return controller->menuNavigationController(); }
    void pushBoth(const QString &screenName, const QString &menuName, bool animated = false)
    {
        content()->pushViewController(CVViewControllerRegistry::create(screenName), animated);
        NotificationCenter::defaultCenter().post(kNotificationPushViewController,
                                                 {{QStringLiteral("viewController"), menuName}});
    }
    std::unique_ptr<MainWindowController> controller;
};

void TestNavigation::menuBackButtonPopsMenuAtOnceAndContentAnimated()
{
    MainWindowFixture f;
    f.pushBoth("ScreenA", "MenuAMenuViewController");
    QCOMPARE(f.menus()->viewControllers().size(), 2);
    auto *menu = qobject_cast<BaseMenuViewController *>(f.menus()->currentViewController());
    QVERIFY(menu);
    QVERIFY(menu->backButton()->isVisibleTo(menu));

    QTest::mouseClick(menu->backButton(), Qt::LeftButton);
    // The menu is gone at once, without a slide; the content slides back.
    QCOMPARE(f.menus()->viewControllers().size(), 1);
    QVERIFY(!f.menus()->isTransitioning());
    QCOMPARE(f.content()->viewControllers().size(), 1);
    QVERIFY(f.content()->isTransitioning());
    QTRY_VERIFY(!f.content()->isTransitioning());
    QVERIFY(f.content()->rootViewController()->isVisible());
}

void TestNavigation::menuNotificationsBuildMenusByName_data()
{
    QTest::addColumn<QString>("notification");
    QTest::addColumn<QString>("menuName");
    QTest::addColumn<QVariantMap>("extra");
    QTest::addColumn<int>("expectedCount");
    QTest::addColumn<bool>("expectUpdate");
    QTest::newRow("push") << kNotificationPushViewController << "MenuBMenuViewController" << QVariantMap() << 3 << false;
    QTest::newRow("push with context") << kNotificationPushViewController << "MenuBMenuViewController"
                                       << QVariantMap{{"dataContext", QVariantMap{{"HostName", "h"}}}, {"isUpdate", "YES"}} << 3
                                       << true;
    QTest::newRow("isUpdate other than YES") << kNotificationPushViewController << "MenuBMenuViewController"
                                             << QVariantMap{{"isUpdate", "NO"}} << 3 << false;
    QTest::newRow("push and remove") << kNotificationPushAndRemoveStackViewController << "MenuBMenuViewController"
                                     << QVariantMap() << 2 << false;
    QTest::newRow("unknown name") << kNotificationPushViewController << "NoSuchMenuViewController" << QVariantMap() << 2
                                  << false;
    QTest::newRow("a content screen is no menu") << kNotificationPushViewController << "ScreenB" << QVariantMap() << 2
                                                 << false;
}

void TestNavigation::menuNotificationsBuildMenusByName()
{
    QFETCH(QString, notification);
    QFETCH(QString, menuName);
    QFETCH(QVariantMap, extra);
    QFETCH(int, expectedCount);
    QFETCH(bool, expectUpdate);
    MainWindowFixture f;
    f.pushBoth("ScreenA", "MenuAMenuViewController");
    QVariantMap info = extra;
    info.insert(QStringLiteral("viewController"), menuName);
    NotificationCenter::defaultCenter().post(notification, info);

    QCOMPARE(f.menus()->viewControllers().size(), expectedCount);
    auto *top = qobject_cast<BaseMenuViewController *>(f.menus()->currentViewController());
    QVERIFY(top);
    if (expectedCount == 2 && notification == kNotificationPushViewController) {
        QCOMPARE(top->objectName(), QStringLiteral("MenuAMenuViewController"));
        return;
    }
    QCOMPARE(top->objectName(), menuName);
    QCOMPARE(top->isUpdate(), expectUpdate);
    QCOMPARE(top->dataContext(), extra.value(QStringLiteral("dataContext")));
    QCOMPARE(f.menus()->viewControllers().first(), f.menus()->rootViewController());
}

void TestNavigation::oneNotificationMovesTheMenuPaneOneStep()
{
    // Covered menus keep observing; still, each post moves the pane by exactly one step.
    MainWindowFixture f;
    f.pushBoth("ScreenA", "MenuAMenuViewController");
    f.pushBoth("ScreenB", "MenuBMenuViewController");
    QCOMPARE(f.menus()->viewControllers().size(), 3);
    NotificationCenter::defaultCenter().post(kNotificationPopViewController);
    QCOMPARE(f.menus()->viewControllers().size(), 2);
    NotificationCenter::defaultCenter().post(kNotificationPopToRootViewController);
    QCOMPARE(f.menus()->viewControllers().size(), 1);
    // The root hears the next push again.
    f.pushBoth("ScreenA", "MenuAMenuViewController");
    QCOMPARE(f.menus()->viewControllers().size(), 2);
    // A pop to root while the pane shows its root changes nothing and leaves it listening.
    f.content()->popViewControllerToRootAnimated(false);
    NotificationCenter::defaultCenter().post(kNotificationPopToRootViewController);
    NotificationCenter::defaultCenter().post(kNotificationPopToRootViewController);
    QCOMPARE(f.menus()->viewControllers().size(), 1);
    f.pushBoth("ScreenA", "MenuAMenuViewController");
    QCOMPARE(f.menus()->viewControllers().size(), 2);
}

void TestNavigation::windowResizePostsNotification()
{
    MainWindowFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(f.controller->window()));
    QCOMPARE(f.controller->leftContentView()->width(), MainWindowController::kMenuPaneWidth);
    int posted = 0;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, NotificationWindowWillResize, [&posted](const Notification &) { ++posted; });
    f.controller->window()->resize(1100, 700);
    QTRY_VERIFY(posted >= 1);
    // The shown screen's indicator follows the new size.
    auto *root = qobject_cast<BaseViewController *>(f.content()->currentViewController());
    QTRY_COMPARE(root->indicator()->geometry().center(), root->rect().center());
}

class StandInSettings : public SettingWindowControllerInterface
{
public:
    explicit StandInSettings(QStringList *log) : m_log(log) {}
    void showWindowOnTab(int tab) override
    {
        m_visible = true;
        *m_log << QStringLiteral("open %1").arg(tab);
    }
    void close() override
    {
        m_visible = false;
        *m_log << QStringLiteral("close");
    }
    bool isVisible() const override { return m_visible; }

private:
    QStringList *m_log;
    bool m_visible = false;
};

void TestNavigation::settingsNotificationOpensPreferencesOnFirstTab()
{
    QStringList log;
    int made = 0;
    MainWindowController::setSettingWindowMaker([&log, &made](QWidget *) {
        ++made;
        return std::make_unique<StandInSettings>(&log);
    });
    MainWindowFixture f;
    NotificationCenter::defaultCenter().post(kNotificationOnClickSettingCompleted);
    f.controller->onClickInfo();
    QCOMPARE(log, (QStringList{"open 0", "open 2"}));
    f.controller->dismissSettingWindow();
    QCOMPARE(log.last(), QStringLiteral("close"));
    QCOMPARE(made, 2); // the next opening starts with a fresh window
}

void TestNavigation::expiryClickClosesPreferencesAndShowsUpdateScreen()
{
    QStringList log;
    MainWindowController::setSettingWindowMaker([&log](QWidget *) { return std::make_unique<StandInSettings>(&log); });
    MainWindowFixture f;
    f.pushBoth("ScreenA", "MenuAMenuViewController");
    f.controller->onClickPreferences();
    QVERIFY(f.controller->setting()->isVisible());

    const QVariantMap status{{"kSHA1Attrs", "AB"}, {"kCNAttrs", "user"}};
    NotificationCenter::defaultCenter().post(kNotificationLaunchFromLocalNotification, status);

    QVERIFY(!f.controller->setting()->isVisible());
    QVERIFY(log.contains(QStringLiteral("close")));
    QCOMPARE(f.content()->viewControllers().size(), 2);
    auto *update = qobject_cast<BaseViewController *>(f.content()->currentViewController());
    QCOMPARE(update->objectName(), QStringLiteral("UpdateNotificationViewController"));
    QCOMPARE(update->dataContext().toMap(), status);
    QCOMPARE(f.menus()->viewControllers().size(), 2);
    QCOMPARE(f.menus()->currentViewController()->objectName(), QStringLiteral("UpdateNotificationMenuViewController"));
}

void TestNavigation::dismissAllReturnsBothPanesToRoot()
{
    MainWindowFixture f;
    f.pushBoth("ScreenA", "MenuAMenuViewController");
    f.pushBoth("ScreenB", "MenuBMenuViewController");
    auto *b = qobject_cast<BaseViewController *>(f.content()->currentViewController());
    bool ended = false;
    int response = 0;
    b->showAlertWithTitle("Title", "Message", "OK", "", [&](int r) {
        ended = true;
        response = r;
    });
    QTRY_VERIFY(b->sheet() && b->sheet()->isVisible());
    b->dismissAllViewAndPopToRootViewController();
    QCOMPARE(f.content()->viewControllers().size(), 1);
    QCOMPARE(f.menus()->viewControllers().size(), 1);
    QTRY_VERIFY(ended);
    QCOMPARE(response, kModalResponseStop);
}

void TestNavigation::screenIsFoundFromItsViews()
{
    Stack s = makeStack({});
    auto *cell = new QWidget(s.root);
    auto *label = new QWidget(cell);
    QCOMPARE(BaseViewController::getViewControllerInView(label), s.root);
    QCOMPARE(BaseViewController::getViewControllerInView(s.root), s.root);
    QCOMPARE(BaseViewController::getViewControllerFromView(s.root), nullptr);
    QCOMPARE(BaseViewController::getViewControllerFromView(cell), s.root);
    QCOMPARE(BaseViewController::getViewControllerInView(s.window.get()), nullptr);
}

QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
