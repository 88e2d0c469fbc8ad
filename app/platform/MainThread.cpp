/*
 * Hands work to the event loop of the QCoreApplication's thread, using the application object as
 * the receiver that decides where it runs. Without an application the work is dropped.
 */
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace MainThread {

void async(std::function<void()> work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return; // no event loop: nothing would ever run it
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void after(int milliseconds, std::function<void()> work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    if (isMainThread()) {
        QTimer::singleShot(milliseconds, app, std::move(work));
        return;
    }
    // Hops to the main thread first so that the timer starts there. The delay therefore counts
    // from when the loop reaches this lambda, not from the call.
    QMetaObject::invokeMethod(
        app,
        [milliseconds, work = std::move(work)]() mutable {
            QTimer::singleShot(milliseconds, QCoreApplication::instance(), std::move(work));
        },
        Qt::QueuedConnection);
}

bool isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace MainThread
