// Takes pictures of the screens that follow an application up and renew a certificate, for the
// documentation: drives the real main window (960 x 640) against corvane-testserver and Debian's
// scepserver on 127.0.0.1 and saves them as FOLDER/approval-<n>-<screen>-<language>.png and
// FOLDER/renew-<n>-<screen>-<language>.png. The language comes from the environment (LANGUAGE=ja
// for the Japanese tables). Run it under a display:
// xvfb-run -a -s "-screen 0 1280x800x24" build/bench/followup_tour docs

#include "TourCamera.h"

#include "records/CorvaneKeychain.h"
#include "shell/ShellNotifications.h"
#include "workflows/ui/ApprovalConfirmDetailViewController.h"
#include "workflows/ui/CompletedApplyViewController.h"
#include "workflows/ui/CompletedStartUsingProceduresViewController.h"
#include "workflows/ui/InputPasswordView.h"
#include "workflows/ui/ListApprovalConfirmViewController.h"
#include "workflows/ui/ListUpdateCertificateViewController.h"
#include "workflows/ui/PasswordViewController.h"
#include "workflows/ui/UpdateCertificateTableCellView.h"
#include "workflows/ui/UpdateCertificateViewController.h"

#include <QDateTime>
#include <QJsonArray>

namespace {

// One user for each course an application can take: alice is approved at once, bob stays pending
// until the tour approves him, and dave is already rejected. The passwords of alice and bob must
// match those typed further down.
QJsonObject tourUsers()
{
    // A subject is a list of type and value pairs: subject("bob") gives
    // [["CN","bob"],["O","Corvane Demo"]].
    const auto subject = [](const char *commonName) {
        return QJsonArray{QJsonArray{"CN", commonName}, QJsonArray{"O", "Corvane Demo"}};
    };
    const auto pending = [](const char *mail, const char *reason) {
        return QJsonObject{{"status", "pending"}, {"mailAddress", mail}, {"description", reason}, {"store", "store1"}};
    };
    return {{"alice", QJsonObject{{"password", "alice-demo"}, {"approval", "auto"}, {"subject", subject("alice")},
                                  {"rfc822Name", "alice@example.com"}}},
            {"bob", QJsonObject{{"password", "bob-demo"}, {"approval", "required"}, {"subject", subject("bob")},
                                {"application", pending("bob@example.com", "New laptop for the Osaka office")}}},
            {"dave", QJsonObject{{"password", "dave-demo"}, {"approval", "required"}, {"subject", subject("dave")},
                                 {"application", QJsonObject{{"status", "rejected"}, {"mailAddress", "dave@example.com"}}}}}};
}

// Runs both picture series on one driver, so they share the servers and their users, while each
// starts in a fresh home. Steps are chained with || and &&, which makes their order in a condition
// the order on screen: the first one that fails ends the tour, and pictures already written stay.
class Tour
{
public:
    explicit Tour(const QString &folder)
        : m_folder(folder)
    {
    }

    bool run()
    {
        // The servers must run first: useUsers() posts to the test server and puts the
        // scepserver's URL and challenge in the scenario.
        if (!m_driver.startServers() || !m_driver.useUsers(tourUsers()))
            return false;
        // Without transitions, the waits for a screen end sooner and no picture catches one
        // halfway.
        CVNavigationController::setTransitionDuration(0);
        return approvals() && renewal();
    }

private:
    // bob waits for approval, dave was turned down: the list, bob's detail, his log-on, the
    // pending answer; then the administrator approves and the log-on leads to start using;
    // dave's detail offers to apply again or delete.
    bool approvals()
    {
        // The order matters: useFreshHome() closes the window and switches to an empty home, so
        // the server's CA and the two applications have to be stored after it, and the window
        // opens once they are there.
        m_driver.useFreshHome();
        if (!m_driver.trustServer())
            return false;
        storeApplication(QStringLiteral("bob"), CorvaneKeychain::kStatusWaitingApproval, 1);
        storeApplication(QStringLiteral("dave"), CorvaneKeychain::kStatusRejected, 6);
        if (!m_driver.openWindow() || !m_approvals.save("01-start") || !openApprovals())
            return false;
        auto *list = qobject_cast<ListApprovalConfirmViewController *>(m_driver.current());
        if (!list || !m_approvals.save("02-list"))
            return false;
        if (!openDetail(QStringLiteral("bob")) || !m_approvals.save("03-detail-waiting"))
            return false;
        // logOn() types the password but does not send it, so the picture shows the filled field
        // before Next is clicked.
        PasswordViewController *password = logOn(QStringLiteral("bob-demo"));
        if (!password || !m_approvals.save("04-password") || !WizardDriver::click(password->nextButton()))
            return false;
        // The server's answer arrives as an alert over the window. It has to be answered and the
        // list be current again before the next openDetail().
        QMessageBox *pending = m_approvals.waitForAlert();
        if (!pending || !m_approvals.saveWithSheet("05-pending", pending) || !TourCamera::pressFirstButton(pending)
            || !m_driver.waitForScreen(QStringLiteral("ListApprovalConfirmViewController"), 5000))
            return false;

        // This changes the server only. The application learns of it when bob logs on again, hence
        // the second way through detail and password.
        m_driver.server().admin("POST", QStringLiteral("/__admin/approve?user=bob"));
        if (!openDetail(QStringLiteral("bob")))
            return false;
        password = logOn(QStringLiteral("bob-demo"));
        if (!password || !WizardDriver::click(password->nextButton())
            || !m_driver.waitForScreen(QStringLiteral("CompletedApprovalConfirmViewController"), WizardDriver::kExchangeTimeout))
            return false;
        // The outcome fades in a moment after the screen is shown.
        QTest::qWait(800);
        if (!m_approvals.save("06-approved"))
            return false;

        // The outcome screen is current here, but openDetail() needs the list, so the tour goes
        // back through the start screen.
        if (!backToApprovals() || !openDetail(QStringLiteral("dave")) || !m_approvals.save("07-detail-rejected"))
            return false;
        auto *detail = qobject_cast<ApprovalConfirmDetailViewController *>(m_driver.current());
        if (!WizardDriver::click(detail->secondButton()))
            return false;
        QMessageBox *deletion = m_approvals.waitForAlert();
        // Cancel is looked up by its title because pressFirstButton() prefers the primary button,
        // whichever that is.
        return deletion && m_approvals.saveWithSheet("08-delete", deletion) && pressButton(deletion, QStringLiteral("cancel"));
    }

    // alice holds a certificate from the server: the apply card now leads to the renewal list,
    // whose row opens the renewal wizard at the password; she is approved at once again.
    bool renewal()
    {
        // enrollLogin() makes a new home and window of its own, so nothing stored for bob and dave
        // carries over, and it ends on the start screen that the next step needs.
        if (!m_driver.enrollLogin(QStringLiteral("alice"), QStringLiteral("alice-demo")))
            return false;
        auto *start = qobject_cast<StartApplyViewController *>(m_driver.content()->rootViewController());
        start->touchStartApply();
        if (!m_driver.waitForScreen(QStringLiteral("ListUpdateCertificateViewController"), 5000) || !m_renewals.save("01-list"))
            return false;
        auto *list = qobject_cast<ListUpdateCertificateViewController *>(m_driver.current());
        // The home is new and has had one enrollment, so the first row is alice's certificate.
        if (list->rows().isEmpty() || !WizardDriver::click(list->rows().first()->applyButton())
            || !m_driver.waitForScreen(QStringLiteral("UpdateCertificateViewController"), 5000))
            return false;
        auto *wizard = qobject_cast<UpdateCertificateViewController *>(m_driver.current());
        // Only the password is typed; the wizard has filled in the user ID from the certificate's
        // record.
        WizardDriver::type(wizard->inputUserIdView()->password(), QStringLiteral("alice-demo"));
        if (!m_renewals.save("02-password") || !WizardDriver::click(wizard->nextButton())
            || !m_driver.waitForScreen(QStringLiteral("CompletedApplyViewController"), WizardDriver::kExchangeTimeout)
            || !m_renewals.save("03-approved"))
            return false;
        auto *approved = qobject_cast<CompletedApplyViewController *>(m_driver.current());
        // This wait covers the whole start-using procedure, so its bound is 120 seconds instead of
        // the 30 for a single exchange.
        return WizardDriver::click(approved->completedButton())
               && m_driver.waitForScreen(QStringLiteral("CompletedStartUsingProceduresViewController"), WizardDriver::kEnrollmentTimeout)
               && m_renewals.save("04-renewed");
    }

    // Writes a record as if the user had applied daysAgo days before: 6 puts ApplyDate six days
    // back from now. The host is the running test server's address, so a later log-on from this
    // record goes there. A failure is only reported; the tour then stops in openDetail(), which
    // finds no such user.
    void storeApplication(const QString &user, const QString &status, int daysAgo)
    {
        const QString host = m_driver.server().address();
        const StatusRecord record{{QStringLiteral("HostName"), host},
                                  {QStringLiteral("UserID"), user},
                                  {QStringLiteral("Status"), status},
                                  {QStringLiteral("KeyChain"), QStringLiteral("user")},
                                  {QStringLiteral("Email"), QString(user + QStringLiteral("@example.com"))},
                                  {QStringLiteral("ApplyDate"), QDateTime::currentDateTime().addDays(-daysAgo)}};
        if (CorvaneKeychain::setStatusDictionary(host, user, status, QString(), record) != 0)
            WizardDriver::fail("an application could not be stored");
    }

    // Starts from the root controller, which must be the start screen, and returns once the list
    // is current and no transition is running.
    bool openApprovals()
    {
        auto *start = qobject_cast<StartApplyViewController *>(m_driver.content()->rootViewController());
        if (!start)
            return WizardDriver::fail("no start screen");
        start->touchConfirmApply();
        return m_driver.waitForScreen(QStringLiteral("ListApprovalConfirmViewController"), 5000);
    }

    // Pops the content first and posts the notification after it; the list is opened again only
    // when the start screen is current.
    bool backToApprovals()
    {
        m_driver.content()->popViewControllerToRootAnimated(false);
        NotificationCenter::defaultCenter().post(kNotificationPopToRootViewController,
                                                 QVariantMap{{QStringLiteral("viewController"), QString()}});
        return m_driver.waitForScreen(QStringLiteral("StartApplyViewController"), 5000) && openApprovals();
    }

    // Needs the list as the current screen. It picks the first row with this user ID, so the tour
    // does not depend on how the list is sorted.
    bool openDetail(const QString &user)
    {
        auto *list = qobject_cast<ListApprovalConfirmViewController *>(m_driver.current());
        if (!list)
            return WizardDriver::fail("no list of applications");
        for (int row = 0; row < list->items().size(); ++row) {
            if (list->items().at(row).value(QStringLiteral("UserID")).toString() == user) {
                list->didSelectRow(row);
                return m_driver.waitForScreen(QStringLiteral("ApprovalConfirmDetailViewController"), 5000);
            }
        }
        return WizardDriver::fail(qPrintable(QStringLiteral("no application of %1 in the list").arg(user)));
    }

    // Goes from the open detail to the password screen and returns it with the secret typed but
    // not sent, or null if a step fails. The screen belongs to the application, so the pointer is
    // good only while that screen exists.
    PasswordViewController *logOn(const QString &secret)
    {
        auto *detail = qobject_cast<ApprovalConfirmDetailViewController *>(m_driver.current());
        if (!detail || !WizardDriver::click(detail->firstButton())
            || !m_driver.waitForScreen(QStringLiteral("PasswordViewController"), 5000))
            return nullptr;
        auto *screen = qobject_cast<PasswordViewController *>(m_driver.current());
        WizardDriver::type(screen->inputPasswordView()->password(), secret);
        return screen;
    }

    // Compares with the localized title, so the same key works in every language of the tables.
    // The match is exact: a title with an added mnemonic ampersand would not be found.
    static bool pressButton(QMessageBox *box, const QString &key)
    {
        const QString title = CVLocalizedString(key.toUtf8().constData());
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == title) {
                QTest::mouseClick(button, Qt::LeftButton);
                return true;
            }
        }
        return WizardDriver::fail(qPrintable(QStringLiteral("no button %1").arg(title)));
    }

    // The order of these members matters: both cameras are initialized from m_folder and m_driver
    // and keep a reference to the driver, so they must be declared after it and are destroyed
    // before it.
    QString m_folder;
    WizardDriver m_driver;
    // The series name begins each file name: "approval" with screen "02-list" in English gives
    // approval-02-list-en.png.
    TourCamera m_approvals{m_folder, QStringLiteral("approval"), m_driver};
    TourCamera m_renewals{m_folder, QStringLiteral("renew"), m_driver};
};

} // namespace

// Exits with 0 when both series are complete, 1 when the folder cannot be made or a step fails,
// and 2 when the folder argument is missing or others are added.
int main(int argc, char *argv[])
{
    return runTour<Tour>(argc, argv);
}
