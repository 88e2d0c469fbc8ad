#include "shell/ui/ApplicationMain.h"

#include "notify/CVLocalNotification.h"
#include "notify/UserNotificationCenter.h"
#include "platform/AppInfo.h"
#include "platform/AppPaths.h"
#include "platform/HomeLock.h"
#include "platform/Localized.h"
#include "platform/UrlEventSource.h"
#include "records/CorvaneKeychain.h"
#include "shell/ApplicationActivation.h"
#include "shell/CVAppDelegate.h"
#include "shell/ui/MainWindowController.h"
#include "workflows/ui/WorkflowScreens.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

int applicationMain(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(AppInfo::bundleName());
    QApplication::setApplicationVersion(AppInfo::shortVersion());
    QApplication::setDesktopFileName(QStringLiteral("corvane"));

    // One process per home, decided before any file of the home is touched: a later launch (a
    // clicked link, or the launcher while the application runs) hands its URL over, asks the
    // running instance to come forward, and ends. A windowless holder of the home gives it to
    // this launch instead. The lock lives until the process ends.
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

    WorkflowScreens::registerAll();

    CVAppDelegate delegate;
    CVAppDelegate::setApplicationDelegate(&delegate);
    CVAppDelegate::Collaborators collaborators;
    collaborators.makeMainWindowController = [](const QString &resource) {
        return std::make_unique<MainWindowController>(resource);
    };
    collaborators.mergeCertificateFromPreviousVCVVersion = [] { CorvaneKeychain::mergeCertificateFromPreviousVCVVersion(); };
    collaborators.getStatusDictionary = [] { return CorvaneKeychain::getStatusDictionary().value_or(QVariantMap()); };
    collaborators.getStatusDictionaryForSha1 = [](const QString &sha1) { return CorvaneKeychain::getStatusDictionary(sha1); };
    collaborators.refreshRequestStatus = [] { CorvaneKeychain::refreshRequestStatus(); };
    collaborators.updateLocalNotificationsLost = [] { CVLocalNotification::updateLocalNotificationsLost(); };
    delegate.setCollaborators(std::move(collaborators));

    QApplication::setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());

    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    // The delegate and the "cert" category are registered now, so a due reminder can go out.
    UserNotificationCenter::current().startDelivery();
    delegate.applicationWillBecomeActive();

    // Later activations: the state goes to active again after the user left the application, or
    // a later launch asks this one to come forward.
    ApplicationActivation activation(delegate);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &activation,
                     &ApplicationActivation::applicationStateChanged);

    const int code = QApplication::exec();
    // The socket goes before the lock, so a launch that finds the lock free finds no socket.
    urls.close();
    CVAppDelegate::setApplicationDelegate(nullptr);
    return code;
}
