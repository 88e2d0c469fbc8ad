#include "MainWindowFixture.h"
#include "TestHome.h"

#include "controls/CVKeyboardActivation.h"
#include "platform/NotificationCenter.h"
#include "shell/CVAppDelegate.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/MainWindowController.h"

#include <QMainWindow>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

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

    void screensLoadOnceBeforeTheirFirstAppearance_data();
    void screensLoadOnceBeforeTheirFirstAppearance();
    void keptScreenSlidesOutAndComesBackLoaded();
    void noInputReachesScreensWhileTheyMove_data();
    void noInputReachesScreensWhileTheyMove();
    void pageStackInsideAScreenMovesOnlyItsPages();

    void menuBackButtonPopsMenuAtOnceAndContentAnimated();
    void menuNotificationsBuildMenusByName_data();
    void menuNotificationsBuildMenusByName();
    void oneNotificationMovesTheMenuPaneOneStep();
    void windowResizePostsNotification();
    void settingsNotificationOpensPreferencesOnFirstTab();
    void expiryClickClosesPreferencesAndShowsUpdateScreen();
    void screenIsFoundFromItsViews();

private:
    using Stack = StandInStack;
    // The names go above the root, the last one on top: {"A", "B"} gives root, A, B with B
    // showing. Tests compare the whole journal with their own steps only, so they rely on it being
    // empty when this returns.
    static Stack makeStack(const QStringList &above) { return StandInStack::make(above); }
    // Made without a parent and not deleted by the tests: the stack that takes the screen also
    // releases it after it has left.
    static StandInScreen *screen(const QString &name) { return new StandInScreen(name); }
    static QStringList names(const CVNavigationController *nav) { return StandInStack::names(nav); }

    std::unique_ptr<TestHome> m_home;
};

void TestNavigation::init()
{
    m_home = std::make_unique<TestHome>();
    // Slides short enough not to slow the suite; their order is what is checked.
    CVNavigationController::setTransitionDuration(20);
    journal().clear();
}

void TestNavigation::cleanup()
{
    // The maker is static, and the makers set below capture a test's local log by reference. Left
    // in place, one would write to a dead list when a later test opens the settings.
    MainWindowController::setSettingWindowMaker({});
    m_home.reset();
}

void TestNavigation::pushAndRemoveLeavesRootAndNewScreen_data()
{
    QTest::addColumn<QStringList>("above");
    QTest::addColumn<bool>("animated");
    QTest::newRow("root, A, B") << QStringList{"A", "B"} << false;
    QTest::newRow("root, A, B animated") << QStringList{"A", "B"} << true;
    // With nothing between the root and the new screen there is nothing to remove, so the call
    // must act like a plain push and give root, C.
    QTest::newRow("root only") << QStringList{} << false;
}

void TestNavigation::pushAndRemoveLeavesRootAndNewScreen()
{
    QFETCH(QStringList, above);
    QFETCH(bool, animated);
    Stack s = makeStack(above);
    // A QPointer turns null when its object is destroyed, so the release can be watched without
    // touching a dead screen. mid(1) leaves out the root, which must survive.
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
    // The root stays in the list but is covered, so it must be hidden and not merely lie under C.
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

// The root can't be popped. The checks follow the call without waiting, so the animated rows must
// not even start a slide, and the empty journal shows that no hook ran on the root.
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
    // A is dropped from the middle without any entry: B covered it, so it neither appears nor
    // disappears. Only the screen that leaves the view and the one that enters it get hooks.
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
    // A is the outgoing screen in both cases; a push covers it with B, a pop uncovers the root
    // below it.
    const QString newName = push ? QStringLiteral("B") : QStringLiteral("root");
    if (push)
        s.nav->pushViewController(screen(QStringLiteral("B")), animated);
    else
        s.nav->popViewControllerAnimated(animated);

    // A pushed screen is new and loads first; the root was loaded when it was set up.
    const QStringList before = QStringList(push ? QStringList{"B:didLoad"} : QStringList{})
        + QStringList{"A:willDisappear", newName + ":willAppear"};
    // For a push the full order is B:didLoad, A:willDisappear, B:willAppear, B:didAppear,
    // A:didDisappear. A pop has the last four only, with root in place of B.
    const QStringList all = before + QStringList{newName + ":didAppear", "A:didDisappear"};
    // Without animation everything has happened on return; with it, the "did" hooks wait for
    // the end of the slide.
    QCOMPARE(journal(), animated ? before : all);
    // isTransitioning() speaks of the slide alone. After a change without animation it is false
    // while isBlockingInput() can still be true, so code that waits before sending input must ask
    // the latter.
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
    // Long enough that the slide is still under way when the positions are read. init() sets the
    // short duration again for the next test.
    CVNavigationController::setTransitionDuration(10000); // finished by hand below
    Stack s = makeStack({"A"});
    CVViewController *incoming = push ? static_cast<CVViewController *>(screen(QStringLiteral("B"))) : s.root;
    CVViewController *outgoing = s.nav->currentViewController();
    if (push)
        s.nav->pushViewController(incoming, true);
    else
        s.nav->popViewControllerAnimated(true);
    // Pending events may move the slide on a little, so the checks below are ranges and not exact
    // positions. In a stack 800 wide, a pushed screen must be at 1 to 800 and the one it covers at
    // 0 or less; a popped stack mirrors this, with the incoming screen at -800 to -1.
    QCoreApplication::processEvents();
    const int w = s.nav->width();
    if (push) {
        QVERIFY(incoming->x() > 0 && incoming->x() <= w);
        QVERIFY(outgoing->x() <= 0);
    } else {
        QVERIFY(incoming->x() < 0 && incoming->x() >= -w);
        QVERIFY(outgoing->x() >= 0);
    }
    // Ends the slide at once, and the incoming screen must then stand exactly at the origin, with
    // no rest of the offset left.
    s.nav->finishTransition();
    QCOMPARE(incoming->pos(), QPoint(0, 0));
    QVERIFY(incoming->isVisible());
    QVERIFY(!s.nav->isTransitioning());
}

void TestNavigation::slideTimingIsEaseInEaseOutOverThreeTenths()
{
    // init() has shortened the slide, so the duration is set here before it is read back.
    CVNavigationController::setTransitionDuration(300);
    QCOMPARE(CVNavigationController::transitionDuration(), 300);
    // After a tenth of the time less than a twentieth of the way may be covered, and at nine
    // tenths more than nineteen twentieths. A linear curve would give 0.1 and 0.9 and fail both
    // checks, though it would pass the one in the middle.
    const QEasingCurve curve = CVNavigationController::transitionEasingCurve();
    // Slow at both ends, symmetric about the middle.
    QVERIFY(curve.valueForProgress(0.1) < 0.05);
    QVERIFY(qAbs(curve.valueForProgress(0.5) - 0.5) < 0.01);
    QVERIFY(curve.valueForProgress(0.9) > 0.95);
    QCOMPARE(curve.valueForProgress(1.0), 1.0);
}

void TestNavigation::menuBackButtonPopsMenuAtOnceAndContentAnimated()
{
    MainWindowFixture f;
    f.pushBoth("ScreenA", "MenuAMenuViewController");
    QCOMPARE(f.menus()->viewControllers().size(), 2);
    auto *menu = qobject_cast<BaseMenuViewController *>(f.menus()->currentViewController());
    QVERIFY(menu);
    QVERIFY(menu->backButton()->isVisibleTo(menu));
    QTRY_VERIFY(!f.menus()->isBlockingInput()); // the new menu takes clicks once it has faded in

    QTest::mouseClick(menu->backButton(), Qt::LeftButton);
    // The menu is gone at once, without a slide; the content slides back.
    QCOMPARE(f.menus()->viewControllers().size(), 1);
    QVERIFY(!f.menus()->isTransitioning());
    QCOMPARE(f.content()->viewControllers().size(), 1);
    // Checked straight after the click, since any wait could outlast the short slide.
    QVERIFY(f.content()->isTransitioning());
    QTRY_VERIFY(!f.content()->isTransitioning());
    QVERIFY(f.content()->rootViewController()->isVisible());
}

void TestNavigation::menuNotificationsBuildMenusByName_data()
{
    QTest::addColumn<QString>("notification");
    QTest::addColumn<QString>("menuName");
    QTest::addColumn<QVariantMap>("extra");
    // The counts include the root and the menu pushed before the notification. So 3 means a new
    // menu on top of those two, while 2 means either that the new menu took the place of the old
    // one or that the name was refused.
    QTest::addColumn<int>("expectedCount");
    QTest::addColumn<bool>("expectUpdate");
    QTest::newRow("push") << kNotificationPushViewController << "MenuBMenuViewController" << QVariantMap() << 3 << false;
    QTest::newRow("push with context") << kNotificationPushViewController << "MenuBMenuViewController"
                                       << QVariantMap{{"dataContext", QVariantMap{{"HostName", "h"}}}, {"isUpdate", "YES"}} << 3
                                       << true;
    // Of the values tried, only the text "YES" marks the menu as an update; "NO" and a missing key
    // both leave it unmarked.
    QTest::newRow("isUpdate other than YES") << kNotificationPushViewController << "MenuBMenuViewController"
                                             << QVariantMap{{"isUpdate", "NO"}} << 3 << false;
    QTest::newRow("push and remove") << kNotificationPushAndRemoveStackViewController << "MenuBMenuViewController"
                                     << QVariantMap() << 2 << false;
    QTest::newRow("unknown name") << kNotificationPushViewController << "NoSuchMenuViewController" << QVariantMap() << 2
                                  << false;
    // Being a screen is not enough: a name that belongs to the content side must be refused like
    // an unknown one and leave the pane as it was.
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
    // The name is added to a copy, so extra still holds just the row's own data for the comparison
    // at the end.
    QVariantMap info = extra;
    info.insert(QStringLiteral("viewController"), menuName);
    NotificationCenter::defaultCenter().post(notification, info);

    QCOMPARE(f.menus()->viewControllers().size(), expectedCount);
    auto *top = qobject_cast<BaseMenuViewController *>(f.menus()->currentViewController());
    QVERIFY(top);
    // With a plain push a count of 2 means that the name was refused, so the old menu must still
    // be on top and there is no new one to look at. Push and remove also ends at 2, but with the
    // new menu, and goes on to the checks below.
    if (expectedCount == 2 && notification == kNotificationPushViewController) {
        QCOMPARE(top->objectName(), QStringLiteral("MenuAMenuViewController"));
        return;
    }
    QCOMPARE(top->objectName(), menuName);
    QCOMPARE(top->isUpdate(), expectUpdate);
    // value() gives an invalid QVariant when the row has no "dataContext", so for those rows the
    // menu must have been left without data.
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
    // The root and both pushed menus are alive at this point. If each of them acted on the post,
    // the pane would fall further than from 3 to 2.
    NotificationCenter::defaultCenter().post(kNotificationPopViewController);
    QCOMPARE(f.menus()->viewControllers().size(), 2);
    NotificationCenter::defaultCenter().post(kNotificationPopToRootViewController);
    QCOMPARE(f.menus()->viewControllers().size(), 1);
    // The root hears the next push again.
    f.pushBoth("ScreenA", "MenuAMenuViewController");
    QCOMPARE(f.menus()->viewControllers().size(), 2);
    // A pop to root while the pane shows its root changes nothing and leaves it listening.
    f.content()->popViewControllerToRootAnimated(false);
    // The second post repeats the first on a pane that already shows its root; the push after it
    // then proves that the root still listens and answers once.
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
    // The pane has a fixed width, so this must hold before the resize whatever size the window
    // opens with.
    QCOMPARE(f.controller->leftContentView()->width(), MainWindowController::kMenuPaneWidth);
    int posted = 0;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, NotificationWindowWillResize, [&posted](const Notification &) { ++posted; });
    f.controller->window()->resize(1100, 700);
    // One resize may be reported more than once, so only a first post is required and no exact
    // number.
    QTRY_VERIFY(posted >= 1);
    // The shown screen's indicator follows the new size; an even-sized indicator in an odd-sized
    // screen cannot sit exactly in the middle, so it may be half a pixel off each way.
    auto *root = qobject_cast<BaseViewController *>(f.content()->currentViewController());
    // center() is in whole pixels, so being one off on both axes adds up to 1 + 1 = 2, the most
    // that is allowed.
    QTRY_VERIFY((root->indicator()->geometry().center() - root->rect().center()).manhattanLength() <= 2);
}

// Takes the place of the preferences window: it shows nothing, remembers whether it is open, and
// logs each opening with its tab and each closing, so a test can compare the calls in order.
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
    // Not owned. The tests declare the list before the fixture, so it is destroyed after the main
    // window and the settings object inside it.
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
    // The tab numbers tell the two ways in apart: the notification asks for tab 0, onClickInfo()
    // for tab 2.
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
    // The preferences are opened first, since otherwise the checks that the notification closes
    // them would show nothing.
    f.controller->onClickPreferences();
    QVERIFY(f.controller->setting()->isVisible());

    const QVariantMap status{{"kSHA1Attrs", "AB"}, {"kCNAttrs", "user"}};
    NotificationCenter::defaultCenter().post(kNotificationLaunchFromLocalNotification, status);

    QVERIFY(!f.controller->setting()->isVisible());
    QVERIFY(log.contains(QStringLiteral("close")));
    // The count is 2 although ScreenA was already open: the update screen ends up directly above
    // the root, where a plain push would have given 3. The menu pane must do the same, so that
    // both stacks stay level.
    QCOMPARE(f.content()->viewControllers().size(), 2);
    auto *update = qobject_cast<BaseViewController *>(f.content()->currentViewController());
    QCOMPARE(update->objectName(), QStringLiteral("UpdateNotificationViewController"));
    // The map posted with the notification must reach the screen unchanged, as its data context.
    QCOMPARE(update->dataContext().toMap(), status);
    QCOMPARE(f.menus()->viewControllers().size(), 2);
    QCOMPARE(f.menus()->currentViewController()->objectName(), QStringLiteral("UpdateNotificationMenuViewController"));
}

void TestNavigation::screensLoadOnceBeforeTheirFirstAppearance_data()
{
    QTest::addColumn<QString>("how");
    // Tells whether the screen must already know its stack while it loads. The last two rows put
    // it on view without entering it in a stack, so it is expected to load with none.
    QTest::addColumn<bool>("inStack");
    QTest::newRow("push") << "push" << true;
    QTest::newRow("push animated") << "push animated" << true;
    QTest::newRow("push and remove") << "push and remove" << true;
    QTest::newRow("added, then shown") << "add" << true;
    QTest::newRow("root of a stack") << "root" << true;
    QTest::newRow("shown in place of another") << "replace" << false;
    QTest::newRow("shown outside any stack") << "outside" << false;
}

void TestNavigation::screensLoadOnceBeforeTheirFirstAppearance()
{
    QFETCH(QString, how);
    QFETCH(bool, inStack);
    Stack s = makeStack({"A"});
    StandInScreen *c = screen(QStringLiteral("C"));
    // The opener sets the data after building the screen; loading comes later.
    c->setDataContext(QStringLiteral("opened with"));
    QVERIFY(!c->isViewLoaded());

    // Only the "root" case changes this, as it builds a second stack of its own.
    CVNavigationController *expectedStack = s.nav;
    std::unique_ptr<QWidget> outside;
    if (how == "push" || how == "push animated")
        s.nav->pushViewController(c, how == "push animated");
    else if (how == "push and remove")
        s.nav->pushAndRemoveStackViewController(c, false);
    else if (how == "add") {
        // Adding loads the screen at once but doesn't show it, hence a journal with didLoad and no
        // appearance hook. The list is then root, A, C, so at(1) below is A, and replacing it
        // brings C into view without a second load.
        s.nav->addViewController(c);
        QCOMPARE(journal(), QStringList{"C:didLoad"});
        s.nav->replaceViewController(s.nav->viewControllers().at(1), c, false, CVNavigationController::kPush);
    } else if (how == "root") {
        // The window is the parent and so owns this stack, which goes when the window does.
        expectedStack = new CVNavigationController(s.window.get());
        expectedStack->setupRootViewController(c);
    } else if (how == "replace") {
        s.nav->replaceViewController(s.nav->currentViewController(), c, false, CVNavigationController::kPush);
    } else {
        // As the parent, this widget owns the screen and deletes it when the test ends; no stack
        // is there to do so.
        outside = std::make_unique<QWidget>();
        c->setParent(outside.get());
        outside->show();
    }
    QTRY_VERIFY(!s.nav->isTransitioning());

    QVERIFY(c->isViewLoaded());
    // loadedWith holds the data as seen during loading, so this fails if a screen loads before its
    // opener has set them.
    QCOMPARE(c->loadedWith, QVariant(QStringLiteral("opened with")));
    QCOMPARE(c->loadedIn.data(), inStack ? expectedStack : nullptr);
    QCOMPARE(journal().count(QStringLiteral("C:didLoad")), 1);
    const qsizetype willAppear = journal().indexOf(QStringLiteral("C:willAppear"));
    // indexOf() gives -1 if no appearance hook was logged; the order is compared only when there
    // is one.
    if (willAppear >= 0)
        QVERIFY(journal().indexOf(QStringLiteral("C:didLoad")) < willAppear);
    // Shown again, or asked again, the screen stays loaded once.
    c->hide();
    c->show();
    // Asking directly is allowed at any time: on a loaded screen the call must do nothing, so the
    // count stays at 1.
    c->loadViewIfNeeded();
    QCOMPARE(journal().count(QStringLiteral("C:didLoad")), 1);
}

void TestNavigation::keptScreenSlidesOutAndComesBackLoaded()
{
    Stack s = makeStack({"A"});
    CVViewController *a = s.nav->currentViewController();
    // This property makes the stack keep the screen when it leaves. Without it, a popped screen is
    // released once its transition is over.
    a->setProperty(CVNavigationController::kKeepWhenReleasedProperty, true);
    s.nav->popViewControllerAnimated(true);
    QVERIFY(s.nav->isTransitioning());
    QVERIFY(a->isVisible()); // it slides out; it is not snatched away
    QTRY_VERIFY(!s.nav->isTransitioning());
    QCoreApplication::processEvents();
    QPointer<CVViewController> kept(a);
    QVERIFY(kept);
    QVERIFY(!kept->isVisible());
    // A kept screen belongs to no stack, which is what lets it be pushed again like a new one.
    QVERIFY(!kept->navigationController());

    s.nav->pushViewController(kept, true);
    QTRY_VERIFY(!s.nav->isTransitioning());
    QCOMPARE(names(s.nav), (QStringList{"root", "A"}));
    QVERIFY(kept->isVisible());
    QCOMPARE(journal().count(QStringLiteral("A:didLoad")), 0); // loaded when first pushed
}

void TestNavigation::noInputReachesScreensWhileTheyMove_data()
{
    QTest::addColumn<bool>("animated");
    QTest::addColumn<QString>("input");
    // Both ways of moving are tried with each input, eight rows in all. A change without animation
    // still fades from one screen to the other, so it too has a time in which input must be held
    // back.
    for (bool animated : {true, false}) {
        const char *how = animated ? "slide" : "cross-fade";
        QTest::addRow("%s, double click", how) << animated << "double click";
        QTest::addRow("%s, Space twice", how) << animated << "Space";
        QTest::addRow("%s, Return twice", how) << animated << "Return";
        QTest::addRow("%s, shortcut twice", how) << animated << "shortcut";
    }
}

void TestNavigation::noInputReachesScreensWhileTheyMove()
{
    QFETCH(bool, animated);
    QFETCH(QString, input);
    CVKeyboardActivation::install();
    Stack s = makeStack({});
    auto *next = new QPushButton(QStringLiteral("Next"), s.root);
    next->show();
    int pushed = 0;
    // Every click that gets through raises the counter and pushes a further screen, P1, P2 and so
    // on, so a second input that isn't held back shows in both the counter and the stack.
    connect(next, &QPushButton::clicked, this, [&] { s.nav->pushViewController(screen(QStringLiteral("P%1").arg(++pushed)), animated); });
    // The shortcut belongs to the root screen and only clicks its button, so it must be stopped
    // along with that screen.
    auto *shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+N")), s.root);
    connect(shortcut, &QShortcut::activated, next, &QPushButton::click);

    if (input == "double click") {
        // What a real double click delivers: the second press comes as the double-click event.
        QTest::mouseClick(next, Qt::LeftButton);
        QTest::mouseDClick(next, Qt::LeftButton);
        QTest::mouseRelease(next, Qt::LeftButton);
    } else if (input == "shortcut") {
        // Shortcuts go by the focused widget of the active window.
        QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        next->setFocus();
        QTest::keyClick(next, Qt::Key_N, Qt::ControlModifier);
        QTest::keyClick(next, Qt::Key_N, Qt::ControlModifier);
    } else {
        const Qt::Key key = input == "Space" ? Qt::Key_Space : Qt::Key_Return;
        QTest::keyClick(next, key);
        QTest::keyClick(next, key);
    }
    // The first input starts the movement and the second falls into it. One push leaves the root
    // and P1.
    QCOMPARE(pushed, 1);
    QCOMPARE(s.nav->viewControllers().size(), 2);

    // The incoming screen takes nothing either until it stands still, then it does.
    QVERIFY(s.nav->isBlockingInput());
    // A button on the incoming screen, shown while the movement still runs, so the same widget can
    // be tried before and after the block ends.
    auto *other = new QPushButton(QStringLiteral("Other"), s.nav->currentViewController());
    other->show();
    int otherClicks = 0;
    connect(other, &QPushButton::clicked, this, [&otherClicks] { ++otherClicks; });
    QTest::mouseClick(other, Qt::LeftButton);
    QCOMPARE(otherClicks, 0);
    QTRY_VERIFY(!s.nav->isBlockingInput());
    QTest::mouseClick(other, Qt::LeftButton);
    QCOMPARE(otherClicks, 1);
}

// A screen may hold a navigation stack of its own. This puts one inside a content screen and
// checks that its pages move by themselves, that lookups from a page still lead to the window's
// screen and stacks, and that closing the screen takes its pages along.
void TestNavigation::pageStackInsideAScreenMovesOnlyItsPages()
{
    MainWindowFixture f;
    auto *wizard = new StandInScreen(QStringLiteral("Wizard"));
    auto *layout = new QVBoxLayout(wizard);
    layout->setContentsMargins(32, 32, 32, 32);
    auto *pages = new CVNavigationController(wizard);
    layout->addWidget(pages);
    auto *page0 = new StandInPage(QStringLiteral("page0"));
    pages->setupRootViewController(page0);
    f.pushBoth(wizard, QStringLiteral("MenuAMenuViewController"), true);
    QTRY_VERIFY(!f.content()->isTransitioning());
    QCOMPARE(page0->geometry(), pages->rect());
    // Pushing the wizard has logged its own hooks and those of the first page; from here on the
    // journal holds page steps only.
    journal().clear();

    auto *page1 = new StandInPage(QStringLiteral("page1"));
    pages->pushViewController(page1, true);
    // Only the two pages get hooks. The wizard stays in place throughout, so an entry for it would
    // mean that the inner push had reached the outer stack.
    QCOMPARE(journal(), (QStringList{"page1:didLoad", "page0:willDisappear", "page1:willAppear"}));
    QVERIFY(pages->isTransitioning());
    QVERIFY(!f.content()->isTransitioning());
    QTRY_VERIFY(!pages->isTransitioning());
    QCOMPARE(names(pages), (QStringList{"page0", "page1"}));
    QCOMPARE(page1->geometry(), pages->rect());
    QVERIFY(page1->isVisible());
    QCOMPARE(page1->navigationController(), pages);

    // The window's stacks are untouched, and what looks them up finds them, not the pages.
    QCOMPARE(f.content()->viewControllers().size(), 2);
    QCOMPARE(f.content()->currentViewController(), wizard);
    QCOMPARE(wizard->navigationController(), f.content());
    QCOMPARE(wizard->currentMenuViewController(), f.currentMenu());
    // The search passes over the page and its stack and ends at the screen that holds them.
    QCOMPARE(BaseViewController::getViewControllerInView(page1), wizard);

    // Pages follow their stack when the window changes size.
    f.controller->window()->resize(1100, 700);
    // The layout has margins of 32 on the left and right, 64 together: a wizard 900 wide leaves
    // 836 for the pages.
    QTRY_COMPARE(pages->width(), wizard->width() - 64);
    QTRY_COMPARE(page1->size(), pages->size());

    // Without animation, then back with one.
    pages->pushViewController(new StandInPage(QStringLiteral("page2")), false);
    QCOMPARE(names(pages), (QStringList{"page0", "page1", "page2"}));
    pages->popViewControllerAnimated(true);
    QTRY_VERIFY(!pages->isTransitioning());
    QCOMPARE(names(pages), (QStringList{"page0", "page1"}));
    QVERIFY(page1->isVisible());

    // Closing everything closes the window's screens; the page stack goes with its screen.
    QPointer<StandInScreen> gone(wizard);
    // Called on the wizard, this must act on the window's content and menu stacks, not on the
    // stack inside the wizard.
    wizard->dismissAllViewAndPopToRootViewController();
    QCOMPARE(f.content()->viewControllers().size(), 1);
    QCOMPARE(f.menus()->viewControllers().size(), 1);
    // The wizard is released later, through the event loop, so its page stack can still be read
    // here, and its two pages show that it was not popped. Keep this before the wait below: once
    // the wizard is gone, pages points to a deleted object.
    QCOMPARE(names(pages), (QStringList{"page0", "page1"}));
    QTRY_VERIFY(gone.isNull());
}

// Both lookups climb the parent chain, here label, cell, root, and differ in where they begin:
// getViewControllerInView() tries the given widget first, getViewControllerFromView() starts at
// its parent. So the root finds itself with the first and nothing with the second. The window
// gives nothing although it contains the root, as the search never goes down.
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
