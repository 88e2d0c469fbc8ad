#include "notify/BackgroundReminders.h"

#include "log/CVLogger.h"
#include "notify/PendingNotificationStore.h"
#include "notify/ReminderAutostart.h"
#include "platform/AppInfo.h"
#include "platform/AppPaths.h"
#include "platform/HomeLock.h"
#include "platform/Localized.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kHandOverVersion = 1;

const QString kVersion = QStringLiteral("version");
const QString kResponse = QStringLiteral("response");
const QString kShown = QStringLiteral("shown");
const QString kAction = QStringLiteral("action");
const QString kRequest = QStringLiteral("request");
const QString kDate = QStringLiteral("date");
const QString kId = QStringLiteral("id");

QJsonObject encodeShown(const NotificationRequest &request, const QDateTime &date)
{
    return QJsonObject{{kRequest, PendingNotificationStore::encodeRequest(request)},
                       {kDate, date.toUTC().toString(Qt::ISODateWithMs)}};
}

std::optional<ShownNotification> decodeShown(const QJsonObject &object)
{
    std::optional<NotificationRequest> request = PendingNotificationStore::decodeRequest(object.value(kRequest));
    if (!request)
        return std::nullopt;
    ShownNotification shown;
    shown.request = std::move(*request);
    shown.date = QDateTime::fromString(object.value(kDate).toString(), Qt::ISODateWithMs).toLocalTime();
    shown.notificationId = uint(object.value(kId).toInteger());
    return shown;
}

} // namespace

bool reminderProbeEnabled()
{
    static const bool enabled = qEnvironmentVariableIsSet("CORVANE_REMINDER_PROBE");
    return enabled;
}

void reminderProbe(const QString &what)
{
    if (!reminderProbeEnabled())
        return;
    std::fprintf(stderr, "corvane: %s (pid %lld)\n", qPrintable(what), static_cast<long long>(::getpid()));
    std::fflush(stderr);
}

NotificationCategory reminderNotificationCategory()
{
    const NotificationAction open{QStringLiteral("OpenCert"), CVLocalizedString("open"), 0};
    return NotificationCategory{QStringLiteral("cert"), {open}, {}, 0};
}

QByteArray ReminderHandOver::encode() const
{
    QJsonObject root{{kVersion, kHandOverVersion}};
    if (response) {
        // The notification a click is about, as it was shown: its request carries what the
        // response needs, and the date when it was shown.
        NotificationRequest request;
        request.identifier = response->notification.identifier;
        request.content.title = response->notification.title;
        request.content.body = response->notification.body;
        request.content.userInfo = response->notification.userInfo;
        QJsonObject clicked = encodeShown(request, response->notification.date);
        clicked.insert(kAction, response->actionIdentifier);
        root.insert(kResponse, clicked);
    }
    QJsonArray list;
    for (const ShownNotification &notification : shown) {
        QJsonObject entry = encodeShown(notification.request, notification.date);
        entry.insert(kId, qint64(notification.notificationId));
        list.append(entry);
    }
    root.insert(kShown, list);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

ReminderHandOver ReminderHandOver::decode(const QByteArray &bytes)
{
    ReminderHandOver handOver;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject() || document.object().value(kVersion).toInt() != kHandOverVersion)
        return handOver;
    const QJsonObject root = document.object();
    if (root.value(kResponse).isObject()) {
        const QJsonObject clicked = root.value(kResponse).toObject();
        const QString action = clicked.value(kAction).toString();
        if (const std::optional<ShownNotification> shown = decodeShown(clicked); shown && !action.isEmpty())
            handOver.response = NotificationResponse{shown->notification(), action};
    }
    const QJsonArray list = root.value(kShown).toArray();
    for (const QJsonValue &entry : list) {
        if (std::optional<ShownNotification> shown = decodeShown(entry.toObject()); shown && shown->notificationId != 0)
            handOver.shown.append(std::move(*shown));
    }
    return handOver;
}

bool BackgroundReminders::isBackgroundLaunch(const QStringList &arguments)
{
    return arguments.mid(1).contains(argument);
}

bool BackgroundReminders::startDetached()
{
    // The same environment (the home, the session's bus and display) and working folder, so a
    // home given relative to it is the same home.
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), {argument});
}

int BackgroundReminders::run(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(AppInfo::bundleName());
    QCoreApplication::setApplicationVersion(AppInfo::shortVersion());
    Localized::installTranslator(); // the action's title; no file of the home is read

    // A home that is gone (a custom one removed with its files) has nothing to deliver: its
    // autostart entry goes, and the home is not made again by taking its lock.
    if (!QFileInfo(AppPaths::home()).isDir()) {
        ReminderAutostart::sync(false);
        return 0;
    }

    BackgroundReminders reminders;
    HomeLock lock(AppPaths::home());
    UrlEventSource &source = UrlEventSource::shared();
    source.setYieldHandler([&reminders](UrlEventSource::Release release) { reminders.yield(std::move(release)); });
    switch (source.claimHomeForBackground(lock)) {
    case UrlEventSource::Launch::Run:
        break;
    case UrlEventSource::Launch::Failed:
        std::fprintf(stderr, "corvane: %s\n", qPrintable(source.errorString()));
        return 1;
    case UrlEventSource::Launch::HandedOver:
    case UrlEventSource::Launch::Occupied:
        // A window runs for the home and delivers itself (or another process does).
        reminderProbe(QStringLiteral("reminder delivery not needed"));
        return 0;
    }
    reminderProbe(QStringLiteral("reminder delivery runs"));

    QObject::connect(&source, &UrlEventSource::homeReleased, &reminders, &BackgroundReminders::homeReleased);
    QObject::connect(
        &reminders, &BackgroundReminders::finished, &app, [](int code) { QCoreApplication::exit(code); },
        Qt::QueuedConnection);
    reminders.start(ReminderHandOver::decode(source.takeHandedOverState()));
    const int code = QCoreApplication::exec();
    // The socket goes before the lock, so a launch that finds the lock free finds no socket.
    source.close();
    source.setYieldHandler(nullptr);
    return code;
}

BackgroundReminders::BackgroundReminders(QObject *parent)
    : QObject(parent)
{
    m_windowTimer.setSingleShot(true);
    m_windowTimer.setInterval(kWindowTimeoutMs);
    connect(&m_windowTimer, &QTimer::timeout, this, &BackgroundReminders::windowDidNotCome);
    m_releaseTimer.setSingleShot(true);
    m_releaseTimer.setInterval(kReleaseWaitMs);
    connect(&m_releaseTimer, &QTimer::timeout, this, &BackgroundReminders::finishYield);
}

BackgroundReminders::~BackgroundReminders()
{
    UserNotificationCenter &center = UserNotificationCenter::current();
    if (!m_started)
        return;
    center.stopDelivery();
    center.setKeepsAutostartEntry(false);
    if (center.delegate() == this)
        center.setDelegate(nullptr);
}

void BackgroundReminders::start(const ReminderHandOver &handedOver)
{
    UserNotificationCenter &center = UserNotificationCenter::current();
    center.setNotificationCategories({reminderNotificationCategory()});
    center.setDelegate(this);
    center.setKeepsAutostartEntry(true);
    m_started = true;
    CVLogger::logCenter()->info("Reminders: delivery without the window started");
    // An earlier windowless holder's reminders; a click it kept was for a window that did not
    // come, and is not opened by this process either.
    startDelivery(handedOver.shown);
}

void BackgroundReminders::startDelivery(const QList<ShownNotification> &takenOver)
{
    UserNotificationCenter &center = UserNotificationCenter::current();
    center.startDelivery();
    NotificationDelivery *delivery = center.delivery();
    if (!delivery) {
        m_finished = true;
        Q_EMIT finished(1);
        return;
    }
    connect(delivery, &NotificationDelivery::delivered, this, &BackgroundReminders::checkDone);
    connect(delivery, &NotificationDelivery::deliveryFailed, this, &BackgroundReminders::checkDone);
    connect(delivery, &NotificationDelivery::notificationClosed, this, &BackgroundReminders::checkDone);
    connect(delivery, &NotificationDelivery::adopted, this, &BackgroundReminders::checkDone);
    connect(delivery, &NotificationDelivery::rescheduled, this, &BackgroundReminders::checkDone);
    if (reminderProbeEnabled()) {
        connect(delivery, &NotificationDelivery::adopted, this, [](const QString &identifier, uint id) {
            reminderProbe((id != 0 ? QStringLiteral("reminder delivery took over ")
                                   : QStringLiteral("reminder delivery could not take over "))
                          + identifier);
        });
    }
    delivery->adopt(takenOver);
}

int BackgroundReminders::willPresentNotification(const UserNotification &notification)
{
    Q_UNUSED(notification);
    return NotificationPresentationAlert | NotificationPresentationSound | NotificationPresentationBadge;
}

void BackgroundReminders::didReceiveNotificationResponse(const NotificationResponse &response,
                                                         std::function<void()> completionHandler)
{
    CVLogger *log = CVLogger::logCenter();
    if (m_releasing) {
        // The home is being handed over; the notification goes with it to the new holder.
        log->debug("Reminders: click while the home is handed over: %@", response.notification.identifier);
    } else {
        // The latest click is the one the window opens.
        m_response = response;
        log->info("Reminders: opening the window for %@",
                  response.notification.userInfo.value(QStringLiteral("Cert")).toString());
        if (!m_windowTimer.isActive()) {
            if (QProcess::startDetached(QCoreApplication::applicationFilePath(), {})) {
                m_windowTimer.start();
            } else {
                log->error("Reminders: the window cannot be started");
                m_response.reset();
                QMetaObject::invokeMethod(this, &BackgroundReminders::checkDone, Qt::QueuedConnection);
            }
        }
    }
    if (completionHandler)
        completionHandler();
}

void BackgroundReminders::windowDidNotCome()
{
    CVLogger::logCenter()->warn("Reminders: the window did not take over; the click is not opened");
    m_response.reset();
    checkDone();
}

void BackgroundReminders::yield(UrlEventSource::Release release)
{
    m_releasing = true;
    m_release = std::move(release);
    NotificationDelivery *delivery = UserNotificationCenter::current().delivery();
    if (!delivery || delivery->sentCount() == 0) {
        finishYield();
        return;
    }
    // Sent ones are shown by the time they answer, and go along; the rest wait in the list.
    delivery->setHeld(true);
    m_releaseTimer.start();
}

void BackgroundReminders::finishYield()
{
    if (!m_release)
        return;
    const UrlEventSource::Release release = std::exchange(m_release, {});
    m_releaseTimer.stop();
    ReminderHandOver handOver;
    handOver.response = std::exchange(m_response, std::nullopt);
    m_windowTimer.stop();
    UserNotificationCenter &center = UserNotificationCenter::current();
    if (NotificationDelivery *delivery = center.delivery())
        handOver.shown = delivery->shownNotifications();
    m_handedOver = handOver.shown;
    // Nothing of this process writes to the home once it is released: an answer that comes late
    // would take its request off the list under the new holder's hands. Such a request stays
    // pending, and the new holder shows it.
    center.stopDelivery();
    CVLogger::logCenter()->info("Reminders: handing the home over");
    release(handOver.encode());
}

void BackgroundReminders::homeReleased(bool takenOver)
{
    if (takenOver) {
        m_finished = true;
        Q_EMIT finished(0);
        return;
    }
    // Nobody took the home after all: delivery goes on here, with the reminders this process
    // showed taken over again by its new connection.
    CVLogger::logCenter()->warn("Reminders: the home was not taken over; delivering on");
    m_releasing = false;
    if (NotificationDelivery *delivery = UserNotificationCenter::current().delivery())
        delivery->setHeld(false); // still there: it was only held
    else
        startDelivery(std::exchange(m_handedOver, {}));
    checkDone();
}

void BackgroundReminders::checkDone()
{
    if (m_finished)
        return;
    if (m_releasing) {
        // From the event loop: giving the home up ends the delivery whose signal may have led here.
        NotificationDelivery *delivery = UserNotificationCenter::current().delivery();
        if (m_release && (!delivery || delivery->sentCount() == 0))
            QMetaObject::invokeMethod(this, &BackgroundReminders::finishYield, Qt::QueuedConnection);
        return;
    }
    if (m_response)
        return;
    NotificationDelivery *delivery = UserNotificationCenter::current().delivery();
    if (!delivery || !delivery->shownNotifications().isEmpty() || delivery->sentCount() > 0)
        return;
    const std::optional<bool> pending = UserNotificationCenter::current().hasPendingRequests();
    if (pending && *pending)
        return;
    m_finished = true;
    if (!pending) {
        CVLogger::logCenter()->error("Reminders: the pending reminders cannot be read; delivery ends");
        Q_EMIT finished(1);
        return;
    }
    CVLogger::logCenter()->info("Reminders: nothing pending or shown; delivery ends");
    Q_EMIT finished(0);
}
