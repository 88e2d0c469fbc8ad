#pragma once

#include <functional>

class UrlEventSource;

// The end of the window with reminders on screen. The desktop's notification service tells a click
// only to the connection that showed the notification, so reminders the window shows would turn
// dead with it. The window therefore gives the home to the windowless delivery it starts, with
// what it shows, as a windowless holder gives it to a window: the new holder shows them again in
// their place and hears their clicks.
//
// Nothing due is sent meanwhile, and what was sent is waited for (a few seconds at most) before
// the list of shown reminders is taken, so a reminder under way is shown by exactly one process:
// once sent it goes over as shown, and one not sent yet stays pending for the new holder.
class WindowReminderHandOver
{
public:
    // How long the windowless delivery may take to start and take the home.
    static constexpr int kTakeOverWaitMs = 15 * 1000;

    enum class Outcome {
        NothingShown, // nothing on screen: the window ends as it always did
        HandedOver,   // another process holds the home now, with the reminders
        NotTakenOver, // nobody took the home in time (or could): it is still this process's
    };

    // On the main thread, with the home held and delivery running, after the event loop ended.
    // startWindowless starts the windowless delivery as a process of its own. After NothingShown
    // and NotTakenOver the home and delivery are as before (delivery held once something was
    // sent); after HandedOver this process has stopped delivery and holds the home no more.
    static Outcome run(UrlEventSource &source, const std::function<bool()> &startWindowless);

private:
    WindowReminderHandOver() = delete;
};
