#include "log/DiagnosticInfo.h"

#include "FakeDeviceTree.h"
#include "TestHome.h"
#include "platform/Clock.h"

#include <QStorageInfo>
#include <QSysInfo>
#include <QTest>

// The diagnostic information text, line by line, on machines that lack one value or another.

namespace {

std::optional<QString> optionalText(const QVariant &value)
{
    return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

const QString kLoginAPID = QStringLiteral("0a1b2c3d4e5f60718293a4b5c6d7e8f901234567");
const QString kSystemAPID = QStringLiteral("fedcba9876543210fedcba9876543210fedcba98");

} // namespace

class TestDiagnosticInfo : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { Clock::reset(); }

    void lines_data();
    void lines();
};

void TestDiagnosticInfo::lines_data()
{
    QTest::addColumn<QVariant>("loginAPID"); // invalid: not known
    QTest::addColumn<QVariant>("systemAPID");
    QTest::addColumn<bool>("typicalMachine"); // else a machine whose firmware and system name nothing
    QTest::addColumn<bool>("homeExists");
    // The expected lines; "<size>" stands for a decimal byte count of the home's file system.
    QTest::addColumn<QStringList>("expected");

    const QString kernel = QSysInfo::kernelVersion();
    const QStringList typical = {
        QStringLiteral("Velmora Corvane Version ") + QStringLiteral(CORVANE_SHORT_VERSION).remove(QLatin1Char('.'))
            + QStringLiteral(CORVANE_BUILD_VERSION),
        QStringLiteral("APID(User): ") + kLoginAPID,
        QStringLiteral("APID(System): ") + kSystemAPID,
        QStringLiteral("System Time: 2024/03/05 14:07:09"),
        QStringLiteral("Hardware Model: ThinkPad X1 Carbon"),
        QStringLiteral("OS Version: 14.5 (%1)").arg(kernel),
        QStringLiteral("File System Size: <size>"),
        QStringLiteral("File System Free Size: <size>"),
        QStringLiteral("Serial Number: C02XK1ABJGH5"),
        QStringLiteral("Vender Name: LENOVO"),
    };
    // The typical lines with some of them (by index) replaced.
    const auto with = [&typical](std::initializer_list<std::pair<int, const char *>> changes) {
        QStringList lines = typical;
        for (const auto &[index, line] : changes)
            lines[index] = QString::fromUtf8(line);
        return lines;
    };

    QTest::newRow("everything known") << QVariant(kLoginAPID) << QVariant(kSystemAPID) << true << true << typical;
    QTest::newRow("no login APID") << QVariant() << QVariant(kSystemAPID) << true << true
                                   << with({{1, "APID(User): (null)"}});
    QTest::newRow("no APID") << QVariant() << QVariant() << true << true
                             << with({{1, "APID(User): (null)"}, {2, "APID(System): (null)"}});
    // No model, no system version, no serial and no machine id to stand in for it, no vendor.
    QStringList bare = with({{4, "Hardware Model: (null)"}, {8, "Serial Number: "}, {9, "Vender Name: Apple Inc."}});
    bare[5] = QStringLiteral("OS Version: (null) (%1)").arg(kernel);
    QTest::newRow("bare machine") << QVariant(kLoginAPID) << QVariant(kSystemAPID) << false << true << bare;
    QTest::newRow("home that cannot be measured")
        << QVariant(kLoginAPID) << QVariant(kSystemAPID) << true << false
        << with({{6, "File System Size: (null)"}, {7, "File System Free Size: (null)"}});
}

void TestDiagnosticInfo::lines()
{
    QFETCH(QVariant, loginAPID);
    QFETCH(QVariant, systemAPID);
    QFETCH(bool, typicalMachine);
    QFETCH(bool, homeExists);
    QFETCH(QStringList, expected);

    TestHome home;
    if (!homeExists)
        qputenv("CORVANE_HOME", (home.path() + QStringLiteral("/missing")).toUtf8());
    FakeDeviceTree machine;
    if (typicalMachine)
        machine.writeTypicalMachine();
    Clock::setNow(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 420)));

    const QString text = DiagnosticInfo::getDiagInfo(optionalText(loginAPID), optionalText(systemAPID));

    QVERIFY(text.endsWith(QLatin1Char('\n')));
    const QStringList lines = text.chopped(1).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!expected.at(i).endsWith(QLatin1String("<size>"))) {
            QCOMPARE(lines.at(i), expected.at(i));
            continue;
        }
        const QString label = expected.at(i).chopped(6);
        QVERIFY2(lines.at(i).startsWith(label), qPrintable(lines.at(i)));
        bool isNumber = false;
        const qint64 figure = lines.at(i).mid(label.size()).toLongLong(&isNumber);
        QVERIFY2(isNumber, qPrintable(lines.at(i)));
        // The total is fixed; the free figure moves with whatever else writes to the disk.
        if (label.startsWith(QLatin1String("File System Size")))
            QCOMPARE(figure, QStorageInfo(home.path()).bytesTotal());
    }
}

QTEST_GUILESS_MAIN(TestDiagnosticInfo)
#include "tst_diagnosticinfo.moc"
