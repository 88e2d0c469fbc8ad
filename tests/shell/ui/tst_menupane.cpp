/*
 * Drives the menu pane of a whole main window, and checks where a menu's step list sits, that it
 * is made once, and what the back button does by mouse and by key. Each test pushes a content
 * screen and a menu over the two roots, so both stacks hold two entries and a working back button
 * shows as both falling to one.
 */
#include "MainWindowFixture.h"
#include "TestHome.h"

#include "controls/CVStepList.h"

#include <QMainWindow>
#include <QTest>
#include <QToolButton>

#include <memory>

// What the menu pane offers the menus: the step list in its place, and a back button that a
// menu may redirect or switch off.
class TestMenuPane : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stepListSitsBelowTheBackButton();
    void backButtonActs_data();
    void backButtonActs();

private:
    std::unique_ptr<TestHome> m_home;
};

void TestMenuPane::init()
{
    m_home = std::make_unique<TestHome>();
    CVNavigationController::setTransitionDuration(20);
    journal().clear();
}

void TestMenuPane::cleanup()
{
    m_home.reset();
}

void TestMenuPane::stepListSitsBelowTheBackButton()
{
    MainWindowFixture f;
    f.pushBoth("ScreenA", "MenuAMenuViewController");
    BaseMenuViewController *menu = f.currentMenu();
    QVERIFY(!menu->stepList());

    CVStepList *list = menu->addStepList({"Server", "Keychain", "Log on"});
    QCOMPARE(menu->stepList(), list);
    QCOMPARE(list->parentWidget(), menu);
    QVERIFY(list->isVisibleTo(menu));
    const QRect back = menu->backButton()->geometry();
    const QRect place = list->geometry();
    QCOMPARE(place.left(), back.left());
    // bottom() is the last row inside the button: for a button at 16 with height 32 it is 47, so
    // the list may start at 55, and the multiple-of-eight check below makes that 56.
    QVERIFY(place.top() >= back.bottom() + 8);
    QCOMPARE(place.left() % 8, 0);
    QCOMPARE(place.top() % 8, 0);
    // right() is inclusive too: in a pane 200 wide with a left edge at 16 it must be 199 - 16 =
    // 183, which leaves the same margin on both sides and a list width of 168.
    QCOMPARE(place.right(), menu->width() - 1 - back.left());
    QCOMPARE(place.height(), 3 * CVStepList::kRowHeight);

    // Made once: a second call gives the same list new steps.
    QCOMPARE(menu->addStepList({"Server", "Log on"}), list);
    QCOMPARE(menu->findChildren<CVStepList *>().size(), 1);
    QCOMPARE(list->steps(), (QStringList{"Server", "Log on"}));
    // Two steps are left after the second call, so hiding one must leave the height of a single
    // row.
    list->setStepHidden(0, true);
    QCOMPARE(list->height(), CVStepList::kRowHeight);

    // The list follows the pane's width.
    f.controller->window()->resize(1100, 700);
    QTRY_COMPARE(list->width(), menu->width() - 2 * back.left());
}

void TestMenuPane::backButtonActs_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("actionCalls");
    QTest::addColumn<bool>("popped");
    for (const char *input : {"click", "Space", "Return"}) {
        QTest::addRow("usual, %s", input) << "" << input << 0 << true;
        QTest::addRow("own action, %s", input) << "action" << input << 1 << false;
        // An empty function takes the override away, so the usual pop returns and the counter
        // stays at 0.
        QTest::addRow("own action taken back, %s", input) << "action cleared" << input << 0 << true;
        QTest::addRow("switched off, %s", input) << "disabled" << input << 0 << false;
    }
}

void TestMenuPane::backButtonActs()
{
    QFETCH(QString, setup);
    QFETCH(QString, input);
    QFETCH(int, actionCalls);
    QFETCH(bool, popped);
    MainWindowFixture f;
    f.pushBoth("ScreenA", "MenuAMenuViewController");
    BaseMenuViewController *menu = f.currentMenu();
    int calls = 0;
    // Matches "action cleared" as well, so that case first sets the action and then removes it.
    if (setup.startsWith("action"))
        menu->setBackButtonAction([&calls] { ++calls; });
    if (setup == "action cleared")
        menu->setBackButtonAction({});
    if (setup == "disabled")
        menu->setBackButtonEnabled(false);
    QToolButton *back = menu->backButton();
    QCOMPARE(back->accessibleName(), QStringLiteral("Back"));
    QCOMPARE(back->isEnabled(), setup != "disabled");
    // A pane that still blocks input would drop the click or key, and the rows that expect an
    // effect would fail.
    QTRY_VERIFY(!f.menus()->isBlockingInput());

    if (input == "click") {
        QTest::mouseClick(back, Qt::LeftButton);
    } else {
        // A widget gets the keyboard focus only in the active window.
        QVERIFY(QTest::qWaitForWindowActive(f.controller->window()));
        back->setFocus(Qt::TabFocusReason);
        QTest::keyClick(back, input == "Space" ? Qt::Key_Space : Qt::Key_Return);
    }
    QCOMPARE(calls, actionCalls);
    QCOMPARE(f.menus()->viewControllers().size(), popped ? 1 : 2);
    QCOMPARE(f.content()->viewControllers().size(), popped ? 1 : 2);
}

QTEST_MAIN(TestMenuPane)
#include "tst_menupane.moc"
