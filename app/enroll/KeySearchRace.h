#pragma once

#include <atomic>
#include <memory>

// The prime searches of one key, each on a thread of its own, racing for the first key. The
// first to finish decides the race and the others stop through OpenSSL's progress callback. An
// enrollment that ends before its key stops its race, and the process waits (briefly) for every
// search to end before it leaves, so no search is still inside OpenSSL while the library cleans
// up at exit.
class KeySearchRace
{
public:
    static std::shared_ptr<KeySearchRace> start(int searches);

    // Set once a key has been taken or the race has been called off; the searches watch it.
    std::atomic<bool> decided{false};

    void stop() { decided.store(true); }
    // A search has ended; true for the last search of the race to end.
    bool searchEnded() { return m_running.fetch_sub(1) == 1; }

    // Declared first in a search thread's function, so the thread counts as running until all
    // of its OpenSSL objects are gone.
    class ThreadGuard
    {
    public:
        ThreadGuard() = default;
        ~ThreadGuard();
        ThreadGuard(const ThreadGuard &) = delete;
        ThreadGuard &operator=(const ThreadGuard &) = delete;
    };

    // Calls off every race and waits up to the given time for their searches to end.
    static void stopAllAndWait(int milliseconds);

private:
    std::atomic<int> m_running{0};
};
