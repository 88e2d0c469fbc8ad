#pragma once

#include <QDateTime>

#include <functional>

// The one way the application reads the time. Tests replace the source to move time (midnight
// rollovers, expiry windows) without waiting; production reads the system clock.
class Clock
{
public:
    // The current moment in the local time zone.
    static QDateTime now();

    // Milliseconds since the epoch of now().
    static qint64 currentMSecsSinceEpoch();

    // Makes now() answer a fixed moment until advanced, set again or reset.
    static void setNow(const QDateTime &moment);
    static void advance(qint64 milliseconds);
    // Makes now() read the system clock again.
    static void reset();

private:
    Clock() = delete;
};
