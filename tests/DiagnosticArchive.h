#pragma once

#include "log/CVLoggerDelegate.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>

// Reading diagnostic archives the way a help desk would, with Info-ZIP's unzip, and receiving
// their announcement.
namespace DiagnosticArchive {

inline const QString kUnzip = QStringLiteral("/usr/bin/unzip");

// What unzip prints for the arguments; empty when it did not run or failed.
inline QByteArray unzip(const QStringList &arguments)
{
    QProcess process;
    process.start(kUnzip, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// The rows of a listing table ("unzip -l" or "unzip -v"): the lines between its two rules.
inline QStringList tableRows(const QByteArray &listing)
{
    QStringList rows;
    int rules = 0;
    for (const QString &line : QString::fromUtf8(listing).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("--------"))) {
            ++rules;
            continue;
        }
        if (rules == 1)
            rows.append(line);
    }
    return rows;
}

// The entry names "unzip -l" lists, in archive order.
inline QStringList entryNames(const QString &zip)
{
    static const QRegularExpression row(QStringLiteral("^\\s*\\d+\\s+\\S+\\s+\\S+\\s+(.+)$"));
    QStringList names;
    for (const QString &line : tableRows(unzip({QStringLiteral("-l"), zip})))
        names.append(row.match(line).captured(1));
    return names;
}

// The compression method of each entry as "unzip -v" names it ("Defl:N" for default deflate).
inline QStringList methods(const QString &zip)
{
    QStringList found;
    for (const QString &line : tableRows(unzip({QStringLiteral("-v"), zip})))
        found.append(line.simplified().section(QLatin1Char(' '), 1, 1));
    return found;
}

// One entry's bytes.
inline QByteArray entry(const QString &zip, const QString &name)
{
    return unzip({QStringLiteral("-p"), zip, name});
}

// Every entry's bytes, one after the other.
inline QByteArray allEntries(const QString &zip)
{
    return unzip({QStringLiteral("-p"), zip});
}

// Records each announcement and the thread it came on.
class Receiver : public CVLoggerDelegate
{
public:
    void didArchive(const QString &path) override
    {
        QMutexLocker locker(&m_mutex);
        m_paths.append(path);
        m_threads.append(QThread::currentThread());
    }
    QStringList paths() const
    {
        QMutexLocker locker(&m_mutex);
        return m_paths;
    }
    QList<QThread *> threads() const
    {
        QMutexLocker locker(&m_mutex);
        return m_threads;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_paths;
    QList<QThread *> m_threads;
};

} // namespace DiagnosticArchive
