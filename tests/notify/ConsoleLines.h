#pragma once

#include "log/CVLogger.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

// Collects the messages the activity log echoes, from whichever thread logs, while it lives.
class ConsoleLines
{
public:
    ConsoleLines()
    {
        QMutexLocker locker(&mutex());
        lines().clear();
        m_previous = CVLogger::setConsoleSink(&collect);
    }
    ~ConsoleLines() { CVLogger::setConsoleSink(m_previous); }

    QStringList all() const
    {
        QMutexLocker locker(&mutex());
        return lines();
    }
    // The messages that contain the text.
    QStringList containing(const QString &text) const { return all().filter(text); }

private:
    static QMutex &mutex()
    {
        static QMutex lock;
        return lock;
    }
    static QStringList &lines()
    {
        static QStringList collected;
        return collected;
    }
    static void collect(const QString &message)
    {
        QMutexLocker locker(&mutex());
        lines().append(message);
    }

    CVLogger::ConsoleSink m_previous = nullptr;
};
