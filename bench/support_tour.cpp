// Takes pictures of the support page and the APID screen for the documentation: opens the real
// main window (960 x 640) on a fresh home and saves the support page of the preferences, the
// notice before the diagnostic archive, the page while the archive is made, the save dialog, the
// alert of a save that failed, and the APID screen after a copy, as
// FOLDER/support-<n>-<screen>-<language>.png. The language comes from the environment
// (LANGUAGE=ja for the Japanese tables). Run it under a display:
// xvfb-run -a -s "-screen 0 1280x800x24" build/bench/support_tour docs

#include "TourCamera.h"

#include "controls/CVBusyIndicator.h"
#include "log/ui/APIDViewController.h"
#include "log/ui/SupportScreens.h"
#include "log/ui/SupportViewController.h"
#include "notify/DiagnosticArchiveSources.h"
#include "platform/Localized.h"
#include "records/CorvaneKeychain.h"
#include "shell/ui/CVSavePanel.h"
#include "shell/ui/SettingWindowController.h"

#include <QFileDialog>

namespace {

class Tour
{
public:
    explicit Tour(const QString &folder)
        : m_folder(folder)
    {
        SupportScreens::registerAll();
    }

    bool run()
    {
        CVNavigationController::setTransitionDuration(0);
        m_driver.useFreshHome();
        // As at launch, the window comes once the user's APID is whole.
        bool apid = false;
        CorvaneKeychain::getAPIDLastHalfSync([&apid] { apid = true; });
        if (!WizardDriver::waitFor([&apid] { return apid; }, WizardDriver::kExchangeTimeout, "the APID")
            || !m_driver.openWindow())
            return false;
        return supportPage() && apidScreen();
    }

private:
    bool supportPage()
    {
        m_driver.window()->infoAction()->trigger();
        auto *settings = dynamic_cast<SettingWindowController *>(m_driver.window()->setting());
        if (!settings || !QTest::qWaitForWindowExposed(settings->window()))
            return WizardDriver::fail("the preferences window did not open");
        QWidget *window = settings->window();
        auto *page = qobject_cast<SupportViewController *>(settings->supportViewController());
        if (!page)
            return WizardDriver::fail("no support page");
        if (!m_camera.saveWindow("01-page", window))
            return false;

        // The archive waits for the pending reminders until the picture of the turning indicator
        // is taken.
        DiagnosticSources sources = DiagnosticArchiveSources::application();
        DiagnosticSources::NotificationListHandler held;
        sources.getAllNotificationData = [&held](DiagnosticSources::NotificationListHandler handler) {
            QMetaObject::invokeMethod(
                qApp, [&held, handler] { held = handler; }, Qt::QueuedConnection);
        };
        page->setArchiveSources(sources);
        QTest::mouseClick(page->createDiagButton(), Qt::LeftButton);
        QMessageBox *notice = alertOn(window);
        if (!notice || !m_camera.saveWindow("02-notice", window, notice))
            return false;
        TourCamera::pressFirstButton(notice);
        if (!WizardDriver::waitFor([&held] { return held != nullptr; }, WizardDriver::kExchangeTimeout, "the archive")
            || !m_camera.saveWindow("03-archiving", window))
            return false;
        held("[]");

        QFileDialog *panel = TourCamera::waitForSheet<QFileDialog>(
            [window] { return CVSavePanel::currentPanel(window); }, "the save dialog");
        if (!panel || !m_camera.saveWindow("04-save", window, panel))
            return false;
        panel->reject();

        // A folder that is not there: the save fails and says so.
        page->setArchiveSources(DiagnosticArchiveSources::application());
        CVSavePanel::answerNext(QStringLiteral("/nonexistent-folder/diagnostics.zip"));
        QTest::mouseClick(page->createDiagButton(), Qt::LeftButton);
        notice = alertOn(window);
        if (!notice)
            return false;
        TourCamera::pressFirstButton(notice);
        QMessageBox *failure = nullptr;
        if (!WizardDriver::waitFor(
                [&] {
                    failure = alertOn(window, false);
                    return failure
                           && failure->text() == CVLocalizedString("The diagnostic information could not be saved");
                },
                WizardDriver::kExchangeTimeout, "the alert of the failed save")
            || !QTest::qWaitForWindowExposed(failure) || !m_camera.saveWindow("05-save-failed", window, failure))
            return false;
        TourCamera::pressFirstButton(failure);
        settings->dismissSetting();
        return true;
    }

    bool apidScreen()
    {
        auto *start = qobject_cast<StartApplyViewController *>(m_driver.content()->rootViewController());
        if (!start)
            return WizardDriver::fail("no start screen");
        QTest::mouseClick(start->APIDView(), Qt::LeftButton);
        if (!m_driver.waitForScreen(QStringLiteral("APIDViewController"), 5000))
            return false;
        auto *screen = qobject_cast<APIDViewController *>(m_driver.current());
        QTest::mouseClick(screen->copyButton(), Qt::LeftButton);
        return m_camera.save("06-apid");
    }

    // The alert on the window, once on screen; with wait false, whatever is there now.
    static QMessageBox *alertOn(QWidget *window, bool wait = true)
    {
        const auto find = [window]() -> QMessageBox * {
            CVSheetQueue *queue = CVSheetQueue::existingForWindow(window);
            return queue ? queue->currentSheet() : nullptr;
        };
        if (!wait) {
            QMessageBox *box = find();
            return box && box->isVisible() ? box : nullptr;
        }
        return TourCamera::waitForSheet<QMessageBox>(find, "an alert");
    }

    QString m_folder;
    WizardDriver m_driver;
    TourCamera m_camera{m_folder, QStringLiteral("support"), m_driver};
};

} // namespace

int main(int argc, char *argv[])
{
    return runTour<Tour>(argc, argv);
}
