#pragma once

#include "log/DiagnosticSources.h"
#include "platform/DateFormatter.h"
#include "platform/StringFormat.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class CVLoggerDelegate;

// The application's activity log. Any thread may log; a line is formatted, stamped and encoded on
// the caller's thread and queued, and a writer thread appends the queue to the daily file once a
// second. The same object keeps the notification journal, prunes old daily files and makes the
// diagnostic archive.
class CVLogger
{
public:
    // A message on its way from a level operation to the line encoder.
    struct LogEntry
    {
        int number = 0; // level: 1 error, 2 warn, 3 info, 4 debug
        QString str;
    };

    // Where the bare message of every line and journal entry is echoed; standard error by default.
    using ConsoleSink = void (*)(const QString &message);

    // The single instance, created (with its directory and writer thread) on first use.
    static CVLogger *logCenter();

    template <typename... A> void info(const char *format, const A &...args) { write(3, CVFormat(format, args...)); }
    template <typename... A> void warn(const char *format, const A &...args) { write(2, CVFormat(format, args...)); }
    template <typename... A> void error(const char *format, const A &...args) { write(1, CVFormat(format, args...)); }
    // Debug output is switched off for good: not even the formatting is paid for.
    template <typename... A> void debug(const char *, const A &...) {}

    // Appends "message\n" to notification.log (not the daily file) and echoes it. In both logs a
    // line break inside a message is written as a backslash escape (a line feed as the two
    // characters \ and n, a carriage return as \ and r, other breaks as \uXXXX).
    template <typename... A> void logNotification(const char *format, const A &...args)
    {
        appendNotificationLine(CVFormat(format, args...));
    }

    void write(int level, const QString &message);
    void writeToFile(const LogEntry &entry);
    // "ERRR", "WARN", "INFO", "DEBG" for 1..4; the empty text for any other number.
    static QString stringFromLogType(int level);

    // One writer pass, now, on the calling thread: whatever is queued goes to today's file.
    void flush();
    // Stops the writer thread and writes what is still queued. Runs by itself at normal exit;
    // calling it again does no harm, and lines logged afterwards are written at once.
    void shutdown();
    // While paused the writer thread leaves the queue alone; flush() still writes. For tests that
    // must decide when a batch is written.
    void setWriterPaused(bool paused);

    // Keeps the 7 newest daily files ("vcv_mac<version>_<yyyyMMdd>.log") of the log directory;
    // nothing else there (notification.log, other files, folders) is ever removed.
    void deleteOldLog();
    // Empties the archive directory.
    void deleteOldOutputFiles();

    // Makes the diagnostic archive in the archive directory: the daily files and notification.log
    // with three snapshots, "info.txt" (DiagnosticInfo), "notification.txt" (the pending reminders)
    // and "certificate.txt", each at the top level of a deflated zip; the directory holds nothing
    // of earlier runs afterwards. Then calls receiver->didArchive with the zip's full path, exactly
    // once, and returns when that call is done. The path names no file when the zip could not be
    // written. A snapshot whose source has no answer is left out; the pending reminders are
    // waited for at most sources.notificationAnswerTimeout.
    //
    // Blocks: call it from a worker thread, never from the main thread. didArchive runs on the
    // thread that answered the pending reminders (or on the caller's when none answered in time),
    // never on the main thread unless that is the caller; the receiver moves to its own thread.
    // While the files are written the log is held: lines logged meanwhile wait until it is done.
    void zipArchive(CVLoggerDelegate *receiver, const DiagnosticSources &sources);

    // Write "info.txt", "notification.txt" and "certificate.txt" of the archive directory whole and
    // owner-only, replacing what was there; their paths, or nothing when they could not be written.
    std::optional<QString> saveDiagnosticInfo(const QString &info);
    std::optional<QString> saveListNotificationData(const QByteArray &data);
    std::optional<QString> saveListCertificate(const QString &certificates);

    // Entries of the log directory, oldest first; without notification.log when forDeleted.
    QStringList logFiles(bool forDeleted) const;
    // Entries of the archive directory.
    QStringList outputFiles() const;
    // The directory's entries as full paths, in listing order.
    static QStringList files(const QString &dir);
    // The directory's entries as full paths, oldest modification first; notification.log is left
    // out when forDeleted.
    static QStringList getFilesAtPathSortedByModificationDate(const QString &dir, bool forDeleted);

    static QString activityLogDirPath();  // HOME/Documents/Support
    static QString activityLogFileName(); // vcv_mac<version>_<yyyyMMdd of now>.log
    static QString activityLogFilePath();
    static QString notificationLogPath();    // log directory + "notification.log"
    static QString activityLogZipDirPath();  // HOME/Library/Logs
    static QString activityLogZipFileName(); // vcv_mac<version>_diag_<yyyyMMddHHmmss of now>.zip
    static QString diagInfoPath();
    static QString diagListNotiPath();
    static QString diagListCertPath();

    // Replaces the console echo (nullptr restores standard error); returns the previous sink.
    static ConsoleSink setConsoleSink(ConsoleSink sink);

private:
    CVLogger();
    ~CVLogger() = default;
    CVLogger(const CVLogger &) = delete;
    CVLogger &operator=(const CVLogger &) = delete;

    void makeDirectory();
    void initialize();
    void writeToFileThread();
    void writePendingLocked(); // caller holds m_flushMutex
    void appendNotificationLine(const QString &message);
    static void echoToConsole(const QString &message);
    static void finalFlush();
    // The archive itself; its path.
    QString makeArchive(const DiagnosticSources &sources, const std::optional<QByteArray> &notificationList);

    // The recursive locks are the standard library's: QRecursiveMutex locks inside Qt, where
    // ThreadSanitizer cannot see it, and every line logged would look like a race to it.
    std::recursive_mutex m_lock;  // guards m_writeBuf; held while an archive is written
    QList<QByteArray> m_writeBuf; // encoded lines in the order logged

    const DateFormatter m_lineTimeFormatter;

    // One writer pass at a time, so batches keep their order; an archive run holds it too, so no
    // batch is half written into a file being archived. Taken before m_lock, never while holding
    // it, and never by a thread that may already hold it (it is not recursive).
    std::mutex m_flushMutex;
    bool m_writerPaused = false; // guarded by m_flushMutex

    std::mutex m_threadMutex; // guards m_stopping; the writer sleeps on m_wake
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_writer;
    std::mutex m_shutdownMutex;
    std::atomic<bool> m_shutDown{false};

    std::recursive_mutex m_monitor; // pruning and emptying of the directories
    QMutex m_notificationLock; // appends to notification.log, one line at a time; taken after m_lock
};
