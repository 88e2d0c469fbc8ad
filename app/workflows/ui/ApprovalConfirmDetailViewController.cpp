/*
 * Shows one application's record with two buttons whose texts and actions follow its status. While
 * it waits for approval, the first button opens the password screen to confirm, and the second
 * posts a withdrawal request whose answer returns through ApprovalExchange and leads to a plain
 * question or to the password screen. In any other state, the buttons open the enrollment wizard
 * for a new attempt or delete the record after a question. The record lives in the data context,
 * while the button handlers read the copy of its status in m_status, so setupView() has to follow
 * each change of the context.
 */
#include "workflows/ui/ApprovalConfirmDetailViewController.h"

#include "controls/CVStyle.h"
#include "platform/Localized.h"
#include "platform/MainThread.h"
#include "server/CVConnectionManager.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/CVViewControllerRegistry.h"
#include "workflows/ApprovalConfirmModel.h"
#include "workflows/ApprovalRecordDeletion.h"
#include "workflows/ui/ApprovalConfirmationTableCellView.h"
#include "workflows/ui/ApprovalExchange.h"
#include "workflows/ui/CompletedApprovalConfirmViewController.h"
#include "workflows/ui/OrbisvApplyViewController.h"
#include "workflows/ui/PasswordViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

ApprovalConfirmDetailViewController::ApprovalConfirmDetailViewController(QWidget *parent)
    : BaseViewController(parent)
{
    // The handlers read the record when they are called, so they follow a data context that is
    // replaced later. A repeat goes through sendEmptyPost() again, cookie clearing included.
    ApprovalExchange::Handlers handlers;
    handlers.host = [this] { return record().value(StatusRecordKey::kHostName).toString(); };
    handlers.parsed = [this](const QVariantMap &answer) { parserDidEnd(answer); };
    handlers.failed = [this](const QString &, const QVariantMap &userInfo) { serverFailed(userInfo); };
    handlers.repeat = [this] { sendEmptyPost(); };
    m_exchange = new ApprovalExchange(this, std::move(handlers));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 24);
    column->setSpacing(0);
    auto *heading = new QLabel(CVLocalizedString("Approval Confirmation"), this);
    heading->setObjectName(QString::fromLatin1(CVStyle::kHeadingName));
    heading->setAccessibleName(heading->text());
    auto *explanation = new QLabel(this);
    explanation->setObjectName(QString::fromLatin1(CVStyle::kExplanationName));
    explanation->setWordWrap(true);
    column->addWidget(heading);
    column->addSpacing(6);
    column->addWidget(explanation);
    column->addSpacing(24);
    auto *card = new QWidget(this);
    card->setProperty("role", QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(1, 1, 1, 1);
    m_recordView = new ApprovalConfirmationTableCellView(card);
    m_recordView->setClickable(false);
    cardLayout->addWidget(m_recordView);
    column->addWidget(card);
    column->addStretch(1);

    auto *bar = new QHBoxLayout;
    bar->addStretch(1);
    m_secondButton = new QPushButton(this);
    m_secondButton->setObjectName(QStringLiteral("secondButton"));
    m_firstButton = new QPushButton(this);
    m_firstButton->setObjectName(QStringLiteral("firstButton"));
    m_firstButton->setProperty(CVStyle::kPrimaryProperty, true);
    for (QPushButton *button : {m_secondButton, m_firstButton})
        button->setAutoDefault(false);
    bar->addWidget(m_secondButton);
    bar->addSpacing(8);
    bar->addWidget(m_firstButton);
    column->addLayout(bar);
    connect(m_firstButton, &QPushButton::clicked, this, &ApprovalConfirmDetailViewController::pressFirstButton);
    connect(m_secondButton, &QPushButton::clicked, this, &ApprovalConfirmDetailViewController::pressSecondButton);
}

ApprovalConfirmDetailViewController::~ApprovalConfirmDetailViewController() = default;

void ApprovalConfirmDetailViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    QPointer<ApprovalConfirmDetailViewController> self(this);
    NotificationCenter::defaultCenter().addObserver(this, kNotificationUpdateRequestStatus, [self](const Notification &) {
        // The work is queued, and the screen may be gone by the time it runs; the guarded pointer
        // is therefore checked inside the queued call.
        MainThread::async([self] {
            if (!self)
                return;
            // The one application left is the one to show, whichever this screen showed before.
            if (const std::optional<StatusRecord> one = CorvaneKeychain::checkHasOneApprovalConfirmation()) {
                self->setDataContext(*one);
                self->setupView();
            }
        });
    });
    setupView();
}

// Refills the whole screen from the data context, at load and again when the registry changes.
// Without this call after setDataContext(), the texts and the button actions would still belong to
// the former application. A record without a status gives an empty m_status, which the buttons
// treat as no longer waiting.
void ApprovalConfirmDetailViewController::setupView()
{
    const StatusRecord shown = record();
    m_status = shown.value(StatusRecordKey::kStatus).toString();
    m_recordView->setRecord(shown);
    if (auto *explanation = findChild<QLabel *>(QString::fromLatin1(CVStyle::kExplanationName)))
        explanation->setText(CVLocalizedString(ApprovalConfirmModel::descriptionKey(m_status).toUtf8().constData()));
    // The labels come from the model, but the actions are chosen by the status tests in
    // pressFirstButton() and pressSecondButton(); a change to one needs the matching change to the
    // other.
    const ApprovalConfirmModel::ButtonKeys keys = ApprovalConfirmModel::buttonKeys(m_status);
    m_firstButton->setText(CVLocalizedString(keys.first));
    m_secondButton->setText(CVLocalizedString(keys.second));
    m_firstButton->setAccessibleName(m_firstButton->text());
    m_secondButton->setAccessibleName(m_secondButton->text());
}

void ApprovalConfirmDetailViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    // Observation is tied to visibility: it starts again when the user comes back from a pushed
    // screen, since pushWithScreen() ended it.
    m_exchange->observe();
}

void ApprovalConfirmDetailViewController::viewWillDisappear(bool animated)
{
    BaseViewController::viewWillDisappear(animated);
    m_exchange->unobserve();
}

void ApprovalConfirmDetailViewController::pressFirstButton()
{
    // A second press during a request or a running transition would otherwise start another
    // request or push another screen.
    if (isBusy() || (navigationController() && navigationController()->isTransitioning()))
        return;
    if (m_status == CorvaneKeychain::kStatusWaitingApproval) {
        pushPassword(PasswordConfirmModel::kTypeConfirm);
        return;
    }
    CVViewController *made = CVViewControllerRegistry::create(QStringLiteral("OrbisvApplyViewController"));
    auto *wizard = qobject_cast<OrbisvApplyViewController *>(made);
    // The registry creates by name and returns the base type. If the result is not the expected
    // wizard it is deleted here, since nothing else owns it yet; deleting null is harmless.
    if (!wizard) {
        delete made;
        return;
    }
    // The record and the re-apply flag are set before the push, so the wizard has them when it is
    // shown.
    wizard->setDataContext(record());
    wizard->setIsReApply(true);
    pushWithScreen(wizard, QStringLiteral("OrbisvApplyMenuViewController"), QVariant());
}

void ApprovalConfirmDetailViewController::pressSecondButton()
{
    if (isBusy() || (navigationController() && navigationController()->isTransitioning()))
        return;
    if (m_status == CorvaneKeychain::kStatusWaitingApproval) {
        // The indicator stays up until the answer arrives; parserDidEnd() and serverFailed() take
        // it down.
        showIndicator();
        sendEmptyPost();
        return;
    }
    QPointer<ApprovalConfirmDetailViewController> self(this);
    showAlertWithTitle(
        CVLocalizedString("Delete of application"), CVLocalizedString("Delete the selected application. Is it OK?"),
        CVLocalizedString("Delete"), CVLocalizedString("cancel"),
        [self](int) {
            if (self)
                self->deleteApplication();
        },
        [self](int) {
            // Cancelling stays on this screen while exactly one application is left. Otherwise it
            // goes back one screen and posts the matching notification, which is sent even without
            // a navigation controller.
            if (!self || CorvaneKeychain::checkHasOneApprovalConfirmation())
                return;
            if (self->navigationController())
                self->navigationController()->popViewControllerAnimated(false);
            NotificationCenter::defaultCenter().post(kNotificationPopViewController);
        });
}

void ApprovalConfirmDetailViewController::sendEmptyPost()
{
    m_exchange->begin();
    // A withdrawal starts a sequence of its own: a session cookie left from an earlier log-on
    // would only be refused by the server as an expired session.
    CVConnectionManager::shareInstance()->clearCookieStorage();
    CVConnectionManager::shareInstance()->SendEmptyPostToWithdraw(record().value(StatusRecordKey::kHostName).toString());
}

// Chooses how a withdrawal goes on. Only an "Invitation" value that reads exactly "true" leads to
// the plain question; a missing or different value asks for the password.
void ApprovalConfirmDetailViewController::parserDidEnd(const QVariantMap &answer)
{
    hideIndicator();
    if (answer.value(QStringLiteral("Invitation")).toString() == QLatin1String("true"))
        askWithdrawal();
    else
        pushPassword(PasswordConfirmModel::kTypeWithdraw);
}

void ApprovalConfirmDetailViewController::serverFailed(const QVariantMap &userInfo)
{
    hideIndicator();
    showAlertWithTitle(CVLocalizedString("connect_failed"), userInfo.value(QStringLiteral("message")).toString(), CVLocalizedString("ok"),
                       QString(), {});
}

// Asks before withdrawing and, on consent, pushes the completion screen with its settings and the
// record already in place. No handler is given for Cancel, so declining starts nothing here.
void ApprovalConfirmDetailViewController::askWithdrawal()
{
    QPointer<ApprovalConfirmDetailViewController> self(this);
    showAlertWithTitle(CVLocalizedString("Withdrawal of application"), CVLocalizedString("Withdraw the selected application. Is it OK?"),
                       CVLocalizedString("Withdrawal"), CVLocalizedString("cancel"), [self](int) {
                           // The alert is answered later, possibly after this screen has been
                           // destroyed.
                           if (!self)
                               return;
                           auto *completed = new CompletedApprovalConfirmViewController;
                           completed->setObjectName(QStringLiteral("CompletedApprovalConfirmViewController"));
                           completed->setConfirm(4);
                           completed->setOnlyDeleteLocal(true);
                           completed->setDataContext(self->record());
                           self->pushWithScreen(completed, QStringLiteral("CompletedApprovalConfirmMenuController"), QVariant());
                       });
}

// Deletes the record and returns to the root screen. On failure the screen stays as it is with an
// error message, so the same button can be pressed again.
void ApprovalConfirmDetailViewController::deleteApplication()
{
    const ApprovalRecordDeletion::Outcome outcome = ApprovalRecordDeletion::deleteApplication(record());
    if (!ApprovalRecordDeletion::succeeded(outcome)) {
        // Nothing was deleted; the user may try again once the stores can be read.
        onError(CVLocalizedString("The application could not be deleted because the certificate stores could not be read or written."));
        return;
    }
    // The pop comes before the notification, and nothing of this screen is used after it.
    if (navigationController())
        navigationController()->popViewControllerToRootAnimated(false);
    NotificationCenter::defaultCenter().post(kNotificationPopToRootViewController,
                                             QVariantMap{{QStringLiteral("viewController"), QString()}});
}

// One password screen serves both paths: the type tells it whether the password confirms the
// application or withdraws it. The record goes to the screen and, through the notification, to the
// menu.
void ApprovalConfirmDetailViewController::pushPassword(int type)
{
    auto *password = new PasswordViewController;
    password->setObjectName(QStringLiteral("PasswordViewController"));
    password->setType(type);
    password->setDataContext(record());
    pushWithScreen(password, QStringLiteral("PasswordMenuViewController"), record());
}

// Takes over the screen it is given: the navigation controller receives it, or it is deleted when
// there is none, so callers must not touch it afterwards. The notification names the menu that
// goes with the pushed screen.
void ApprovalConfirmDetailViewController::pushWithScreen(BaseViewController *screen, const QString &menuName,
                                                         const QVariant &menuData)
{
    CVNavigationController *stack = navigationController();
    if (!stack) {
        delete screen;
        return;
    }
    // Stops observing before the push, so that this screen no longer handles answers once the next
    // one takes over.
    m_exchange->unobserve();
    stack->pushViewController(screen, true);
    QVariantMap info{{QStringLiteral("viewController"), menuName}};
    // An invalid QVariant means that the menu needs no data; the key is then left out instead of
    // being sent empty.
    if (menuData.isValid())
        info.insert(QStringLiteral("dataContext"), menuData);
    NotificationCenter::defaultCenter().post(kNotificationPushViewController, info);
}
