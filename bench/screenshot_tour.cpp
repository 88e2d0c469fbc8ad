// Takes pictures of the enrollment screens for the documentation: drives the real main window
// (960 x 640) against corvane-testserver and Debian's scepserver on 127.0.0.1 and saves every
// wizard page, the untrusted-server caution, the CA trust sheet, a refused log-on, both
// completion screens and the start-using procedure as FOLDER/enroll-<n>-<screen>-<language>.png.
// The language comes from the environment (LANGUAGE=ja for the Japanese tables). Run it under
// a display: xvfb-run -a -s "-screen 0 1280x800x24" build/bench/screenshot_tour docs

#include "WizardDriver.h"

#include "shell/ui/CVSheetQueue.h"
#include "workflows/ui/CVTrustCertificatesDialog.h"
#include "workflows/ui/CompletedApplyViewController.h"
#include "workflows/ui/CompletedStartUsingProceduresViewController.h"
#include "workflows/ui/InputCodeInvitationView.h"
#include "workflows/ui/InputDeviceNoteView.h"
#include "workflows/ui/InputEmailView.h"
#include "workflows/ui/InputReasonApplyView.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QMessageBox>
#include <QPainter>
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
        return firstEnrollment() && applicationWithApproval()
               && pageAfterLogon(
                   QStringLiteral("carol"), kDeviceNote,
                   [](OrbisvApplyViewController *wizard) { return wizard->inputDeviceNoteView()->noteTextField(); },
                   QStringLiteral("PC-0042"), "14-device-note")
               && pageAfterLogon(
                   QStringLiteral("erin"), kCodeInvitation,
                   [](OrbisvApplyViewController *wizard) { return wizard->inputCodeInvitationView()->inviteCodeTextField(); },
                   QStringLiteral("WELCOME-2024"), "15-invitation-code");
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

    QWidget *mainWindow() const { return m_driver.window()->window(); }

    // A sheet that find() returns, once it is on screen.
    template <typename Sheet> static Sheet *waitForSheet(const std::function<Sheet *()> &find, const char *what)
    {
        Sheet *sheet = nullptr;
        if (!WizardDriver::waitFor(
                [&] {
                    sheet = find();
                    return sheet && sheet->isVisible();
                },
                WizardDriver::kExchangeTimeout, what))
            return nullptr;
        return QTest::qWaitForWindowExposed(sheet) ? sheet : nullptr;
    }
    QMessageBox *waitForAlert() const
    {
        return waitForSheet<QMessageBox>(
            [this]() -> QMessageBox * {
                CVSheetQueue *queue = CVSheetQueue::existingForWindow(mainWindow());
                return queue ? queue->currentSheet() : nullptr;
            },
            "an alert");
    }

    static bool pressFirstButton(QMessageBox *box)
    {
        const QList<QAbstractButton *> buttons = box->buttons();
        if (buttons.isEmpty())
            return WizardDriver::fail("an alert without buttons");
        for (QAbstractButton *button : buttons) {
            if (button->property(CVStyle::kPrimaryProperty).toBool()) {
                QTest::mouseClick(button, Qt::LeftButton);
                return true;
            }
        }
        QTest::mouseClick(buttons.first(), Qt::LeftButton);
        return true;
    }

    QString fileFor(const char *screen) const
    {
        return QDir(m_folder).filePath(QStringLiteral("enroll-%1-%2.png").arg(QLatin1String(screen), m_driver.language()));
    }

    bool write(const QPixmap &picture, const char *screen) const
    {
        const QString path = fileFor(screen);
        // Strongest compression: the pictures live in the repository.
        if (!picture.save(path, "PNG", 0))
            return WizardDriver::fail(qPrintable(QStringLiteral("could not write %1").arg(path)));
        std::printf("%s\n", qPrintable(path));
        return true;
    }

    bool save(const char *screen) const
    {
        // Let pending layouts and repaints of the last input land first.
        QTest::qWait(50);
        return write(mainWindow()->grab(), screen);
    }

    // A sheet is a window of its own, which a grab of the main window leaves out: it is drawn
    // where it stands over the window, dimmed behind it, with a thin border.
    bool saveWithSheet(const char *screen, QWidget *sheet) const
    {
        QTest::qWait(50);
        QPixmap picture = mainWindow()->grab();
        QPainter painter(&picture);
        painter.fillRect(picture.rect(), QColor(0, 0, 0, 40));
        const QPoint at = sheet->mapToGlobal(QPoint(0, 0)) - mainWindow()->mapToGlobal(QPoint(0, 0));
        painter.drawPixmap(at, sheet->grab());
        painter.setPen(QColor(0x9A, 0xA1, 0xAB));
        painter.drawRect(QRect(at, sheet->size()).adjusted(-1, -1, 0, 0));
        painter.end();
        return write(picture, screen);
    }

    QString m_folder;
    WizardDriver m_driver;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    Tour tour(folder);
    return tour.run() ? 0 : 1;
}
