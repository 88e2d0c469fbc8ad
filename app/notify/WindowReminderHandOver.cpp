#include "notify/WindowReminderHandOver.h"

#include "log/CVLogger.h"
#include "notify/BackgroundReminders.h"
#include "notify/NotificationDelivery.h"
#include "notify/UserNotificationCenter.h"
#include "platform/UrlEventSource.h"

#include <QEventLoop>
#include <QTimer>

#include <optional>

namespace {

// Runs the event loop until done() says so, checked after each of the signals, or until the bound.
template <typename... Signals>
void waitUntil(const std::function<bool()> &done, int timeoutMs, NotificationDelivery *delivery, Signals... changes)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    (QObject::connect(delivery, changes, &loop, check), ...);
    bound.start(timeoutMs);
    loop.exec();
}

// Holds the delegate off while the home changes hands: a click now is for a window that has
// closed, and the new holder hears the next one.
class DelegateAside
{
public:
    DelegateAside()
        : m_delegate(UserNotificationCenter::current().delegate())
    {
        UserNotificationCenter::current().setDelegate(nullptr);
    }
    ~DelegateAside() { UserNotificationCenter::current().setDelegate(m_delegate); }

private:
    UserNotificationCenterDelegate *m_delegate;
};

} // namespace

WindowReminderHandOver::Outcome WindowReminderHandOver::run(UrlEventSource &source,
                                                            const std::function<bool()> &startWindowless)
{
    UserNotificationCenter &center = UserNotificationCenter::current();
    NotificationDelivery *delivery = center.delivery();
    if (!delivery)
        return Outcome::NothingShown;
    CVLogger *log = CVLogger::logCenter();
    const DelegateAside aside;

    delivery->setHeld(true);
    waitUntil([delivery] { return delivery->sentCount() == 0; }, BackgroundReminders::kReleaseWaitMs, delivery,
              &NotificationDelivery::delivered, &NotificationDelivery::deliveryFailed, &NotificationDelivery::adopted);
    if (delivery->shownNotifications().isEmpty())
        return Outcome::NothingShown;
    if (!source.beginYielding()) {
        log->warn("Reminders: the reminders on screen cannot be handed over, since no other process can reach this "
                  "one; their clicks end with the window");
        return Outcome::NotTakenOver;
    }

    bool released = false;
    std::optional<bool> takenOver;
    source.setYieldHandler([&center, &released, log](UrlEventSource::Release release) {
        ReminderHandOver handOver;
        if (NotificationDelivery *current = center.delivery())
            handOver.shown = current->shownNotifications();
        // As the windowless holder does: nothing of this process writes to the home once it is
        // released, and what this process still shows goes over in the bytes.
        center.stopDelivery();
        released = true;
        log->info("Reminders: handing %d reminders on screen over with the home", int(handOver.shown.size()));
        release(handOver.encode());
    });
    QEventLoop loop;
    const QMetaObject::Connection outcome =
        QObject::connect(&source, &UrlEventSource::homeReleased, &loop, [&takenOver, &loop](bool taken) {
            takenOver = taken;
            loop.quit();
        });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (startWindowless()) {
        bound.start(kTakeOverWaitMs);
        loop.exec();
    } else {
        log->error("Reminders: the delivery without the window cannot be started");
    }
    QObject::disconnect(outcome);
    source.setYieldHandler(nullptr);

    if (takenOver.value_or(false))
        return Outcome::HandedOver;
    if (released && !takenOver) {
        // Released, and the launch it went to has not said how it ended: whoever comes next finds
        // the home free, and the reminders still pending stay on the list for it.
        log->warn("Reminders: the home was released, but its taking over was not confirmed in time");
        return Outcome::HandedOver;
    }
    log->warn("Reminders: nobody took over the reminders on screen; their clicks end with the window");
    return Outcome::NotTakenOver;
}
