/*
 * Checks how CVMobileConfigParser pulls the text of data elements out of a configuration profile.
 * One slot feeds raw bytes, including binary ones around the markup, and expects cleaned Base64
 * strings. The other feeds text and compares the uncleaned contents with dataElementsByExpression,
 * which serves as the reference for awkward nesting.
 */
#include "DataElementExpression.h"
#include "enroll/CVMobileConfigParser.h"

#include <QRegularExpression>
#include <QTest>

class TestCVMobileConfigParser : public QObject
{
    Q_OBJECT

private slots:
    void arrayBase64StringFromData_data();
    void arrayBase64StringFromData();
    void contentsMatchTheExpression_data();
    void contentsMatchTheExpression();
};

void TestCVMobileConfigParser::arrayBase64StringFromData_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty") << QByteArray() << QStringList();
    QTest::newRow("no data element") << QByteArray("<plist><dict><key>a</key><string>b</string></dict></plist>")
                                     << QStringList();
    // Line ends, tabs, the space, the vertical tab 0x0b and DEL 0x7f all drop out, so "QUJD REVG"
    // with its trailing controls becomes "QUJDREVG".
    QTest::newRow("CA profile wrapped over lines with tabs")
        << QByteArray("<plist><dict><key>PayloadContent</key>\n"
                      "\t\t<data>\n\t\tTUlJQmtUQ0NB\n\t\tVGlnQXdJQkFn\r\n\t\tSUpBTw==\n\t\t</data>\n"
                      "\t\t<key>x</key><data>\n\t\tQUJD REVG\x0b\x7f\n\t\t</data></dict></plist>")
        << QStringList{"TUlJQmtUQ0NBVGlnQXdJQkFnSUpBTw==", "QUJDREVG"};
    // The explicit length of 52 is needed because the literal holds zero bytes; without it
    // QByteArray would stop at the first one, after 3 bytes. Update it when the literal changes.
    QTest::newRow("binary bytes around the text")
        << QByteArray("\x30\x82\xff\x00\xc3(\xe9<data>QUJD\nREVG</data>\x80\x81\xfe\x00<data>R0hJ</data>\xa0\x00", 52)
        << QStringList{"QUJDREVG", "R0hJ"};
    // Read as Latin-1, 0xA0 is a no-break space, 0x85 a control and 0xAD a soft hyphen; all three
    // go, leaving "QUJDRA==".
    QTest::newRow("bytes beyond ASCII inside a data element removed where they are space or control")
        << QByteArray("<data>QU\xa0JD\x85\xadRA==</data>") << QStringList{"QUJDRA=="};
    // An element with nothing left after cleaning still yields an empty string, so positions in
    // the result match the elements in the document.
    QTest::newRow("empty data element") << QByteArray("<data></data><data> \n </data>") << QStringList{"", ""};
    // Without its closing tag the last element is dropped, and the complete one before it is kept.
    QTest::newRow("last element unterminated") << QByteArray("<data>QQ==</data><data>Qg==") << QStringList{"QQ=="};
}

void TestCVMobileConfigParser::arrayBase64StringFromData()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, expected);

    QCOMPARE(CVMobileConfigParser::arrayBase64StringFromData(document), expected);
}

void TestCVMobileConfigParser::contentsMatchTheExpression_data()
{
    // There is no expected column: the reference is computed from the same text at run time, so a
    // new row needs nothing but input.
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("two elements, line ends kept") << QStringLiteral("<data>a\r\nb</data> x <data>\tc </data>");
    // Two opening tags come before the first closing one, so a scanner has to choose where the
    // element begins. The reference settles that choice here and in the next two rows.
    QTest::newRow("nested opening tag") << QStringLiteral("<data>a<data>b</data>c</data>");
    QTest::newRow("content ending in an opening tag") << QStringLiteral("<data>a<data></data>x<data>b</data>");
    QTest::newRow("opening tags back to back") << QStringLiteral("<data><data><data></data></data>");
    QTest::newRow("closing tag first") << QStringLiteral("</data><data>a</data></data>");
    QTest::newRow("empty element then a stray closing tag") << QStringLiteral("<data></data>x</data>");
    QTest::newRow("unterminated") << QStringLiteral("<data>a</data><data>b");
    QTest::newRow("adjacent") << QStringLiteral("<data>a</data><data>b</data><data></data>");
    QTest::newRow("attributes are not an opening tag") << QStringLiteral("<data id=\"1\">a</data>");
    QTest::newRow("no closing tag at all") << QStringLiteral("<data><data><data>");
}

void TestCVMobileConfigParser::contentsMatchTheExpression()
{
    QFETCH(QString, text);

    QCOMPARE(CVMobileConfigParser::arrayTextCheckingResultFromContent(text), dataElementsByExpression(text));
}

QTEST_GUILESS_MAIN(TestCVMobileConfigParser)
#include "tst_cvmobileconfigparser.moc"
