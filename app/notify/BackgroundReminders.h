#pragma once

#include "notify/NotificationDelivery.h"
#include "notify/UserNotificationCenter.h"
#include "platform/UrlEventSource.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <optional>

// The category of the expiry reminders: "cert", with the action "OpenCert" that opens the
// certificate. The window and the windowless delivery register the same one.
NotificationCategory reminderNotificationCategory();

// For the end-to-end tests, which cannot see into the processes otherwise: while the variable
// CORVANE_REMINDER_PROBE is set, one line "corvane: <what> (pid <process id>)" on standard error;
// nothing without it.
bool reminderProbeEnabled();
void reminderProbe(const QString &what);

// What the windowless delivery hands to the process that takes the home from it: the reminders
// it shows, so that their clicks reach the new holder, and a click that is waiting for the window.
struct ReminderHandOver
{
    std::optional<NotificationResponse> response;
    QList<ShownNotification> shown;

    bool isEmpty() const { return !response && shown.isEmpty(); }
    QByteArray encode() const;
    // Nothing is taken from bytes that are no hand-over (empty ones included).
    static ReminderHandOver decode(const QByteArray &bytes);
};

// The windowless mode of the program (`corvane --background`): it runs the reminder delivery of
// the home while no window runs for it, and nothing else of the launch: no window, no APID, no
// registry, no defaults written. It ends when nothing is pending and nothing it showed is still
// open.
//
// It holds the home like a window does, but gives it up to any later launch that asks
// (UrlEventSource::claimHomeForBackground): it holds back new deliveries, waits a moment for those
// it sent, and hands over what it shows and a click that waits. A click on one of its reminders
// starts the window (a program of its own, not a child), and the window's launch takes the home,
// and with it the click, which the window's delegate then opens as its own. The click travels
// only on the home's private socket (the owner-only folder of the home, or the user's private
// runtime folder): never as a link of the public velmora-cv scheme, which any web page could make
// the desktop open with a certificate of its choosing.
class BackgroundReminders : public QObject, public UserNotificationCenterDelegate
{
    Q_OBJECT
public:
    static inline const QString argument = QStringLiteral("--background");
    // How long a click waits for the window it started before it is given up.
    static constexpr int kWindowTimeoutMs = 60 * 1000;
    // How long giving up the home waits for the answers of deliveries under way.
    static constexpr int kReleaseWaitMs = 3 * 1000;

    static bool isBackgroundLaunch(const QStringList &arguments);
    // The windowless mode from start to end; the process's exit code.
    static int run(int argc, char *argv[]);
    // Starts the windowless mode for the current home as a process of its own.
    static bool startDetached();

    explicit BackgroundReminders(QObject *parent = nullptr);
    ~BackgroundReminders() override;

    // With the home held: registers the category and this delegate, keeps the autostart entry,
    // starts delivery and takes over the reminders an earlier holder showed.
    void start(const ReminderHandOver &handedOver = {});
    // The home is asked for: hands it over through release once deliveries under way answered.
    void yield(UrlEventSource::Release release);
    // The outcome of giving the home up.
    void homeReleased(bool takenOver);

    int willPresentNotification(const UserNotification &notification) override;
    void didReceiveNotificationResponse(const NotificationResponse &response,
                                        std::function<void()> completionHandler) override;

    bool isWaitingForWindow() const { return m_response.has_value(); }

Q_SIGNALS:
    // Nothing more to do (0), or the pending list cannot be read (1), or the home was taken over (0).
    void finished(int exitCode);

private:
    // Starts the centre's delivery, connected to this object, taking over the given reminders.
    void startDelivery(const QList<ShownNotification> &takenOver);
    void checkDone();
    void finishYield();
    void windowDidNotCome();

    std::optional<NotificationResponse> m_response; // a click waiting for the window
    QTimer m_windowTimer;
    UrlEventSource::Release m_release; // while giving the home up
    QTimer m_releaseTimer;
    QList<ShownNotification> m_handedOver; // what the last release handed over
    bool m_releasing = false;
    bool m_started = false;
    bool m_finished = false;
};
