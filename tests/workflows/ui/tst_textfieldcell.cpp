/*
 * Types and pastes text into a QLineEdit that carries a CVTextFieldCell and compares what the
 * field holds afterwards. Each data row sets the length limit, the digits rule and the echo mode,
 * then gives the text typed, the text pasted and the result. The rows pin down one difference:
 * typing is judged key by key, so a refused character is dropped and the rest goes on, while a
 * paste is taken or refused whole.
 */
#include "controls/CVTextFieldCell.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

class TestTextFieldCell : public QObject
{
    Q_OBJECT

private slots:
    void typingAndPasting_data();
    void typingAndPasting();
};

void TestTextFieldCell::typingAndPasting_data()
{
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<bool>("onlyDigits");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("expected");

    const QString thirtyTwo(32, QLatin1Char('n'));
    const QString forty(40, QLatin1Char('z'));
    QTest::newRow("33rd character refused") << 32 << false << false << thirtyTwo + "x" << "" << thirtyTwo;
    QTest::newRow("33rd character refused, secure") << 32 << false << true << thirtyTwo + "x" << "" << thirtyTwo;
    // With 84 in the field the a is refused, then 4 and 3 are taken, which leaves 8443.
    QTest::newRow("letter refused in a digits field") << 5 << true << false << "84a43" << "" << "8443";
    QTest::newRow("a lone sign is refused as typed") << 0 << true << false << "-12" << "" << "12";
    QTest::newRow("a sign pasted with digits is taken") << 0 << true << false << "" << "-12" << "-12";
    QTest::newRow("no length limit at 0") << 0 << false << false << forty << "" << forty;
    // 3 typed and 6 pasted make 9, over the limit of 8, so nothing of the paste stays; the 3 and 5
    // of the next row just fit.
    QTest::newRow("too long paste refused whole") << 8 << false << false << "abc" << "defghi" << "abc";
    QTest::newRow("fitting paste taken") << 8 << false << false << "abc" << "defgh" << "abcdefgh";
    QTest::newRow("paste with a letter refused whole") << 0 << true << false << "12" << "34x" << "12";
}

void TestTextFieldCell::typingAndPasting()
{
    QFETCH(int, maxLength);
    QFETCH(bool, onlyDigits);
    QFETCH(bool, secure);
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, expected);

    QLineEdit field;
    if (secure)
        field.setEchoMode(QLineEdit::Password);
    CVTextFieldCell *cell = CVTextFieldCell::install(&field, maxLength, onlyDigits);
    QVERIFY(cell);
    QCOMPARE(field.validator(), cell);
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    field.setFocus();

    QTest::keyClicks(&field, typed);
    if (!pasted.isEmpty()) {
        QApplication::clipboard()->setText(pasted);
        field.paste();
    }
    QCOMPARE(field.text(), expected);
}

QTEST_MAIN(TestTextFieldCell)
#include "tst_textfieldcell.moc"
