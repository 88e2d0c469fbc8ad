/*
 * Runs the static text, date and version helpers of CVUtil against tables of inputs and expected
 * results. Each function whose name ends in _data fills rows, and Qt Test then calls the function
 * of the same name once per row, which fetches the columns by name and compares. Expected values
 * for long numbers come from digit-by-digit multiplication in the target base. The day-count test
 * pins Clock to a fixed moment, and cleanup releases it before the next row runs.
 */
#include "platform/Clock.h"
#include "platform/CVUtil.h"

#include <QtTest>

#include <optional>

namespace {

// Multiplies a digit text in the given base by a small factor, the slow and obvious way, so the
// long-number rows get their expected values from a method that shares nothing with the code
// under test.
QString multiplyDigits(const QString &digits, int base, int factor)
{
    // A digit's position is its value, so bases up to 16 work. Letters must be upper case, because
    // indexOf gives -1 for a lower-case one and the product would be wrong.
    static const QString alphabet = QStringLiteral("0123456789ABCDEF");
    QString out;
    int carry = 0;
    // Works from the last digit to the first, as on paper. "8" in base 16 times 2 gives value 16,
    // so digit 0 is written and 1 is carried.
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        const int value = int(alphabet.indexOf(digits.at(i))) * factor + carry;
        out.prepend(alphabet.at(value % base));
        carry = value / base;
    }
    // Writes what is still carried as new leading digits, which turns the "0" of the example above
    // into "10". With the factors 2 and 3 one digit is enough; the loop lets larger factors work
    // too.
    while (carry > 0) {
        out.prepend(alphabet.at(carry % base));
        carry /= base;
    }
    return out;
}

// Starts at "1", so exponent 0 gives "1". In base 16, factor 2 and exponent 4 go through 1, 2, 4,
// 8 and end at 10.
QString power(int factor, int exponent, int base)
{
    QString value = QStringLiteral("1");
    for (int i = 0; i < exponent; ++i)
        value = multiplyDigits(value, base, factor);
    return value;
}

} // namespace

class TestCVUtil : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after every row, including a failed one, so a pinned time can't leak into
    // another test.
    void cleanup() { Clock::reset(); }

    void hexStringFromDecimalString_data()
    {
        QTest::addColumn<QString>("decimal");
        QTest::addColumn<QString>("hex");
        QTest::newRow("zero") << "0"
                              << "0";
        QTest::newRow("zeros") << "000"
                               << "0";
        // Empty text counts as zero here, while text with a foreign character gives an empty
        // result.
        QTest::newRow("empty") << ""
                               << "0";
        QTest::newRow("one digit") << "7"
                                   << "7";
        QTest::newRow("fifteen") << "15"
                                 << "F";
        QTest::newRow("sixteen") << "16"
                                 << "10";
        QTest::newRow("255") << "255"
                             << "FF";
        QTest::newRow("leading zeros") << "0042"
                                       << "2A";
        QTest::newRow("2^32") << "4294967296"
                              << "100000000";
        // This is the first value that no longer fits in 64 unsigned bits and needs 17 hex digits.
        // The next row is the last one that fits.
        QTest::newRow("2^64") << "18446744073709551616"
                              << "10000000000000000";
        QTest::newRow("2^64 - 1") << "18446744073709551615"
                                  << "FFFFFFFFFFFFFFFF";
        // In hex this is a 1 followed by 50 zeros, since each hex digit holds four bits. The power
        // of 3 below has no such regular pattern, so its digits exercise the carries as well.
        QTest::newRow("2^200") << power(2, 200, 10) << power(2, 200, 16);
        QTest::newRow("3^150") << power(3, 150, 10) << power(3, 150, 16);
        // One bad character spoils the whole text: the valid start "12" must not come back as "C".
        QTest::newRow("not digits") << "12a"
                                    << "";
    }
    void hexStringFromDecimalString()
    {
        QFETCH(QString, decimal);
        QFETCH(QString, hex);
        QCOMPARE(CVUtil::hexStringFromDecimalString(decimal), hex);
    }

    void trimLeadingZerosFromHexString_data()
    {
        QTest::addColumn<QString>("text");
        // The optional keeps "no result" apart from a result text, which a plain string column
        // could not do.
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("zero") << "0" << std::optional<QString>(QStringLiteral("0"));
        // Trimming stops before the last digit, so a text made of zeros keeps one of them.
        QTest::newRow("two zeros") << "00" << std::optional<QString>(QStringLiteral("0"));
        QTest::newRow("leading zero") << "0A" << std::optional<QString>(QStringLiteral("A"));
        QTest::newRow("inner zeros kept") << "00A00" << std::optional<QString>(QStringLiteral("A00"));
        QTest::newRow("no zeros") << "FF" << std::optional<QString>(QStringLiteral("FF"));
        // Empty input has no digit to keep and gives no value at all.
        QTest::newRow("empty") << "" << std::optional<QString>();
    }
    void trimLeadingZerosFromHexString()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(CVUtil::trimLeadingZerosFromHexString(text), expected);
    }

    void isDigitsOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("letter") << "12a" << false;
        QTest::newRow("leading zeros") << "0012" << true;
        QTest::newRow("blank") << "1 2" << false;
        QTest::newRow("sign") << "-12" << false;
        // U+0663 is a digit to Unicode, and QChar::isDigit accepts it. Only the ASCII digits may
        // pass.
        QTest::newRow("non-ASCII digit") << QStringLiteral("1\u0663") << false;
    }
    void isDigitsOnly()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(CVUtil::isDigitsOnly(text), expected);
    }

    void xmlEscape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("less and amp") << "a<b&c"
                                      << "a&lt;b&amp;c";
        // Existing entities get no special treatment: the ampersand is escaped wherever it stands.
        QTest::newRow("entity escaped again") << "&lt;"
                                              << "&amp;lt;";
        // Guards the order of replacement. If the ampersand came last, "<" would first become
        // "&lt;" and then "&amp;lt;".
        QTest::newRow("all five") << "&\"'><"
                                  << "&amp;&quot;&apos;&gt;&lt;";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("plain") << "corp.example"
                               << "corp.example";
    }
    void xmlEscape()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(CVUtil::xmlEscape(text), expected);
    }

    void encodePercentString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Two steps are at work: XML escaping turns "&" into "&amp;", then percent encoding turns
        // that into "%26amp%3B". Swapping them would give another text.
        QTest::newRow("computer name") << "A B&C"
                                       << "A%20B%26amp%3BC";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("letters and digits") << "Abc019"
                                            << "Abc019";
        // Encoding goes by UTF-8 bytes, so the one accented letter becomes two escapes, C3 and A9.
        QTest::newRow("non-ASCII") << QStringLiteral("caf\u00e9") << "caf%C3%A9";
        // QUrl::toPercentEncoding would leave these four marks alone by default. Here only ASCII
        // letters and digits stay as they are.
        QTest::newRow("unreserved URL characters too") << "a-b_c.d~"
                                                       << "a%2Db%5Fc%2Ed%7E";
        QTest::newRow("quote") << "\""
                               << "%26quot%3B";
    }
    void encodePercentString()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(CVUtil::encodePercentString(text), expected);
    }

    void getDaysFromNowToDateString_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<qint64>("expected");
        const QString standard = QStringLiteral("yyyy/MM/dd HH:mm:ss");
        // The rows follow one rule: cut the difference in days towards zero, then add 1. So 10.5
        // gives 10 + 1 = 11, -3.2 gives -3 + 1 = -2, and half a day past gives 0 + 1 = 1.
        QTest::newRow("10.5 days ahead") << 10 << 12 * 3600 << standard << qint64(11);
        QTest::newRow("3.2 days past") << -3 << -17280 << standard << qint64(-2);
        QTest::newRow("now") << 0 << 0 << standard << qint64(1);
        QTest::newRow("one second short of a day") << 0 << 86399 << standard << qint64(1);
        QTest::newRow("exactly one day") << 1 << 0 << standard << qint64(2);
        QTest::newRow("half a day past") << 0 << -12 * 3600 << standard << qint64(1);
        // The text is written in another pattern than the one the day count reads, so it can't be
        // parsed and the result is 0.
        QTest::newRow("another pattern") << 5 << 0 << QStringLiteral("yyyy-MM-dd HH:mm:ss") << qint64(0);
    }
    void getDaysFromNowToDateString()
    {
        QFETCH(int, days);
        QFETCH(int, seconds);
        QFETCH(QString, pattern);
        QFETCH(qint64, expected);
        // The moment has no milliseconds because the text keeps whole seconds only. A lost
        // fraction would pull the "exactly one day" row below 24 hours and turn its 2 into a 1.
        const QDateTime now(QDate(2024, 6, 10), QTime(20, 0));
        Clock::setNow(now);
        const QString text = CVUtil::dateStringFromDate(now.addDays(days).addSecs(seconds), pattern);
        QCOMPARE(CVUtil::getDaysFromNowToDateString(text), expected);
    }

    void daysFromNowToUnreadableText()
    {
        QCOMPARE(CVUtil::getDaysFromNowToDateString(QString()), qint64(0));
        QCOMPARE(CVUtil::getDaysFromNowToDateString(QStringLiteral("soon")), qint64(0));
    }

    void dateTexts()
    {
        const QDateTime moment(QDate(2024, 3, 1), QTime(20, 5, 9));
        QCOMPARE(CVUtil::dateStringWithDefaultFormatFromDate(moment), QStringLiteral("2024/03/01 20:05:09"));
        QCOMPARE(CVUtil::dateWithDefaultFormatFromDateString(QStringLiteral("2024/03/01 20:05:09")),
                 std::optional<QDateTime>(moment));
        // A date with other separators and no time is refused as a whole; no partial date comes
        // back.
        QCOMPARE(CVUtil::dateWithDefaultFormatFromDateString(QStringLiteral("2024-03-01")), std::nullopt);
        QCOMPARE(CVUtil::convertDateString(QStringLiteral("2024/03/01 20:05:09"), QStringLiteral("yyyy/MM/dd HH:mm:ss"),
                                           QStringLiteral("yyyyMMdd")),
                 QStringLiteral("20240301"));
        // Unreadable input converts to an empty text, not to the input itself.
        QCOMPARE(CVUtil::convertDateString(QStringLiteral("not a date"), QStringLiteral("yyyy/MM/dd HH:mm:ss"),
                                           QStringLiteral("yyyyMMdd")),
                 QString());
        QCOMPARE(CVUtil::dateFormatterWithFormat(QStringLiteral("yyyyMMdd")).pattern(), QStringLiteral("yyyyMMdd"));
    }

    void versionAndLanguage()
    {
        // Dots are removed from the short version only, and the build version is appended as it
        // is. For example, "1.2.3" and "45" would give "12345".
        QCOMPARE(CVUtil::getFullVersionString(), QStringLiteral(CORVANE_SHORT_VERSION).remove(QLatin1Char('.'))
                                                     + QStringLiteral(CORVANE_BUILD_VERSION));
        // Demands a bare two-letter code, so a locale name such as "de_DE" fails. The second
        // argument prints the actual value on failure.
        QVERIFY2(QRegularExpression(QStringLiteral("^[a-z]{2}$")).match(CVUtil::getLanguage()).hasMatch(),
                 qPrintable(CVUtil::getLanguage()));
    }
};

QTEST_GUILESS_MAIN(TestCVUtil)
#include "tst_cvutil.moc"
