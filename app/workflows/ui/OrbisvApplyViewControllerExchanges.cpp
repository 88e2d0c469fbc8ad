// The enrollment wizard's server exchanges: what Next starts, how each answer moves the wizard
// and what it records.

#include "workflows/ui/OrbisvApplyViewController.h"

#include "log/CVLogger.h"
#include "platform/Localized.h"
#include "platform/UserDefaults.h"
#include "server/CVConnectionManager.h"
#include "shell/CVAppDelegate.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/CVNavigationController.h"
#include "shell/ui/CVViewControllerRegistry.h"
#include "workflows/InteractiveLink.h"
#include "workflows/OrbisvApplyNotifications.h"
#include "workflows/OrbisvApplyRecords.h"
#include "workflows/ui/CVTrustCertificatesDialog.h"
#include "workflows/ui/CompletedApplyViewController.h"
#include "workflows/ui/InputDeviceNoteView.h"
#include "workflows/ui/InputEmailView.h"
#include "workflows/ui/InputReasonApplyView.h"
#include "workflows/ui/InputUserIdView.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QUrl>

using namespace OrbisvApplyPage;

namespace {

// Holds the names of both wizard kinds, including the three that a renewal observes only for a
// while or not at all. One walk through it therefore clears whichever observers were added.
const QStringList &exchangeNotifications()
{
    static const QStringList names{kNotificationRecieveOK,         kNotificationRecieveError,
                                   kNotificationConnectionError,   kNotificationCACert,
                                   kNotificationTrustedCertificate, kNotificationNotTrustedCertificate,
                                   kNotificationParserDidEnd};
    return names;
}

// A key missing from the answer reads as empty text, so it counts as neither true nor false here
// and in isFalse. parserDidEnd relies on those three states: HasSubmitted "true" without any
// IsSubmitted passes both inner tests and goes on to IsEnroll.
bool isTrue(const ProfileRecord &record, const QString &key)
{
    return record.value(key).toString() == QLatin1String("true");
}

bool isFalse(const ProfileRecord &record, const QString &key)
{
    return record.value(key).toString() == QLatin1String("false");
}

} // namespace

void OrbisvApplyViewController::registerOrbisvNotification()
{
    // Clearing first makes a repeated call harmless. Otherwise each name would have two observers,
    // and one answer would be handled twice.
    unRegisterOrbisvNotification();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Every handler goes through onMainThread because the methods behind them touch widgets and
    // the model. Handlers that need the notification capture it by value, since the work may run
    // after the posting call has returned.
    center.addObserver(this, kNotificationRecieveOK, [this](const Notification &) { onMainThread([this] { receiveOK(); }); });
    center.addObserver(this, kNotificationRecieveError, [this](const Notification &n) { onMainThread([this, n] { receiveError(n); }); });
    center.addObserver(this, kNotificationConnectionError, [this](const Notification &n) { onMainThread([this, n] { connectionError(n); }); });
    if (observesServerCheck()) {
        center.addObserver(this, kNotificationCACert, [this](const Notification &) { onMainThread([this] { openCACert(); }); });
        observeCACheck(true);
    }
    center.addObserver(this, kNotificationParserDidEnd, [this](const Notification &n) { onMainThread([this, n] { parserDidEnd(n); }); });
    // startCACheck reads this flag for a renewal, so a check started after the observers were
    // dropped does not bring two of them back.
    m_registered = true;
}

void OrbisvApplyViewController::unRegisterOrbisvNotification()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    for (const QString &name : exchangeNotifications())
        center.removeObserver(this, name);
    m_registered = false;
}

// Switches only the two outcomes of the CA check, leaving the other observers as they are. Both
// are removed before being added, so calling it twice with true still leaves one of each.
void OrbisvApplyViewController::observeCACheck(bool observe)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.removeObserver(this, kNotificationTrustedCertificate);
    center.removeObserver(this, kNotificationNotTrustedCertificate);
    if (!observe)
        return;
    // The trusted outcome goes to openLogin and the untrusted one to downloadCA. Exactly one of
    // the two is expected to take up the purpose that startCACheck stored.
    center.addObserver(this, kNotificationTrustedCertificate, [this](const Notification &) { onMainThread([this] { openLogin(); }); });
    center.addObserver(this, kNotificationNotTrustedCertificate, [this](const Notification &) { onMainThread([this] { downloadCA(); }); });
}

QStringList OrbisvApplyViewController::handledLogonOutcomes()
{
    return CVConnectionManager::handledByDefault(CVConnectionManager::ExchangeKind::Logon) << kNotificationRecieveOK;
}

// Sends the password typed on the log-on page, with an empty invitation code, unless interactive
// mode supplies a link of mode 1. Such a link replaces the password and the code, while the user
// ID still comes from the page.
void OrbisvApplyViewController::startSendLogon()
{
    showIndicator();
    QString password = m_userIdView->password()->text();
    QString inviteCode;
    if (m_model.isInteractiveMode) {
        const std::optional<InteractiveLink> link = InteractiveLinkSource::interactiveSchemeURL();
        if (link && link->mode == 1) {
            password = link->password;
            inviteCode = link->code;
        }
    }
    CVConnectionManager *manager = CVConnectionManager::shareInstance();
    // A bare success answer to a log-on moves the enrolment wizard on through its CA check; the
    // renewal wizard has no such check and cannot take one.
    if (observesServerCheck())
        manager->setHandledOutcomes(handledLogonOutcomes());
    manager->SendLogon(m_httpsURL, m_userIdView->userID()->text(), password, m_model.isSystem, inviteCode);
}

// The answer to the check does not say why it was asked for, so the purpose is stored before the
// request goes out. A renewal also starts observing the two outcomes here, and openLogin or
// downloadCA stops that again.
void OrbisvApplyViewController::startCACheck(CACheckPurpose purpose)
{
    m_caCheckPurpose = purpose;
    if (!observesServerCheck())
        observeCACheck(m_registered);
    showIndicator();
    CVConnectionManager::shareInstance()->downloadCACertificate(m_httpsURL);
}

// The same success notification answers both a log-on and an application, and isApply tells them
// apart. With isApply set the application is recorded as accepted; otherwise an enrollment goes on
// to check the server's CAs before it leaves the page.
void OrbisvApplyViewController::receiveOK()
{
    if (m_model.isApply) {
        receiveApplyOK();
        return;
    }
    // Without a server check, a success answer counts only as the application's acceptance.
    if (observesServerCheck())
        startCACheck(CACheckPurpose::Advance);
}

void OrbisvApplyViewController::openLogin()
{
    if (!observesServerCheck())
        observeCACheck(false);
    hideIndicator();
    // Reading the purpose also resets it to Advance, so a RetryLogon is used once and cannot send
    // a second log-on after a later check.
    const CACheckPurpose purpose = std::exchange(m_caCheckPurpose, CACheckPurpose::Advance);
    switch (purpose) {
    case CACheckPurpose::Advance:
        goToPageAfterLogonAnswer();
        break;
    case CACheckPurpose::RetryLogon:
        // The user may have left the log-on page while the check ran. The log-on is repeated only
        // if that page is still the current one.
        if (m_model.index == kUserId)
            startSendLogon();
        break;
    case CACheckPurpose::TrustOnly:
        break;
    }
}

// Reached when the CA check reports an untrusted server. It downloads nothing itself: it shows the
// certificates the connection manager already holds, and the user decides on them in the sheet.
void OrbisvApplyViewController::downloadCA()
{
    if (!observesServerCheck())
        observeCACheck(false);
    hideIndicator();
    // The purpose is taken into a local because the sheet answers later, when the member may
    // already belong to another check.
    const CACheckPurpose purpose = std::exchange(m_caCheckPurpose, CACheckPurpose::Advance);
    // The scheme is added here, so m_httpsURL has to hold the server without one.
    const QUrl page(CVFormat("https://%@/cacert.php", m_httpsURL));
    QPointer<OrbisvApplyViewController> self(this);
    CVTrustCertificatesDialog::beginSheet(this, CVConnectionManager::shareInstance()->downloadedCACertificates(), page,
                                       [self, purpose](CVTrustCertificatesDialog::Outcome outcome) {
                                           // The guarded pointer is null if the screen was
                                           // destroyed while the sheet was open. Any outcome other
                                           // than Trusted leaves the wizard where it is.
                                           if (!self || outcome != CVTrustCertificatesDialog::Outcome::Trusted)
                                               return;
                                           // Trusted now: a refused log-on goes again; elsewhere
                                           // the user presses Next again.
                                           if (purpose == CACheckPurpose::RetryLogon && self->m_model.index == kUserId)
                                               self->startSendLogon();
                                       });
}

// Serves two situations. openCACert asks before the wizard moves on, and accepting leads to a
// check with the purpose Advance. connectionError asks after a refused exchange, and accepting
// leads to RetryLogon on the log-on page or TrustOnly on any other page.
void OrbisvApplyViewController::showUntrustedServerAlert(const QString &shownAddress, bool repeatsLogon)
{
    // The address is put into the localized text first, and the finished sentence is then joined
    // to the reason with a blank line between them.
    const QString message = CVFormat("%@\n\n%@", CVLocalizedString("message_not_install_cert").replace(QStringLiteral("%@"), shownAddress),
                                     CVLocalizedString("reason_not_install_cert"));
    QPointer<OrbisvApplyViewController> self(this);
    showAlertWithTitle(
        CVLocalizedString("title_not_install_cert"), message, CVLocalizedString("caution_ok"), CVLocalizedString("cancel"),
        [self, repeatsLogon](int) {
            if (!self)
                return;
            // No request that carries a password goes to a server that is not trusted, so
            // instead of sending the log-on again, the server's CAs are offered for trust first.
            if (repeatsLogon)
                self->startCACheck(self->m_model.index == kUserId ? CACheckPurpose::RetryLogon : CACheckPurpose::TrustOnly);
            else
                self->startCACheck(CACheckPurpose::Advance);
        },
        [self, repeatsLogon](int) {
            // Declining starts no further exchange, so the indicator left from the refused one is
            // taken down here.
            if (self && repeatsLogon)
                self->hideIndicator();
        });
}

void OrbisvApplyViewController::openCACert()
{
    showUntrustedServerAlert(m_address, false);
}

void OrbisvApplyViewController::receiveError(const Notification &notification)
{
    showError(notification.userInfo.value(QStringLiteral("message")).toString(), false);
}

// The text "YES" under this key selects the untrusted-server alert, whatever the key's wording
// suggests. Any other value, or none, shows the message as an ordinary error.
void OrbisvApplyViewController::connectionError(const Notification &notification)
{
    if (notification.userInfo.value(QStringLiteral("isTrustedCertificateServer")).toString() == QLatin1String("YES")) {
        showUntrustedServerAlert(m_httpsURL, true);
        return;
    }
    showError(notification.userInfo.value(QStringLiteral("message")).toString(), false);
}

void OrbisvApplyViewController::showError(const QString &message, bool isLoginFail)
{
    Q_UNUSED(isLoginFail)
    hideIndicator();
    onError(message);
}

// Carries one field of the answer into the contact and, for the mail and the description, into its
// input page. The contact always follows the answer, while the page follows it only when nothing
// the user typed would be lost.
void OrbisvApplyViewController::checkNotificationHasValue(const ProfileRecord &record, const QString &key)
{
    QVariantMap &context = contact();
    const QString value = record.value(key).toString();
    // An absent or empty value removes the key, so that a value from an earlier answer does not
    // end up in the record of this one.
    if (value.isEmpty())
        context.remove(key);
    else
        context.insert(key, value);
    // After a new log-on under another user ID, the text on the pages belongs to the previous user
    // and is replaced, even by an empty value. For the same user, a reason already typed stays
    // although the answer brings a different one.
    const bool overwrite = isReLogin() && context.value(ContactKey::kUserID).toString() != lastUserID();
    if (key == ContactKey::kMail) {
        if (overwrite || m_emailView->email()->text().isEmpty()) {
            m_emailView->email()->setText(value);
            m_emailView->setEmailDefault(value);
        }
    } else if (key == ContactKey::kDescription) {
        if (overwrite || m_reasonView->reasonApply().isEmpty()) {
            m_reasonView->reasonApplyTextView()->setPlainText(value);
            m_reasonView->setReasonApplyDefault(value);
        }
    }
}

// Works through the flags of one answer, which do not exclude each other, so the order of the
// tests matters. Branches that return have settled the answer; the IsConnected and Invitation
// branches only set answered and let the later tests run. The closing error appears when no branch
// did either.
void OrbisvApplyViewController::parserDidEnd(const Notification &notification)
{
    const ProfileRecord record = notification.userInfo;
    QVariantMap &context = contact();
    bool answered = false;
    if (isFalse(record, QStringLiteral("IsConnected"))) {
        showError(CVLocalizedString("login_failed"), true);
        answered = true;
    }
    // This returns before the contact is changed, so an answer without enrollment settings leaves
    // the earlier values as they were.
    if (isFalse(record, QStringLiteral("HasSCEPProfile"))) {
        hideIndicator();
        QPointer<OrbisvApplyViewController> self(this);
        // Nothing was sent: the completion screen must not read as if an application waited.
        showAlertWithTitle(QString(), CVLocalizedString("registration_setting_invalid"), CVLocalizedString("ok"), QString(),
                           [self](int) {
                               if (self)
                                   self->completedApply(CompletedApplyViewController::kNoEnrollmentSettings);
                           });
        return;
    }
    const QString version = record.value(QStringLiteral("Orbi-svVersion")).toString();
    // A version that keepsOrbisvVersion accepts is stored. One that is present but not accepted is
    // removed for both kinds, and a missing one is removed for an enrollment only.
    if (record.contains(QStringLiteral("Orbi-svVersion")) && OrbisvApplyModel::keepsOrbisvVersion(version))
        context.insert(ContactKey::kOrbisvVersion, version);
    else if (record.contains(QStringLiteral("Orbi-svVersion")) || m_kind == ApplyKind::Enrollment)
        context.remove(ContactKey::kOrbisvVersion);
    // A renewal keeps the version of its record when the answer names none: the record's key
    // depends on it.
    for (const QString &key : {ContactKey::kNoteFormName, ContactKey::kNote}) {
        // The note fields mirror this answer exactly. A form name left over from an earlier answer
        // would make handleEnrollWithUserInfo open the device-note page without cause.
        if (record.contains(key))
            context.insert(key, record.value(key));
        else
            context.remove(key);
    }
    if (isTrue(record, QStringLiteral("Invitation"))) {
        hideIndicator();
        m_model.isInvitation = true;
        goToIndex(kCodeInvitation);
        answered = true;
    }
    if (isTrue(record, QStringLiteral("HasSubmitted"))) {
        // The values come from the contact and not from the answer, so the contact must already
        // hold the server and the user ID by now.
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(context.value(ContactKey::kHttpsURL), QStringLiteral("httpsURL"));
        defaults.setObject(context.value(ContactKey::kUserID), QStringLiteral("UserID"));
        // Both calls must come before recordSubmittedApplication, which receives this contact and
        // would otherwise miss the answer's mail and description.
        checkNotificationHasValue(record, ContactKey::kMail);
        checkNotificationHasValue(record, ContactKey::kDescription);
        if (isTrue(record, QStringLiteral("IsSubmitted"))) {
            OrbisvApplyRecords::recordSubmittedApplication(dataContext(), context, m_kind);
            completedApply(2);
            return;
        }
        // The server knows of no application yet, so the user goes on through the pages to make
        // one.
        if (isFalse(record, QStringLiteral("IsSubmitted"))) {
            hideIndicator();
            goToPageAfterLogonAnswer();
            return;
        }
    }
    if (isTrue(record, QStringLiteral("IsEnroll"))) {
        handleEnrollWithUserInfo(record);
        return;
    }
    // An answer that leads nowhere still ends the wait, with a message.
    if (!answered)
        showError(CVLocalizedString("login_other_failed"), false);
}

// Handles an application approved at once. The record is made first and becomes the data context,
// which the completion screen later receives. Then the wizard either asks for the device note,
// leaving the end to finishAutoApprovedNote, or completes directly with kind 0.
void OrbisvApplyViewController::handleEnrollWithUserInfo(const ProfileRecord &record)
{
    QVariantMap &context = contact();
    const StatusRecord enrolled = OrbisvApplyRecords::recordAutoApproval(dataContext(), context, record, m_kind);
    setDataContext(enrolled);
    CVLogger::logCenter()->info("%@", CVLocalizedString("enroll_title"));
    // These values are added after recordAutoApproval has run, so that call sees the contact
    // without them.
    context.insert(ContactKey::kAddress, record.value(QStringLiteral("URL")));
    context.insert(ContactKey::kChallenge, record.value(ContactKey::kChallenge));
    context.insert(ContactKey::kConnectedURL, context.value(ContactKey::kHttpsURL));
    m_model.isAutoApproval = true;
    if (hasNoteFormName()) {
        hideIndicator();
        m_noteView->fill(context.value(ContactKey::kNoteFormName).toString(), context.value(ContactKey::kNote).toString());
        goToIndex(kDeviceNote);
        return;
    }
    unRegisterOrbisvNotification();
    completedApply(0);
}

// Ends an automatic approval once the note page is done. It needs the record that
// handleEnrollWithUserInfo put in the data context; with an invalid or empty one it does nothing.
void OrbisvApplyViewController::finishAutoApprovedNote()
{
    if (!dataContext().isValid() || dataContext().toMap().isEmpty())
        return;
    // This is a copy, so it has to be set as the data context again after the note is recorded.
    // completedApply passes the data context on and would otherwise show the record without the
    // note.
    StatusRecord record = dataContext().toMap();
    unRegisterOrbisvNotification();
    OrbisvApplyRecords::recordNoteAfterAutoApproval(record, contact());
    setDataContext(record);
    completedApply(0);
}

// The application is recorded before completedApply, because that call clears isApply and leaves
// the wizard.
void OrbisvApplyViewController::receiveApplyOK()
{
    OrbisvApplyRecords::recordAcceptedApplication(dataContext(), contact(), m_kind);
    completedApply(1);
}

// The common end of the wizard. Kind 2, an application the server already holds, leads to the
// confirmation screen; the other kinds go unchanged to the completion screen as its apply type,
// such as 0 for an automatic approval and 1 for an accepted application.
void OrbisvApplyViewController::completedApply(int kind)
{
    // Cleared so that a later success answer is not taken for the acceptance of another
    // application.
    m_model.isApply = false;
    hideIndicator();
    if (kind == 2) {
        pushToCompletedConfirmViewController(2);
        return;
    }
    pushToCompletedApplyViewController(kind);
    if (m_model.isInteractiveMode)
        InteractiveLinkSource::clearData();
}

void OrbisvApplyViewController::pushToCompletedApplyViewController(int applyType)
{
    auto *screen = new CompletedApplyViewController;
    screen->setObjectName(QStringLiteral("CompletedApplyViewController"));
    screen->setApplyType(applyType);
    screen->setDataContext(dataContext());
    // From here on a late answer must not move the wizard that lies beneath the completion screen.
    unRegisterOrbisvNotification();
    // The new screen has no parent, so without a stack to push it on it must be deleted here.
    if (!navigationController()) {
        delete screen;
        return;
    }
    navigationController()->pushViewController(screen, true);
    NotificationCenter::defaultCenter().post(kNotificationPushViewController,
                                             QVariantMap{{QStringLiteral("viewController"), QStringLiteral("CompletedApplyMenuViewController")}});
}

void OrbisvApplyViewController::pushToCompletedConfirmViewController(int confirm)
{
    unRegisterOrbisvNotification();
    CVNavigationController *stack = navigationController();
    // The registry may return nothing, or a screen of another type. In both cases the cast gives
    // null and the fallback below runs, where deleting a null pointer does no harm.
    CVViewController *made = stack ? CVViewControllerRegistry::create(QStringLiteral("CompletedApprovalConfirmViewController")) : nullptr;
    auto *screen = qobject_cast<BaseViewController *>(made);
    if (!screen) {
        delete made;
        // Without the approval screens the start screen shows the waiting application.
        if (stack) {
            stack->popViewControllerToRootAnimated(false);
            NotificationCenter::defaultCenter().post(kNotificationPopToRootViewController,
                                                     QVariantMap{{QStringLiteral("viewController"), QString()}});
        }
        return;
    }
    // The screen is made by name and known here only as a BaseViewController, so the value is
    // passed as a Qt property. It is set before the push, so it is in place when the screen
    // appears.
    screen->setProperty("confirm", confirm);
    screen->setDataContext(dataContext());
    stack->pushViewController(screen, true);
    NotificationCenter::defaultCenter().post(kNotificationPushViewController,
                                             QVariantMap{{QStringLiteral("viewController"), QStringLiteral("CompletedApplyMenuViewController")}});
}
