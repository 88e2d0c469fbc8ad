#pragma once

#include <QSet>
#include <QString>

#include <mutex>

// Whether a fault is met for the first time in this run. A damaged store is met by every read of
// it; its log line is written the first time, not on every read. Any thread.
class OncePerRun
{
public:
    static bool first(const QString &fault)
    {
        static std::mutex mutex;
        static QSet<QString> seen;
        std::lock_guard locker(mutex);
        if (seen.contains(fault))
            return false;
        seen.insert(fault);
        return true;
    }
};
