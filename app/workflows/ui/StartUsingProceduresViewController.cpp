/*
 * Shows a progress indicator while a StartUsingProcedure does the work, and turns its callbacks
 * into screens and alerts. viewDidLoad builds the procedure from the data context and the services
 * and starts it after a short delay. The callbacks come back through MainThread::async and do
 * nothing if the screen has gone. Success pushes the completed screen; a failure shows an alert
 * and then leads to the approval screens. The procedure can end before the screen does, so
 * m_procedure is a guarded pointer to be checked before use.
 */
#include "workflows/ui/StartUsingProceduresViewController.h"

#include "controls/CVBusyIndicator.h"
#include "controls/CVStyle.h"
#include "platform/Localized.h"
#include "platform/MainThread.h"
#include "platform/StringFormat.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/CVNavigationController.h"
#include "workflows/ui/ApprovalRoot.h"
#include "workflows/ui/CompletedStartUsingProceduresViewController.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

StartUsingProceduresViewController::StartUsingProceduresViewController(QWidget *parent)
    : BaseViewController(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(0);
    auto *heading = new QLabel(CVLocalizedString("Installing your certificate"), this);
    heading->setObjectName(QString::fromLatin1(CVStyle::kHeadingName));
    heading->setAccessibleName(heading->text());
    auto *explanation = new QLabel(CVLocalizedString("Corvane asks the server for your certificate and installs it. This takes a few seconds."), this);
    explanation->setObjectName(QString::fromLatin1(CVStyle::kExplanationName));
    explanation->setWordWrap(true);
    column->addWidget(heading);
    column->addSpacing(6);
    column->addWidget(explanation);
    column->addStretch(1);
    m_progress = new CVBusyIndicator(this);
    m_progress->setObjectName(QStringLiteral("indicator"));
    m_progress->setAccessibleName(CVLocalizedString("In progress"));
    column->addWidget(m_progress, 0, Qt::AlignHCenter);
    // Stretch 1 above and 2 below place the indicator in the upper part: of 300 spare pixels, 100
    // go above it and 200 below.
    column->addStretch(2);
}

// The start timer has the procedure as its context, so deleting the procedure here also cancels a
// start that is still pending.
StartUsingProceduresViewController::~StartUsingProceduresViewController()
{
    // Only a procedure that never began its run could be left behind: nothing will end it.
    if (m_procedure && !m_procedure->hasBegun())
        delete m_procedure;
}

// The data context and the services are read here once; setting them later does not reach the
// procedure.
void StartUsingProceduresViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    StartUsingProcedure::Screen screen;
    QPointer<StartUsingProceduresViewController> self(this);
    // The record is copied into the inner function, because that runs after this call may have
    // returned. The same holds for the texts below.
    screen.pushCompleted = [self](const StatusRecord &record) {
        MainThread::async([self, record] {
            if (self)
                self->pushCompleted(record);
        });
    };
    screen.showFailure = [self](const QString &text) {
        MainThread::async([self, text] {
            if (self)
                self->showFailure(text);
        });
    };
    screen.leaveForApprovalScreens = [self] {
        MainThread::async([self] {
            if (self)
                self->leaveForApprovalScreens();
        });
    };
    screen.confirmChangedCA = [self](const QString &remembered, const QString &received,
                                     std::function<void(bool)> answer) {
        MainThread::async([self, remembered, received, answer = std::move(answer)] {
            // A screen that is gone drops the answer, which stops the enrollment.
            if (self)
                self->confirmChangedCA(remembered, received, answer);
        });
    };
    // Not the screen's child: a run that has begun finishes its records and reminders even when
    // the screen goes first.
    m_procedure = new StartUsingProcedure(dataContext().toMap(), std::move(screen), m_services);
    // Set before the timer can start the run, so that even a run that ends at once cleans up after
    // itself.
    m_procedure->deleteWhenEnded();
    // The procedure, not the screen, is the timer's context: a start that is due still happens for
    // as long as the procedure exists.
    QTimer::singleShot(300, m_procedure, &StartUsingProcedure::registrationDevice);
}

void StartUsingProceduresViewController::registrationDevice()
{
    if (m_procedure)
        m_procedure->registrationDevice();
}

// Runs at each appearance of the screen, and does nothing before the procedure is made or after it
// has been deleted.
void StartUsingProceduresViewController::setupNotification()
{
    if (m_procedure)
        m_procedure->setupNotification();
}

void StartUsingProceduresViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    m_progress->startAnimation();
    setupNotification();
}

void StartUsingProceduresViewController::viewWillDisappear(bool animated)
{
    BaseViewController::viewWillDisappear(animated);
    m_progress->stopAnimation();
}

void StartUsingProceduresViewController::backButtonPress(const Notification &)
{
    // The procedure runs to its end; the user waits for the result.
}

// A screen that is no longer in a navigation stack has nowhere to push to and shows nothing. The
// record is set before the push, so the new screen has it when it loads.
void StartUsingProceduresViewController::pushCompleted(const StatusRecord &record)
{
    if (!navigationController())
        return;
    auto *screen = new CompletedStartUsingProceduresViewController;
    screen->setObjectName(QStringLiteral("CompletedStartUsingProceduresViewController"));
    screen->setDataContext(record);
    navigationController()->pushViewController(screen, true);
    NotificationCenter::defaultCenter().post(
        kNotificationPushViewController,
        QVariantMap{{QStringLiteral("viewController"), QStringLiteral("CompletedStartUsingProceduresMenuViewController")}});
}

// The way to the approval screens opens when the alert is answered, so the user can read the text
// first.
void StartUsingProceduresViewController::showFailure(const QString &text)
{
    m_progress->stopAnimation();
    QPointer<StartUsingProceduresViewController> self(this);
    AlertRequest alert;
    alert.messageText = CVLocalizedString("error");
    alert.informativeText = text;
    alert.buttonTitles = {CVLocalizedString("ok")};
    alert.style = AlertRequest::Style::Critical;
    beginSheetModalAlert(alert, [self](int) {
        if (self)
            self->leaveForApprovalScreens();
    });
}

void StartUsingProceduresViewController::confirmChangedCA(const QString &remembered, const QString &received,
                                                          const std::function<void(bool)> &answer)
{
    AlertRequest alert;
    alert.messageText = CVLocalizedString("The server's CA certificate has changed");
    // The five places are filled in order: warning, first label, remembered value, second label,
    // received value.
    alert.informativeText = CVFormat(
        "%@\n\n%@\n%@\n\n%@\n%@",
        CVLocalizedString("Corvane knows another CA certificate for this server. Go on only if your administrator has "
                          "announced a new CA: otherwise someone may be posing as the server."),
        CVLocalizedString("Remembered CA (SHA-256):"), remembered, CVLocalizedString("New CA (SHA-256):"), received);
    // Stopping is the safe choice and comes first, so Return does not trust a stranger.
    alert.buttonTitles = {CVLocalizedString("Stop"), CVLocalizedString("Use the new CA")};
    alert.style = AlertRequest::Style::Critical;
    // The answer is copied into the handler, because the reference may no longer be valid when the
    // user decides. A response other than the second button counts as false, so closing the alert
    // in another way does not accept the new CA.
    beginSheetModalAlert(alert, [answer](int response) { answer(response == kAlertSecondButtonReturn); });
}

void StartUsingProceduresViewController::leaveForApprovalScreens()
{
    ApprovalRoot::go(navigationController());
}
