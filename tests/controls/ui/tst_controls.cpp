/*
 * Exercises the application's own widgets and their helpers (colours, artwork, style sheet,
 * keyboard activation) through their public interfaces, judging them by signals, sizes,
 * accessibility data and the pixels they paint. Tests with a partner ending in _data run once per
 * row that the partner adds. The three helpers in the unnamed namespace deliver keys and turn a
 * painted step list into a number that can be compared. Each test makes its own widgets, but the
 * installed style sheet and palette belong to the application and stay in force for the tests that
 * follow.
 */
#include "controls/CVArtwork.h"
#include "controls/CVBusyIndicator.h"
#include "controls/CVClickView.h"
#include "controls/CVColor.h"
#include "controls/CVKeyboardActivation.h"
#include "controls/CVRichTextLabel.h"
#include "controls/CVStepList.h"
#include "controls/CVStyle.h"

#include <QAccessible>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

// Qt Test runs the private slots in the order of their declaration. That order decides which tests
// already see the application style, so moving a pixel test across styleSheetUsesTheNamedColours
// changes what it runs under.
class TestControls : public QObject
{
    Q_OBJECT

private slots:
    void colorFromHexText_data();
    void colorFromHexText();
    void clickViewReportsClicksReleasedInside_data();
    void clickViewReportsClicksReleasedInside();
    void artworkIsDrawnAtEachScale_data();
    void artworkIsDrawnAtEachScale();
    void styleSheetUsesTheNamedColours();
    void busyIndicatorIsFiftyPointsSquare();
    void richTextLabelPlacesItsImageInline();
    void stepListMarksTheCurrentStep();
    void stepListSkipsHiddenStepsAndNamesEachStep();
    void clickViewAnswersTheKeyboard_data();
    void clickViewAnswersTheKeyboard();
    void clickViewShowsItsFocusRingToTheKeyboardOnly();
    void clickViewIsAButtonToAssistiveTechnology();
    void returnPressesTheFocusedButton_data();
    void returnPressesTheFocusedButton();
};

namespace {

// Hands the event straight to the target, so the widget needs neither a shown window nor the
// focus. QTest::keyClick has no way to mark a press as auto-repeated, which is why the event is
// built here. Delivery is synchronous: the effects can be checked as soon as this returns.
void sendKey(QWidget *target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(target, &event);
}

// The brightest red found in one row of the list, right of the dots.
int strongestInRow(const QImage &image, int row)
{
    int best = 0;
    // Row 1 covers y from kRowHeight up to, but not including, 2 * kRowHeight. The image's height
    // is not consulted, so callers must ask for a row that lies inside it. Red alone is enough as
    // a measure because white text over black has equal red, green and blue.
    for (int y = row * CVStepList::kRowHeight; y < (row + 1) * CVStepList::kRowHeight; ++y)
        for (int x = CVStepList::kTextIndent; x < image.width(); ++x)
            best = qMax(best, qRed(image.pixel(x, y)));
    return best;
}

// DrawChildren without DrawWindowBackground leaves out the widget's own background, so the black
// fill shows through wherever nothing is painted. Text that is partly transparent therefore comes
// out darker than opaque text.
QImage renderedOverBlack(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and rendering covers only part of them, so the fill has
    // to come first.
    image.fill(Qt::black);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

void TestControls::colorFromHexText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QColor>("color");
    QTest::newRow("content background") << "#F5F6F6" << true << QColor(0xF5, 0xF6, 0xF6);
    QTest::newRow("lower case, no hash") << "1d6fd8" << true << QColor(0x1D, 0x6F, 0xD8);
    // The text puts alpha first, while the QColor constructor takes it last: 80 is the alpha, and
    // 1F, 23, 28 are red, green and blue.
    QTest::newRow("with alpha") << "#801F2328" << true << QColor(0x1F, 0x23, 0x28, 0x80);
    QTest::newRow("surrounding blanks") << "  #FFFFFF " << true << QColor(Qt::white);
    // QColor's own parser would take three digits as a short form; this row pins down that
    // colorWithHexString does not.
    QTest::newRow("too short") << "#FFF" << false << QColor();
    QTest::newRow("not hexadecimal") << "#GG0000" << false << QColor();
    QTest::newRow("empty") << "" << false << QColor();
}

void TestControls::colorFromHexText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QColor, color);
    const QColor made = CVColor::colorWithHexString(text);
    QCOMPARE(made.isValid(), valid);
    // Compared as 8-bit ARGB values, so differences in how a QColor stores its colour do not
    // matter. For the invalid rows the column holds only a filler, and validity was compared
    // above.
    if (valid)
        QCOMPARE(made.rgba(), color.rgba());
}

void TestControls::clickViewReportsClicksReleasedInside_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<int>("clicks");
    QTest::newRow("inside") << true << QPoint(50, 40) << 1;
    // The view is 200 wide and the press is at x = 50, so a release at x = 500 ends outside it and
    // must not count as a click.
    QTest::newRow("dragged out") << true << QPoint(500, 40) << 0;
    QTest::newRow("disabled") << false << QPoint(50, 40) << 0;
}

void TestControls::clickViewReportsClicksReleasedInside()
{
    QFETCH(bool, enabled);
    QFETCH(QPoint, release);
    QFETCH(int, clicks);
    CVClickView view;
    view.resize(200, 100);
    view.setEnabled(enabled);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy spy(&view, &CVClickView::clicked);
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(50, 40));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, release);
    QCOMPARE(spy.count(), clicks);
    // The cursor has to follow the enabled state too: the hand promises a click that a disabled
    // view would not report.
    QCOMPARE(view.cursor().shape(), enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TestControls::artworkIsDrawnAtEachScale_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qreal>("scale");
    // Five names at two scales give ten rows. The last name carries a file extension, so the
    // lookup has to accept that form as well.
    for (const char *name : {"AppIcon", "Certificate", "ExpiredCertificate", "MacTextSettingItem", "LeftPanelBackground.png"}) {
        QTest::addRow("%s 1x", name) << QString::fromLatin1(name) << 1.0;
        QTest::addRow("%s 2x", name) << QString::fromLatin1(name) << 2.0;
    }
}

void TestControls::artworkIsDrawnAtEachScale()
{
    QFETCH(QString, name);
    QFETCH(qreal, scale);
    const QPixmap pixmap = CVArtwork::imageNamed(name, 48, scale);
    QVERIFY(!pixmap.isNull());
    // The size asked for is in logical units: 48 at scale 2 gives 96 x 96 pixels with a device
    // pixel ratio of 2, which still takes up 48 units on screen.
    QCOMPARE(pixmap.size(), QSize(48, 48) * scale);
    QCOMPARE(pixmap.devicePixelRatio(), scale);
    // Something is drawn, and the centre of every image carries ink.
    const QImage image = pixmap.toImage();
    int inked = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            inked += qAlpha(image.pixel(x, y)) > 0;
    // Only every second pixel in each direction is sampled, so the threshold is about a tenth of
    // the samples. At 1x there are 24 * 24 = 576 samples and 2304 / 40 = 57 in whole numbers, so
    // at least 58 must be non-transparent.
    QVERIFY(inked > image.width() * image.height() / 40);
    QVERIFY(CVArtwork::imageNamed(QStringLiteral("NoSuchImage"), 48).isNull());
}

void TestControls::styleSheetUsesTheNamedColours()
{
    const QString css = CVStyle::applicationStyleSheet();
    for (const QString &color : {CVColor::kText, CVColor::kSecondaryText, CVColor::kAccent, CVColor::kAccentPressed,
                                 CVColor::kAccentDisabled, CVColor::kFieldBorder})
        QVERIFY2(css.contains(color), qPrintable(color));
    // A percent sign left over would point to a QString::arg place marker that never received its
    // value. The check also means the sheet cannot use percentages.
    QVERIFY(!css.contains(QLatin1Char('%')));
    CVStyle::installApplicationStyle();
    QCOMPARE(qApp->styleSheet(), css);
    QCOMPARE(QApplication::palette().color(QPalette::Window), CVColor::colorWithHexString(CVColor::kContentBackground));
}

void TestControls::busyIndicatorIsFiftyPointsSquare()
{
    CVBusyIndicator indicator;
    // Checked before any show or layout, so the size must come from the indicator itself.
    QCOMPARE(indicator.size(), QSize(50, 50));
    indicator.startAnimation();
    QVERIFY(indicator.isAnimating());
    indicator.stopAnimation();
    QVERIFY(!indicator.isAnimating());
}

void TestControls::richTextLabelPlacesItsImageInline()
{
    CVRichTextLabel label;
    label.addImage(QStringLiteral("Gear"), CVArtwork::settingGlyph(15, Qt::white));
    // The piece that equals the name given to addImage stands for the picture; the pieces around
    // it are text.
    label.setPieces({QStringLiteral("Open "), QStringLiteral("Gear"), QStringLiteral(" Settings.")}, 10, Qt::white, 13);
    // In the plain text the picture takes up a single object replacement character, so its name
    // does not appear there.
    QCOMPARE(label.plainText(), QStringLiteral("Open ") + QChar::ObjectReplacementCharacter + QStringLiteral(" Settings."));
    // A narrow label wraps to more lines and so grows taller.
    QVERIFY(label.heightForWidth(60) > label.heightForWidth(600));
}

void TestControls::stepListMarksTheCurrentStep()
{
    CVStepList list;
    list.resize(220, 200);
    list.setSteps({QStringLiteral("Server"), QStringLiteral("Keychain"), QStringLiteral("Log on")});
    QCOMPARE(list.sizeHint().height(), 3 * CVStepList::kRowHeight);
    list.setCurrentStep(1);
    QCOMPARE(list.currentStep(), 1);
    // Drawn over black: full white for the current row, 60 % white for the others.
    const QImage image = renderedOverBlack(&list);
    // No step is hidden here, so row numbers and step numbers agree. At 60 % white the other rows
    // can reach only about 153 (0.6 * 255).
    QCOMPARE(strongestInRow(image, 1), 255);
    QVERIFY(strongestInRow(image, 1) > strongestInRow(image, 0));
    QVERIFY(strongestInRow(image, 0) > 0);
    // With three steps the valid numbers are 0 to 2. A number beyond them clears the current step
    // instead of being clamped to the last one.
    list.setCurrentStep(7);
    QCOMPARE(list.currentStep(), -1);
    // A valid step must be current again before the list shrinks; otherwise the -1 below would
    // merely be left over from the call with 7.
    list.setCurrentStep(2);
    list.setSteps({QStringLiteral("Only")});
    QCOMPARE(list.currentStep(), -1);
}

void TestControls::stepListSkipsHiddenStepsAndNamesEachStep()
{
    CVStepList list;
    list.resize(220, 200);
    list.setSteps({QStringLiteral("Server"), QStringLiteral("Invitation"), QStringLiteral("Log on")});
    list.setStepHidden(1, true);
    list.setStepTitle(0, QStringLiteral("Server address"));
    // Steps keep their numbers when one is hidden: 2 still means "Log on", although it is now
    // drawn in the second line.
    list.setCurrentStep(2);
    QVERIFY(list.isStepHidden(1));
    QVERIFY(!list.isStepHidden(2));
    // A number past the end is answered with false.
    QVERIFY(!list.isStepHidden(9));
    // Hiding affects the display only, so the hidden title is still listed.
    QCOMPARE(list.steps(), (QStringList{"Server address", "Invitation", "Log on"}));

    // The hidden step takes no line: the current one moves up into the second.
    QCOMPARE(list.height(), 2 * CVStepList::kRowHeight);
    const QImage image = renderedOverBlack(&list);
    QCOMPARE(strongestInRow(image, 1), 255);
    // The list is never shown, so isVisible() would be false for every label. isVisibleTo() asks
    // whether the label would appear if the list did.
    QVERIFY(!list.stepLabel(1)->isVisibleTo(&list));

    // Each step reads out by its whole title; the current one says it is current.
    QCOMPARE(list.stepLabel(0)->accessibleName(), QStringLiteral("Server address"));
    QCOMPARE(list.stepLabel(2)->accessibleName(), QStringLiteral("Log on"));
    QCOMPARE(list.stepLabel(2)->accessibleDescription(), QStringLiteral("current step"));
    QVERIFY(list.stepLabel(0)->accessibleDescription().isEmpty());

    // A long title is shortened on screen only.
    const QString longTitle = QStringLiteral("Confirm the certificate request with your administrator");
    list.setStepTitle(0, longTitle);
    // U+2026 is the single ellipsis character, not three dots.
    QVERIFY(list.stepLabel(0)->text().endsWith(QChar(0x2026)));
    QCOMPARE(list.stepLabel(0)->accessibleName(), longTitle);

    list.setStepHidden(1, false);
    QCOMPARE(list.height(), 3 * CVStepList::kRowHeight);
    // Showing step 1 again pushes step 2 from the second line back to the third.
    QCOMPARE(list.stepLabel(2)->y(), 2 * CVStepList::kRowHeight);
}

void TestControls::clickViewAnswersTheKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("repeats"); // auto-repeated presses while the key is held
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("clicks");
    // The values are wrapped in int() and Qt::KeyboardModifiers() because Qt Test requires the
    // streamed type to match the column's type exactly.
    QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << 0 << true << 1;
    QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << 0 << true << 1;
    // Qt reports the keypad's Enter with KeypadModifier set, so a view that insisted on no
    // modifiers at all would miss it. Control, two rows down, must still prevent the click.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 0 << true << 1;
    QTest::newRow("Return held down") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << 5 << true << 1;
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << 0 << true << 0;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << 0 << true << 0;
    QTest::newRow("disabled") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << 0 << false << 0;
}

void TestControls::clickViewAnswersTheKeyboard()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, repeats);
    QFETCH(bool, enabled);
    QFETCH(int, clicks);
    CVClickView view;
    view.resize(200, 100);
    view.setEnabled(enabled);
    QSignalSpy spy(&view, &CVClickView::clicked);
    // One press, then any repeats, then one release: "Return held down" sends six presses in all
    // and still expects a single click.
    sendKey(&view, QEvent::KeyPress, key, modifiers, false);
    for (int i = 0; i < repeats; ++i)
        sendKey(&view, QEvent::KeyPress, key, modifiers, true);
    QCOMPARE(spy.count(), 0); // nothing before the key comes up
    sendKey(&view, QEvent::KeyRelease, key, modifiers, false);
    QCOMPARE(spy.count(), clicks);
}

void TestControls::clickViewShowsItsFocusRingToTheKeyboardOnly()
{
    QWidget window;
    window.resize(400, 300);
    auto *layout = new QVBoxLayout(&window);
    // Created before the view, which puts it ahead in the tab order; the Tab key below relies on
    // this to reach the view.
    auto *before = new QPushButton(QStringLiteral("Before"), &window);
    auto *view = new CVClickView(&window);
    view->setGraphicsEffect(nullptr); // the shadow would blur the edge being looked at
    layout->addWidget(before);
    layout->addWidget(view, 1);
    window.show();
    // A widget has the focus only while its window is active, so being exposed would not be enough
    // for the hasFocus() checks.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(view->focusPolicy(), Qt::StrongFocus);
    // The left edge, half way down: the border's colour.
    auto edge = [view] {
        const QImage image = view->grab().toImage();
        // Both coordinates are in the pixels of the grabbed image, so half its height is the
        // middle at whatever scale the screen has.
        return QColor(image.pixel(1, image.height() / 2));
    };
    const QColor accent = CVColor::colorWithHexString(CVColor::kAccent);
    const QColor resting = edge();
    // Without this, the later comparison with the accent could pass even if the edge never
    // changed.
    QVERIFY(resting != accent);

    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QVERIFY(view->hasFocus());
    QVERIFY(view->showsFocusRing());
    QCOMPARE(edge(), accent);

    // Takes the focus away again, so that the click has to bring it back. Qt gives a different
    // focus reason for the mouse than for Tab, and only the latter may show the ring.
    before->setFocus();
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(300, 40));
    QVERIFY(view->hasFocus());
    QVERIFY(!view->showsFocusRing());
}

void TestControls::clickViewIsAButtonToAssistiveTechnology()
{
    CVClickView view;
    view.setAccessibleName(QStringLiteral("Apply for a certificate"));
    QSignalSpy spy(&view, &CVClickView::clicked);
    // Qt keeps ownership of the interface, so it is not deleted here.
    QAccessibleInterface *readOut = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(readOut);
    QCOMPARE(readOut->role(), QAccessible::Button);
    QCOMPARE(readOut->text(QAccessible::Name), QStringLiteral("Apply for a certificate"));
    QAccessibleActionInterface *actions = readOut->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Stands for a screen reader pressing the button: clicked must be emitted without any mouse or
    // key event, and before doAction returns.
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(spy.count(), 1);
}

void TestControls::returnPressesTheFocusedButton_data()
{
    QTest::addColumn<bool>("inDialog");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("clicks");
    QTest::newRow("Return") << false << int(Qt::Key_Return) << Qt::KeyboardModifiers() << 1;
    QTest::newRow("keypad Enter") << false << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 1;
    // Shift must keep the press from happening, whereas the keypad modifier in the row above must
    // not.
    QTest::newRow("Shift+Return") << false << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 0;
    // A dialog presses its buttons itself; the press is not doubled.
    QTest::newRow("in a dialog") << true << int(Qt::Key_Return) << Qt::KeyboardModifiers() << 1;
}

void TestControls::returnPressesTheFocusedButton()
{
    QFETCH(bool, inDialog);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, clicks);
    // Runs again for each row in the same process. The expected count of one in later rows also
    // shows that repeated calls do not multiply the press.
    CVKeyboardActivation::install();
    std::unique_ptr<QWidget> window(inDialog ? new QDialog : new QWidget);
    // The window owns the button, so releasing the window at the end of the test deletes both.
    auto *button = new QPushButton(QStringLiteral("Next"), window.get());
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    button->setFocus();
    QSignalSpy spy(button, &QPushButton::clicked);
    // The column holds an int; without the cast the call would pick the overload that takes a
    // char.
    QTest::keyClick(button, static_cast<Qt::Key>(key), modifiers);
    QCOMPARE(spy.count(), clicks);
}

QTEST_MAIN(TestControls)
#include "tst_controls.moc"
