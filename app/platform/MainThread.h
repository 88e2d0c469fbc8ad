#pragma once

#include <functional>

// Runs work on the thread of the Qt event loop (the application's main thread).
namespace MainThread {

// Queues work for the main thread's event loop, even when called on the main thread.
void async(std::function<void()> work);

// Runs work on the main thread after the given delay ("after 0.3 seconds").
void after(int milliseconds, std::function<void()> work);

// True when called on the thread of the QCoreApplication.
bool isMainThread();

} // namespace MainThread
