/*
 * Logs on with the user ID of an application, in a password step and, if the server asks, an
 * invitation-code step, and turns the answer into an alert, the next step or the completed screen.
 * Next sends the request of the current step through the shared connection manager; m_exchange
 * brings the reply back to parserDidEnd or serverFailed. The step and the failure flag live in
 * m_model, while host and user come from the record in the data context. Observation starts in
 * viewWillAppear and ends in viewWillDisappear, or earlier in pushCompleted.
 */
#include "workflows/ui/PasswordViewController.h"

#include "enroll/ProfileRecord.h"
#include "log/CVLogger.h"
#include "platform/Localized.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "server/CVConnectionManager.h"
#include "shell/CVAppDelegate.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/CVNavigationController.h"
#include "workflows/ApprovalCompletedModel.h"
#include "workflows/ApprovalConfirmModel.h"
#include "workflows/OrbisvApplyNotifications.h"
#include "workflows/OrbisvApplyRecords.h"
#include "workflows/ui/ApprovalExchange.h"
#include "workflows/ui/CompletedApprovalConfirmViewController.h"
#include "workflows/ui/InputCodeInvitationView.h"
#include "workflows/ui/InputPasswordView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Gives a reference, so an insert goes straight into the map the delegate hands out. Without a
// delegate the fallback map is emptied on each call: what was written through an earlier reference
// is gone at the next call.
QVariantMap &contact()
{
    static QVariantMap none;
    CVAppDelegate *delegate = CVAppDelegate::shareDelegate();
    if (!delegate) {
        none.clear();
        return none;
    }
    return delegate->contact();
}

} // namespace

PasswordViewController::PasswordViewController(QWidget *parent)
    : BaseViewController(parent)
{
    ApprovalExchange::Handlers handlers;
    // The host is looked up when the exchange asks for it, because the data context is normally
    // set after construction.
    handlers.host = [this] { return record().value(StatusRecordKey::kHostName).toString(); };
    handlers.parsed = [this](const QVariantMap &answer) { parserDidEnd(answer); };
    handlers.failed = [this](const QString &name, const QVariantMap &userInfo) { serverFailed(name, userInfo); };
    // The refused request again: the log-on with the current password, or the invitation code.
    handlers.repeat = [this] { sendCurrentStep(); };
    m_exchange = new ApprovalExchange(this, std::move(handlers));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pageStack = new CVNavigationController(this);
    m_pageStack->setObjectName(QStringLiteral("passwordStepView"));
    column->addWidget(m_pageStack, 1);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(32, 8, 32, 24);
    m_backButton = new QPushButton(CVLocalizedString("Back"), this);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_nextButton = new QPushButton(CVLocalizedString("Next"), this);
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    m_nextButton->setProperty("primary", true);
    // Return in a field reaches Next through textFieldDidReturn. In a dialog an auto-default
    // button would also react to that key by itself.
    for (QPushButton *button : {m_backButton, m_nextButton}) {
        button->setAutoDefault(false);
        button->setAccessibleName(button->text());
    }
    bar->addWidget(m_backButton);
    bar->addStretch(1);
    bar->addWidget(m_nextButton);
    column->addLayout(bar);

    m_passwordView = new InputPasswordView;
    m_inviteView = new InputCodeInvitationView;
    // The casts give the braced list a single element type, which the loop needs. Setting the
    // parent here gives the invitation page an owner before it is first pushed, and hiding keeps
    // it from showing outside the page stack.
    for (CVViewController *page : {static_cast<CVViewController *>(m_passwordView), static_cast<CVViewController *>(m_inviteView)}) {
        page->setParent(this);
        page->hide();
    }
    // The password page is the root, so popping to the root in moveToStep leads back to it.
    m_pageStack->setupRootViewController(m_passwordView);
    connect(m_nextButton, &QPushButton::clicked, this, &PasswordViewController::pressNextButton);
    connect(m_backButton, &QPushButton::clicked, this, &PasswordViewController::pressBackButton);
}

// The observers capture a plain this pointer. They must go even if the screen is destroyed without
// having disappeared first, or a later notice would call into a dead object.
PasswordViewController::~PasswordViewController()
{
    observeFields(false);
}

// The record has to be in the data context before the screen loads. The user ID field is filled
// for display: sendCurrentStep takes the ID from the record, not from this field.
void PasswordViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    m_passwordView->userID()->setText(record().value(StatusRecordKey::kUserID).toString());
    validateNextButton();
    BaseApplyView::focusLater(m_passwordView->password());
}

void PasswordViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    m_exchange->observe();
    observeFields(true);
}

void PasswordViewController::viewWillDisappear(bool animated)
{
    BaseViewController::viewWillDisappear(animated);
    m_exchange->unobserve();
    observeFields(false);
}

// Removes before it adds, so a second call with true does not leave two observers that would
// handle one Return twice. Calling it with false again is harmless, which the destructor relies on
// after viewWillDisappear.
void PasswordViewController::observeFields(bool observe)
{
    // The pages announce their fields without a sender; only the shown log-on listens.
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.removeObserver(this, ApplyTextFieldInputChanged);
    center.removeObserver(this, ApplyTextFieldClickEnterKey);
    if (!observe)
        return;
    center.addObserver(this, ApplyTextFieldInputChanged, [this](const Notification &) { validateNextButton(); });
    center.addObserver(this, ApplyTextFieldClickEnterKey, [this](const Notification &) { textFieldDidReturn(); });
}

// Hands both texts to the model whichever page is shown. Callers that change the step or clear a
// field do so first and call this afterwards, so that the button reflects the new state.
void PasswordViewController::validateNextButton()
{
    m_nextButton->setVisible(true);
    m_nextButton->setText(CVLocalizedString("Next"));
    m_nextButton->setEnabled(m_model.nextEnabled(m_passwordView->password()->text(), m_inviteView->inviteCodeTextField()->text()));
}

void PasswordViewController::textFieldDidReturn()
{
    // Handled on the next turn, after the field has finished its own editing.
    QPointer<PasswordViewController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // The screen's count is lent to the model, which may change it while deciding whether this
        // Return presses Next. It is written back before the press, because the press can start a
        // request and must not work with an old count.
        self->m_model.enterCount = self->enterCount();
        const bool press = self->m_model.returnPressed(self->m_nextButton->isEnabled());
        self->setEnterCount(self->m_model.enterCount);
        if (press)
            self->pressNextButton();
    });
}

// Also reached from textFieldDidReturn, so the enabled state is checked here and not left to the
// button. The indicator shown here stays up until a reaction in parserDidEnd or serverFailed hides
// it.
void PasswordViewController::pressNextButton()
{
    if (isBusy() || !m_nextButton->isEnabled())
        return;
    showIndicator();
    sendCurrentStep();
}

// Has no busy check and shows no indicator, so the exchange can call it directly to repeat a
// refused request. Host, user and field text are read again at each call, so a repeat sends what
// the fields hold at that moment.
void PasswordViewController::sendCurrentStep()
{
    const StatusRecord shown = record();
    const QString host = shown.value(StatusRecordKey::kHostName).toString();
    const QString user = shown.value(StatusRecordKey::kUserID).toString();
    const bool isSystem = ApprovalConfirmModel::isSystem(shown);
    CVConnectionManager *manager = CVConnectionManager::shareInstance();
    // Called before either request goes out, so that the exchange knows of the new round before an
    // answer can arrive.
    m_exchange->begin();
    if (m_model.index == PasswordConfirmModel::kInvitationStep) {
        manager->SendInvite(host, user, m_inviteView->inviteCodeTextField()->text(), isSystem);
        return;
    }
    CVLogger::logCenter()->info("Apply: Login");
    // The flow is set on the shared manager, so it is set anew before each log-on and not taken
    // over from an earlier use. The invitation request returns above and leaves it alone.
    manager->setFlow(3);
    manager->SendLogon(host, user, m_passwordView->password()->text(), isSystem, QString());
}

// On the invitation step this goes back one page inside the screen's own stack; on the password
// step it leaves the screen. It does nothing while a request is running, so the answer does not
// meet a step the user has already left. The password was emptied on the way forward and has to be
// typed again.
void PasswordViewController::pressBackButton()
{
    if (isBusy())
        return;
    if (m_model.index == PasswordConfirmModel::kInvitationStep) {
        m_inviteView->inviteCodeTextField()->clear();
        m_model.moveToStep(PasswordConfirmModel::kPasswordStep);
        m_pageStack->popViewControllerAnimated(true);
        validateNextButton();
        BaseApplyView::focusLater(m_passwordView->password());
        setEnterCount(0);
        return;
    }
    BaseViewController::backButtonPress(Notification());
    NotificationCenter::defaultCenter().post(kNotificationPopViewController);
}

void PasswordViewController::backButtonPress(const Notification &)
{
    // The side panel's Back: the same as the screen's own.
    pressBackButton();
}

// Empties the password in both directions, and the code when its page is about to be shown. The
// model changes step before the button is validated, and the Return count starts at zero so that
// presses from the old page do not count on the new one.
void PasswordViewController::moveToStep(int step)
{
    m_passwordView->password()->clear();
    m_model.moveToStep(step);
    if (step == PasswordConfirmModel::kInvitationStep) {
        m_inviteView->inviteCodeTextField()->clear();
        m_pageStack->pushViewController(m_inviteView, true);
    } else {
        m_pageStack->popViewControllerToRootAnimated(true);
    }
    NotificationCenter::defaultCenter().post(ScrollToIndexOrbisv, QVariantMap{{QStringLiteral("index"), step}});
    validateNextButton();
    setEnterCount(0);
    BaseApplyView::focusLater(step == PasswordConfirmModel::kInvitationStep ? m_inviteView->inviteCodeTextField()
                                                                            : m_passwordView->password());
}

// The model decides what an answer means; this carries out its reactions in the order given, and
// none of them ends the loop. Cases that show an alert or change the page hide the indicator
// first. CopyHasContact, StoreLastServer and TakeEnrollment just store values and leave it
// showing.
void PasswordViewController::parserDidEnd(const QVariantMap &answer)
{
    using Reaction = PasswordConfirmModel::Reaction;
    for (const Reaction &reaction : m_model.readAnswer(answer)) {
        switch (reaction.kind) {
        case Reaction::LoginFailed:
            hideIndicator();
            // Set before the alert, because showLoginFailure looks at it when the button is
            // pressed. NoOutcome uses the same alert without setting the flag.
            m_model.isLoginFail = true;
            showLoginFailure(QString(), CVLocalizedString("login_failed"));
            break;
        case Reaction::RegistrationSettingInvalid:
            hideIndicator();
            showAlertWithTitle(QString(), CVLocalizedString("registration_setting_invalid"), CVLocalizedString("ok"), QString(), {});
            break;
        case Reaction::CopyHasContact:
            // An answer without this key stores an invalid value over the old one.
            contact().insert(QStringLiteral("HasContact"), answer.value(QStringLiteral("HasContact")));
            break;
        case Reaction::StoreLastServer: {
            // What the last log-on used; a value the enrollment context does not hold is left as it was.
            UserDefaults &defaults = UserDefaults::standardUserDefaults();
            for (const QString &key : {ContactKey::kHttpsURL, ContactKey::kUserID}) {
                if (!contact().value(key).toString().isEmpty())
                    defaults.setObject(contact().value(key), key);
            }
            break;
        }
        case Reaction::TakeEnrollment:
            takeEnrollment(answer);
            break;
        case Reaction::InvitationStep:
            hideIndicator();
            moveToStep(PasswordConfirmModel::kInvitationStep);
            break;
        case Reaction::AskWithdrawal:
            hideIndicator();
            askWithdrawal();
            break;
        case Reaction::PushCompleted:
            hideIndicator();
            pushCompleted(reaction.confirm);
            break;
        case Reaction::NoOutcome:
            hideIndicator();
            showLoginFailure(CVLocalizedString("connect_failed"), CVLocalizedString("login_other_failed"));
            break;
        }
    }
}

// Puts the challenge both in the screen's record and in the shared contact map. record() returns a
// copy, so the changed copy must be set as the data context again. pushCompleted passes that
// record on, so this has to run before it for the completed screen to receive the challenge.
void PasswordViewController::takeEnrollment(const QVariantMap &answer)
{
    StatusRecord approved = record();
    const QString challenge = answer.value(ContactKey::kChallenge).toString();
    approved.insert(ContactKey::kChallenge, challenge);
    setDataContext(approved);
    CVLogger::logCenter()->info("%@", CVLocalizedString("enroll_title"));
    QVariantMap &context = contact();
    context.insert(ContactKey::kAddress, answer.value(QStringLiteral("URL")));
    context.insert(ContactKey::kChallenge, challenge);
    // The test is for the key, so an empty form name still counts as present. The note itself
    // comes from the record, not from the answer. Without a form both entries are removed, so none
    // remain from an earlier application.
    if (answer.contains(ContactKey::kNoteFormName)) {
        context.insert(ContactKey::kNoteFormName, answer.value(ContactKey::kNoteFormName));
        context.insert(ContactKey::kNote, approved.value(ContactKey::kNote).toString());
    } else {
        context.remove(ContactKey::kNoteFormName);
        context.remove(ContactKey::kNote);
    }
}

void PasswordViewController::serverFailed(const QString &name, const QVariantMap &userInfo)
{
    hideIndicator();
    const QString message = userInfo.value(QStringLiteral("message")).toString();
    // Some refusals mean that the application can be withdrawn. They are sorted out first and lead
    // to that question in place of the failure alert.
    if (name == kNotificationRecieveError && m_model.asksWithdrawalForError(message)) {
        askWithdrawal();
        return;
    }
    // A refusal by the server is a failed log-on: the fields start again after the alert. A
    // connection that failed leaves them as they are.
    m_model.isLoginFail = name == kNotificationRecieveError;
    showLoginFailure(CVLocalizedString("connect_failed"), message);
}

void PasswordViewController::showLoginFailure(const QString &title, const QString &message)
{
    QPointer<PasswordViewController> self(this);
    // The alert is answered later, when the screen may be gone. The flag is read and cleared in
    // one step: after a refusal it is true, so OK resets the fields once; after a failed
    // connection it is false and the typed text stays.
    showAlertWithTitle(title, message, CVLocalizedString("ok"), QString(), [self](int) {
        if (self && std::exchange(self->m_model.isLoginFail, false))
            self->resetFieldsAfterLoginFailure();
    });
}

void PasswordViewController::resetFieldsAfterLoginFailure()
{
    m_passwordView->password()->clear();
    validateNextButton();
    // Overrides the result of validateNextButton, since on the invitation step the code is still
    // in its field and could enable the button. The next change of a field validates again.
    m_nextButton->setEnabled(false);
    BaseApplyView::focusLater(m_model.index == PasswordConfirmModel::kInvitationStep ? m_inviteView->inviteCodeTextField()
                                                                                      : m_passwordView->password(),
                              0);
}

void PasswordViewController::askWithdrawal()
{
    QPointer<PasswordViewController> self(this);
    showAlertWithTitle(
        CVLocalizedString("Withdrawal of application"), CVLocalizedString("Withdraw the selected application. Is it OK?"),
        CVLocalizedString("Withdrawal"), CVLocalizedString("cancel"),
        [self](int) {
            if (self)
                self->pushCompleted(4);
        },
        [self](int) {
            if (!self)
                return;
            // The pop may destroy this screen, so the notice that follows uses nothing that
            // belongs to it.
            if (self->navigationController())
                self->navigationController()->popViewControllerAnimated(false);
            NotificationCenter::defaultCenter().post(kNotificationPopViewController);
        });
}

// Without a navigation controller it returns before anything has changed. Otherwise observation
// stops before the push, so this screen no longer reacts to notices while the completed screen
// takes over. The confirm value and the record are set before the push, because the new screen may
// load as soon as it is on the stack.
void PasswordViewController::pushCompleted(int confirm)
{
    CVNavigationController *stack = navigationController();
    if (!stack)
        return;
    m_exchange->unobserve();
    observeFields(false);
    auto *completed = new CompletedApprovalConfirmViewController;
    completed->setObjectName(QStringLiteral("CompletedApprovalConfirmViewController"));
    completed->setConfirm(confirm);
    completed->setDataContext(record());
    stack->pushViewController(completed, true);
    // The notice carries the name of the menu controller, not that of the screen just pushed.
    NotificationCenter::defaultCenter().post(kNotificationPushViewController,
                                             QVariantMap{{QStringLiteral("viewController"), QStringLiteral("CompletedApprovalConfirmMenuController")}});
}
