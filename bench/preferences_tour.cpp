// Takes pictures of the preferences window for the documentation: enrolls alice through the real
// main window (960 x 640) against corvane-testserver and Debian's scepserver on 127.0.0.1, then
// saves the certificate list, the certificate dialog, the certificate's reminder sheet, the
// reminder settings page, the support page and the screen a reminder leads to as
// FOLDER/preferences-<n>-<screen>-<language>.png. The language comes from the environment
// (LANGUAGE=ja for the Japanese tables). Run it under a display:
// xvfb-run -a -s "-screen 0 1280x800x24" build/bench/preferences_tour docs

#include "TourCamera.h"

#include "notify/ui/IndividualLocalNotificationSettingSheet.h"
#include "notify/ui/IndividualLocalNotificationSettingWindowController.h"
#include "records/CorvaneKeychain.h"
#include "shell/ui/BaseTableView.h"
#include "shell/ui/CVCertificateDialog.h"
#include "shell/ui/ListSettingCertificateViewController.h"
#include "shell/ui/SettingCertificateTableCellView.h"
#include "shell/ui/SettingWindowController.h"

#include <QJsonArray>

namespace {

// The password has to match the one run() passes to enrollLogin(). With "approval" set to "auto"
// the enrollment needs no administrator, so a certificate is there for the later pictures.
QJsonObject tourUsers()
{
    return {{"alice", QJsonObject{{"password", "alice-demo"},
                                  {"approval", "auto"},
                                  {"subject", QJsonArray{QJsonArray{"CN", "alice"}, QJsonArray{"O", "Corvane Demo"}}},
                                  {"rfc822Name", "alice@example.com"}}}};
}

// Holds the servers, the driven main window and the camera for one pass through the screens. The
// steps in run() build on each other: the row, its dialog and its reminders all need the
// certificate enrolled at the start.
class Tour
{
public:
    explicit Tour(const QString &folder)
        : m_folder(folder)
    {
    }

    // Stops at the first step that fails and returns false; pictures saved before that stay in the
    // folder.
    bool run()
    {
        if (!m_driver.startServers() || !m_driver.useUsers(tourUsers()))
            return false;
        // With no transition time a picture cannot catch a screen halfway through its slide.
        CVNavigationController::setTransitionDuration(0);
        if (!m_driver.enrollLogin(QStringLiteral("alice"), QStringLiteral("alice-demo")))
            return false;
        m_driver.window()->onClickPreferences();
        // The cast gives null when there is no settings controller or it is of another type, and
        // the test below turns that into a failure.
        auto *settings = dynamic_cast<SettingWindowController *>(m_driver.window()->setting());
        if (!settings || !QTest::qWaitForWindowExposed(settings->window()))
            return WizardDriver::fail("the preferences window did not open");
        QWidget *window = settings->window();
        SettingCertificateTableCellView *row = firstRow(settings);
        if (!row || !m_camera.saveWindow("01-certificates", window))
            return false;

        row->pressDetailButton();
        // The dialog is looked up among the window's children until it appears, since pressing the
        // button hands back no pointer to it.
        auto *dialog = TourCamera::waitForSheet<CVCertificateDialog>(
            [window] { return window->findChild<CVCertificateDialog *>(); }, "the certificate dialog");
        if (!dialog || !m_camera.saveWindow("02-certificate", window, dialog))
            return false;
        dialog->close();

        row->openNotificationSetting();
        IndividualLocalNotificationSettingWindowController *reminders =
            settings->certificatesViewController()->localNotificationSettingView();
        // The null test comes first because the lambda dereferences the controller. Waiting for
        // both the pending answer and the sheet ensures sheet() is non-null when its exposure is
        // awaited and its picture taken.
        if (!reminders
            || !WizardDriver::waitFor([reminders] { return reminders->hasPendingAnswer() && reminders->sheet(); },
                                      WizardDriver::kExchangeTimeout, "the reminder sheet")
            || !QTest::qWaitForWindowExposed(reminders->sheet())
            || !m_camera.saveWindow("03-certificate-reminders", window, reminders->sheet()))
            return false;
        reminders->dismiss();

        settings->selectNotification();
        // The page counts as shown once the current view is the very object the controller holds
        // for it; after 5 seconds the tour gives up.
        if (!WizardDriver::waitFor([settings] { return settings->currentView() == settings->notificationViewController(); },
                                   5000, "the reminder settings page")
            || !m_camera.saveWindow("04-reminder-settings", window))
            return false;
        settings->selectSupport();
        if (!WizardDriver::waitFor([settings] { return settings->currentView() == settings->supportViewController(); },
                                   5000, "the support page")
            || !m_camera.saveWindow("05-support", window))
            return false;
        settings->dismissSetting();

        // A click on alice's reminder: the screen that starts the renewal.
        const QList<StatusRecord> installed = CorvaneKeychain::getAllCertificateInKeyChain();
        // Calling first() on an empty list is not allowed, so this test has to precede the post.
        if (installed.isEmpty())
            return WizardDriver::fail("no installed certificate");
        // Posting the notification with the certificate's record stands in for the click, so no
        // reminder has to fall due during the tour.
        NotificationCenter::defaultCenter().post(kNotificationLaunchFromLocalNotification, installed.first());
        return m_driver.waitForScreen(QStringLiteral("UpdateNotificationViewController"), 5000)
               && m_camera.save("06-reminder");
    }

private:
    // Returns null when no suitable row turns up within 5 seconds; run() checks for that.
    static SettingCertificateTableCellView *firstRow(SettingWindowController *settings)
    {
        BaseTableView *table = settings->certificatesViewController()->tableView();
        SettingCertificateTableCellView *row = nullptr;
        // The result of the wait can be ignored because row carries it: the last poll leaves
        // either the row found or null.
        WizardDriver::waitFor(
            [&] {
                row = table->rows().isEmpty() ? nullptr : qobject_cast<SettingCertificateTableCellView *>(table->rows().first());
                return row != nullptr;
            },
            5000, "the certificate's row");
        return row;
    }

    QString m_folder;
    WizardDriver m_driver;
    // Members are initialised in the order they are declared, and this initialiser uses m_folder
    // and m_driver, so the camera must stay below both.
    TourCamera m_camera{m_folder, QStringLiteral("preferences"), m_driver};
};

} // namespace

int main(int argc, char *argv[])
{
    return runTour<Tour>(argc, argv);
}
