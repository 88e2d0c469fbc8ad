// Takes pictures of the enrollment screens for the documentation: drives the real main window
// (960 x 640) against corvane-testserver and Debian's scepserver on 127.0.0.1 and saves every
// wizard page, the untrusted-server caution, the CA trust sheet, a refused log-on, both
// completion screens (and the one of a server without enrollment settings), the start-using
// procedure and the question about a changed SCEP CA as
// FOLDER/enroll-<n>-<screen>-<language>.png.
// The language comes from the environment (LANGUAGE=ja for the Japanese tables). Run it under
// a display: xvfb-run -a -s "-screen 0 1280x800x24" build/bench/screenshot_tour docs

#include "TestCertificates.h"
#include "TourCamera.h"

#include "enroll/ScepCAMemory.h"

#include "workflows/ui/CVTrustCertificatesDialog.h"
#include "workflows/ui/CompletedApplyViewController.h"
#include "workflows/ui/CompletedStartUsingProceduresViewController.h"
#include "workflows/ui/InputCodeInvitationView.h"
#include "workflows/ui/InputDeviceNoteView.h"
#include "workflows/ui/InputEmailView.h"
#include "workflows/ui/InputReasonApplyView.h"

#include <QDir>
#include <QJsonArray>
#include <QPlainTextEdit>

using namespace OrbisvApplyPage;

namespace {

// The demo server's users (run.sh), so the pictures show what a first enrollment there shows,
// and erin, who is invited.
QJsonObject tourUsers()
{
    const auto subject = [](const char *commonName) {
        return QJsonArray{QJsonArray{"CN", commonName}, QJsonArray{"O", "Corvane Demo"}};
    };
    return {{"alice", QJsonObject{{"password", "alice-demo"}, {"approval", "auto"}, {"subject", subject("alice")},
                                  {"rfc822Name", "alice@example.com"}}},
            {"bob", QJsonObject{{"password", "bob-demo"}, {"approval", "required"}, {"subject", subject("bob")}}},
            {"carol", QJsonObject{{"password", "carol-demo"}, {"approval", "auto-note"}, {"noteFormName", "Asset number"},
                                  {"subject", subject("carol")}}},
            {"erin", QJsonObject{{"password", "erin-demo"}, {"approval", "auto"}, {"invitationCode", "WELCOME-2024"}}}};
}

class Tour
{
public:
    explicit Tour(const QString &folder)
        : m_folder(folder)
    {
    }

    bool run()
    {
        if (!m_driver.startServers() || !m_driver.useUsers(tourUsers()))
            return false;
        // Pictures want the screens at rest, not halfway through a slide.
        CVNavigationController::setTransitionDuration(0);
        return firstEnrollment() && changedCA() && applicationWithApproval()
               && pageAfterLogon(
                   QStringLiteral("carol"), kDeviceNote,
                   [](OrbisvApplyViewController *wizard) { return wizard->inputDeviceNoteView()->noteTextField(); },
                   QStringLiteral("PC-0042"), "14-device-note")
               && pageAfterLogon(
                   QStringLiteral("erin"), kCodeInvitation,
                   [](OrbisvApplyViewController *wizard) { return wizard->inputCodeInvitationView()->inviteCodeTextField(); },
                   QStringLiteral("WELCOME-2024"), "15-invitation-code")
               && nothingSent();
    }

private:
    // An untrusted server, its CA trusted through the sheet, a refused and then an accepted
    // log-on, and the certificate installed.
    bool firstEnrollment()
    {
        m_driver.useFreshHome();
        if (!m_driver.openWindow())
            return false;
        OrbisvApplyViewController *wizard = m_driver.openWizard();
        if (!wizard)
            return false;
        m_driver.typeAddress(wizard);
        if (!save("01-host") || !WizardDriver::click(wizard->nextButton()))
            return false;
        QMessageBox *caution = waitForAlert();
        if (!caution || !saveWithSheet("02-untrusted", caution) || !pressFirstButton(caution))
            return false;
        auto *trust = waitForSheet<CVTrustCertificatesDialog>(
            [this] { return mainWindow()->findChild<CVTrustCertificatesDialog *>(); }, "the CA trust sheet");
        if (!trust || !saveWithSheet("03-trust-ca", trust))
            return false;
        auto *trustButton = trust->findChild<QPushButton *>(QStringLiteral("trustButton"));
        if (!trustButton || !WizardDriver::click(trustButton))
            return false;
        if (!WizardDriver::waitFor([&] { return !TrustStore::userAnchors().isEmpty() && wizard->nextButton()->isEnabled(); },
                                   WizardDriver::kExchangeTimeout, "the trusted CA")
            || !WizardDriver::click(wizard->nextButton())
            || !WizardDriver::waitForPage(wizard, kStore, WizardDriver::kExchangeTimeout) || !save("04-store")
            || !m_driver.chooseLoginKeychain(wizard))
            return false;

        m_driver.typeLogon(wizard, QStringLiteral("alice"), QStringLiteral("not-her-password"));
        if (!WizardDriver::click(wizard->nextButton()))
            return false;
        QMessageBox *refused = waitForAlert();
        if (!refused || !saveWithSheet("06-logon-refused", refused) || !pressFirstButton(refused)
            || !WizardDriver::waitFor([&] { return wizard->inputUserIdView()->userID()->isEnabled(); }, 5000,
                                      "the log-on page back"))
            return false;
        m_driver.typeLogon(wizard, QStringLiteral("alice"), QStringLiteral("alice-demo"));
        if (!save("05-userid") || !WizardDriver::click(wizard->nextButton())
            || !m_driver.waitForScreen(QStringLiteral("CompletedApplyViewController"), WizardDriver::kExchangeTimeout)
            || !save("07-approved"))
            return false;

        auto *approved = qobject_cast<CompletedApplyViewController *>(m_driver.current());
        if (!WizardDriver::click(approved->completedButton())
            || !m_driver.waitForScreen(QStringLiteral("StartUsingProceduresViewController"), 5000) || !save("08-installing"))
            return false;
        return m_driver.waitForScreen(QStringLiteral("CompletedStartUsingProceduresViewController"), WizardDriver::kEnrollmentTimeout)
               && save("09-installed");
    }

    // alice once more, with another CA remembered for the SCEP server: the question comes before
    // anything is sent; Stop ends in the error alert.
    bool changedCA()
    {
        OrbisvApplyViewController *wizard = m_driver.goToLogon();
        if (!wizard)
            return false;
        const OpenSsl::Key key(EVP_RSA_gen(2048));
        const OpenSsl::Certificate earlier(
            TestCertificates::makeCertificate("Corvane Demo SCEP CA 2025", key.get(), nullptr, nullptr, true, 1).release());
        if (ScepCAMemory::remember(m_driver.scepURL(), earlier.get()))
            return false;
        m_driver.typeLogon(wizard, QStringLiteral("alice"), QStringLiteral("alice-demo"));
        if (!WizardDriver::click(wizard->nextButton())
            || !m_driver.waitForScreen(QStringLiteral("CompletedApplyViewController"), WizardDriver::kExchangeTimeout))
            return false;
        auto *approved = qobject_cast<CompletedApplyViewController *>(m_driver.current());
        if (!WizardDriver::click(approved->completedButton()))
            return false;
        QMessageBox *question = waitForAlert();
        if (!question || !saveWithSheet("16-changed-ca", question) || !pressFirstButton(question))
            return false;
        QMessageBox *stopped = waitForAlert();
        return stopped && pressFirstButton(stopped);
    }

    // bob needs an administrator's approval: mail, reason, confirmation, sent.
    bool applicationWithApproval()
    {
        OrbisvApplyViewController *wizard = logOn(QStringLiteral("bob"), QStringLiteral("bob-demo"), kEmail);
        if (!wizard)
            return false;
        WizardDriver::type(wizard->inputEmailView()->email(), QStringLiteral("bob@example.com"));
        if (!save("10-mail") || !WizardDriver::click(wizard->nextButton()) || !WizardDriver::waitForPage(wizard, kReason, 5000))
            return false;
        QPlainTextEdit *reason = wizard->inputReasonApplyView()->reasonApplyTextView();
        reason->setFocus();
        QTest::keyClicks(reason, QStringLiteral("New laptop for the Osaka office"));
        if (!save("11-reason") || !WizardDriver::click(wizard->nextButton()) || !WizardDriver::waitForPage(wizard, kConfirm, 5000)
            || !save("12-confirm") || !WizardDriver::click(wizard->nextButton()))
            return false;
        return m_driver.waitForScreen(QStringLiteral("CompletedApplyViewController"), WizardDriver::kExchangeTimeout) && save("13-sent");
    }

    // A server without enrollment settings for bob: its alert, then the screen that says nothing
    // was sent.
    bool nothingSent()
    {
        if (!m_driver.useUsers(tourUsers(), QJsonObject{{"noScepProfile", "logon"}}))
            return false;
        OrbisvApplyViewController *wizard = m_driver.goToLogon();
        if (!wizard)
            return false;
        m_driver.typeLogon(wizard, QStringLiteral("bob"), QStringLiteral("bob-demo"));
        if (!WizardDriver::click(wizard->nextButton()))
            return false;
        QMessageBox *alert = waitForAlert();
        return alert && pressFirstButton(alert)
               && m_driver.waitForScreen(QStringLiteral("CompletedApplyViewController"), WizardDriver::kExchangeTimeout)
               && save("17-nothing-sent");
    }

    // A page the server asks for after the log-on, typed into: carol's device note (she is
    // approved at once), erin's invitation code.
    bool pageAfterLogon(const QString &user, int page, const std::function<QLineEdit *(OrbisvApplyViewController *)> &field,
                        const QString &text, const char *screen)
    {
        OrbisvApplyViewController *wizard = logOn(user, user + QStringLiteral("-demo"), page);
        if (!wizard)
            return false;
        WizardDriver::type(field(wizard), text);
        return save(screen);
    }

    // A fresh home with the server trusted, logged on up to the given page.
    OrbisvApplyViewController *logOn(const QString &user, const QString &password, int page)
    {
        OrbisvApplyViewController *wizard = m_driver.goToLogon();
        if (!wizard)
            return nullptr;
        m_driver.typeLogon(wizard, user, password);
        if (!WizardDriver::click(wizard->nextButton()) || !WizardDriver::waitForPage(wizard, page, WizardDriver::kExchangeTimeout))
            return nullptr;
        return wizard;
    }

    QWidget *mainWindow() const { return m_camera.mainWindow(); }
    QMessageBox *waitForAlert() const { return m_camera.waitForAlert(); }
    static bool pressFirstButton(QMessageBox *box) { return TourCamera::pressFirstButton(box); }
    template <typename Sheet> static Sheet *waitForSheet(const std::function<Sheet *()> &find, const char *what)
    {
        return TourCamera::waitForSheet<Sheet>(find, what);
    }
    bool save(const char *screen) const { return m_camera.save(screen); }
    bool saveWithSheet(const char *screen, QWidget *sheet) const { return m_camera.saveWithSheet(screen, sheet); }

    QString m_folder;
    WizardDriver m_driver;
    TourCamera m_camera{m_folder, QStringLiteral("enroll"), m_driver};
};

} // namespace

int main(int argc, char *argv[])
{
    return runTour<Tour>(argc, argv);
}
