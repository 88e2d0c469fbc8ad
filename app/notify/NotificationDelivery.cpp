/*
 * Sends due requests from the pending list to the desktop's notification service over D-Bus and
 * routes clicks back to the centre's delegate. reschedule() drives it: it loads the list, passes
 * due requests to present() and arms a one-shot timer for the earliest later one. A request then
 * goes through two asynchronous calls, GetCapabilities and Notify, and ends in m_shown or in
 * failed(). Sets of identifiers, kept in memory only, mark requests that are in flight, waiting or
 * already delivered, so that repeated passes skip them. Adopted notifications use the same two
 * calls but are counted in m_adopting and leave the pending list alone.
 */
#include "notify/NotificationDelivery.h"

#include "log/CVLogger.h"
#include "notify/PendingNotificationStore.h"
#include "platform/AppInfo.h"
#include "platform/Clock.h"
#include "platform/Localized.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>

namespace {

// The timer is re-armed at least this often, so a jump of the system clock (suspend, manual
// change) delays a reminder by no more than this.
constexpr qint64 kLongestWaitMSecs = 60LL * 60 * 1000;
// Applies to each call separately, so an attempt can take up to about 20 seconds, 10 for
// GetCapabilities and 10 for Notify, before it counts as failed.
constexpr int kCallTimeoutMSecs = 10 * 1000;

// Qt keeps bus connections by name for the whole process. A number per instance keeps one object's
// disconnect from closing the connection of another.
std::atomic<int> g_connectionSerial{0};

// libdbus would otherwise fall back to autolaunching a bus of its own through X11, which leaves a
// stray daemon behind.
bool sessionBusConfigured()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    // Without the address variable, the socket named bus in the runtime directory is the other
    // sign of a session bus.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

QDBusMessage serviceCall(const QString &method)
{
    return QDBusMessage::createMethodCall(NotificationDelivery::serviceName, NotificationDelivery::servicePath,
                                          NotificationDelivery::serviceInterface, method);
}

} // namespace

NotificationDelivery::NotificationDelivery(QObject *parent)
    : QObject(parent)
    , m_connectionName(QStringLiteral("corvane-notifications-") + QString::number(++g_connectionSerial))
{
    // Single shot, because reschedule() decides after each look at the list whether and for how
    // long to wait again.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &NotificationDelivery::reschedule);
}

NotificationDelivery::~NotificationDelivery()
{
    if (m_connected)
        QDBusConnection::disconnectFromBus(m_connectionName);
}

bool NotificationDelivery::ensureConnected()
{
    if (m_connected)
        return true;
    if (!sessionBusConfigured()) {
        CVLogger::logCenter()->debug("Local notifications: no session bus");
        return false;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!bus.isConnected()) {
        CVLogger::logCenter()->debug("Local notifications: session bus unreachable: %@", bus.lastError().message());
        // Qt would hand back the same dead connection for a name it still knows; dropping the name
        // lets the next call try afresh.
        QDBusConnection::disconnectFromBus(m_connectionName);
        return false;
    }
    bus.connect(serviceName, servicePath, serviceInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(serviceName, servicePath, serviceInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(onNotificationClosed(uint, uint)));
    m_serviceWatcher = new QDBusServiceWatcher(serviceName, bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceRegistered, this,
            &NotificationDelivery::onServiceRegistered);
    m_connected = true;
    return true;
}

void NotificationDelivery::reschedule()
{
    if (m_held) {
        m_timer.stop();
        Q_EMIT rescheduled();
        return;
    }
    const QDateTime now = Clock::now();
    std::optional<QList<NotificationRequest>> requests;
    {
        // The lock covers only the loading. It is released before present() is called, which can
        // itself go back to the pending list through removeDelivered().
        QMutexLocker locker(&PendingNotificationStore::mutex());
        requests = PendingNotificationStore(UserNotificationCenter::pendingRequestsPath()).load();
    }
    if (!requests) {
        // Logged by the store; the next change of the list or start of delivery looks again.
        m_timer.stop();
        Q_EMIT rescheduled();
        return;
    }

    std::optional<QDateTime> next;
    for (const NotificationRequest &request : std::as_const(*requests)) {
        const QDateTime when = request.nextTriggerDate();
        const QString &id = request.identifier;
        // These requests are still on the list but already being handled. Without the skip, a pass
        // made while an answer is outstanding would send the same reminder twice.
        if (!when.isValid() || m_inFlight.contains(id) || m_deferred.contains(id) || m_retrying.contains(id)
            || m_delivered.contains(id))
            continue;
        if (when <= now)
            present(request);
        else if (!next || when < *next)
            next = when;
    }

    // The wait is cut to one hour: a request due in 3 hours arms 3600000 ms and the list is looked
    // at again then, while one due in 90 seconds arms 90000 ms.
    if (!next)
        m_timer.stop();
    else
        m_timer.start(int(std::clamp<qint64>(now.msecsTo(*next), 0, kLongestWaitMSecs)));
    Q_EMIT rescheduled();
}

void NotificationDelivery::setHeld(bool held)
{
    m_held = held;
    reschedule();
}

QList<ShownNotification> NotificationDelivery::shownNotifications() const
{
    return m_shown.values();
}

void NotificationDelivery::adopt(const QList<ShownNotification> &notifications)
{
    if (notifications.isEmpty())
        return;
    if (!ensureConnected()) {
        CVLogger::logCenter()->debug("Local notifications shown before cannot be taken over: no session bus");
        return;
    }
    // Shown already: no sound a second time.
    for (const ShownNotification &shown : notifications) {
        // Zero is what marks a new notification in notify() and send(), so an entry without an id
        // would be shown a second time and handled as a fresh delivery.
        if (shown.notificationId == 0)
            continue;
        // Counted before the call goes out; the success branch in send() and notAdopted() each
        // take it back once, which keeps sentCount() right.
        ++m_adopting;
        notify(shown.request, shown.date, NotificationPresentationAlert, shown.notificationId);
    }
}

void NotificationDelivery::present(const NotificationRequest &request)
{
    if (!ensureConnected()) {
        defer(request.identifier, QStringLiteral("no session bus"));
        return;
    }

    const QDateTime date = Clock::now();
    const UserNotification notification{request.identifier, request.content.title, request.content.body,
                                        request.content.userInfo, date};
    // Without a delegate these options stand as they are; with one, its answer replaces them
    // entirely.
    int options = NotificationPresentationAlert | NotificationPresentationSound | NotificationPresentationBadge;
    if (UserNotificationCenterDelegate *delegate = UserNotificationCenter::current().delegate())
        options = delegate->willPresentNotification(notification);
    if (!(options & NotificationPresentationAlert)) {
        // Delivered without being shown: it is no longer pending.
        removeDelivered(request.identifier);
        Q_EMIT delivered(request.identifier, 0);
        return;
    }

    // Marked before the asynchronous call starts, so a reschedule() before the answer does not
    // pick the request up again.
    m_inFlight.insert(request.identifier);
    notify(request, date, options, 0);
}

void NotificationDelivery::notify(const NotificationRequest &request, const QDateTime &date, int options,
                                  uint replacesId)
{
    // The body carries the certificate's common name; whether it must be escaped depends on
    // whether the service reads markup.
    QDBusConnection bus(m_connectionName);
    // The watcher is a child of this object, which is also the context of the connection, so no
    // answer is handled after destruction.
    auto *watcher = new QDBusPendingCallWatcher(
        bus.asyncCall(serviceCall(QStringLiteral("GetCapabilities")), kCallTimeoutMSecs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request, date, options, replacesId](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                const QDBusPendingReply<QStringList> reply = *call;
                if (reply.isError()) {
                    // An adopted notification that fails is given up at once, whereas a new
                    // request goes to failed(), which may try again.
                    if (replacesId != 0)
                        notAdopted(request.identifier, reply.error());
                    else
                        failed(request.identifier, reply.error());
                    return;
                }
                send(request, date, options, reply.value().contains(QStringLiteral("body-markup")), replacesId);
            });
}

void NotificationDelivery::send(const NotificationRequest &request, const QDateTime &date, int options, bool bodyMarkup,
                                uint replacesId)
{
    const NotificationContent &content = request.content;

    // The service expects one flat list in which each action's key is followed by its label, so
    // entries must be appended in pairs.
    QStringList actions{NotificationResponse::defaultActionIdentifier, CVLocalizedString("Show")};
    const QList<NotificationCategory> categories = UserNotificationCenter::current().notificationCategories();
    for (const NotificationCategory &category : categories) {
        if (category.identifier != content.categoryIdentifier)
            continue;
        for (const NotificationAction &action : category.actions)
            actions << action.identifier << action.title;
    }

    // The urgency hint has to travel as a D-Bus byte; a plain int would be sent as a 32-bit value,
    // hence the explicit uchar.
    QVariantMap hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("corvane")},
        {QStringLiteral("urgency"), QVariant::fromValue<uchar>(1)},
    };
    if (content.sound.isEmpty() || !(options & NotificationPresentationSound))
        hints.insert(QStringLiteral("suppress-sound"), true);

    const QString appName = AppInfo::bundleName();
    QDBusMessage notify = serviceCall(QStringLiteral("Notify"));
    // Order and types must match the signature of Notify: the id to replace is unsigned and the
    // timeout, last, is a signed int. The body is escaped only for a service that reads markup;
    // elsewhere the user would see the escape sequences in the text.
    notify << appName << replacesId << QStringLiteral("corvane") << (content.title.isEmpty() ? appName : content.title)
           << (bodyMarkup ? content.body.toHtmlEscaped() : content.body) << actions << hints << int(-1);

    QDBusConnection bus(m_connectionName);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify, kCallTimeoutMSecs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request, date, replacesId](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                const QDBusPendingReply<uint> reply = *call;
                if (replacesId != 0) {
                    if (reply.isError()) {
                        notAdopted(request.identifier, reply.error());
                        return;
                    }
                    --m_adopting;
                    // Stored under the id in the answer rather than the one asked for, since later
                    // clicks and closings arrive with the id the service returned.
                    m_shown.insert(reply.value(), ShownNotification{reply.value(), request, date});
                    Q_EMIT adopted(request.identifier, reply.value());
                    return;
                }
                if (reply.isError()) {
                    failed(request.identifier, reply.error());
                    return;
                }
                m_inFlight.remove(request.identifier);
                m_failures.remove(request.identifier);
                // Recorded before delivered() is emitted, so a receiver of the signal already
                // finds the notification in shownNotifications().
                m_shown.insert(reply.value(), ShownNotification{reply.value(), request, date});
                removeDelivered(request.identifier);
                Q_EMIT delivered(request.identifier, reply.value());
            });
}

void NotificationDelivery::notAdopted(const QString &identifier, const QDBusError &error)
{
    --m_adopting;
    CVLogger::logCenter()->debug("Local notification %@ not taken over: %@", identifier, error.message());
    Q_EMIT adopted(identifier, 0);
}

void NotificationDelivery::removeDelivered(const QString &identifier)
{
    if (const std::optional<NotificationError> error =
            UserNotificationCenter::current().removePendingNotificationRequests({identifier})) {
        CVLogger::logCenter()->error("Local notification %@ delivered but still pending: %@", identifier,
                                     error->localizedDescription);
        // The request is still on the stored list and still due, so without this mark the next
        // pass would show it again.
        m_delivered.insert(identifier);
    }
}

void NotificationDelivery::failed(const QString &identifier, const QDBusError &error)
{
    // With no service on the bus there is nobody to ask again; a service that appears is.
    if (error.type() == QDBusError::ServiceUnknown
        || error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        defer(identifier, error.message());
        return;
    }
    // With the default delays, failures 1, 2 and 3 wait 5, 30 and 120 seconds; failure 4 exceeds
    // the list's size and the request is deferred. An empty list defers on the first failure.
    const int failures = ++m_failures[identifier];
    if (failures <= m_retryDelays.size()) {
        m_inFlight.remove(identifier);
        // Takes over from m_inFlight as the reason to skip the request, so a pass for another
        // reminder does not shorten the wait.
        m_retrying.insert(identifier);
        QTimer::singleShot(m_retryDelays.at(failures - 1), this, [this, identifier] {
            // Removed before reschedule(), which would otherwise skip the request. If delivery is
            // held at that moment, the request is picked up when it resumes.
            m_retrying.remove(identifier);
            reschedule();
        });
        Q_EMIT deliveryFailed(identifier, error.message());
        return;
    }
    // The count starts again at zero, so a later round has the full number of attempts.
    m_failures.remove(identifier);
    CVLogger::logCenter()->error("Local notification %@ not delivered after %ld attempts: %@", identifier,
                                 long(failures), error.message());
    defer(identifier, error.message());
}

void NotificationDelivery::defer(const QString &identifier, const QString &reason)
{
    CVLogger::logCenter()->debug("Local notification %@ stays pending: %@", identifier, reason);
    // Has no effect when present() defers for lack of a bus, because the request was not yet
    // marked as in flight.
    m_inFlight.remove(identifier);
    m_deferred.insert(identifier);
    Q_EMIT deliveryFailed(identifier, reason);
}

void NotificationDelivery::onActionInvoked(uint notificationId, const QString &actionKey)
{
    const auto shown = m_shown.constFind(notificationId);
    if (shown == m_shown.cend())
        return; // another program's notification, or one of an earlier run

    // Accepts the default action or an action of any registered category, whether or not that
    // category is the one of this notification; other keys are dropped.
    bool known = actionKey == NotificationResponse::defaultActionIdentifier;
    const QList<NotificationCategory> categories = UserNotificationCenter::current().notificationCategories();
    for (const NotificationCategory &category : categories)
        for (const NotificationAction &action : category.actions)
            known = known || action.identifier == actionKey;
    if (!known)
        return;

    // The response holds its own copy of the notification, so the iterator is no longer needed
    // once receivers of the signal run, even if they change m_shown.
    const NotificationResponse response{shown->notification(), actionKey};
    Q_EMIT responseReceived(response);
    if (UserNotificationCenterDelegate *delegate = UserNotificationCenter::current().delegate())
        delegate->didReceiveNotificationResponse(response, {});
    else
        CVLogger::logCenter()->debug("Local notification response without a delegate: %@", actionKey);
}

void NotificationDelivery::onNotificationClosed(uint notificationId, uint reason)
{
    Q_UNUSED(reason);
    // Closings of other programs' notifications find no entry here and emit nothing.
    if (m_shown.remove(notificationId))
        Q_EMIT notificationClosed(notificationId);
}

void NotificationDelivery::onServiceRegistered()
{
    // A service (again) on the bus: everything waiting for one gets a fresh round of attempts.
    m_deferred.clear();
    // Requests in m_retrying keep their running timers; with the counts cleared, their next
    // failure is again the first.
    m_failures.clear();
    reschedule();
}
