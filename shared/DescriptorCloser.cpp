/*
 * Hands descriptors through a locked queue to one detached thread, which closes them in the order
 * they came. closeLater() takes the descriptor over, so its caller must not use or close it
 * afterwards.
 */
#include "shared/DescriptorCloser.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace {

class Closer
{
public:
    static Closer &instance()
    {
        // Never destroyed: the thread may still be closing when the process exits.
        static Closer *closer = new Closer;
        return *closer;
    }

    void add(int fd)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_queue.push_back(fd);
            // Tested under the lock, so two first callers cannot start two threads.
            if (!m_started) {
                m_started = true;
                std::thread([this] { run(); }).detach();
            }
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            int fd = -1;
            {
                // The lock ends with this block, before the close, so a close that blocks never
                // holds up add().
                std::unique_lock lock(m_mutex);
                // The predicate covers spurious wakes and a descriptor queued before the thread
                // first waits.
                m_wake.wait(lock, [this] { return !m_queue.empty(); });
                fd = m_queue.front();
                m_queue.pop_front();
            }
            ::close(fd);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<int> m_queue;
    bool m_started = false;
};

} // namespace

void DescriptorCloser::closeLater(int fd)
{
    if (fd < 0)
        return;
    // Fails harmlessly on anything that is not a socket.
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    Closer::instance().add(fd);
}
