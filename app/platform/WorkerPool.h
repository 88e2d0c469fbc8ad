#pragma once

#include <functional>

class QThreadPool;

// Work for a thread pool, started and waited for so that the build with ThreadSanitizer
// (scripts/tsan.sh) sees what Qt guarantees: everything before start() happens before the work
// runs, and everything the work did happens before waitForDone() returns true. Qt keeps those
// promises with locks inside its own library, which that build cannot see into.
namespace WorkerPool {

void start(QThreadPool &pool, std::function<void()> work, int priority = 0);

// QThreadPool::waitForDone(milliseconds).
bool waitForDone(QThreadPool &pool, int milliseconds = -1);

} // namespace WorkerPool
