#include "log/CVLogger.h"

#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/CVUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

constexpr QLatin1String kNotificationLogName("notification.log");
constexpr auto kWriterInterval = std::chrono::seconds(1);
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

std::atomic<CVLogger *> g_instance{nullptr};
std::atomic<CVLogger::ConsoleSink> g_consoleSink{nullptr};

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
    const QString line = m_lineTimeFormatter.stringFromDate(Clock::now()) + QLatin1String(" [")
                         + stringFromLogType(entry.number) + QLatin1String("] ") + entry.str + QLatin1Char('\n');
    QByteArray bytes = line.toUtf8();
    {
        QMutexLocker locker(&m_lock);
        m_writeBuf.append(std::move(bytes));
    }
    echoToConsole(entry.str);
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
        QMutexLocker locker(&m_lock);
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

void CVLogger::appendNotificationLine(const QString &message)
{
    QMutexLocker serial(&m_notificationLock);
    const QString path = notificationLogPath();
    if (!QFileInfo::exists(path)) {
        AppPaths::makePrivateDirectory(activityLogDirPath());
        QFile create(path);
        if (create.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerOnly))
            create.close();
    }
    echoToConsole(message);

    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return;
    const QByteArray old = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return;
    in.close();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(old);
    if (decoder.hasError())
        return; // a journal we cannot read is left exactly as it is

    // Rewritten whole through a temporary file: a crash halfway leaves the old journal intact.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(old);
    out.write(message.toUtf8());
    out.write("\n", 1);
    out.commit();
}

void CVLogger::deleteOldLog()
{
    QMutexLocker monitor(&m_monitor);
    const QStringList paths = logFiles(true);
    constexpr qsizetype kKeep = 7;
    if (paths.size() <= kKeep)
        return;
    for (qsizetype i = 0; i < paths.size() - kKeep; ++i)
        removeEntry(paths.at(i)); // failures are ignored: the next start tries again
}

void CVLogger::deleteOldOutputFiles()
{
    QMutexLocker monitor(&m_monitor);
    for (const QString &path : outputFiles())
        removeEntry(path);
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
