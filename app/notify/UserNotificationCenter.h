#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <optional>

class NotificationDelivery;

// The desktop's local notifications as the application sees them: authorization, categories
// with their actions, the pending requests the application has planned, their delivery through
// the desktop's notification service while the application runs, and the responses a click
// produces.

struct NotificationAction
{
    QString identifier;
    QString title;
    int options = 0;
};

struct NotificationCategory
{
    QString identifier;
    QList<NotificationAction> actions;
    QStringList intentIdentifiers;
    int options = 0;
};

struct UserNotification
{
    QString identifier;
    QString title;
    QString body;
    QVariantMap userInfo;
    QDateTime date;
};

struct NotificationResponse
{
    // The identifier of a click on the notification's body.
    static inline const QString defaultActionIdentifier = QStringLiteral("default");

    UserNotification notification;
    QString actionIdentifier;
};
Q_DECLARE_METATYPE(NotificationResponse)

enum NotificationAuthorizationOption {
    NotificationAuthorizationBadge = 1 << 0,
    NotificationAuthorizationSound = 1 << 1,
    NotificationAuthorizationAlert = 1 << 2,
};

enum NotificationPresentationOption {
    NotificationPresentationBadge = 1 << 0,
    NotificationPresentationSound = 1 << 1,
    NotificationPresentationAlert = 1 << 2,
};

// The values the desktop services of other platforms report, so stored and logged numbers keep
// their meaning.
enum NotificationAuthorizationStatus {
    NotificationAuthorizationStatusNotDetermined = 0,
    NotificationAuthorizationStatusDenied = 1,
    NotificationAuthorizationStatusAuthorized = 2,
    NotificationAuthorizationStatusProvisional = 3,
};

struct NotificationSettings
{
    int authorizationStatus = NotificationAuthorizationStatusNotDetermined;
};

// What the user sees. An empty sound means a silent notification; a badge of 0 leaves the badge.
struct NotificationContent
{
    static inline const QString defaultSound = QStringLiteral("default");

    QString title;
    QString body;
    QString sound;
    int badge = 0;
    QString categoryIdentifier;
    QVariantMap userInfo;
};

// A one-shot trigger on a wall-clock moment: the fields are read in the local time zone when the
// moment is computed, so a request follows the user across time zone changes as a calendar
// entry would.
struct CalendarNotificationTrigger
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    // The date's year to second in the local time zone (milliseconds are dropped).
    static CalendarNotificationTrigger fromDate(const QDateTime &date);
    // The moment the fields name in the local time zone; an invalid date when they name none. A
    // moment that has passed is still answered: such a request is due.
    QDateTime nextTriggerDate() const;

    friend bool operator==(const CalendarNotificationTrigger &, const CalendarNotificationTrigger &) = default;
};

struct NotificationRequest
{
    QString identifier;
    NotificationContent content;
    CalendarNotificationTrigger trigger;

    QDateTime nextTriggerDate() const { return trigger.nextTriggerDate(); }
};

struct NotificationError
{
    int code = 0;
    QString localizedDescription;
};

class UserNotificationCenterDelegate
{
public:
    virtual ~UserNotificationCenterDelegate() = default;
    // Which presentation a notification gets while the application is frontmost.
    virtual int willPresentNotification(const UserNotification &notification) = 0;
    virtual void didReceiveNotificationResponse(const NotificationResponse &response,
                                                std::function<void()> completionHandler) = 0;
};

// The process's notification centre. Requests are kept in a file below the application home
// (AppPaths; Library/Notifications/pending.json, owner-only, replaced whole), so they outlive the
// process; each operation reads it afresh, so a test that moves the home sees its own list.
// Completions run on the centre's completion thread, one after the other in the order their
// operations were called, never on the caller's stack; a completion must not wait for another
// answer of the centre.
class UserNotificationCenter
{
public:
    // The user's answer is kept in the defaults under this key ("granted", "denied" or
    // "provisional"); the first request grants, and the user may turn notifications off later.
    static inline const QString authorizationDefaultsKey = QStringLiteral("NotificationAuthorization");

    static constexpr int errorCodeStoreNotWritable = 1;
    static constexpr int errorCodeInvalidRequest = 2;
    // The list is there but cannot be read; nothing is written over it.
    static constexpr int errorCodeStoreNotReadable = 3;

    static UserNotificationCenter &current();

    // Answers on the completion thread, as the desktop service would.
    void requestAuthorization(int options, std::function<void(bool granted)> completion);
    bool isAuthorized() const;
    int authorizationStatus() const;
    // Not determined removes the stored answer.
    void setAuthorizationStatus(int status);
    void getNotificationSettings(std::function<void(const NotificationSettings &settings)> completion);

    void setNotificationCategories(const QList<NotificationCategory> &categories);
    QList<NotificationCategory> notificationCategories() const;

    void setDelegate(UserNotificationCenterDelegate *delegate) { m_delegate = delegate; }
    UserNotificationCenterDelegate *delegate() const { return m_delegate; }

    // Adds the request, replacing a pending one with the same identifier. The completion gets the
    // error when the list could not be read or written; the previous list then stays as it was.
    void addNotificationRequest(const NotificationRequest &request,
                                std::function<void(const std::optional<NotificationError> &error)> completion = {});
    // In the order they were added; a replaced request counts as added anew. A list that cannot
    // be read is answered as empty.
    void getPendingNotificationRequests(std::function<void(const QList<NotificationRequest> &requests)> completion);
    // Done at once, on the caller's thread. The error when the list could not be read or
    // written: the requests are then still pending. Identifiers that are not pending are no error.
    std::optional<NotificationError> removePendingNotificationRequests(const QStringList &identifiers);
    std::optional<NotificationError> removeAllPendingNotificationRequests();

    // The file that keeps the pending requests of the current home.
    static QString pendingRequestsPath();

    // Delivery while the application runs (main thread, with a running event loop): due requests
    // go to the desktop's notification service and leave the pending list; those that fell due
    // while the application was not running go at once. Clicks reach the delegate.
    void startDelivery();
    void stopDelivery();
    // Looks at the pending list and the clock again, as after a jump of the system clock. Any
    // thread; the work happens on the main thread.
    void rescheduleDelivery();
    // The running delivery, for observers of its signals; null when delivery is not started.
    // Main thread only.
    NotificationDelivery *delivery() const;

    // Blocks until every completion handed out so far has run. For tests and orderly shutdown.
    void waitForCompletions();

    // While on, every change of the pending list keeps the login autostart entry of the
    // windowless delivery in step with it (ReminderAutostart): there while anything is pending.
    // Turning it on brings the entry in step with the list as it is. The program turns it on, in
    // the window and in the windowless delivery; other users of the centre (tests) leave the
    // desktop's autostart folder alone.
    void setKeepsAutostartEntry(bool keeps);
    bool keepsAutostartEntry() const { return m_keepsAutostartEntry.load(); }
    // Whether any request is pending; nothing when the list cannot be read.
    std::optional<bool> hasPendingRequests();

private:
    UserNotificationCenter();
    ~UserNotificationCenter();
    UserNotificationCenter(const UserNotificationCenter &) = delete;
    UserNotificationCenter &operator=(const UserNotificationCenter &) = delete;

    void complete(std::function<void()> work);
    void pendingListChanged();
    // Called with the store's mutex held, after the list was written.
    void pendingListWritten(const QList<NotificationRequest> &requests);

    QList<NotificationCategory> m_categories;
    UserNotificationCenterDelegate *m_delegate = nullptr;
    // One thread, so answers keep the order of the questions.
    QThreadPool m_completionQueue;
    QPointer<NotificationDelivery> m_delivery; // main thread only
    std::atomic<bool> m_delivering{false};
    std::atomic<bool> m_keepsAutostartEntry{false};
};
