#include "MainWindowFixture.h"
#include "TestHome.h"

#include "controls/CVStyle.h"
#include "shell/AlertSeam.h"
#include "shell/ui/CVSheetQueue.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// The sheets of a window that are on screen now.
QList<QMessageBox *> visibleSheets(const QWidget *window)
{
    // Hidden boxes are left out because a message box may still be a child of the window after it
    // has closed or before it has opened. Counting children alone would not tell how many sheets
    // the user sees.
    QList<QMessageBox *> shown;
    for (QMessageBox *box : window->findChildren<QMessageBox *>()) {
        if (box->isVisible())
            shown << box;
    }
    return shown;
}

// The sheet's button for a response (1000 the first, 1001 the second).
QAbstractButton *buttonFor(QMessageBox *sheet, int response)
{
    // A button without the property reads as 0, which matches neither 1000 nor 1001. The callers
    // click the result directly, so ask only for a response that the sheet in question offers.
    for (QAbstractButton *button : sheet->buttons()) {
        if (button->property("corvaneResponse").toInt() == response)
            return button;
    }
    return nullptr;
}

} // namespace

// What every content screen inherits: the busy state, alerts as sheets one at a time, and the
// heading taking focus when the screen appears.
class TestScreenBase : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs the private slots in this order, with init() and cleanup() around each data row.
    // A slot ending in _data supplies the rows for the slot of the same name without that ending,
    // so the two must be renamed together.
    void init();
    void cleanup();

    void indicatorDisablesTheScreenAndSitsInItsMiddle();
    void indicatorGivesEachControlItsOwnStateBack_data();
    void indicatorGivesEachControlItsOwnStateBack();
    void screenCoveredWhileBusyIsUsableAgain_data();
    void screenCoveredWhileBusyIsUsableAgain();
    void screenBusyBeforeItsFirstAppearanceStaysBusy();

    void alertButtonsCallTheirActions_data();
    void alertButtonsCallTheirActions();
    void alertAnsweredInAdvanceDrivesNavigation();
    void alertsOpenOneAtATimeInOrder_data();
    void alertsOpenOneAtATimeInOrder();
    void dismissAllEndsTheSheetAndDropsWaitingAlerts();

    void headingTakesFocusWhenTheScreenAppears();

private:
    std::unique_ptr<TestHome> m_home;
};

// The transition duration, the alert seam and the journal are process-wide, so they are set anew
// here and not left to what the previous test did. A short but non-zero duration keeps animated
// pushes real transitions without slowing the run.
void TestScreenBase::init()
{
    m_home = std::make_unique<TestHome>();
    CVNavigationController::setTransitionDuration(20);
    AlertSeam::reset();
    journal().clear();
}

// Answers that a failed test queued but did not use would otherwise be taken by the first alert of
// the next test.
void TestScreenBase::cleanup()
{
    AlertSeam::reset();
    m_home.reset();
}

// The line edit sits two levels below the screen and the button directly on it, so the checks show
// that the busy state reaches nested controls and not just the screen's own children.
void TestScreenBase::indicatorDisablesTheScreenAndSitsInItsMiddle()
{
    StandInStack s = StandInStack::make();
    auto *group = new QWidget(s.root);
    auto *nested = new QWidget(group);
    auto *button = new QPushButton(QStringLiteral("Next"), s.root);
    auto *field = new QLineEdit(nested);
    const QList<QWidget *> controls{button, field};

    s.root->showIndicator();
    QVERIFY(s.root->isBusy());
    for (QWidget *control : controls)
        QVERIFY(!control->isEnabled());
    QVERIFY(s.root->indicator()->isVisible());
    QVERIFY(s.root->indicator()->isAnimating());
    QCOMPARE(s.root->indicator()->size(), QSize(50, 50));
    // geometry() is in the coordinates of the indicator's parent and rect() in those of the
    // screen. The two centres can be compared only while that parent shares the screen's origin.
    QCOMPARE(s.root->indicator()->geometry().center(), s.root->rect().center());

    // A count other than zero is set first, so that the 0 read after the hide shows that hiding
    // resets it.
    s.root->setEnterCount(3);
    s.root->hideIndicator();
    for (QWidget *control : controls)
        QVERIFY(control->isEnabled());
    QVERIFY(!s.root->indicator()->isVisible());
    QVERIFY(!s.root->isBusy());
    QCOMPARE(s.root->enterCount(), 0);

    // A second hide finds nothing to do.
    s.root->setEnterCount(2);
    // The screen is no longer busy, so this is the button's own state. A hide that replayed the
    // states saved by the earlier show would enable the button again, and one that reset the count
    // would turn the 2 into 0.
    button->setEnabled(false);
    s.root->hideIndicator();
    QCOMPARE(s.root->enterCount(), 2);
    QVERIFY(!button->isEnabled());
}

// The expected state is the last one the screen asked for: the request made while busy if there is
// one, otherwise the state at first. A button that starts disabled and gets "enable" while busy
// must end enabled, although it reads as disabled until the hide.
void TestScreenBase::indicatorGivesEachControlItsOwnStateBack_data()
{
    QTest::addColumn<bool>("madeWhileBusy");
    QTest::addColumn<bool>("enabledAtFirst");
    QTest::addColumn<QString>("whileBusy"); // what the screen does to the control while busy
    QTest::addColumn<bool>("enabledAfter");
    QTest::newRow("enabled stays enabled") << false << true << "" << true;
    QTest::newRow("disabled stays disabled") << false << false << "" << false;
    QTest::newRow("disabled by the screen while busy") << false << true << "disable" << false;
    QTest::newRow("enabled by the screen while busy") << false << false << "enable" << true;
    QTest::newRow("made while busy") << true << true << "" << true;
    QTest::newRow("made disabled while busy") << true << false << "" << false;
    QTest::newRow("made while busy, then enabled") << true << false << "enable" << true;
}

void TestScreenBase::indicatorGivesEachControlItsOwnStateBack()
{
    QFETCH(bool, madeWhileBusy);
    QFETCH(bool, enabledAtFirst);
    QFETCH(QString, whileBusy);
    QFETCH(bool, enabledAfter);
    StandInStack s = StandInStack::make();
    auto *group = new QWidget(s.root);
    group->show();
    // show() is needed for the row that creates the button while busy: a child added to a parent
    // that is already visible stays hidden until it is shown itself.
    auto makeNext = [&] {
        auto *next = new QPushButton(QStringLiteral("Next"), group);
        next->setEnabled(enabledAtFirst);
        next->show();
        return next;
    };
    auto *field = new QLineEdit(group); // a neighbour, enabled throughout
    QPushButton *next = madeWhileBusy ? nullptr : makeNext();

    // Shown twice, hidden once: the states from before the first show come back.
    s.root->showIndicator();
    // A second show that recorded the states afresh would take the busy state for the controls'
    // own, and the field would stay disabled after the hide. Shows are not counted either, so a
    // single hide ends the busy state.
    s.root->showIndicator();
    if (madeWhileBusy)
        next = makeNext();
    if (whileBusy == "enable")
        next->setEnabled(true);
    else if (whileBusy == "disable")
        next->setEnabled(false);
    // Whatever the screen does, nothing takes clicks while it is busy.
    QVERIFY(!next->isEnabled());
    QVERIFY(!field->isEnabled());
    int clicks = 0;
    connect(next, &QPushButton::clicked, this, [&clicks] { ++clicks; });
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(clicks, 0);

    s.root->hideIndicator();
    QCOMPARE(next->isEnabled(), enabledAfter);
    QVERIFY(field->isEnabled());
    QVERIFY(s.root->isEnabled());
}

void TestScreenBase::screenCoveredWhileBusyIsUsableAgain_data()
{
    QTest::addColumn<bool>("hiddenWhileCovered");
    QTest::newRow("indicator hidden while covered") << true;
    QTest::newRow("never hidden, screen shown again") << false;
}

void TestScreenBase::screenCoveredWhileBusyIsUsableAgain()
{
    QFETCH(bool, hiddenWhileCovered);
    StandInStack s = StandInStack::make({"A"});
    // make({"A"}) leaves A on top of the root screen, and the cast relies on that. It has to be
    // taken before B is pushed, while A is still the current screen.
    auto *a = static_cast<StandInScreen *>(s.nav->currentViewController());
    auto *next = new QPushButton(QStringLiteral("Next"), a);
    auto *back = new QPushButton(QStringLiteral("Back"), a);
    next->setEnabled(false);
    a->showIndicator();
    // Set to 2 so that the 0 checked at the end must come from leaving the busy state, whichever
    // row is running.
    a->setEnterCount(2);
    // Without animation the push has finished when the call returns, so the indicator's absence
    // can be checked on the next line without waiting.
    s.nav->pushViewController(new StandInScreen(QStringLiteral("B")), false);
    QVERIFY(!a->indicator()); // it goes with the screen's appearance

    if (hiddenWhileCovered) {
        a->hideIndicator();
        QVERIFY(!a->isBusy());
        QVERIFY(back->isEnabled());
    }
    // In the first row the busy state ended under B and must not come back with the screen. In the
    // second row nobody hid the indicator, and reappearing alone has to end the busy state and
    // give the controls their own states back.
    s.nav->popViewControllerAnimated(false);
    QVERIFY(!a->isBusy());
    QVERIFY(a->indicator() && !a->indicator()->isVisible());
    QCOMPARE(a->enterCount(), 0);
    QVERIFY(back->isEnabled());
    QVERIFY(!next->isEnabled()); // disabled before it was busy, so still
}

// This is the counterpart of the covered screen: coming back ends a busy state, but the first
// appearance must keep one that began before the push. The button is therefore still disabled
// after the transition, and an explicit hide releases it.
void TestScreenBase::screenBusyBeforeItsFirstAppearanceStaysBusy()
{
    // A screen that starts its work while it loads is busy when it comes on screen.
    StandInStack s = StandInStack::make();
    auto *c = new StandInScreen(QStringLiteral("C"));
    auto *next = new QPushButton(QStringLiteral("Next"), c);
    c->showIndicator();
    s.nav->pushViewController(c, true);
    QTRY_VERIFY(!s.nav->isTransitioning());
    QVERIFY(c->isBusy());
    QVERIFY(c->indicator()->isVisible());
    QVERIFY(!next->isEnabled());
    c->hideIndicator();
    QVERIFY(next->isEnabled());
}

// An empty cancel title leaves the sheet with one button. If there is a cancel title but no cancel
// action, the submit action receives both responses, hence "submit 1001" in the third row. Info
// and error alerts take no callbacks and show up in the journal under the screen's name.
void TestScreenBase::alertButtonsCallTheirActions_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("cancelTitle");
    QTest::addColumn<int>("press"); // the response whose button is clicked, or 0 for Escape
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("two actions, empty cancel") << "actions" << "" << 1000 << 1 << QStringList{"submit 1000"};
    QTest::newRow("two actions, cancel") << "actions" << "No" << 1001 << 2 << QStringList{"cancel 1001"};
    QTest::newRow("one action, cancel") << "action" << "No" << 1001 << 2 << QStringList{"submit 1001"};
    QTest::newRow("info, submit") << "info" << "No" << 1000 << 2 << QStringList{"root:submit"};
    QTest::newRow("info, cancel") << "info" << "No" << 1001 << 2 << QStringList{"root:cancel"};
    QTest::newRow("error") << "error" << "" << 1000 << 1 << QStringList{"root:submit"};
    // Escape is the way out where there is one; a one-button sheet has only its button.
    QTest::newRow("two actions, Escape") << "actions" << "No" << 0 << 2 << QStringList{"cancel 1001"};
    QTest::newRow("info, Escape") << "info" << "No" << 0 << 2 << QStringList{"root:cancel"};
    QTest::newRow("error, Escape") << "error" << "" << 0 << 1 << QStringList{"root:submit"};
    QTest::newRow("one button, Escape") << "actions" << "" << 0 << 1 << QStringList{"submit 1000"};
}

void TestScreenBase::alertButtonsCallTheirActions()
{
    QFETCH(QString, kind);
    QFETCH(QString, cancelTitle);
    QFETCH(int, press);
    QFETCH(int, buttons);
    QFETCH(QStringList, calls);
    StandInStack s = StandInStack::make();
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
    // The sheet exists as soon as the call returns but may open later. The Escape key and the
    // click are sent only once it is visible.
    QTRY_VERIFY(sheet->isVisible());
    if (press == 0)
        QTest::keyClick(sheet, Qt::Key_Escape);
    else
        buttonFor(sheet, press)->click();
    QTRY_COMPARE(journal(), calls);
}

// One queued answer takes the place of a click: no sheet is created, yet the alert is recorded
// with its titles and its cancel action runs. That action pops the very screen that asked, so the
// stack shrinks from root, A, B to root alone.
void TestScreenBase::alertAnsweredInAdvanceDrivesNavigation()
{
    StandInStack s = StandInStack::make({"A", "B"});
    auto *b = static_cast<BaseViewController *>(s.nav->currentViewController());
    AlertSeam::answerNext(1001);
    b->showAlertWithTitle("Leave?", "Your input is lost.", "Stay", "Leave", [](int) {},
                          [b](int) { b->navigationController()->popViewControllerToRootAnimated(false); });
    QVERIFY(!b->sheet());
    QTRY_COMPARE(StandInStack::names(s.nav), QStringList{"root"});
    const QList<AlertRequest> shown = AlertSeam::shownAlerts();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().buttonTitles, (QStringList{"Stay", "Leave"}));
    QCOMPARE(AlertSeam::pendingAnswers(), 0);
}

void TestScreenBase::alertsOpenOneAtATimeInOrder_data()
{
    QTest::addColumn<bool>("answeredInAdvance");
    QTest::newRow("clicked sheets") << false;
    QTest::newRow("answered in advance") << true;
}

// Second is queued behind First before First is answered, so Third, asked from First's completion,
// has to wait behind Second. The answers 1000, 1001, 1000 thus give "first 1000", "second 1001",
// "third 1000", whether they come from clicks or from the seam.
void TestScreenBase::alertsOpenOneAtATimeInOrder()
{
    QFETCH(bool, answeredInAdvance);
    StandInStack s = StandInStack::make({"A"});
    auto *a = static_cast<BaseViewController *>(s.nav->currentViewController());
    if (answeredInAdvance) {
        for (int response : {1000, 1001, 1000})
            AlertSeam::answerNext(response);
    }
    // Two screens of the window ask; the first one's completion asks once more.
    auto log = [](const QString &name) { return [name](int r) { journal() << QStringLiteral("%1 %2").arg(name).arg(r); }; };
    // The completion runs after this statement is over, so it holds its own copy of log, which in
    // turn copies the name into each callback.
    a->showAlertWithTitle("First", "", "OK", "Cancel", [a, log](int r) {
        log("first")(r);
        a->showAlertWithTitle("Third", "", "OK", "", log("third"));
    });
    s.root->showAlertWithTitle("Second", "", "OK", "Cancel", log("second"));

    if (!answeredInAdvance) {
        for (const QString &title : {QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")}) {
            // Never two at once: the next opens when the one before has ended.
            QTRY_COMPARE(visibleSheets(s.window.get()).size(), 1);
            QMessageBox *sheet = visibleSheets(s.window.get()).first();
            QCOMPARE(sheet->text(), title);
            // Second is answered with its cancel button, so that a response delivered to the wrong
            // callback would show in the journal. Third has no cancel title and offers 1000 only.
            buttonFor(sheet, title == QLatin1String("Second") ? 1001 : 1000)->click();
        }
    }
    QTRY_COMPARE(journal(), (QStringList{"first 1000", "second 1001", "third 1000"}));
    QStringList shownTitles;
    for (const AlertRequest &alert : AlertSeam::shownAlerts())
        shownTitles << alert.messageText;
    QCOMPARE(shownTitles, (QStringList{"First", "Second", "Third"}));
    QVERIFY(visibleSheets(s.window.get()).isEmpty());
}

void TestScreenBase::dismissAllEndsTheSheetAndDropsWaitingAlerts()
{
    MainWindowFixture f;
    f.pushBoth("ScreenA", "MenuAMenuViewController");
    f.pushBoth("ScreenB", "MenuBMenuViewController");
    auto *b = qobject_cast<BaseViewController *>(f.content()->currentViewController());
    // The waiting alert would log its response negated, so an answer from it could not be mistaken
    // for one from the open sheet.
    QList<int> ended;
    b->showAlertWithTitle("Title", "Message", "OK", "", [&ended](int r) { ended << r; });
    b->showAlertWithTitle("Waiting", "Message", "OK", "", [&ended](int r) { ended << -r; });
    QTRY_VERIFY(b->sheet() && b->sheet()->isVisible());
    // The open sheet is not part of this count: two alerts were asked for and one is waiting.
    QCOMPARE(CVSheetQueue::existingForWindow(f.controller->window())->waitingCount(), 1);

    b->dismissAllViewAndPopToRootViewController();
    // Both stacks are already down to their root when the call returns, although the content
    // transition may still be running and is awaited further down.
    QCOMPARE(f.content()->viewControllers().size(), 1);
    QCOMPARE(f.menus()->viewControllers().size(), 1);
    // The sheet on screen ends without a button; the waiting alert never opens nor answers.
    QTRY_COMPARE(ended, QList<int>{kModalResponseStop});
    QTRY_VERIFY(!f.content()->isTransitioning());
    QCoreApplication::processEvents();
    // The same comparison once more, after the transition and another round of events, catches a
    // second answer that arrives late.
    QCOMPARE(ended, QList<int>{kModalResponseStop});
    QVERIFY(visibleSheets(f.controller->window()).isEmpty());
    QCOMPARE(AlertSeam::shownAlerts().size(), 1);
}

void TestScreenBase::headingTakesFocusWhenTheScreenAppears()
{
    // Offscreen there is no accessibility bridge to hear events; focus is what a bridge
    // follows, so focus is what is checked.
    MainWindowFixture f;
    // QApplication::focusWidget() is null unless a window of the application is active, so the
    // focus checks depend on this wait.
    QVERIFY(QTest::qWaitForWindowActive(f.controller->window()));
    auto *screen = new StandInScreen(QStringLiteral("Screen"));
    auto *heading = new QLabel(QStringLiteral("Choose a keychain"), screen);
    heading->setObjectName(QString::fromLatin1(CVStyle::kHeadingName));
    auto *field = new QLineEdit(screen);
    // The field asks for focus before the screen is shown. The heading, found by its object name,
    // must still win when the screen appears.
    field->setFocus();
    f.pushBoth(screen, QStringLiteral("MenuAMenuViewController"), true);
    QTRY_VERIFY(!f.content()->isTransitioning());

    QCOMPARE(QApplication::focusWidget(), heading);
    QAccessibleInterface *readOut = QAccessible::queryAccessibleInterface(heading);
    QVERIFY(readOut);
    QCOMPARE(readOut->text(QAccessible::Name), QStringLiteral("Choose a keychain"));
    // The next Tab starts at the top of the screen.
    QTest::keyClick(heading, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), field);
}

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// here for the slots to be found and linked.
QTEST_MAIN(TestScreenBase)
#include "tst_screenbase.moc"
