#include "log/CVLogger.h"

#include "log/CVLoggerDelegate.h"
#include "log/DiagnosticInfo.h"
#include "log/ZipWriter.h"
#include "platform/AppPaths.h"
#include "platform/CVUtil.h"
#include "platform/Clock.h"
#include "platform/ProblemReport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr QLatin1String kNotificationLogName("notification.log");
constexpr auto kWriterInterval = std::chrono::seconds(1);
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

std::atomic<CVLogger *> g_instance{nullptr};
std::atomic<CVLogger::ConsoleSink> g_consoleSink{nullptr};

// The escape standing for c when it breaks a line; empty for any other character.
QString lineBreakEscape(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
        return QStringLiteral("\\n");
    case u'\r':
        return QStringLiteral("\\r");
    case u'\v':
    case u'\f':
    case u'\u0085':
    case u'\u2028':
    case u'\u2029':
        return QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    default:
        return {};
    }
}

// A message is one line whatever it holds: line breaks from a server's text or a file name are
// written as escapes, so nobody can add a line that looks like the application's own.
QString oneLine(const QString &message)
{
    // Copied only once a break turns up: almost every message has none.
    std::optional<QString> out;
    for (qsizetype i = 0; i < message.size(); ++i) {
        const QString escape = lineBreakEscape(message.at(i));
        if (!escape.isEmpty() && !out)
            out = message.left(i);
        if (out)
            *out += escape.isEmpty() ? QString(message.at(i)) : escape;
    }
    return out.value_or(message);
}

// The names the daily files have had in every version: "vcv_mac<version>_<yyyyMMdd>.log".
bool isDailyLogName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^vcv_mac[0-9A-Za-z.]*_[0-9]{8}\\.log$"));
    return pattern.match(name).hasMatch();
}

// Appends the bytes in one write on a descriptor opened for appending, so the line lands whole at
// the end of the file whoever else holds it open, and the file itself is never replaced.
bool appendToFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        data += written;
        left -= written;
    }
    ::close(fd);
    return left == 0;
}

// Replaces the file whole: a reader sees the old content or the new, never a mix.
std::optional<QString> writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerOnly) || file.write(bytes) != bytes.size()
        || !file.commit())
        return std::nullopt;
    return path;
}

template <typename T> std::optional<T> ask(const std::function<std::optional<T>()> &source)
{
    return source ? source() : std::nullopt;
}

// One archive run, shared with the answer of the pending reminders, which may come on any thread
// and at any time, also after the run has given up waiting for it. Whoever claims the run first
// makes the archive and announces it; everyone else leaves it alone.
class ArchiveRun
{
public:
    bool claim()
    {
        std::lock_guard lock(m_mutex);
        if (m_phase != Phase::Waiting)
            return false;
        m_phase = Phase::Working;
        return true;
    }

    void finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_phase = Phase::Finished;
        }
        m_changed.notify_all();
    }

    // Waits up to timeout for the answer to claim the run; false when it did not, and the caller
    // has then claimed it. A claimed run is waited for to its end: making the archive waits for
    // nothing else, so it ends.
    bool waitForAnswer(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, timeout, [this] { return m_phase != Phase::Waiting; })) {
            m_phase = Phase::Working;
            return false;
        }
        m_changed.wait(lock, [this] { return m_phase == Phase::Finished; });
        return true;
    }

private:
    enum class Phase { Waiting, Working, Finished };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Phase m_phase = Phase::Waiting;
};

void removeEntry(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

} // namespace

CVLogger::CVLogger()
    : m_lineTimeFormatter(QStringLiteral("yyyy-MM-dd HH:mm:ss.SSS"))
{}

CVLogger *CVLogger::logCenter()
{
    static CVLogger *const instance = [] {
        auto *logger = new CVLogger;
        logger->makeDirectory();
        logger->initialize();
        g_instance.store(logger, std::memory_order_release);
        // Without a final pass the lines of the last second before exit would be lost. The post
        // routine runs while QCoreApplication is destroyed; atexit covers programs without one.
        // The file name is computed once first, so that the library state it needs is set up
        // before the exit handler is registered and is therefore torn down only after it ran.
        (void)activityLogFilePath();
        qAddPostRoutine(&CVLogger::finalFlush);
        std::atexit(&CVLogger::finalFlush);
        // What the platform layer met before the log was there, and what it meets later. The
        // sink writes to this logger directly: logCenter() is still being set up here.
        ProblemReport::setSink([logger](ProblemReport::Level level, const QString &message) {
            if (level == ProblemReport::Level::Error)
                logger->error("%@", message);
            else
                logger->info("%@", message);
        });
        return logger;
    }();
    return instance;
}

void CVLogger::makeDirectory()
{
    AppPaths::makePrivateDirectory(activityLogDirPath());
}

void CVLogger::initialize()
{
    m_writer = std::thread([this] { writeToFileThread(); });
}

void CVLogger::write(int level, const QString &message)
{
    writeToFile(LogEntry{level, message});
}

void CVLogger::writeToFile(const LogEntry &entry)
{
    const QString message = oneLine(entry.str);
    const QString line = m_lineTimeFormatter.stringFromDate(Clock::now()) + QLatin1String(" [")
                         + stringFromLogType(entry.number) + QLatin1String("] ") + message + QLatin1Char('\n');
    QByteArray bytes = line.toUtf8();
    {
        const std::lock_guard locker(m_lock);
        m_writeBuf.append(std::move(bytes));
    }
    echoToConsole(message);
    if (m_shutDown.load(std::memory_order_acquire))
        flush(); // no writer thread any more
}

QString CVLogger::stringFromLogType(int level)
{
    switch (level) {
    case 1:
        return QStringLiteral("ERRR");
    case 2:
        return QStringLiteral("WARN");
    case 3:
        return QStringLiteral("INFO");
    case 4:
        return QStringLiteral("DEBG");
    default:
        return QString();
    }
}

void CVLogger::writeToFileThread()
{
    std::unique_lock lock(m_threadMutex);
    while (!m_stopping) {
        lock.unlock();
        {
            std::lock_guard serial(m_flushMutex);
            if (!m_writerPaused)
                writePendingLocked();
        }
        lock.lock();
        m_wake.wait_for(lock, kWriterInterval, [this] { return m_stopping; });
    }
}

void CVLogger::flush()
{
    std::lock_guard serial(m_flushMutex);
    writePendingLocked();
}

void CVLogger::writePendingLocked()
{
    QList<QByteArray> batch;
    {
        const std::lock_guard locker(m_lock);
        if (m_writeBuf.isEmpty())
            return;
        batch.swap(m_writeBuf);
    }
    qsizetype size = 0;
    for (const QByteArray &line : std::as_const(batch))
        size += line.size();
    QByteArray block;
    block.reserve(size);
    for (const QByteArray &line : std::as_const(batch))
        block += line;

    // The name is taken now: a batch goes into the file of the day it is written on, while each
    // line keeps the time it was logged at. Any failure below drops the batch; logging never
    // reports errors, and the next batch tries again.
    const QString path = activityLogFilePath();
    if (!AppPaths::makePrivateDirectory(activityLogDirPath()))
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnly))
        return;
    file.write(block);
    file.close();
}

void CVLogger::shutdown()
{
    std::lock_guard once(m_shutdownMutex);
    {
        std::lock_guard lock(m_threadMutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
    // From here on every line is written by the thread that logs it.
    m_shutDown.store(true, std::memory_order_release);
    flush();
}

void CVLogger::finalFlush()
{
    if (CVLogger *logger = g_instance.load(std::memory_order_acquire))
        logger->shutdown();
}

void CVLogger::setWriterPaused(bool paused)
{
    std::lock_guard serial(m_flushMutex);
    m_writerPaused = paused;
}

CVLogger::ConsoleSink CVLogger::setConsoleSink(ConsoleSink sink)
{
    return g_consoleSink.exchange(sink, std::memory_order_acq_rel);
}

void CVLogger::echoToConsole(const QString &message)
{
    if (ConsoleSink sink = g_consoleSink.load(std::memory_order_acquire)) {
        sink(message);
        return;
    }
    const QByteArray bytes = message.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
}

void CVLogger::appendNotificationLine(const QString &text)
{
    const QString message = oneLine(text);
    QMutexLocker serial(&m_notificationLock);
    echoToConsole(message);
    // A journal that cannot be opened (a folder in its place, no permission) is left as it is and
    // the line is dropped, like any other logging failure.
    if (!AppPaths::makePrivateDirectory(activityLogDirPath()))
        return;
    appendToFile(notificationLogPath(), message.toUtf8() + '\n');
}

void CVLogger::deleteOldLog()
{
    const std::lock_guard monitor(m_monitor);
    // Only our own daily files count and go: whatever else someone keeps in the folder (a copy,
    // a subfolder, the journal) is not ours to remove.
    QStringList paths;
    for (const QString &path : logFiles(true)) {
        const QFileInfo info(path);
        if (info.isFile() && !info.isSymLink() && isDailyLogName(info.fileName()))
            paths.append(path);
    }
    constexpr qsizetype kKeep = 7;
    if (paths.size() <= kKeep)
        return;
    for (qsizetype i = 0; i < paths.size() - kKeep; ++i)
        QFile::remove(paths.at(i)); // failures are ignored: the next start tries again
}

void CVLogger::deleteOldOutputFiles()
{
    const std::lock_guard monitor(m_monitor);
    for (const QString &path : outputFiles())
        removeEntry(path);
}

void CVLogger::zipArchive(CVLoggerDelegate *receiver, const DiagnosticSources &sources)
{
    const auto run = std::make_shared<ArchiveRun>();
    const auto makeAndAnnounce = [this, receiver, sources](const std::optional<QByteArray> &notificationList) {
        const QString path = makeArchive(sources, notificationList);
        if (!notificationList)
            warn("Diag: Notification List Not Received");
        if (receiver)
            receiver->didArchive(path);
    };
    // The pending reminders are asked for before the log is held: the thread that answers may
    // have lines to log first, and would otherwise wait for an archive that waits for it.
    if (sources.getAllNotificationData) {
        sources.getAllNotificationData([run, makeAndAnnounce](const QByteArray &json) {
            if (!run->claim())
                return; // too late, or a second answer: the run has its outcome already
            makeAndAnnounce(json);
            run->finish();
        });
        if (run->waitForAnswer(sources.notificationAnswerTimeout))
            return;
    } else {
        run->claim();
    }
    makeAndAnnounce(std::nullopt);
    run->finish();
}

QString CVLogger::makeArchive(const DiagnosticSources &sources, const std::optional<QByteArray> &notificationList)
{
    // Read before the log is held: these sources may log, and their lines belong in this archive.
    const QString info = DiagnosticInfo::getDiagInfo(ask(sources.getLoginAPID), ask(sources.getSystemAPID));
    const std::optional<QString> certificates = ask(sources.getListCertificate);

    // No writer pass runs while the files are archived, and every line logged so far is in them.
    std::lock_guard serial(m_flushMutex);
    writePendingLocked();
    const std::lock_guard locker(m_lock);
    QMutexLocker journal(&m_notificationLock);

    deleteOldLog();
    deleteOldOutputFiles();
    // Made with its parents: a home without a Library folder yet still gets its archive.
    AppPaths::makePrivateDirectory(activityLogZipDirPath());

    QStringList inputs;
    for (const QString &path : logFiles(false)) {
        if (QFileInfo(path).isFile())
            inputs.append(path);
    }
    const std::optional<QString> snapshots[] = {
        saveDiagnosticInfo(info),
        notificationList ? saveListNotificationData(*notificationList) : std::nullopt,
        certificates ? saveListCertificate(*certificates) : std::nullopt,
    };
    for (const std::optional<QString> &snapshot : snapshots) {
        if (snapshot)
            inputs.append(*snapshot);
    }
    const QString path = activityLogZipDirPath() + QLatin1Char('/') + activityLogZipFileName();
    ZipWriter::createZipFileAtPath(path, inputs); // a failure leaves no file at path: the receiver sees that
    return path;
}

std::optional<QString> CVLogger::saveDiagnosticInfo(const QString &info)
{
    return writeWhole(diagInfoPath(), info.toUtf8());
}

std::optional<QString> CVLogger::saveListNotificationData(const QByteArray &data)
{
    return writeWhole(diagListNotiPath(), data);
}

std::optional<QString> CVLogger::saveListCertificate(const QString &certificates)
{
    return writeWhole(diagListCertPath(), certificates.toUtf8());
}

QStringList CVLogger::logFiles(bool forDeleted) const
{
    return getFilesAtPathSortedByModificationDate(activityLogDirPath(), forDeleted);
}

QStringList CVLogger::outputFiles() const
{
    return files(activityLogZipDirPath());
}

QStringList CVLogger::files(const QString &dir)
{
    const QDir directory(dir);
    QStringList paths;
    for (const QString &name :
         directory.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted))
        paths.append(directory.filePath(name));
    return paths;
}

QStringList CVLogger::getFilesAtPathSortedByModificationDate(const QString &dir, bool forDeleted)
{
    const QDir directory(dir);
    std::vector<std::pair<qint64, QString>> entries;
    for (const QString &name :
         directory.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (forDeleted && name == kNotificationLogName)
            continue;
        const QString path = directory.filePath(name);
        entries.emplace_back(QFileInfo(path).lastModified().toMSecsSinceEpoch(), path);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList paths;
    paths.reserve(qsizetype(entries.size()));
    for (auto &entry : entries)
        paths.append(std::move(entry.second));
    return paths;
}

QString CVLogger::activityLogDirPath()
{
    return AppPaths::documentsDirectory() + QLatin1String("/Support");
}

QString CVLogger::activityLogFileName()
{
    const DateFormatter day(QStringLiteral("yyyyMMdd"));
    return CVFormat("vcv_mac%@_%@.log", CVUtil::getFullVersionString(), day.stringFromDate(Clock::now()));
}

QString CVLogger::activityLogFilePath()
{
    return activityLogDirPath() + QLatin1Char('/') + activityLogFileName();
}

QString CVLogger::notificationLogPath()
{
    return activityLogDirPath() + QLatin1Char('/') + kNotificationLogName;
}

QString CVLogger::activityLogZipDirPath()
{
    return AppPaths::logsDirectory();
}

QString CVLogger::activityLogZipFileName()
{
    const DateFormatter stamp(QStringLiteral("yyyyMMddHHmmss"));
    return CVFormat("vcv_mac%@_diag_%@.zip", CVUtil::getFullVersionString(), stamp.stringFromDate(Clock::now()));
}

QString CVLogger::diagInfoPath()
{
    return activityLogZipDirPath() + QLatin1String("/info.txt");
}

QString CVLogger::diagListNotiPath()
{
    return activityLogZipDirPath() + QLatin1String("/notification.txt");
}

QString CVLogger::diagListCertPath()
{
    return activityLogZipDirPath() + QLatin1String("/certificate.txt");
}
