/*
 * Registers the certificate list and sets the maker of the preferences window; call registerAll()
 * before the main window is constructed, because that constructor already makes its preferences
 * window.
 */
#include "shell/ui/PreferenceScreens.h"

#include "shell/ui/CVViewControllerRegistry.h"
#include "shell/ui/ListSettingCertificateViewController.h"
#include "shell/ui/MainWindowController.h"
#include "shell/ui/SettingWindowController.h"

namespace PreferenceScreens {

void registerAll()
{
    CVViewControllerRegistry::registerClass<ListSettingCertificateViewController>(
        QStringLiteral("ListSettingCertificateViewController"));
    MainWindowController::setSettingWindowMaker(
        [](QWidget *mainWindow) { return std::make_unique<SettingWindowController>(mainWindow); });
}

} // namespace PreferenceScreens
