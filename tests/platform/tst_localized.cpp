#include "platform/Localized.h"

#include <QCoreApplication>
#include <QTest>

class TestLocalized : public QObject
{
    Q_OBJECT

private slots:
    void looksUpKeys_data();
    void looksUpKeys();
};

void TestLocalized::looksUpKeys_data()
{
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");

    QTest::newRow("japanese") << QStringList{"ja-JP"} << "ja" << "open" << QStringLiteral("開く");
    QTest::newRow("english") << QStringList{"en-GB"} << "en" << "open" << "Open";
    QTest::newRow("unknown language falls back to english") << QStringList{"xx", "de-DE"} << "en" << "open" << "Open";
    QTest::newRow("second preference used") << QStringList{"de-DE", "ja"} << "ja" << "open" << QStringLiteral("開く");
    QTest::newRow("key without entry shows as it stands") << QStringList{"ja"} << "ja" << "No such key" << "No such key";
}

void TestLocalized::looksUpKeys()
{
    QFETCH(QStringList, languages);
    QFETCH(QString, loaded);
    QFETCH(QString, key);
    QFETCH(QString, text);
    QCOMPARE(Localized::installTranslator(languages), loaded);
    QCOMPARE(CVLocalizedString(key.toUtf8().constData()), text);
}

QTEST_GUILESS_MAIN(TestLocalized)
#include "tst_localized.moc"
