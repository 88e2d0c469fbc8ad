#include "controls/CVArtwork.h"
#include "controls/CVBusyIndicator.h"
#include "controls/CVClickView.h"
#include "controls/CVColor.h"
#include "controls/CVRichTextLabel.h"
#include "controls/CVStepList.h"
#include "controls/CVStyle.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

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
};

void TestControls::colorFromHexText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QColor>("color");
    QTest::newRow("content background") << "#F5F6F6" << true << QColor(0xF5, 0xF6, 0xF6);
    QTest::newRow("lower case, no hash") << "1d6fd8" << true << QColor(0x1D, 0x6F, 0xD8);
    QTest::newRow("with alpha") << "#801F2328" << true << QColor(0x1F, 0x23, 0x28, 0x80);
    QTest::newRow("surrounding blanks") << "  #FFFFFF " << true << QColor(Qt::white);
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
    if (valid)
        QCOMPARE(made.rgba(), color.rgba());
}

void TestControls::clickViewReportsClicksReleasedInside_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<int>("clicks");
    QTest::newRow("inside") << true << QPoint(50, 40) << 1;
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
    QCOMPARE(view.cursor().shape(), enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TestControls::artworkIsDrawnAtEachScale_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qreal>("scale");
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
    QCOMPARE(pixmap.size(), QSize(48, 48) * scale);
    QCOMPARE(pixmap.devicePixelRatio(), scale);
    // Something is drawn, and the centre of every image carries ink.
    const QImage image = pixmap.toImage();
    int inked = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            inked += qAlpha(image.pixel(x, y)) > 0;
    QVERIFY(inked > image.width() * image.height() / 40);
    QVERIFY(CVArtwork::imageNamed(QStringLiteral("NoSuchImage"), 48).isNull());
}

void TestControls::styleSheetUsesTheNamedColours()
{
    const QString css = CVStyle::applicationStyleSheet();
    for (const QString &color : {CVColor::kText, CVColor::kSecondaryText, CVColor::kAccent, CVColor::kAccentPressed,
                                 CVColor::kAccentDisabled, CVColor::kFieldBorder})
        QVERIFY2(css.contains(color), qPrintable(color));
    QVERIFY(!css.contains(QLatin1Char('%')));
    CVStyle::installApplicationStyle();
    QCOMPARE(qApp->styleSheet(), css);
    QCOMPARE(QApplication::palette().color(QPalette::Window), CVColor::colorWithHexString(CVColor::kContentBackground));
}

void TestControls::busyIndicatorIsFiftyPointsSquare()
{
    CVBusyIndicator indicator;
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
    label.setPieces({QStringLiteral("Open "), QStringLiteral("Gear"), QStringLiteral(" Settings.")}, 10, Qt::white, 13);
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
    QImage image(list.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    list.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    auto strongest = [&image](int row) {
        int best = 0;
        for (int y = row * CVStepList::kRowHeight; y < (row + 1) * CVStepList::kRowHeight; ++y)
            for (int x = 20; x < image.width(); ++x)
                best = qMax(best, qRed(image.pixel(x, y)));
        return best;
    };
    QCOMPARE(strongest(1), 255);
    QVERIFY(strongest(1) > strongest(0));
    list.setCurrentStep(7);
    QCOMPARE(list.currentStep(), -1);
    list.setCurrentStep(2);
    list.setSteps({QStringLiteral("Only")});
    QCOMPARE(list.currentStep(), -1);
}

QTEST_MAIN(TestControls)
#include "tst_controls.moc"
