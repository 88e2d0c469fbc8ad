/*
 * Answers the time from the system clock, or from a stored value while g_overridden is set. now()
 * goes through currentMSecsSinceEpoch, so both use one source.
 */
#include "platform/Clock.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace {

std::atomic<bool> g_overridden{false};
QMutex g_mutex;
qint64 g_fixedMSecs = 0; // guarded by g_mutex

} // namespace

QDateTime Clock::now()
{
    return QDateTime::fromMSecsSinceEpoch(currentMSecsSinceEpoch());
}

qint64 Clock::currentMSecsSinceEpoch()
{
    if (!g_overridden.load(std::memory_order_acquire))
        return QDateTime::currentMSecsSinceEpoch();
    QMutexLocker locker(&g_mutex);
    return g_fixedMSecs;
}

void Clock::setNow(const QDateTime &moment)
{
    QMutexLocker locker(&g_mutex);
    g_fixedMSecs = moment.toMSecsSinceEpoch();
    // The flag is set after the value, so a thread that sees it finds the value ready.
    g_overridden.store(true, std::memory_order_release);
}

void Clock::advance(qint64 milliseconds)
{
    QMutexLocker locker(&g_mutex);
    // Without an earlier setNow, the clock stops at the present moment plus the step.
    if (!g_overridden.load(std::memory_order_acquire))
        g_fixedMSecs = QDateTime::currentMSecsSinceEpoch();
    g_fixedMSecs += milliseconds;
    g_overridden.store(true, std::memory_order_release);
}

void Clock::reset()
{
    g_overridden.store(false, std::memory_order_release);
}
