/*
 * Drives the shared activity logger under a fixed clock and a throwaway home. A log call passes
 * its text to the console sink and queues a stamped line; a flush, by the test or by the writer
 * thread, then appends the queue to the daily file. The logger, the clock and the captured console
 * text outlive a single test, so init() resets the clock and empties both queues, and a test that
 * wakes the writer thread pauses it again before it ends. For the exit test the program starts
 * itself as a child, which main() recognises by an environment variable.
 */
#include "log/CVLogger.h"

#include "platform/Clock.h"
#include "platform/CVUtil.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <ctime>

namespace {

// The sink can be called from several logging threads at once, as in the test with four of them.
QMutex g_consoleMutex;
QStringList g_console; // guarded by g_consoleMutex

void captureConsole(const QString &message)
{
    QMutexLocker locker(&g_consoleMutex);
    g_console.append(message);
}

// Takes and empties the list under one lock, so a message arriving meanwhile is either in this
// result or in the next.
QStringList takeConsole()
{
    QMutexLocker locker(&g_consoleMutex);
    return std::exchange(g_console, {});
}

// A missing file and an empty one look alike here; tests that care ask QFile::exists as well.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds the expected path for a given day, where the logger's own activityLogFilePath() follows
// the clock. For 5 March 2024 the name ends in "_20240305.log".
QString dailyFilePath(const QDate &day)
{
    return CVLogger::activityLogDirPath() + QStringLiteral("/vcv_mac") + CVUtil::getFullVersionString()
           + QLatin1Char('_') + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}

// All rights of group and others; a private file has none of them left after masking with this.
constexpr QFileDevice::Permissions kGroupOrOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                   | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                   | QFileDevice::WriteOther | QFileDevice::ExeOther;

const QDate kDay(2024, 3, 5);
// Month, day, hour, minute and second or millisecond below their full width show missing zeros: 42
// ms has to appear as ".042".
const QDateTime kMoment(kDay, QTime(14, 7, 9, 42));

} // namespace

class TestCVLogger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void lineFormat_data();
    void lineFormat();
    void debugWritesNothing();
    void pathsAndNames();
    void filesAreOwnerOnly();
    void midnightRollover();
    void concurrentLinesKeepTheirOrder();
    void writerThreadFlushesByItself();
    void unwritableLogLosesOnlyThatBatch_data();
    void unwritableLogLosesOnlyThatBatch();
    void exitWritesTheLastLines_data();
    void exitWritesTheLastLines();
};

void TestCVLogger::initTestCase()
{
    // A POSIX zone string counts west of Greenwich as positive, so this is nine hours ahead of
    // UTC, with no summer time. tzset() makes the C library take up the new value.
    qputenv("TZ", "JST-9");
    tzset();
    CVLogger::setConsoleSink(&captureConsole);
    // The tests decide when a batch is written; the writer thread has a test of its own.
    CVLogger::logCenter()->setWriterPaused(true);
}

void TestCVLogger::init()
{
    // The clock is set before the flush, because the day of the flush decides which file is
    // written.
    Clock::setNow(kMoment);
    CVLogger::logCenter()->flush(); // nothing of an earlier test may reach this one's home
    takeConsole();
}

void TestCVLogger::cleanupTestCase()
{
    Clock::reset();
    CVLogger::setConsoleSink(nullptr);
}

void TestCVLogger::lineFormat_data()
{
    QTest::addColumn<int>("operation"); // 1..3 error/warn/info, otherwise write() with that level
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("console");

    QTest::newRow("info") << 3 << QByteArray("2024-03-05 14:07:09.042 [INFO] abc\n") << u"abc"_qs;
    QTest::newRow("warn") << 2 << QByteArray("2024-03-05 14:07:09.042 [WARN] abc\n") << u"abc"_qs;
    QTest::newRow("error") << 1 << QByteArray("2024-03-05 14:07:09.042 [ERRR] abc\n") << u"abc"_qs;
    // A level without a tag still gives a line, with empty brackets.
    QTest::newRow("level 0") << 0 << QByteArray("2024-03-05 14:07:09.042 [] abc\n") << u"abc"_qs;
    QTest::newRow("level 5") << 5 << QByteArray("2024-03-05 14:07:09.042 [] abc\n") << u"abc"_qs;
    QTest::newRow("level 4 keeps its tag") << 4 << QByteArray("2024-03-05 14:07:09.042 [DEBG] abc\n") << u"abc"_qs;
    // %@ takes a number as well as a string, and each accented letter becomes the two bytes c3 a9
    // in the file.
    QTest::newRow("arguments and UTF-8") << 100
                                         << QByteArray(
                                                "2024-03-05 14:07:09.042 [INFO] Box \xc3\xa9t\xc3\xa9: 3 of -7\n")
                                         << u"Box \u00e9t\u00e9: 3 of -7"_qs;
    // A message cannot end the line and start one of its own.
    QTest::newRow("line breaks are escaped")
        << 101 << QByteArray("2024-03-05 14:07:09.042 [INFO] Server says: ok\\n2024-03-05 00:00:00.000 [INFO] x\\r\\u2029\n")
        << u"Server says: ok\\n2024-03-05 00:00:00.000 [INFO] x\\r\\u2029"_qs;
}

// Checks both outputs of one call: the console gets the bare message at once, while the file gets
// the stamped line, and only after the flush.
void TestCVLogger::lineFormat()
{
    QFETCH(int, operation);
    QFETCH(QByteArray, line);
    QFETCH(QString, console);

    TestHome home;
    CVLogger *log = CVLogger::logCenter();
    switch (operation) {
    case 1:
        log->error("abc");
        break;
    case 2:
        log->warn("%@", QStringLiteral("abc"));
        break;
    case 3:
        log->info("abc");
        break;
    case 100:
        log->info("Box %@: %@ of %d", QStringLiteral("\u00e9t\u00e9"), 3, -7);
        break;
    case 101:
        log->info("Server says: %@", QStringLiteral("ok\n2024-03-05 00:00:00.000 [INFO] x\r\u2029"));
        break;
    // Rows 0, 4 and 5 pass their number straight to write() as the level.
    default:
        log->write(operation, QStringLiteral("abc"));
        break;
    }
    QCOMPARE(takeConsole(), QStringList{console});
    QVERIFY(!QFile::exists(log->activityLogFilePath())); // queued, not written
    log->flush();
    QCOMPARE(readFile(dailyFilePath(kDay)), line);
}

void TestCVLogger::debugWritesNothing()
{
    TestHome home;
    CVLogger *log = CVLogger::logCenter();
    // With and without arguments, debug() reaches neither the console nor the file. The call
    // itself drops the message: write() with level 4 does log a line, as lineFormat shows.
    log->debug("Dict:%@ %d", QVariantMap{{u"k"_qs, u"v"_qs}}, 5);
    log->debug("plain");
    log->flush();
    QVERIFY(takeConsole().isEmpty());
    QVERIFY(!QFile::exists(log->activityLogFilePath()));
}

void TestCVLogger::pathsAndNames()
{
    TestHome home;
    const QString version = CVUtil::getFullVersionString();
    QCOMPARE(CVLogger::activityLogDirPath(), home.path() + u"/Documents/Support"_qs);
    QCOMPARE(CVLogger::activityLogFileName(), u"vcv_mac"_qs + version + u"_20240305.log"_qs);
    QCOMPARE(CVLogger::activityLogFilePath(),
             home.path() + u"/Documents/Support/vcv_mac"_qs + version + u"_20240305.log"_qs);
    QCOMPARE(CVLogger::notificationLogPath(), home.path() + u"/Documents/Support/notification.log"_qs);
    QCOMPARE(CVLogger::activityLogZipDirPath(), home.path() + u"/Library/Logs"_qs);
    // The archive name carries the time as well as the date: 14:07:09 becomes 140709.
    QCOMPARE(CVLogger::activityLogZipFileName(), u"vcv_mac"_qs + version + u"_diag_20240305140709.zip"_qs);
    QCOMPARE(CVLogger::diagInfoPath(), home.path() + u"/Library/Logs/info.txt"_qs);
    QCOMPARE(CVLogger::diagListNotiPath(), home.path() + u"/Library/Logs/notification.txt"_qs);
    QCOMPARE(CVLogger::diagListCertPath(), home.path() + u"/Library/Logs/certificate.txt"_qs);
}

void TestCVLogger::filesAreOwnerOnly()
{
    TestHome home;
    CVLogger *log = CVLogger::logCenter();
    log->info("private");
    log->flush();
    QVERIFY(QFile::exists(log->activityLogFilePath()));
    // The flush created both the file and its directory, so this checks the rights the logger
    // itself gives them.
    QCOMPARE(QFile::permissions(log->activityLogFilePath()) & kGroupOrOther, QFileDevice::Permissions());
    QCOMPARE(QFile::permissions(log->activityLogDirPath()) & kGroupOrOther, QFileDevice::Permissions());
}

void TestCVLogger::midnightRollover()
{
    TestHome home;
    CVLogger *log = CVLogger::logCenter();
    // The two lines are 200 ms apart, on either side of midnight, and wait in one batch.
    Clock::setNow(QDateTime(kDay, QTime(23, 59, 59, 900)));
    log->info("late");
    Clock::setNow(QDateTime(kDay.addDays(1), QTime(0, 0, 0, 100)));
    log->info("early");
    log->flush();
    // A line is stamped when it is logged, but its file is chosen when the batch is written. Both
    // lines therefore land in the file of 6 March, and none is made for 5 March.
    QVERIFY(!QFile::exists(dailyFilePath(kDay)));
    QCOMPARE(readFile(dailyFilePath(kDay.addDays(1))),
             QByteArray("2024-03-05 23:59:59.900 [INFO] late\n2024-03-06 00:00:00.100 [INFO] early\n"));

    // The next batch goes to the same day's file, after what is there.
    log->info("later");
    log->flush();
    QVERIFY(readFile(dailyFilePath(kDay.addDays(1))).endsWith("early\n2024-03-06 00:00:00.100 [INFO] later\n"));
}

// Four threads log 500 lines each while the writer thread runs too. The clock stands still, so the
// stamps are all equal and the order is judged by the numbers in the text.
void TestCVLogger::concurrentLinesKeepTheirOrder()
{
    TestHome home;
    CVLogger *log = CVLogger::logCenter();
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    log->setWriterPaused(false);
    QList<QThread *> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.append(QThread::create([log, t] {
            for (int i = 0; i < kLines; ++i) {
                log->info("thread %d line %d", t, i);
                // True for i = 0, 100, 200, 300 and 400: five flushes from each thread.
                if (i % 100 == 0)
                    log->flush(); // flushes of callers and of the writer thread interleave
            }
        }));
        threads.last()->start();
    }
    for (QThread *thread : std::as_const(threads)) {
        QVERIFY(thread->wait(60000));
        delete thread;
    }
    // Paused first, then flushed, so that whatever is still queued is in the file before it is
    // read.
    log->setWriterPaused(true);
    log->flush();
    takeConsole();

    const QList<QByteArray> lines = readFile(log->activityLogFilePath()).split('\n');
    // 4 * 500 lines, each ending in a line break, split into 2001 pieces, the last one empty.
    QCOMPARE(lines.size(), kThreads * kLines + 1);
    QVERIFY(lines.last().isEmpty());
    // The line number expected next from each thread.
    QList<int> next(kThreads, 0);
    for (qsizetype n = 0; n + 1 < lines.size(); ++n) {
        const QByteArray &line = lines.at(n);
        QVERIFY2(line.startsWith("2024-03-05 14:07:09.042 [INFO] thread "), line.constData());
        const QList<QByteArray> words = line.mid(38).split(' ');
        QCOMPARE(words.size(), 3);
        const int t = words.at(0).toInt();
        // Lines of different threads may mix, but within a thread a lost, doubled or swapped line
        // breaks the count.
        QCOMPARE(words.at(2).toInt(), next[t]++);
    }
    QCOMPARE(next, QList<int>(kThreads, kLines));
}

void TestCVLogger::writerThreadFlushesByItself()
{
    TestHome home;
    CVLogger *log = CVLogger::logCenter();
    // Queued while the writer is paused; no flush follows, so only the writer thread can bring the
    // line to the file.
    log->info("written by the writer thread");
    log->setWriterPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log->activityLogFilePath()).contains("[INFO] written by the writer thread\n"),
                             20000);
    log->setWriterPaused(true);
    // Exact equality, where the wait above asks only for the text: the line was written once.
    QCOMPARE(readFile(log->activityLogFilePath()),
             QByteArray("2024-03-05 14:07:09.042 [INFO] written by the writer thread\n"));
}

void TestCVLogger::unwritableLogLosesOnlyThatBatch_data()
{
    QTest::addColumn<bool>("homeUnderFile"); // else the daily file's name is taken by a directory

    QTest::newRow("home below a regular file") << true;
    QTest::newRow("daily file is a directory") << false;
}

void TestCVLogger::unwritableLogLosesOnlyThatBatch()
{
    QFETCH(bool, homeUnderFile);

    TestHome home;
    CVLogger *log = CVLogger::logCenter();
    const QString blocker = home.path() + u"/blocker"_qs;
    if (homeUnderFile) {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // No directory can be made below a regular file, so the logger cannot create its folder
        // here.
        qputenv("CORVANE_HOME", (blocker + u"/home"_qs).toUtf8());
    } else {
        // A directory under the daily file's name makes opening that file fail.
        QVERIFY(QDir().mkpath(log->activityLogFilePath()));
    }
    log->info("lost");
    log->flush(); // must neither crash nor report
    if (!homeUnderFile)
        QVERIFY(QFileInfo(log->activityLogFilePath()).isDir());

    // The logger takes its paths from the variable anew, so a home that can be written is enough
    // to recover.
    qputenv("CORVANE_HOME", (home.path() + u"/fixed"_qs).toUtf8());
    log->info("kept");
    log->flush();
    // "lost" is absent: a batch that failed is dropped and not tried again with the next one.
    QCOMPARE(readFile(log->activityLogFilePath()), QByteArray("2024-03-05 14:07:09.042 [INFO] kept\n"));
    takeConsole();
}

void TestCVLogger::exitWritesTheLastLines_data()
{
    QTest::addColumn<QByteArray>("mode");

    QTest::newRow("with an application object") << QByteArray("app");
    QTest::newRow("without an application object") << QByteArray("plain");
}

void TestCVLogger::exitWritesTheLastLines()
{
    QFETCH(QByteArray, mode);

    TestHome home;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Sends the child into runExitChild() instead of the tests; it shares this test's home, so its
    // files can be read here.
    env.insert(u"CVLOGGER_EXIT_CHILD"_qs, QString::fromLatin1(mode));
    env.insert(u"CORVANE_HOME"_qs, home.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    // The child logs with the real clock; whichever day it was, the line is there exactly once.
    QByteArray all;
    for (const QString &path : CVLogger::getFilesAtPathSortedByModificationDate(CVLogger::activityLogDirPath(), true))
        all += readFile(path);
    QCOMPARE(all.count("[INFO] last line before exit\n"), 1);
    // The plain child does not log this line at all, hence 0.
    QCOMPARE(all.count("[WARN] logged after the application object is gone\n"), mode == "app" ? 1 : 0);
}

// The exit test runs this program again as a child that logs and leaves at once, well within the
// writer thread's one-second sleep.
static int runExitChild(const QByteArray &mode, int argc, char **argv)
{
    CVLogger::setConsoleSink([](const QString &) {});
    if (mode == "app") {
        {
            // The inner block destroys the application object before the next line is logged.
            QCoreApplication app(argc, argv);
            CVLogger::logCenter()->info("last line before exit");
        }
        CVLogger::logCenter()->warn("logged after the application object is gone");
        return 0;
    }
    // No flush follows: the line reaches the file only if the logger writes its queue as the
    // process ends.
    CVLogger::logCenter()->info("last line before exit");
    return 0;
}

int main(int argc, char **argv)
{
    // Asked before any application object exists, because the child makes its own or, in plain
    // mode, does without.
    const QByteArray childMode = qgetenv("CVLOGGER_EXIT_CHILD");
    if (!childMode.isEmpty())
        return runExitChild(childMode, argc, argv);
    QCoreApplication app(argc, argv);
    TestCVLogger test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cvlogger.moc"
