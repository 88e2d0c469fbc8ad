#include "platform/StringFormat.h"

#include <QTest>

class TestStringFormat : public QObject
{
    Q_OBJECT

private slots:
    void formats_data();
    void formats();
    void describesCollections();
};

void TestStringFormat::formats_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");

    QTest::newRow("object placeholder") << CVFormat("Velmora Corvane Version %@", QStringLiteral("1001"))
                                        << "Velmora Corvane Version 1001";
    QTest::newRow("two objects") << CVFormat("%@%@", QStringLiteral("100"), QStringLiteral("1")) << "1001";
    QTest::newRow("integers") << CVFormat("%d/%ld/%lu/%i", -3, 40L, 7UL, 9) << "-3/40/7/9";
    QTest::newRow("hex bytes") << CVFormat("%02X:%02X:%02x", 10, 255, 171) << "0A:FF:ab";
    QTest::newRow("float precision") << CVFormat("%.2f", 3.14159) << "3.14";
    QTest::newRow("percent sign") << CVFormat("100%% of %@", QStringLiteral("it")) << "100% of it";
    QTest::newRow("object of a number") << CVFormat("%@", 42) << "42";
    QTest::newRow("number of a text") << CVFormat("%d", QStringLiteral("x")) << "x";
    QTest::newRow("missing argument prints nothing") << CVFormat("a%@b%dc") << "abc";
    QTest::newRow("extra argument ignored") << CVFormat("a", 1) << "a";
    QTest::newRow("unknown conversion kept") << CVFormat("%y %@", QStringLiteral("z")) << "%y z";
    QTest::newRow("unfinished specifier kept") << CVFormat("end %") << "end %";
    QTest::newRow("utf8 format and argument") << CVFormat("証明書 %@", QStringLiteral("é")) << "証明書 é";
    QTest::newRow("c string") << CVFormat("%s-%@", "abc", "def") << "abc-def";
    QTest::newRow("width on text") << CVFormat("[%5@][%-3@]", QStringLiteral("ab"), QStringLiteral("c"))
                                   << "[   ab][c  ]";
}

void TestStringFormat::formats()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestStringFormat::describesCollections()
{
    const QVariantMap map{{"a", 1}, {"list", QStringList{"x", "y"}}};
    QCOMPARE(CVFormat("%@", map), QStringLiteral("{\n    a = 1;\n    list = (\n        x,\n        y\n    );\n}"));
    QCOMPARE(CVFormat("%@", QByteArray::fromHex("0102030405")), QStringLiteral("<01020304 05>"));
    QCOMPARE(CVFormat("%@", QVariant()), QStringLiteral("(null)"));
}

QTEST_APPLESS_MAIN(TestStringFormat)
#include "tst_stringformat.moc"
