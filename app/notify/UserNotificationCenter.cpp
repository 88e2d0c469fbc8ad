/*
 * Acts as a notification centre over a JSON file: requests are added, listed and removed there,
 * and the permission answer lives in the user defaults. A change takes the store's lock, loads,
 * edits and saves the list, then brings the autostart entry in line before letting go of the lock;
 * after that it asks for a new delivery schedule on the main thread. Completions are handed to a
 * queue with a single thread, while the removal methods return their result directly.
 */
#include "notify/UserNotificationCenter.h"

#include "log/CVLogger.h"
#include "notify/NotificationDelivery.h"
#include "notify/PendingNotificationStore.h"
#include "notify/ReminderAutostart.h"
#include "platform/AppPaths.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "platform/WorkerPool.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>

#include <algorithm>

#include <openssl/crypto.h>

namespace {

const QString kGranted = QStringLiteral("granted");
const QString kDenied = QStringLiteral("denied");
const QString kProvisional = QStringLiteral("provisional");

// True while a reschedule waits on the main thread, so a burst of changes leads to one run, not
// one each.
std::atomic<bool> g_rescheduleQueued{false};

NotificationError unreadable()
{
    return NotificationError{UserNotificationCenter::errorCodeStoreNotReadable,
                             QStringLiteral("The pending notifications cannot be read.")};
}

} // namespace

CalendarNotificationTrigger CalendarNotificationTrigger::fromDate(const QDateTime &date)
{
    // Kept as local wall-clock parts without a zone: 09:00 stays 09:00 if the machine's zone
    // changes later. Milliseconds are dropped.
    const QDateTime local = date.toLocalTime();
    const QDate day = local.date();
    const QTime time = local.time();
    return CalendarNotificationTrigger{day.year(), day.month(), day.day(), time.hour(), time.minute(), time.second()};
}

QDateTime CalendarNotificationTrigger::nextTriggerDate() const
{
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // Parts such as 31 April or hour 24 give an invalid moment, which the caller has to test for;
    // a moment already past is returned like any other.
    if (!date.isValid() || !time.isValid())
        return {};
    const QDateTime moment(date, time);
    // If clocks jump from 02:00 to 03:00 and 02:30 fails this test, midnight plus 9000 seconds
    // gives 03:30.
    if (moment.isValid())
        return moment;
    // A wall-clock time skipped by a daylight-saving change: the moment that far into the day.
    return QDateTime(date, QTime(0, 0)).addSecs(hour * 3600 + minute * 60 + second);
}

UserNotificationCenter::UserNotificationCenter()
{
    // With one thread, completions run one after another, and a slow one holds up those behind it.
    m_completionQueue.setMaxThreadCount(1);
    m_completionQueue.setObjectName(QStringLiteral("UserNotificationCenter"));
}

UserNotificationCenter::~UserNotificationCenter()
{
    // Completions still queued run to their end before the centre's members go away.
    m_completionQueue.waitForDone();
}

UserNotificationCenter &UserNotificationCenter::current()
{
    static UserNotificationCenter center;
    return center;
}

void UserNotificationCenter::complete(std::function<void()> work)
{
    WorkerPool::start(m_completionQueue, [work = std::move(work)] {
        work();
        // The completion thread idles until the centre goes at exit, and Qt counts it as ended
        // before its own exit handlers have run, so they may come after OpenSSL's clean-up and
        // no longer free what a completion left (its error queue, when it read a certificate).
        // The thread gives its OpenSSL state back after every completion instead.
        OPENSSL_thread_stop();
    });
}

void UserNotificationCenter::waitForCompletions()
{
    WorkerPool::waitForDone(m_completionQueue);
}

void UserNotificationCenter::requestAuthorization(int options, std::function<void(bool granted)> completion)
{
    Q_UNUSED(options);
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // Only a missing answer is filled in: a stored "denied" stays, and the completion then gets
    // false.
    if (!defaults.contains(authorizationDefaultsKey))
        defaults.setObject(kGranted, authorizationDefaultsKey);
    const bool granted = isAuthorized();
    if (!completion)
        return;
    complete([completion = std::move(completion), granted] { completion(granted); });
}

bool UserNotificationCenter::isAuthorized() const
{
    return authorizationStatus() == NotificationAuthorizationStatusAuthorized;
}

int UserNotificationCenter::authorizationStatus() const
{
    const QString answer = UserDefaults::standardUserDefaults().stringForKey(authorizationDefaultsKey);
    if (answer == kGranted)
        return NotificationAuthorizationStatusAuthorized;
    if (answer == kDenied)
        return NotificationAuthorizationStatusDenied;
    if (answer == kProvisional)
        return NotificationAuthorizationStatusProvisional;
    // Also the result for a stored text that is none of the three words.
    return NotificationAuthorizationStatusNotDetermined;
}

void UserNotificationCenter::setAuthorizationStatus(int status)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    switch (status) {
    case NotificationAuthorizationStatusAuthorized:
        defaults.setObject(kGranted, authorizationDefaultsKey);
        break;
    case NotificationAuthorizationStatusDenied:
        defaults.setObject(kDenied, authorizationDefaultsKey);
        break;
    case NotificationAuthorizationStatusProvisional:
        defaults.setObject(kProvisional, authorizationDefaultsKey);
        break;
    default:
        // Without the key, the next requestAuthorization stores "granted" again.
        defaults.removeObjectForKey(authorizationDefaultsKey);
        break;
    }
    defaults.synchronize();
}

void UserNotificationCenter::getNotificationSettings(
    std::function<void(const NotificationSettings &settings)> completion)
{
    if (!completion)
        return;
    // Read at the call, so a status changed before the completion runs does not show in it.
    const NotificationSettings settings{authorizationStatus()};
    complete([completion = std::move(completion), settings] { completion(settings); });
}

void UserNotificationCenter::setNotificationCategories(const QList<NotificationCategory> &categories)
{
    m_categories = categories;
}

QList<NotificationCategory> UserNotificationCenter::notificationCategories() const
{
    return m_categories;
}

QString UserNotificationCenter::pendingRequestsPath()
{
    return AppPaths::libraryDirectory() + QStringLiteral("/Notifications/pending.json");
}

void UserNotificationCenter::addNotificationRequest(
    const NotificationRequest &request, std::function<void(const std::optional<NotificationError> &error)> completion)
{
    std::optional<NotificationError> error;
    // An unnamed request could be saved but not read back: decodeRequest refuses an empty
    // identifier, and the next load would find a partial list.
    if (request.identifier.isEmpty()) {
        error =
            NotificationError{errorCodeInvalidRequest, QStringLiteral("A notification request needs an identifier.")};
    } else {
        // Held from the load to the autostart update; without it two threads could load the same
        // list, and the second save would lose the first one's request.
        QMutexLocker locker(&PendingNotificationStore::mutex());
        const PendingNotificationStore store(pendingRequestsPath());
        if (std::optional<QList<NotificationRequest>> requests = store.load()) {
            // A replaced request counts as added anew.
            requests->removeIf(
                [&request](const NotificationRequest &pending) { return pending.identifier == request.identifier; });
            // Adding "a" to the list a, b gives b, a, so the identifier occurs once.
            requests->append(request);
            if (const std::optional<QString> reason = store.save(*requests))
                error = NotificationError{errorCodeStoreNotWritable, *reason};
            else
                pendingListWritten(*requests);
        } else {
            error = unreadable();
        }
    }
    // Outside the lock's scope and only after a successful save, as a failed one leaves nothing
    // new to schedule.
    if (!error)
        pendingListChanged();
    if (completion)
        complete([completion = std::move(completion), error] { completion(error); });
}

void UserNotificationCenter::getPendingNotificationRequests(
    std::function<void(const QList<NotificationRequest> &requests)> completion)
{
    if (!completion)
        return;
    QList<NotificationRequest> requests;
    {
        // load may itself move or rewrite the file, so even a plain read needs the lock.
        QMutexLocker locker(&PendingNotificationStore::mutex());
        // A list that cannot be read shows as empty here (the store has logged why); no change
        // is written while it stays unreadable.
        requests = PendingNotificationStore(pendingRequestsPath()).load().value_or(QList<NotificationRequest>());
    }
    // The completion carries its own copy of the list and runs without this call's lock, so it may
    // call the centre again.
    complete([completion = std::move(completion), requests] { completion(requests); });
}

std::optional<NotificationError> UserNotificationCenter::removePendingNotificationRequests(const QStringList &identifiers)
{
    {
        QMutexLocker locker(&PendingNotificationStore::mutex());
        const PendingNotificationStore store(pendingRequestsPath());
        std::optional<QList<NotificationRequest>> requests = store.load();
        if (!requests)
            return unreadable();
        const qsizetype removed = requests->removeIf(
            [&identifiers](const NotificationRequest &pending) { return identifiers.contains(pending.identifier); });
        // Unknown identifiers are no error: with no match at all, the save, the autostart update
        // and the reschedule are skipped.
        if (removed == 0)
            return std::nullopt;
        if (const std::optional<QString> reason = store.save(*requests))
            return NotificationError{errorCodeStoreNotWritable, *reason};
        pendingListWritten(*requests);
    }
    pendingListChanged();
    return std::nullopt;
}

std::optional<NotificationError> UserNotificationCenter::removeAllPendingNotificationRequests()
{
    {
        QMutexLocker locker(&PendingNotificationStore::mutex());
        const PendingNotificationStore store(pendingRequestsPath());
        const std::optional<QList<NotificationRequest>> requests = store.load();
        if (!requests)
            return unreadable();
        if (requests->isEmpty())
            return std::nullopt;
        // The file stays and holds an empty list afterwards.
        if (const std::optional<QString> reason = store.save({}))
            return NotificationError{errorCodeStoreNotWritable, *reason};
        pendingListWritten({});
    }
    pendingListChanged();
    return std::nullopt;
}

void UserNotificationCenter::startDelivery()
{
    if (!MainThread::isMainThread()) {
        CVLogger::logCenter()->debug("Local notification delivery needs the main thread");
        return;
    }
    // A second call makes no second object but still asks for a reschedule.
    if (!m_delivery) {
        m_delivery = new NotificationDelivery(QCoreApplication::instance());
        // pendingListChanged tests this flag on the caller's thread and leaves the pointer to the
        // work it queues on the main thread.
        m_delivering.store(true);
    }
    // Queued, so that whoever starts delivery can connect to its signals first.
    QMetaObject::invokeMethod(m_delivery.data(), &NotificationDelivery::reschedule, Qt::QueuedConnection);
}

void UserNotificationCenter::stopDelivery()
{
    // Cleared first, so that later list changes queue no reschedule for an object about to go.
    // Deleting null does nothing, so a stop without a start is allowed.
    m_delivering.store(false);
    delete m_delivery.data();
}

NotificationDelivery *UserNotificationCenter::delivery() const
{
    return m_delivery.data();
}

void UserNotificationCenter::rescheduleDelivery()
{
    pendingListChanged();
}

void UserNotificationCenter::setKeepsAutostartEntry(bool keeps)
{
    // Stored before the update below, because pendingListWritten does nothing while the flag is
    // off. Turning it off leaves an existing entry where it is.
    m_keepsAutostartEntry.store(keeps);
    if (!keeps)
        return;
    QMutexLocker locker(&PendingNotificationStore::mutex());
    // A list that cannot be read says nothing about the entry: it stays as it is.
    if (const std::optional<QList<NotificationRequest>> requests =
            PendingNotificationStore(pendingRequestsPath()).load())
        pendingListWritten(*requests);
}

std::optional<bool> UserNotificationCenter::hasPendingRequests()
{
    QMutexLocker locker(&PendingNotificationStore::mutex());
    const std::optional<QList<NotificationRequest>> requests = PendingNotificationStore(pendingRequestsPath()).load();
    // Unreadable is not the same as none: the caller gets no answer instead of false.
    if (!requests)
        return std::nullopt;
    return !requests->isEmpty();
}

void UserNotificationCenter::pendingListWritten(const QList<NotificationRequest> &requests)
{
    // Under the list's lock, so that two changes from different threads leave the entry as the
    // later of them left the list.
    if (!m_keepsAutostartEntry.load())
        return;
    // A failure here is logged and not returned; the list is already saved, so the change itself
    // still counts as done.
    if (const std::optional<QString> error = ReminderAutostart::sync(!requests.isEmpty()))
        CVLogger::logCenter()->error("Reminder autostart entry not updated: %@", *error);
}

void UserNotificationCenter::pendingListChanged()
{
    // The order matters: if exchange ran while delivery is off, no queued work would reset the
    // flag, and later changes would find it set and return.
    if (!m_delivering.load() || g_rescheduleQueued.exchange(true))
        return;
    MainThread::async([this] {
        // Reset before the reschedule, so a change that arrives during it queues another run
        // instead of being missed.
        g_rescheduleQueued.store(false);
        // Delivery may have been stopped between the queueing and this run.
        if (m_delivery)
            m_delivery->reschedule();
    });
}
