#include "shell/ui/ApplicationMain.h"

#include "notify/CVLocalNotification.h"
#include "notify/UserNotificationCenter.h"
#include "platform/AppInfo.h"
#include "platform/Localized.h"
#include "platform/UrlEventSource.h"
#include "records/CorvaneKeychain.h"
#include "shell/CVAppDelegate.h"
#include "shell/ui/MainWindowController.h"
#include "workflows/ui/WorkflowScreens.h"

#include <QApplication>
#include <QIcon>

int applicationMain(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(AppInfo::bundleName());
    QApplication::setApplicationVersion(AppInfo::shortVersion());
    QApplication::setDesktopFileName(QStringLiteral("corvane"));

    UrlEventSource &urls = UrlEventSource::shared();
    const QStringList launchUrls = UrlEventSource::urlArguments(QApplication::arguments().mid(1));
    // A second launch (a clicked link while the application runs) hands its URL over and ends.
    if (urls.forwardToRunningInstance(launchUrls))
        return 0;
    urls.listen();
    for (const QString &url : launchUrls)
        urls.deliver(url);

    Localized::installTranslator();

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

    // Later activations: the state goes to active again after the user left the application.
    bool active = true;
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate, [&delegate, &active](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            if (!active)
                delegate.applicationWillBecomeActive();
            active = true;
        } else if (active) {
            active = false;
            delegate.applicationWillResignActive();
        }
    });

    const int code = QApplication::exec();
    CVAppDelegate::setApplicationDelegate(nullptr);
    return code;
}
