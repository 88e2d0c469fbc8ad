/*
 * Keeps one process-wide count of running search threads and a weak list of their races, both
 * under one mutex. Starting a race adds its searches to the count, and each ThreadGuard takes one
 * off when it is destroyed. The exit hook stops the races still alive and waits for the count to
 * reach zero.
 */
#include "enroll/KeySearchRace.h"

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

struct Searches
{
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    std::vector<std::weak_ptr<KeySearchRace>> races;
    bool exitHookInstalled = false;
};

Searches &searches()
{
    static Searches *shared = new Searches; // outlives every thread that may still use it
    return *shared;
}

void stopAtExit()
{
    KeySearchRace::stopAllAndWait(5000);
}

} // namespace

std::shared_ptr<KeySearchRace> KeySearchRace::start(int count)
{
    auto race = std::make_shared<KeySearchRace>();
    race->m_running.store(count);
    Searches &all = searches();
    std::lock_guard<std::mutex> lock(all.mutex);
    // Counted before the caller gets the race, so a wait cannot miss searches about to begin.
    // start(3) needs three ThreadGuards to bring the count back.
    all.running += count;
    std::erase_if(all.races, [](const std::weak_ptr<KeySearchRace> &r) { return r.expired(); });
    all.races.push_back(race);
    if (!all.exitHookInstalled && QCoreApplication::instance()) {
        all.exitHookInstalled = true;
        qAddPostRoutine(stopAtExit);
    }
    return race;
}

KeySearchRace::ThreadGuard::~ThreadGuard()
{
    Searches &all = searches();
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        --all.running;
    }
    all.ended.notify_all();
}

void KeySearchRace::stopAllAndWait(int milliseconds)
{
    Searches &all = searches();
    std::unique_lock<std::mutex> lock(all.mutex);
    for (const std::weak_ptr<KeySearchRace> &weak : all.races) {
        if (std::shared_ptr<KeySearchRace> race = weak.lock())
            race->stop();
    }
    // Waiting releases the mutex, which the guards need to lower the count.
    all.ended.wait_for(lock, std::chrono::milliseconds(milliseconds), [&all] { return all.running <= 0; });
}
