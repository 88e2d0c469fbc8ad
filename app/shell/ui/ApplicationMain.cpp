#include "shell/ui/ApplicationMain.h"

#include "log/ui/SupportScreens.h"
#include "notify/BackgroundReminders.h"
#include "notify/CVLocalNotification.h"
#include "notify/NotificationDelivery.h"
#include "notify/UserNotificationCenter.h"
#include "notify/WindowReminderHandOver.h"
#include "notify/ui/NotificationScreens.h"
#include "platform/AppInfo.h"
#include "platform/AppPaths.h"
#include "platform/HomeLock.h"
#include "platform/Localized.h"
#include "platform/NotificationCenter.h"
#include "platform/UrlEventSource.h"
#include "records/CorvaneKeychain.h"
#include "shell/ApplicationActivation.h"
#include "shell/CVAppDelegate.h"
#include "shell/CVInteractiveSchemeURLManager.h"
#include "shell/ui/BaseViewController.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/MainWindowController.h"
#include "shell/ui/PreferenceScreens.h"
#include "workflows/ui/WorkflowScreens.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_quitPipe[2] = {-1, -1};

void quitSignalled(int)
{
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(g_quitPipe[1], &byte, 1);
}

// A termination request (the session ending, a kill without -9) ends the application as closing
// its window does, so that the windowless delivery takes over pending reminders.
void quitOnTerminationSignals(QObject *owner)
{
    if (::pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(qintptr(g_quitPipe[0]), QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        char byte;
        while (::read(g_quitPipe[0], &byte, 1) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = quitSignalled;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// For the end-to-end tests, which cannot look into the window (reminderProbe): a line when the
// window runs, one for each reminder opened, naming the screen the content pane shows afterwards
// and the certificate of its record, and one for each reminder taken over from the windowless
// delivery.
void probeReminders(CVAppDelegate &delegate, QObject *owner)
{
    if (!reminderProbeEnabled())
        return;
    reminderProbe(QStringLiteral("window runs"));
    NotificationCenter::defaultCenter().addObserver(
        owner, kNotificationLaunchFromLocalNotification, [&delegate, owner](const Notification &) {
            // After every observer of the notification and the delegate's showing of the window.
            QTimer::singleShot(0, owner, [&delegate] {
                auto *main = dynamic_cast<MainWindowController *>(delegate.mainWindowController());
                CVNavigationController *stack = main ? main->contentNavigationController() : nullptr;
                CVViewController *screen = stack ? stack->currentViewController() : nullptr;
                const auto *base = qobject_cast<BaseViewController *>(screen);
                const QString sha1 =
                    base ? base->dataContext().toMap().value(QStringLiteral("kSHA1Attrs")).toString() : QString();
                reminderProbe(
                    QStringLiteral("window %1 shows %2 for %3")
                        .arg(main && main->window()->isVisible() ? QStringLiteral("visible") : QStringLiteral("hidden"),
                             screen ? screen->objectName() : QStringLiteral("nothing"),
                             sha1.isEmpty() ? QStringLiteral("nothing") : sha1));
            });
        });
}

void probeTakenOver(NotificationDelivery *delivery)
{
    if (!reminderProbeEnabled())
        return;
    QObject::connect(delivery, &NotificationDelivery::adopted, delivery, [](const QString &identifier, uint id) {
        reminderProbe((id != 0 ? QStringLiteral("window took over ") : QStringLiteral("window could not take over "))
                      + identifier);
    });
}

} // namespace

int applicationMain(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(AppInfo::bundleName());
    QApplication::setApplicationVersion(AppInfo::shortVersion());
    QApplication::setDesktopFileName(QStringLiteral("corvane"));

    // One process per home, decided before any file of the home is touched: a later launch (a
    // clicked link, or the launcher while the application runs) hands its URL over, asks the
    // running instance to come forward, and ends. The windowless reminder delivery gives the home
    // to this launch instead. The lock lives until the application quits.
    Localized::installTranslator(); // string tables are built in; no file of the home is read
    HomeLock lock(AppPaths::home());
    UrlEventSource &urls = UrlEventSource::shared();
    const QStringList launchUrls = UrlEventSource::urlArguments(QApplication::arguments().mid(1));
    switch (urls.claimHomeOrHandOver(lock, launchUrls)) {
    case UrlEventSource::Launch::HandedOver:
    case UrlEventSource::Launch::Occupied: // only windowless launches are told so
        return 0;
    case UrlEventSource::Launch::Failed: {
        // Started from a launcher nobody sees standard error, so the reason is shown too, on any
        // platform that displays windows (the offscreen one of scripts and tests does not).
        qCritical("corvane: %s", qPrintable(urls.errorString()));
        const QString platform = QGuiApplication::platformName();
        if (platform != u"offscreen" && platform != u"minimal") {
            QMessageBox box(QMessageBox::Critical, AppInfo::bundleName(), CVLocalizedString("launch_failed"),
                            QMessageBox::Ok);
            box.setInformativeText(urls.errorString());
            box.exec();
        }
        return 1;
    }
    case UrlEventSource::Launch::Run:
        if (!urls.isListening())
            qWarning("corvane: later launches cannot reach this one: %s", qPrintable(urls.errorString()));
        break;
    }
    for (const QString &url : launchUrls)
        urls.deliver(url);
    // Taken from the windowless delivery: what it showed, and a click on a reminder that started
    // this launch.
    const ReminderHandOver handedOver = ReminderHandOver::decode(urls.takeHandedOverState());

    WorkflowScreens::registerAll();
    NotificationScreens::registerAll();
    PreferenceScreens::registerAll();
    SupportScreens::registerAll();

    CVAppDelegate delegate;
    CVAppDelegate::setApplicationDelegate(&delegate);
    CVAppDelegate::Collaborators collaborators;
    collaborators.makeMainWindowController = [](const QString &resource) {
        return std::make_unique<MainWindowController>(resource);
    };
    collaborators.mergeCertificateFromPreviousVCVVersion = [] {
        CorvaneKeychain::mergeCertificateFromPreviousVCVVersion();
    };
    collaborators.getStatusDictionary = [] { return CorvaneKeychain::getStatusDictionary().value_or(QVariantMap()); };
    collaborators.getStatusDictionaryForSha1 = [](const QString &sha1) {
        return CorvaneKeychain::getStatusDictionary(sha1);
    };
    collaborators.refreshRequestStatus = [] { CorvaneKeychain::refreshRequestStatus(); };
    collaborators.updateLocalNotificationsLost = [] { CVLocalNotification::updateLocalNotificationsLost(); };
    CVInteractiveSchemeURLManager::installAsInteractiveLinkSource(collaborators);
    delegate.setCollaborators(std::move(collaborators));

    QApplication::setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());

    QObject probeOwner;
    probeReminders(delegate, &probeOwner);
    quitOnTerminationSignals(&app);

    delegate.applicationWillFinishLaunching();
    // A click handed over arrives as the platform's launch by a notification.
    QVariantMap launchInfo;
    if (handedOver.response)
        launchInfo.insert(kLaunchUserNotificationKey, QVariant::fromValue(*handedOver.response));
    delegate.applicationDidFinishLaunching(launchInfo);
    // The delegate and the "cert" category are registered now, so a due reminder can go out.
    UserNotificationCenter &center = UserNotificationCenter::current();
    center.setKeepsAutostartEntry(true);
    center.startDelivery();
    if (NotificationDelivery *delivery = center.delivery()) {
        probeTakenOver(delivery);
        delivery->adopt(handedOver.shown);
    }
    delegate.applicationWillBecomeActive();

    // Later activations: the state goes to active again after the user left the application, or
    // a later launch asks this one to come forward.
    ApplicationActivation activation(delegate);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &activation,
                     &ApplicationActivation::applicationStateChanged);

    const int code = QApplication::exec();
    // Reminders on screen go to the windowless delivery with the home, so their clicks still
    // land on their screens.
    const WindowReminderHandOver::Outcome handOver =
        WindowReminderHandOver::run(urls, [] { return BackgroundReminders::startDetached(); });
    // The socket goes before the lock, so a launch that finds the lock free finds no socket.
    urls.close();
    center.stopDelivery();
    center.waitForCompletions();
    const std::optional<bool> pending = center.hasPendingRequests();
    center.setKeepsAutostartEntry(false);
    CVAppDelegate::setApplicationDelegate(nullptr);
    lock.unlock();
    // Reminders still to come are delivered without the window, which takes the home just freed.
    if (handOver != WindowReminderHandOver::Outcome::HandedOver && pending.value_or(false)
        && !BackgroundReminders::startDetached())
        qWarning("corvane: the reminder delivery cannot be started");
    return code;
}
