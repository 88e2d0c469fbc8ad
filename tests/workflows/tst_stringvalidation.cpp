/*
 * Checks three text tests, for mail addresses, for characters above U+FEFF and for decimal digits,
 * with tables of inputs and expected answers. The functions keep no state between rows, so rows
 * can be added or reordered freely. Many rows sit on a boundary, such as a code point next to the
 * limit or half of a surrogate pair, and pin down behaviour that a simpler check would get wrong.
 */
#include "workflows/StringValidation.h"

#include <QTest>

class TestStringValidation : public QObject
{
    Q_OBJECT

private slots:
    void mailAddresses_data();
    void mailAddresses();
    void charactersAboveFEFF_data();
    void charactersAboveFEFF();
    void decimalDigits_data();
    void decimalDigits();
};

void TestStringValidation::mailAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("plain address") << "taro.yamada@example.co.jp" << true;
    QTest::newRow("apostrophe in local part") << "o'brien@example.com" << true;
    // The same signs are accepted on both sides of the at sign, so the domain is not held to host
    // name rules.
    QTest::newRow("every allowed sign") << "a-'!#$%&*+/=?^_`{|}~.z@ex-'!#$%&*+/=?^_`{|}~ample.com" << true;
    QTest::newRow("dots inside local part") << "a..b@example.com" << true;
    // Dots are judged differently on each side: the local part may start with one or have two in a
    // row but not end with one, while the domain allows none of the three.
    QTest::newRow("leading dot in local part") << ".a@example.com" << true;
    QTest::newRow("one-letter parts") << "a@b" << true;
    QTest::newRow("two dots in a row in domain") << "user@example..com" << false;
    QTest::newRow("local part ends with dot") << "user.@example.com" << false;
    QTest::newRow("leading dot in domain") << "user@.example.com" << false;
    QTest::newRow("trailing dot in domain") << "user@example.com." << false;
    QTest::newRow("no at sign") << "user.example.com" << false;
    QTest::newRow("two at signs") << "user@host@example.com" << false;
    QTest::newRow("empty local part") << "@example.com" << false;
    QTest::newRow("empty domain") << "user@" << false;
    QTest::newRow("empty text") << "" << false;
    QTest::newRow("space inside") << "us er@example.com" << false;
    // In many regular expression dialects $ also matches before a final line break. This row makes
    // sure that the whole text is checked.
    QTest::newRow("trailing line break") << "user@example.com\n" << false;
    QTest::newRow("leading line break") << "\nuser@example.com" << false;
    QTest::newRow("comma") << "user,x@example.com" << false;
    QTest::newRow("full-width letters") << QString::fromUtf8("ｕｓｅｒ@example.com") << false;
    QTest::newRow("full-width at sign") << QString::fromUtf8("user＠example.com") << false;
    QTest::newRow("kana below U+FEFF") << QString::fromUtf8("たろう@example.com") << false;
    QTest::newRow("accented letter") << QString::fromUtf8("josé@example.com") << false;
    QTest::newRow("emoji outside the BMP") << QString::fromUtf8("user\U0001F600@example.com") << false;
}

void TestStringValidation::mailAddresses()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(Validation::isValidEmail(text), valid);
}

void TestStringValidation::charactersAboveFEFF_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("contains");

    QTest::newRow("empty text") << "" << false;
    QTest::newRow("ASCII") << "abc123@." << false;
    QTest::newRow("hiragana is below") << QString::fromUtf8("あいう") << false;
    // The limit itself is excluded. The character is written as a number because U+FEFF is
    // invisible in source text.
    QTest::newRow("U+FEFF itself is not above") << QString(QChar(0xFEFF)) << false;
    QTest::newRow("U+FF00 is above") << QString(QChar(0xFF00)) << true;
    QTest::newRow("full-width digit after ASCII") << QString::fromUtf8("12３") << true;
    // In UTF-16 this is D83D DE00, and both units are below FEFF. Comparing unit by unit would
    // answer false, so surrogates have to count as above, even unpaired as in the last two rows.
    QTest::newRow("emoji, a surrogate pair") << QString::fromUtf8("\U0001F600") << true;
    QTest::newRow("CJK extension B, a surrogate pair") << QString::fromUtf8("\U00020B9F") << true;
    QTest::newRow("unpaired high surrogate") << QString(QChar(0xD83D)) << true;
    QTest::newRow("unpaired low surrogate") << QString(QChar(0xDE00)) << true;
}

void TestStringValidation::charactersAboveFEFF()
{
    QFETCH(QString, text);
    QFETCH(bool, contains);
    QCOMPARE(Validation::isConstainFullWidthCharacter(text), contains);
}

void TestStringValidation::decimalDigits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("digits");

    // Empty text passes, so a caller that needs a value has to check for emptiness itself.
    QTest::newRow("empty text passes") << "" << true;
    QTest::newRow("ASCII digits") << "8443" << true;
    // A pass doesn't mean ASCII: decimal digits of other scripts are accepted too.
    QTest::newRow("full-width digits") << QString::fromUtf8("８４４３") << true;
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("٤٤٣") << true;
    QTest::newRow("Devanagari digits") << QString::fromUtf8("४४३") << true;
    // Each digit is a surrogate pair, so the text has to be read by code point, not by UTF-16
    // unit.
    QTest::newRow("mathematical bold digits outside the BMP") << QString::fromUtf8("\U0001D7CF\U0001D7D0") << true;
    QTest::newRow("letter") << "84a3" << false;
    QTest::newRow("space around") << " 443 " << false;
    QTest::newRow("sign") << "-443" << false;
    // Superscript two and the roman numeral are numeric characters in Unicode but not in its
    // decimal digit category.
    QTest::newRow("superscript two is no decimal digit") << QString::fromUtf8("4²") << false;
    QTest::newRow("roman numeral") << QString::fromUtf8("Ⅻ") << false;
    // D835 is the first half of the bold digits above; on its own it is no digit.
    QTest::newRow("unpaired surrogate") << QString(QChar(0xD835)) << false;
}

void TestStringValidation::decimalDigits()
{
    QFETCH(QString, text);
    QFETCH(bool, digits);
    QCOMPARE(Validation::isNumber(text), digits);
}

// Runs without any application object, so the functions tested here must not need one.
QTEST_APPLESS_MAIN(TestStringValidation)
#include "tst_stringvalidation.moc"
