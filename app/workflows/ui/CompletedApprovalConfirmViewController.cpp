/*
 * Presents how an application or its withdrawal ended and leads the user on from there. The
 * constructor builds the controls hidden, viewDidLoad registers for the server's answers and
 * starts a short timer, and presentOutcome then turns m_confirm and m_onlyDeleteLocal into one
 * outcome. An approval shows the start button; pending and rejected applications get an alert that
 * leads to the approval root. A withdrawal runs locally or through the connection manager, and
 * both ways meet in withdrawalCompleted, while a failed request ends in handleError.
 */
#include "workflows/ui/CompletedApprovalConfirmViewController.h"

#include "controls/CVArtwork.h"
#include "controls/CVStyle.h"
#include "log/CVLogger.h"
#include "platform/Localized.h"
#include "platform/MainThread.h"
#include "records/CorvaneKeychain.h"
#include "server/CVConnectionManager.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/CVNavigationController.h"
#include "workflows/ApprovalCompletedModel.h"
#include "workflows/ui/ApprovalRoot.h"
#include "workflows/ui/StartUsingProceduresViewController.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

CompletedApprovalConfirmViewController::CompletedApprovalConfirmViewController(QWidget *parent)
    : BaseViewController(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 24);
    column->setSpacing(0);
    auto *icon = new QLabel(this);
    // The image is requested for the pixel ratio the widget has at construction, while the label
    // keeps a fixed size of 64 by 64 in device-independent pixels.
    icon->setPixmap(CVArtwork::certificateImage(64, devicePixelRatioF()));
    icon->setFixedSize(64, 64);
    m_icon = icon;
    column->addWidget(icon);
    column->addSpacing(16);
    m_heading = new QLabel(CVLocalizedString("Approval Confirmation"), this);
    m_heading->setObjectName(QString::fromLatin1(CVStyle::kHeadingName));
    m_heading->setAccessibleName(m_heading->text());
    column->addWidget(m_heading);
    column->addSpacing(6);
    m_description = new QLabel(CVLocalizedString("Your application was approved. Start using procedures to install the certificate on this computer."), this);
    m_description->setObjectName(QString::fromLatin1(CVStyle::kExplanationName));
    m_description->setWordWrap(true);
    column->addWidget(m_description);
    column->addStretch(1);
    auto *bar = new QHBoxLayout;
    bar->addStretch(1);
    m_startButton = new QPushButton(CVLocalizedString("Start using procedures"), this);
    m_startButton->setObjectName(QStringLiteral("startButton"));
    m_startButton->setProperty(CVStyle::kPrimaryProperty, true);
    m_startButton->setAccessibleName(m_startButton->text());
    // Return presses it wherever the focus is on this screen.
    m_startButton->setDefault(true);
    m_startButton->setAutoDefault(true);
    bar->addWidget(m_startButton);
    column->addLayout(bar);
    connect(m_startButton, &QPushButton::clicked, this, &CompletedApprovalConfirmViewController::startUsing);
    // Icon, description and button all speak of an approval, and the outcome is not known yet
    // because the opener sets the properties after construction.
    setControlsShown(false);
}

CompletedApprovalConfirmViewController::~CompletedApprovalConfirmViewController() = default;

void CompletedApprovalConfirmViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    // Observed for the screen's whole life; what arrives while no withdrawal of this screen is
    // outstanding belongs to another screen's exchange (the start-using procedure above it).
    QPointer<CompletedApprovalConfirmViewController> self(this);
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The work is handed to the main thread, and only there are the pointer and the flag examined,
    // because the screen may be gone by the time the call runs. The pointer is tested first, so
    // the flag of a destroyed screen is not touched. The exchange clears the flag as it reads it:
    // the first answer to a withdrawal is taken, and a later one, say a connection error after an
    // OK, finds false and is dropped.
    center.addObserver(this, kNotificationRecieveOK, [self](const Notification &) {
        MainThread::async([self] {
            if (self && std::exchange(self->m_awaitingWithdrawal, false))
                self->withdrawalCompleted();
        });
    });
    for (const QString &name : {kNotificationRecieveError, kNotificationConnectionError}) {
        // Both failure notifications share one handler. The user info is copied into the inner
        // call, since the notification is only a reference here and the call may run after the
        // poster has returned.
        center.addObserver(this, name, [self](const Notification &n) {
            MainThread::async([self, info = n.userInfo] {
                if (self && std::exchange(self->m_awaitingWithdrawal, false))
                    self->handleError(info);
            });
        });
    }
    // Waits 300 ms before reading the properties, so confirm and onlyDeleteLocal count as they
    // stand when the timer fires. With this screen as context, the timer does not fire once the
    // screen is destroyed.
    QTimer::singleShot(kPresentDelay, this, &CompletedApprovalConfirmViewController::presentOutcome);
}

void CompletedApprovalConfirmViewController::viewDidAppear(bool animated)
{
    BaseViewController::viewDidAppear(animated);
    // Does nothing while the button is still hidden; the approval branch of presentOutcome sets
    // the focus itself when it shows the button. This covers an appearance after that.
    if (m_startButton->isVisible())
        m_startButton->setFocus(Qt::OtherFocusReason);
}

// Leaves out the heading, which stays visible for every outcome.
void CompletedApprovalConfirmViewController::setControlsShown(bool shown)
{
    m_icon->setVisible(shown);
    m_description->setVisible(shown);
    m_startButton->setVisible(shown);
}

void CompletedApprovalConfirmViewController::presentOutcome()
{
    // One presentation per screen: a second call, from the timer or from outside, must not raise
    // another alert or send the withdrawal again.
    if (std::exchange(m_presented, true))
        return;
    CVLogger *log = CVLogger::logCenter();
    const StatusRecord record = dataContext().toMap();
    QPointer<CompletedApprovalConfirmViewController> self(this);
    switch (ApprovalCompletedModel::outcomeFor(m_confirm, m_onlyDeleteLocal)) {
    case ApprovalCompletedModel::Outcome::ReadyToStartUsing: {
        setControlsShown(true);
        auto *fade = new QGraphicsOpacityEffect(this);
        // The effect covers the whole screen, heading included, and takes it from transparent to
        // opaque in 300 ms. The screen owns the effect once it is set, and setting null at the end
        // deletes it. The animation deletes itself when it stops, so neither object outlasts the
        // fade.
        setGraphicsEffect(fade);
        auto *animation = new QPropertyAnimation(fade, "opacity", this);
        animation->setDuration(300);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        connect(animation, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        m_startButton->setFocus(Qt::OtherFocusReason);
        break;
    }
    case ApprovalCompletedModel::Outcome::StillPending:
        setControlsShown(false);
        log->info("Apply: Application is still pending");
        showAlertWithTitle(CVLocalizedString("Approval Confirmation"), CVLocalizedString("This application is currently pending approval."),
                           CVLocalizedString("OK"), QString(), [self](int) {
                               if (self)
                                   self->goToApprovalRoot();
                           });
        break;
    case ApprovalCompletedModel::Outcome::Rejected:
        setControlsShown(false);
        log->info("Apply: Application has rejected");
        showAlertWithTitle(CVLocalizedString("Approval Confirmation"),
                           CVLocalizedString("This application has been rejected by the administrator."), CVLocalizedString("OK"),
                           QString(), [self, record](int) {
                               // The rejected status is stored only after the user closes the
                               // alert, and not at all if the screen has gone by then. The record
                               // was captured by value, so the write that follows the navigation
                               // reads nothing from the screen. Host, user and SHA1 value come
                               // from that record, and only the status differs in the copy being
                               // stored.
                               if (!self)
                                   return;
                               self->goToApprovalRoot();
                               StatusRecord rejected = record;
                               rejected.insert(StatusRecordKey::kStatus, CorvaneKeychain::kStatusRejected);
                               CorvaneKeychain::setStatusDictionary(record.value(StatusRecordKey::kHostName).toString(),
                                                                    record.value(StatusRecordKey::kUserID).toString(),
                                                                    CorvaneKeychain::kStatusRejected,
                                                                    record.value(StatusRecordKey::kSHA1Attrs).toString(), rejected);
                           });
        break;
    case ApprovalCompletedModel::Outcome::WithdrawLocally:
        // No request is sent here: the indicator shows for 1000 ms and withdrawalCompleted then
        // runs directly. The awaiting flag stays false, so notifications arriving meanwhile are
        // ignored.
        showIndicator();
        QTimer::singleShot(kLocalWithdrawalDelay, this, &CompletedApprovalConfirmViewController::withdrawalCompleted);
        break;
    case ApprovalCompletedModel::Outcome::WithdrawOnServer:
        setControlsShown(false);
        showIndicator();
        // Raised before the request goes out, because the observers discard any answer that finds
        // it false.
        m_awaitingWithdrawal = true;
        CVConnectionManager::shareInstance()->SendDrop();
        break;
    case ApprovalCompletedModel::Outcome::Unknown:
        // Leaves at once without an alert, since there is no result to tell the user about.
        goToApprovalRoot();
        break;
    }
}

void CompletedApprovalConfirmViewController::startUsing()
{
    // The exchange marks the procedure as started on the first call, so a second call cannot push
    // another screen, even when it does not come from the button.
    if (std::exchange(m_started, true) || !navigationController())
        return;
    disconnect(m_startButton, &QPushButton::clicked, this, &CompletedApprovalConfirmViewController::startUsing);
    auto *screen = new StartUsingProceduresViewController;
    screen->setObjectName(QStringLiteral("StartUsingProceduresViewController"));
    // The new screen works on the same record, which is handed over before the push so that it is
    // there when the screen loads.
    screen->setDataContext(dataContext());
    navigationController()->pushViewController(screen, true);
    NotificationCenter::defaultCenter().post(kNotificationPushViewController,
                                             QVariantMap{{QStringLiteral("viewController"), QStringLiteral("StartUsingProceduresMenuViewController")}});
}

// Reached from the local timer and from the server's OK. The withdrawn status goes into the data
// context as well as the registry, so both hold the same record. Unlike a rejection, it is stored
// before the alert appears and so does not depend on the user closing it.
void CompletedApprovalConfirmViewController::withdrawalCompleted()
{
    hideIndicator();
    CVLogger::logCenter()->info("%@", CVLocalizedString("Apply: Application has withdrawn"));
    StatusRecord record = dataContext().toMap();
    record.insert(StatusRecordKey::kStatus, CorvaneKeychain::kStatusWithdrawn);
    setDataContext(record);
    CorvaneKeychain::setStatusDictionary(record.value(StatusRecordKey::kHostName).toString(),
                                         record.value(StatusRecordKey::kUserID).toString(), CorvaneKeychain::kStatusWithdrawn,
                                         record.value(StatusRecordKey::kSHA1Attrs).toString(), record);
    QPointer<CompletedApprovalConfirmViewController> self(this);
    showAlertWithTitle(CVLocalizedString("Withdrawal of application"), CVLocalizedString("This application has been withdrawn."),
                       CVLocalizedString("ok"), QString(), [self](int) {
                           if (self)
                               self->goToApprovalRoot();
                       });
}

// Only reports the failure and leaves: the stored status is not changed, because the withdrawal
// was not confirmed. The observer has already cleared the awaiting flag, so a retry needs a new
// screen and a new request.
void CompletedApprovalConfirmViewController::handleError(const QVariantMap &userInfo)
{
    hideIndicator();
    QPointer<CompletedApprovalConfirmViewController> self(this);
    showAlertWithTitle(CVLocalizedString("error"), ApprovalCompletedModel::errorText(userInfo), CVLocalizedString("ok"), QString(),
                       [self](int) {
                           if (self)
                               self->goToApprovalRoot();
                       });
}

void CompletedApprovalConfirmViewController::goToApprovalRoot()
{
    ApprovalRoot::go(navigationController());
}
