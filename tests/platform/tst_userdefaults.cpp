/*
 * Checks UserDefaults against the file beneath it: the tests write or read the preferences file
 * directly and compare it with what the shared UserDefaults object reports. That object is reached
 * again in test after test, so a TestHome is set up first and a prepared file is in place before
 * the first read. Values are stored as text in INI form, so typed reads have to interpret strings,
 * and a file that does not parse is set aside before new values are written.
 */
#include "platform/UserDefaults.h"

#include "ActivityLogLines.h"
#include "TestHome.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

// The defaults file: typed reads of whatever form the file holds, and use from many threads.

class TestUserDefaults : public QObject
{
    Q_OBJECT

private slots:
    void typedReadsOfStoredText_data();
    void typedReadsOfStoredText();
    void writesAreOnDiskAtOnce();
    void damagedFileIsKeptAside_data();
    void damagedFileIsKeptAside();
    void manyThreadsAtOnce();
};

void TestUserDefaults::typedReadsOfStoredText_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("asBool");
    QTest::addColumn<qint64>("asInteger");

    // Words for true read as the integer 1, while a number keeps its value and is true unless it
    // is 0.
    QTest::newRow("true") << QByteArray("true") << true << qint64(1);
    QTest::newRow("YES") << QByteArray("YES") << true << qint64(1);
    QTest::newRow("number") << QByteArray("42") << true << qint64(42);
    QTest::newRow("zero") << QByteArray("0") << false << qint64(0);
    QTest::newRow("false") << QByteArray("false") << false << qint64(0);
    // Text that is neither a truth word nor a number falls back to false and 0.
    QTest::newRow("text") << QByteArray("maybe") << false << qint64(0);
}

void TestUserDefaults::typedReadsOfStoredText()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, asBool);
    QFETCH(qint64, asInteger);

    TestHome home;
    QVERIFY(AppPaths::makePrivateDirectory(QFileInfo(AppPaths::preferencesFile()).absolutePath()));
    QFile file(AppPaths::preferencesFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // QSettings shows the keys of [General] without a group prefix, so this one is read back as
    // plain "Key".
    file.write("[General]\nKey=" + stored + "\n");
    file.close();

    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    QCOMPARE(defaults.boolForKey(QStringLiteral("Key")), asBool);
    QCOMPARE(defaults.integerForKey(QStringLiteral("Key")), asInteger);
    // integerForKey() returns 0 for a missing key as well as for a stored 0; contains() tells the
    // two apart.
    QVERIFY(!defaults.contains(QStringLiteral("Missing")));
    QCOMPARE(defaults.integerForKey(QStringLiteral("Missing")), qint64(0));
}

void TestUserDefaults::writesAreOnDiskAtOnce()
{
    // A process killed right after a change (or a second process reading the file) sees it.
    TestHome home;
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("https://example.test"), QStringLiteral("Server"));
    QFile file(AppPaths::preferencesFile());
    // There is no synchronize() before this, so setObject() itself must have brought the value to
    // the file.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("Server=https://example.test"));
}

void TestUserDefaults::damagedFileIsKeptAside_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("damaged");

    QTest::newRow("parses") << QByteArray("[General]\nServer=https://old.test\n") << false;
    QTest::newRow("section without its end") << QByteArray("[General\nServer=https://old.test\n") << true;
    QTest::newRow("line without a value") << QByteArray("[General]\nServer https://old.test\n") << true;
    // The length is given because the data begins with a zero byte, where QByteArray would
    // otherwise stop and stay empty.
    QTest::newRow("not text") << QByteArray("\x00\x01\xff\xfe\x80\n\x7f", 7) << true;
}

void TestUserDefaults::damagedFileIsKeptAside()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, damaged);

    TestHome home;
    const QFileInfo path(AppPaths::preferencesFile());
    QVERIFY(AppPaths::makePrivateDirectory(path.absolutePath()));
    QFile file(path.filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(stored);
    file.close();
    // Set up before the first read, because that read already meets the damage and logs it.
    ActivityLogLines log({"Settings"});

    // Read more than once, then changed twice.
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    const QString server = defaults.stringForKey(QStringLiteral("Server"));
    QCOMPARE(defaults.stringForKey(QStringLiteral("Server")), server);
    defaults.setObject(QStringLiteral("https://new.test"), QStringLiteral("Other"));
    defaults.setBool(true, QStringLiteral("Third"));

    const QStringList aside = path.dir().entryList({path.fileName() + ".damaged-*"}, QDir::Files);
    if (damaged) {
        // Two reads and two changes must still leave one copy and one pair of log lines, so the
        // damage is dealt with once.
        QCOMPARE(aside.size(), 1);
        QVERIFY2(QRegularExpression("^corvane\\.conf\\.damaged-\\d{8}-\\d{6}$").match(aside.first()).hasMatch(),
                 qPrintable(aside.first()));
        QFile kept(path.dir().filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The copy holds the original bytes unchanged, so nothing from the damaged file is lost.
        QCOMPARE(kept.readAll(), stored);
        QCOMPARE(log.lines(), QStringList({"[ERRR] Read Settings Failure: " + path.filePath() + " does not parse",
                                           "[INFO] Settings: the file that does not parse is kept as "
                                               + path.dir().filePath(aside.first())}));
    } else {
        QCOMPARE(aside, QStringList());
        QCOMPARE(log.lines(), QStringList());
        QCOMPARE(server, "https://old.test");
    }
    // A separate QSettings object confirms that the file now in place parses, whichever form it
    // had at the start.
    QCOMPARE(QSettings(path.filePath(), QSettings::IniFormat).status(), QSettings::NoError);
    QCOMPARE(defaults.stringForKey(QStringLiteral("Other")), "https://new.test");
    QVERIFY(defaults.boolForKey(QStringLiteral("Third")));
}

void TestUserDefaults::manyThreadsAtOnce()
{
    // Run under ThreadSanitizer this shows whether any settings object is shared between threads;
    // without it, it shows that no write is lost.
    TestHome home;
    constexpr int kThreads = 4;
    constexpr int kRounds = 100;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop changes its variable while the
        // thread runs.
        threads.emplace_back(QThread::create([t] {
            UserDefaults &defaults = UserDefaults::standardUserDefaults();
            const QString key = QStringLiteral("Counter%1").arg(t);
            for (int i = 1; i <= kRounds; ++i) {
                defaults.setInteger(i, key);
                // No other thread writes this key, so a different value means a lost write.
                // Stopping here leaves the counter short, say at 37, and the check for 100 at the
                // end reports it from the main thread.
                if (defaults.integerForKey(key) != i)
                    return;
                (void)defaults.stringForKey(QStringLiteral("Counter%1").arg((t + 1) % kThreads));
                // The threads compete for this one key: in 100 rounds a thread sets it 90 times
                // and removes it 10 times, so it comes and goes while the counters are written.
                if (i % 10 == 0)
                    defaults.removeObjectForKey(QStringLiteral("Scratch"));
                else
                    defaults.setBool(true, QStringLiteral("Scratch"));
            }
        }));
        threads.back()->start();
    }
    // The threads must end before the vector is destroyed, since destroying a running QThread
    // aborts the program.
    for (const auto &thread : threads)
        QVERIFY(thread->wait(60000));
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.synchronize();
    // The counters share one file, so 100 in each shows that no thread's save put back an older
    // value of another's.
    for (int t = 0; t < kThreads; ++t)
        QCOMPARE(defaults.integerForKey(QStringLiteral("Counter%1").arg(t)), qint64(kRounds));
}

QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
