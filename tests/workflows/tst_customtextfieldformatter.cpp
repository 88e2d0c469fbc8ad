/*
 * Checks which proposed texts a text field's formatter accepts under a maximum length and a
 * digits-only switch. One test takes a freshly built formatter and expects both rules to be open.
 * The other is table-driven: each row supplies both settings, a whole proposed text and the
 * expected verdict, and a new formatter is built per row, so no setting carries over.
 */
#include "workflows/CustomTextFieldFormatter.h"

#include <QTest>

#include <limits>

class TestCustomTextFieldFormatter : public QObject
{
    Q_OBJECT

private slots:
    void defaultsLeaveTextFree();
    void proposedTexts_data();
    void proposedTexts();
};

void TestCustomTextFieldFormatter::defaultsLeaveTextFree()
{
    const CustomTextFieldFormatter formatter;
    QCOMPARE(formatter.maximumLength(), std::numeric_limits<qint32>::max());
    QVERIFY(!formatter.onlyDigits());
    // A long text and one mixing letters with digits both pass, so neither rule applies before a
    // setter is called.
    QVERIFY(formatter.isPartialStringValid(QString(5000, QLatin1Char('x'))));
    QVERIFY(formatter.isPartialStringValid(QStringLiteral("letters and 123")));
}

void TestCustomTextFieldFormatter::proposedTexts_data()
{
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<bool>("onlyDigits");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<bool>("accepted");

    // Used as the limit in the digits rows, so a refusal there comes from the digits rule and not
    // from the length.
    const int free = std::numeric_limits<qint32>::max();

    QTest::newRow("length: at the limit") << 32 << false << QString(32, QLatin1Char('a')) << true;
    // The text is judged as a whole: 33 units against a limit of 32 are refused outright, not cut
    // to fit.
    QTest::newRow("length: one over, as a paste") << 32 << false << QString(33, QLatin1Char('a')) << false;
    QTest::newRow("length: empty") << 32 << false << "" << true;
    QTest::newRow("length: zero allows only the empty text") << 0 << false << "a" << false;
    // UTF-16 units count: one emoji is two.
    QTest::newRow("length: surrogate pair counts twice")
        << 1 << false << QString::fromUtf8("\U0001F600") << false;

    QTest::newRow("digits: empty") << free << true << "" << true;
    QTest::newRow("digits: plain") << free << true << "8443" << true;
    QTest::newRow("digits: leading zeros") << free << true << "007" << true;
    QTest::newRow("digits: minus sign") << free << true << "-12" << true;
    QTest::newRow("digits: plus sign") << free << true << "+12" << true;
    QTest::newRow("digits: leading spaces") << free << true << "  12" << true;
    QTest::newRow("digits: leading tab and line break") << free << true << "\t\n12" << true;
    // Twenty nines exceed even 64 bits, so the verdict must not depend on the number fitting a
    // machine integer.
    QTest::newRow("digits: beyond 32 bits still one integer") << free << true << "99999999999999999999" << true;
    // Whitespace may lead but not trail: "  12" passes and "12 " fails.
    QTest::newRow("digits: trailing space") << free << true << "12 " << false;
    QTest::newRow("digits: letter after") << free << true << "12a" << false;
    QTest::newRow("digits: letter only") << free << true << "a" << false;
    QTest::newRow("digits: sign alone") << free << true << "-" << false;
    QTest::newRow("digits: space alone") << free << true << " " << false;
    QTest::newRow("digits: two signs") << free << true << "+-1" << false;
    QTest::newRow("digits: space after sign") << free << true << "- 1" << false;
    QTest::newRow("digits: decimal point") << free << true << "1.5" << false;
    QTest::newRow("digits: two numbers") << free << true << "1 2" << false;
    QTest::newRow("digits: full-width digits") << free << true << QString::fromUtf8("１２") << false;
    QTest::newRow("digits: hexadecimal") << free << true << "0x1F" << false;

    // Five characters meet the limit exactly. The next two rows each break one rule, so either
    // rule alone is enough to refuse.
    QTest::newRow("both: digits within the limit") << 5 << true << "65535" << true;
    QTest::newRow("both: digits over the limit") << 5 << true << "655350" << false;
    QTest::newRow("both: letter within the limit") << 5 << true << "6553a" << false;
}

void TestCustomTextFieldFormatter::proposedTexts()
{
    QFETCH(int, maxLength);
    QFETCH(bool, onlyDigits);
    QFETCH(QString, newText);
    QFETCH(bool, accepted);

    CustomTextFieldFormatter formatter;
    formatter.setMaximumLength(maxLength);
    formatter.setIsOnlyDigits(onlyDigits);
    // Reading the settings back first separates a setter that did not take effect from a wrong
    // verdict.
    QCOMPARE(formatter.maximumLength(), maxLength);
    QCOMPARE(formatter.onlyDigits(), onlyDigits);
    QCOMPARE(formatter.isPartialStringValid(newText), accepted);
}

QTEST_APPLESS_MAIN(TestCustomTextFieldFormatter)
#include "tst_customtextfieldformatter.moc"
