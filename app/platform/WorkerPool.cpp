#include "platform/WorkerPool.h"

#include <QThreadPool>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace WorkerPool {

#if defined(__SANITIZE_THREAD__)
namespace {
// What a task starts with: its own captures are not read before the handover is taken, so the
// handover needs an address known without them. One for every pool orders a little more than Qt
// does (each pool has its own queue lock), never less.
char g_started;
} // namespace
#endif

void start(QThreadPool &pool, std::function<void()> work, int priority)
{
#if defined(__SANITIZE_THREAD__)
    std::function<void()> task = [work = std::move(work), poolToken = static_cast<void *>(&pool)] {
        __tsan_acquire(&g_started);
        work();
        __tsan_release(poolToken);
    };
    // Declared once the task is complete: nothing it holds is written after.
    __tsan_release(&g_started);
    pool.start(std::move(task), priority);
#else
    pool.start(std::move(work), priority);
#endif
}

bool waitForDone(QThreadPool &pool, int milliseconds)
{
    const bool done = pool.waitForDone(milliseconds);
#if defined(__SANITIZE_THREAD__)
    if (done)
        __tsan_acquire(&pool);
#endif
    return done;
}

} // namespace WorkerPool
