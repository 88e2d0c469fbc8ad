/*
 * Checks what the logger does with files outside the daily queue: journal lines that are in the
 * file as soon as the call returns, the removal of old daily files, and the listings of the log
 * and archive directories. Each test works in a TestHome of its own and places files there with
 * chosen modification times, since pruning and sorted listings go by those times and not by names.
 * The shared logger is then called, and the result is read back from disk.
 */
#include "log/CVLogger.h"

#include "TestHome.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTest>
#include <QThread>

// The notification journal, pruning of daily files and the directory listings.

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates or overwrites a file and, if a valid time is given, sets its modification time. A short
// write counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return false; // flushed first: a later write would move the modification time again
    return !modified.isValid() || file.setFileTime(modified, QFileDevice::FileModificationTime);
}

// Strips the directories and keeps the order, so listings can be compared by file name.
QStringList names(const QStringList &paths)
{
    QStringList out;
    for (const QString &path : paths)
        out.append(QFileInfo(path).fileName());
    return out;
}

// A fixed moment in UTC; the tests order their files by offsets from it, whatever the machine's
// clock or zone says.
const QDateTime kBase(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

} // namespace

class TestCVLoggerFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void journalAppends_data();
    void journalAppends();
    void journalFromTwoThreads();
    void journalThatCannotBeReadIsLeftAlone();
    void journalIsAppendedInPlace();
    void journalLineBreaksAreEscaped();

    void pruning_data();
    void pruning();
    void pruningLeavesOtherEntries();
    void listings();
    void deleteOldOutputFilesEmptiesArchiveDirectory();
};

void TestCVLoggerFiles::initTestCase()
{
    CVLogger::setConsoleSink([](const QString &) {});
    CVLogger::logCenter();
}

void TestCVLoggerFiles::cleanupTestCase()
{
    CVLogger::setConsoleSink(nullptr);
}

void TestCVLoggerFiles::journalAppends_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after"); // expected after logging "remove 7 cert-A"

    const QByteArray line = "remove 7 cert-A\n";
    QTest::newRow("new journal") << false << QByteArray() << line;
    QTest::newRow("empty journal") << true << QByteArray() << line;
    QTest::newRow("text is kept") << true << QByteArray("add 1\n") << QByteArray("add 1\n") + line;
    QTest::newRow("multibyte text and byte order mark are kept")
        << true << QByteArray("\xef\xbb\xbf\xe6\x97\xa5\xe6\x9c\xac\n")
        << QByteArray("\xef\xbb\xbf\xe6\x97\xa5\xe6\x9c\xac\n") + line;
    // Appending never reads the journal: bytes that are not text stay as they are, before the line.
    QTest::newRow("invalid bytes are kept") << true << QByteArray("ok\n\xff\xfe\n") << QByteArray("ok\n\xff\xfe\n") + line;
    // e3 81 are the first two bytes of a three-byte character. The new line follows them directly:
    // no line break is put in to close the unfinished one.
    QTest::newRow("cut sequence is kept") << true << QByteArray("ok\n\xe3\x81") << QByteArray("ok\n\xe3\x81") + line;
}

void TestCVLoggerFiles::journalAppends()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    TestHome home;
    const QString path = CVLogger::notificationLogPath();
    if (exists) {
        // logNotification() has not run yet in this home, so the directory for the prepared
        // journal has to be made here.
        QVERIFY(AppPaths::makePrivateDirectory(CVLogger::activityLogDirPath()));
        QVERIFY(writeFile(path, before));
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    CVLogger::logCenter()->logNotification("remove %d %@", 7, QStringLiteral("cert-A"));
    QCOMPARE(readFile(path), after);
    // Qt reports the current user's rights beside the owner's, so those bits are masked out. What
    // is left must be exactly read and write for the owner, for a new journal as for an existing
    // one.
    QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(!QFile::exists(CVLogger::activityLogFilePath())); // the journal is not the daily log
}

// Two threads write 200 lines each without any lock in the test, so keeping the lines whole is up
// to the logger.
void TestCVLoggerFiles::journalFromTwoThreads()
{
    TestHome home;
    constexpr int kLines = 200;
    CVLogger *log = CVLogger::logCenter();
    const auto writer = [log](char name) {
        // The name is captured by value, because the thread still uses it after this lambda has
        // returned.
        return QThread::create([log, name] {
            for (int i = 0; i < kLines; ++i)
                log->logNotification("%c %d", name, i);
        });
    };
    QThread *a = writer('A');
    QThread *b = writer('B');
    a->start();
    b->start();
    QVERIFY(a->wait(120000));
    QVERIFY(b->wait(120000));
    delete a;
    delete b;

    const QByteArray text = readFile(CVLogger::notificationLogPath());
    QVERIFY(text.endsWith('\n'));
    // The last line break is cut off first, so the split gives 400 lines and no empty piece at the
    // end.
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    QCOMPARE(lines.size(), 2 * kLines);
    int nextA = 0;
    int nextB = 0;
    // The threads may alternate freely, but each one's numbers must rise by one from 0; a torn
    // line matches neither prefix or fails its comparison.
    for (const QByteArray &line : lines) {
        if (line.startsWith("A "))
            QCOMPARE(line, "A " + QByteArray::number(nextA++));
        else if (line.startsWith("B "))
            QCOMPARE(line, "B " + QByteArray::number(nextB++));
        else
            QFAIL(line.constData());
    }
    QCOMPARE(nextA, kLines);
    QCOMPARE(nextB, kLines);
}

void TestCVLoggerFiles::journalThatCannotBeReadIsLeftAlone()
{
    TestHome home;
    // A directory with an entry in it takes the journal's name, so the file cannot be opened and
    // nothing may be cleared away to make room.
    QVERIFY(QDir().mkpath(CVLogger::notificationLogPath() + u"/inside"_qs));
    CVLogger::logCenter()->logNotification("dropped");
    QVERIFY(QFileInfo(CVLogger::notificationLogPath()).isDir());
    QCOMPARE(QDir(CVLogger::notificationLogPath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{u"inside"_qs});
}

void TestCVLoggerFiles::journalIsAppendedInPlace()
{
    // Another writer (a second process, a shell redirect) holding the journal open must not lose
    // its lines to ours: the file is extended, never replaced.
    TestHome home;
    CVLogger *log = CVLogger::logCenter();
    log->logNotification("first");
    QFile other(CVLogger::notificationLogPath());
    // In append mode each write goes to the end the file has at that moment, so "third" lands
    // behind "second" although the file was opened before it.
    QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::Append));
    log->logNotification("second");
    QCOMPARE(other.write("third\n"), 6);
    // Closing writes out Qt's buffer, which puts "third" on disk before "fourth" is logged. Had
    // the logger replaced the file, this handle would have written to the old one and the line
    // would be missing below.
    other.close();
    log->logNotification("fourth");
    QCOMPARE(readFile(CVLogger::notificationLogPath()), QByteArray("first\nsecond\nthird\nfourth\n"));
}

void TestCVLoggerFiles::journalLineBreaksAreEscaped()
{
    TestHome home;
    // The argument carries a line feed, a carriage return and U+2028, a line separator. All come
    // out as visible escapes, so the one real line break is the one that ends the entry.
    CVLogger::logCenter()->logNotification("remove %@ cert", QStringLiteral("x\nadd 1 forged\r\u2028y"));
    QCOMPARE(readFile(CVLogger::notificationLogPath()), QByteArray("remove x\\nadd 1 forged\\r\\u2028y cert\n"));
}

void TestCVLoggerFiles::pruning_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("removed");

    // Seven daily files are kept: with 11, 11 - 7 = 4 go.
    QTest::newRow("7 files: none removed") << 7 << 0;
    QTest::newRow("8 files: the oldest removed") << 8 << 1;
    QTest::newRow("11 files: the 4 oldest removed") << 11 << 4;
}

void TestCVLoggerFiles::pruning()
{
    QFETCH(int, count);
    QFETCH(int, removed);

    TestHome home;
    const QString dir = CVLogger::activityLogDirPath();
    QVERIFY(AppPaths::makePrivateDirectory(dir));
    // Names run against the modification order, so sorting by name would prune the wrong ones.
    QStringList byAge; // oldest first
    for (int i = 0; i < count; ++i) {
        // Age and name run in opposite directions: i = 0 is the oldest file and is named 20240330,
        // i = 10 is ten hours newer and is named 20240320.
        const QString name = u"vcv_mac1001_202403%1.log"_qs.arg(30 - i, 2, 10, QLatin1Char('0'));
        QVERIFY(writeFile(dir + QLatin1Char('/') + name, "line\n", kBase.addSecs(3600 * i)));
        byAge.append(name);
    }
    // Older than all the others and in the same directory. In the row with 7 files, counting it
    // would make 8 and cost a file.
    QVERIFY(writeFile(CVLogger::notificationLogPath(), "journal\n", kBase.addYears(-5)));

    CVLogger::logCenter()->deleteOldLog();

    QStringList expected = byAge.mid(removed);
    // The listing starts with the oldest entry, which is the journal.
    expected.prepend(u"notification.log"_qs);
    QCOMPARE(names(CVLogger::logCenter()->logFiles(false)), expected);
}

void TestCVLoggerFiles::pruningLeavesOtherEntries()
{
    TestHome home;
    const QString dir = CVLogger::activityLogDirPath();
    QVERIFY(AppPaths::makePrivateDirectory(dir));
    // Older than every daily file, so a pruning that counts them would remove them first.
    const QStringList foreign = {u"notes.txt"_qs, u"vcv_mac1001_20240101.log.bak"_qs, u"other_20240101.log"_qs};
    for (int i = 0; i < foreign.size(); ++i)
        QVERIFY(writeFile(dir + QLatin1Char('/') + foreign.at(i), "keep", kBase.addYears(-3).addSecs(i)));
    // A directory with a daily file's name: it must be neither counted nor removed, and its
    // content is checked at the end.
    QVERIFY(QDir().mkpath(dir + u"/vcv_mac1001_20230101.log/inside"_qs));
    // The target does not exist, so this is a dangling link under a daily name; it has to stay
    // too.
    QVERIFY(QFile::link(home.path() + u"/target"_qs, dir + u"/vcv_mac1001_20230102.log"_qs));
    QStringList daily;
    for (int i = 0; i < 9; ++i) {
        // The names alternate between vcv_mac100 and vcv_mac101. Both share one limit, so of the 9
        // files the 2 oldest go, whatever their version.
        daily.append(u"vcv_mac10%1_202403%2.log"_qs.arg(i % 2).arg(10 + i));
        QVERIFY(writeFile(dir + QLatin1Char('/') + daily.last(), "line\n", kBase.addSecs(3600 * i)));
    }

    CVLogger::logCenter()->deleteOldLog();

    // This listing includes directories and dangling links, so it shows everything that is left.
    QStringList left = CVLogger::files(dir);
    for (QString &path : left)
        path = QFileInfo(path).fileName();
    // Both lists are sorted, as the order in which files() returns its entries does not matter
    // here.
    left.sort();
    QStringList expected = foreign + daily.mid(2)
                           + QStringList{u"vcv_mac1001_20230101.log"_qs, u"vcv_mac1001_20230102.log"_qs};
    expected.sort();
    QCOMPARE(left, expected);
    QVERIFY(QFileInfo::exists(dir + u"/vcv_mac1001_20230101.log/inside"_qs));
}

void TestCVLoggerFiles::listings()
{
    TestHome home;
    const QString dir = CVLogger::activityLogDirPath();
    QVERIFY(AppPaths::makePrivateDirectory(dir));
    QVERIFY(writeFile(dir + u"/b.log"_qs, "b", kBase.addSecs(20)));
    QVERIFY(writeFile(dir + u"/a.log"_qs, "a", kBase.addSecs(30)));
    QVERIFY(writeFile(dir + u"/c.log"_qs, "c", kBase.addSecs(10)));
    // The times give the order c (10), journal (15), b (20), a (30), which sorting by name would
    // not.
    QVERIFY(writeFile(CVLogger::notificationLogPath(), "n", kBase.addSecs(15)));

    CVLogger *log = CVLogger::logCenter();
    QCOMPARE(log->logFiles(false), (QStringList{dir + u"/c.log"_qs, CVLogger::notificationLogPath(), dir + u"/b.log"_qs,
                                                dir + u"/a.log"_qs}));
    // The flag leaves out the journal and nothing else.
    QCOMPARE(log->logFiles(true), (QStringList{dir + u"/c.log"_qs, dir + u"/b.log"_qs, dir + u"/a.log"_qs}));
    QCOMPARE(CVLogger::getFilesAtPathSortedByModificationDate(dir, false), log->logFiles(false));

    QStringList all = CVLogger::files(dir);
    all.sort();
    QCOMPARE(all, (QStringList{dir + u"/a.log"_qs, dir + u"/b.log"_qs, dir + u"/c.log"_qs,
                               CVLogger::notificationLogPath()}));
    // A directory that does not exist gives an empty list; so does the archive directory, in which
    // nothing has been placed.
    QVERIFY(CVLogger::files(home.path() + u"/missing"_qs).isEmpty());
    QVERIFY(log->outputFiles().isEmpty());
}

void TestCVLoggerFiles::deleteOldOutputFilesEmptiesArchiveDirectory()
{
    TestHome home;
    const QString dir = CVLogger::activityLogZipDirPath();
    QVERIFY(QDir().mkpath(dir + u"/nested/deeper"_qs));
    QVERIFY(writeFile(dir + u"/info.txt"_qs, "i"));
    QVERIFY(writeFile(dir + u"/.hidden"_qs, "h"));
    QVERIFY(writeFile(dir + u"/nested/deeper/x"_qs, "x"));
    // A link can be made before its target; the file it points to lies outside the archive
    // directory and is written next.
    QVERIFY(QFile::link(home.path() + u"/outside"_qs, dir + u"/link"_qs));
    QVERIFY(writeFile(home.path() + u"/outside"_qs, "stays"));
    // Counts the top level only: nested, info.txt, .hidden and link. Hidden entries are included,
    // the content of nested is not.
    QCOMPARE(CVLogger::logCenter()->outputFiles().size(), 4);

    CVLogger::logCenter()->deleteOldOutputFiles();
    // Only the content goes, including the nested folders; the directory itself stays.
    QVERIFY(QFileInfo(dir).isDir());
    QVERIFY(CVLogger::logCenter()->outputFiles().isEmpty());
    QCOMPARE(readFile(home.path() + u"/outside"_qs), QByteArray("stays")); // a link is removed, not followed
}

QTEST_GUILESS_MAIN(TestCVLoggerFiles)
#include "tst_cvloggerfiles.moc"
