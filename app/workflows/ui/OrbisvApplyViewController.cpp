/*
 * Leads the user through an application for a certificate, one page at a time, on an inner
 * navigation stack above shared Back, Skip and Next buttons. m_model.index names the current page;
 * a move sets it first and then pushes the page, informs the side panel and works out the buttons
 * anew. What the pages collect goes into the application-wide contact(), which later pages and the
 * final request read. Pages report typing, Enter and the choice of a store by notification. In
 * interactive mode handleInteractiveFlow() fills each page from the link and presses on after a
 * short wait.
 */
#include "workflows/ui/OrbisvApplyViewController.h"

#include "log/CVLogger.h"
#include "platform/CVUtil.h"
#include "platform/Localized.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "server/CVConnectionManager.h"
#include "shell/CVAppDelegate.h"
#include "shell/ShellNotifications.h"
#include "shell/ui/CVNavigationController.h"
#include "workflows/InteractiveLink.h"
#include "workflows/OrbisvApplyNotifications.h"
#include "workflows/OrbisvApplyRecords.h"
#include "workflows/StringValidation.h"
#include "workflows/ui/ConfirmApplyView.h"
#include "workflows/ui/InputCodeInvitationView.h"
#include "workflows/ui/InputDeviceNoteView.h"
#include "workflows/ui/InputEmailView.h"
#include "workflows/ui/InputHostView.h"
#include "workflows/ui/InputReasonApplyView.h"
#include "workflows/ui/InputStoreView.h"
#include "workflows/ui/InputUserIdView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

using namespace OrbisvApplyPage;

OrbisvApplyViewController::OrbisvApplyViewController(QWidget *parent)
    : OrbisvApplyViewController(kHost, ApplyKind::Enrollment, parent)
{
}

OrbisvApplyViewController::OrbisvApplyViewController(int firstPage, ApplyKind kind, QWidget *parent)
    : BaseViewController(parent)
    , m_kind(kind)
{
    // Both are set before build(), which puts the page numbered rootPage at the bottom of the
    // stack.
    m_model.rootPage = firstPage;
    m_model.index = firstPage;
    build();
}

OrbisvApplyViewController::~OrbisvApplyViewController() = default;

void OrbisvApplyViewController::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pageStack = new CVNavigationController(this);
    m_pageStack->setObjectName(QStringLiteral("applyView"));
    column->addWidget(m_pageStack, 1);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(32, 8, 32, 24);
    m_backButton = new QPushButton(CVLocalizedString("Back"), this);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_skipButton = new QPushButton(CVLocalizedString("Skip"), this);
    m_skipButton->setObjectName(QStringLiteral("skipButton"));
    m_skipButton->setProperty("role", QStringLiteral("textButton"));
    m_nextButton = new QPushButton(CVLocalizedString("Next"), this);
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    m_nextButton->setProperty("primary", true);
    for (QPushButton *button : {m_backButton, m_skipButton, m_nextButton}) {
        button->setAutoDefault(false);
        button->setAccessibleName(button->text());
    }
    bar->addWidget(m_backButton);
    bar->addStretch(1);
    bar->addWidget(m_skipButton);
    bar->addSpacing(8);
    bar->addWidget(m_nextButton);
    column->addLayout(bar);

    m_hostView = new InputHostView;
    m_storeView = new InputStoreView;
    m_userIdView = new InputUserIdView;
    m_emailView = new InputEmailView;
    m_reasonView = new InputReasonApplyView;
    m_noteView = new InputDeviceNoteView;
    m_confirmView = new ConfirmApplyView;
    m_inviteView = new InputCodeInvitationView;
    // The position in this list is the page number: the OrbisvApplyPage constants index it
    // directly, so order and constants must change together.
    m_pages = {m_hostView, m_storeView, m_userIdView, m_emailView, m_reasonView, m_noteView, m_confirmView, m_inviteView};
    for (CVViewController *page : std::as_const(m_pages)) {
        // With the wizard as parent, pages that are never visited are deleted along with it;
        // hidden, they do not show through before the stack presents them.
        page->setParent(this);
        page->hide();
    }
    m_pageStack->setupRootViewController(m_pages.at(m_model.rootPage));

    // The buttons keep their connections; whether a click acts is decided at the click.
    connect(m_backButton, &QPushButton::clicked, this, [this] {
        if (m_buttonsActive && m_backActive)
            pressBackButton();
    });
    connect(m_skipButton, &QPushButton::clicked, this, [this] {
        if (m_buttonsActive)
            pressSkipButton();
    });
    connect(m_nextButton, &QPushButton::clicked, this, [this] {
        if (m_buttonsActive)
            pressNextButton();
    });
    setTabOrder(m_backButton, m_skipButton);
    setTabOrder(m_skipButton, m_nextButton);
}

QWidget *OrbisvApplyViewController::applyView() const
{
    return m_pageStack;
}

QVariantMap &OrbisvApplyViewController::contact() const
{
    // Stands in when there is no application delegate, so callers can read and write without a
    // test. It is emptied on each such call, so nothing written to it lasts.
    static QVariantMap none;
    CVAppDelegate *delegate = CVAppDelegate::shareDelegate();
    if (!delegate) {
        none.clear();
        return none;
    }
    return delegate->contact();
}

bool OrbisvApplyViewController::hasNoteFormName() const
{
    return contact().contains(ContactKey::kNoteFormName);
}

ApplyPageTexts OrbisvApplyViewController::pageTexts() const
{
    // Texts of all pages are gathered, not just the current one's, so the model can judge any page
    // from one value and needs no access to widgets.
    ApplyPageTexts texts;
    texts.host = m_hostView->hostNameTextField()->text();
    texts.port = m_hostView->httpsPortTextField()->text();
    texts.userID = m_userIdView->userID()->text();
    texts.password = m_userIdView->password()->text();
    texts.email = m_emailView->email()->text();
    texts.reason = m_reasonView->reasonApply();
    texts.note = m_noteView->noteTextField()->text();
    texts.inviteCode = m_inviteView->inviteCodeTextField()->text();
    return texts;
}

void OrbisvApplyViewController::onMainThread(std::function<void()> work)
{
    // On the wizard's own thread the work runs before this call returns; from another thread it is
    // queued, and dropped if the wizard is destroyed before its turn.
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void OrbisvApplyViewController::beginLoading()
{
    BaseViewController::viewDidLoad();
    // An enrollment starts with nothing of the one before (a device-note form, a mail address,
    // a challenge): the screens that follow read the context of this one only.
    contact().clear();
    registerOrbisvNotification();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(this, ApplyTextFieldInputChanged, [this](const Notification &) { textFieldDidChanged(); });
    center.addObserver(this, ApplyTextFieldClickEnterKey, [this](const Notification &) { textFieldDidReturn(); });
    center.addObserver(this, SelectedKeychainStoreNotification, [this](const Notification &n) { didSelectedKeychainStore(n); });
    center.addObserver(this, WillSelectKeychainStoreNotification, [this](const Notification &) { willSelectKeychainStore(); });
}

// Chooses how the first page starts. A link comes first, then a re-application with a record,
// which fills in the server and goes ahead to the log-on page; otherwise the host page waits for
// input. The buttons are worked out last, when fields and page number are settled.
void OrbisvApplyViewController::viewDidLoad()
{
    beginLoading();
    const QVariantMap record = dataContext().toMap();
    if (m_model.isInteractiveMode) {
        handleInteractiveFlow();
    } else if (m_model.isReApply && !record.isEmpty()) {
        const QString hostName = record.value(StatusRecordKey::kHostName).toString();
        // "server1:8443" has its colon at 7 and gives host "server1" and port "8443"; "server1"
        // alone gives an empty port.
        const qsizetype colon = hostName.indexOf(QLatin1Char(':'));
        m_hostView->hostNameTextField()->setText(colon >= 0 ? hostName.left(colon) : hostName);
        m_hostView->httpsPortTextField()->setText(colon >= 0 ? hostName.mid(colon + 1) : QString());
        // Next on the host page normally stores the address; this path passes that page without a
        // click, so it is done here.
        validateAddess();
        const QString keyChain = record.value(StatusRecordKey::kKeyChain).toString();
        contact().insert(ContactKey::kCertificateStore, keyChain);
        m_model.isSystem = keyChain == QLatin1String("system");
        if (m_model.index <= kUserId) {
            // Both pages are pushed, not just the log-on page, so that Back goes through the store
            // page as in an application filled in by hand. The index is set before each push
            // because the push reports it to the side panel.
            for (int page : {kStore, kUserId}) {
                m_model.index = page;
                pushViewToIndex(page, false);
            }
        }
    } else {
        // The server of the last application is offered again; most users have only one.
        const UserDefaults &defaults = UserDefaults::standardUserDefaults();
        if (m_hostView->hostNameTextField()->text().isEmpty() && !defaults.stringForKey(QStringLiteral("Address")).isEmpty()) {
            m_hostView->hostNameTextField()->setText(defaults.stringForKey(QStringLiteral("Address")));
            const QString port = defaults.stringForKey(QStringLiteral("httpsPort"));
            if (!port.isEmpty())
                m_hostView->httpsPortTextField()->setText(port);
        }
        BaseApplyView::focusLater(m_hostView->hostNameTextField());
        if (!record.isEmpty() && OrbisvApplyRecords::isLocalRecord(record)) {
            // The record is copied because the original is const; the marked copy then replaces
            // the data context, with the record's store also kept under "FromKeyChain".
            StatusRecord renewal = record;
            renewal.insert(QStringLiteral("FromKeyChain"), record.value(StatusRecordKey::kKeyChain));
            renewal.insert(QStringLiteral("IsUpdate"), QStringLiteral("YES"));
            setDataContext(renewal);
        }
    }
    validateNavigationButton(m_model.index);
    m_backActive = true;
}

void OrbisvApplyViewController::viewDidAppear(bool animated)
{
    BaseViewController::viewDidAppear(animated);
    postScrollToIndex();
}

void OrbisvApplyViewController::postScrollToIndex()
{
    // These key names are the ones the side panel's scrollToIndex() reads; a misspelt one would
    // silently arrive there as 0 or false.
    NotificationCenter::defaultCenter().post(ScrollToIndexOrbisv, QVariantMap{{QStringLiteral("index"), m_model.index},
                                                                             {QStringLiteral("isAutoApproval"), m_model.isAutoApproval},
                                                                             {QStringLiteral("isInvitation"), m_model.isInvitation}});
}

void OrbisvApplyViewController::setServerAddress(const QString &address, const QString &httpsURL)
{
    // Sets the members only; the address entries in contact() are written by validateAddess().
    m_address = address;
    m_httpsURL = httpsURL;
}

void OrbisvApplyViewController::validateAddess()
{
    const ApplyAddress result = OrbisvApplyModel::validateAddess(m_hostView->hostNameTextField()->text(),
                                                                 m_hostView->httpsPortTextField()->text());
    // Members and context are written together, so that requests using m_httpsURL and pages
    // reading the context see the same server.
    m_address = result.address;
    m_httpsURL = result.httpsURL;
    CVLogger::logCenter()->debug("setAddress: %@", m_address);
    QVariantMap &context = contact();
    context.insert(ContactKey::kHttpsPort, m_hostView->httpsPortTextField()->text());
    context.insert(ContactKey::kHttpsURL, m_httpsURL);
    context.insert(ContactKey::kAddress, m_address);
}

void OrbisvApplyViewController::goToIndex(int index)
{
    // The index comes first: the push posts m_model.index to the side panel, and the interactive
    // flow chooses its page by it.
    m_model.index = index;
    pushViewToIndex(index, true);
}

void OrbisvApplyViewController::goToPageAfterLogonAnswer()
{
    // Kept in a local, since goToIndex() below changes the index the test depends on.
    const bool fromInvitation = m_model.index == kCodeInvitation;
    // The code was taken and an application is expected: from here the wizard goes the way of
    // an application after a log-on, and Back from the mail page leads to the log-on page.
    if (fromInvitation)
        m_model.isInvitation = false;
    goToIndex(OrbisvApplyModel::pageAfterLogonAnswer(m_model.index));
    // Done after the next page is on top, so the code page is taken from beneath it and a later
    // Back does not return to it.
    if (fromInvitation)
        m_pageStack->removeViewController(m_inviteView);
}

// Acts for the current page. Mail, reason and note store their value and move on at once; the
// host, summary and code pages make a request through the connection manager and stay where they
// are when this returns.
void OrbisvApplyViewController::pressNextButton()
{
    // Cleared for every page and set again just before an application or an invitation code is
    // sent, so it is true only for those requests.
    m_model.isApply = false;
    QVariantMap &context = contact();
    switch (m_model.index) {
    case kHost: {
        const QString port = m_hostView->httpsPortTextField()->text();
        // An unacceptable port ends the click before anything is stored or sent.
        if (!OrbisvApplyModel::isPortAcceptable(port))
            return;
        validateAddess();
        showIndicator();
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        // Saved before the connection is tried, so the server is offered again next time even if
        // it cannot be reached now.
        defaults.setObject(OrbisvApplyModel::trimmedSpacesAndTabs(port), QStringLiteral("httpsPort"));
        defaults.setObject(m_address, QStringLiteral("Address"));
        // Set ahead of Connect(), so that the purpose is known whenever the outcome arrives.
        m_caCheckPurpose = CACheckPurpose::Advance;
        QPointer<OrbisvApplyViewController> self(this);
        // The completion comes before the probe's outcome, which may show the indicator again
        // for the CA download: hide it at once, never after that outcome.
        CVConnectionManager::shareInstance()->Connect(m_httpsURL, [self] {
            // The wizard may be closed while the probe runs. The pointer is tested inside hide,
            // which means on the main thread, where the widget lives.
            auto hide = [self] {
                if (self)
                    self->hideIndicator();
            };
            if (MainThread::isMainThread())
                hide();
            else
                MainThread::async(hide);
        });
        return;
    }
    // This page is left by choosing a store, which arrives in didSelectedKeychainStore(), not by
    // Next.
    case kStore:
        return;
    case kUserId:
        CVLogger::logCenter()->info("Apply: Login");
        // Renewal is tested first, so the re-application flag has no influence on a renewal's
        // flow.
        if (m_kind == ApplyKind::Renewal)
            CVConnectionManager::shareInstance()->setFlow(2);
        else if (m_model.isReApply)
            CVConnectionManager::shareInstance()->setFlow(1);
        startSendLogon();
        return;
    case kEmail: {
        // Trimmed before the check, and the trimmed text is what is stored: spaces around an
        // address neither fail it nor reach the request.
        const QString email = OrbisvApplyModel::trimmedSpacesAndTabs(m_emailView->email()->text());
        if (!Validation::isValidEmail(email)) {
            onError(CVLocalizedString("apply_mail_error"));
            return;
        }
        context.insert(ContactKey::kEmail, email);
        goToIndex(kReason);
        return;
    }
    case kReason:
        leaveReasonPage(m_reasonView->reasonApply().trimmed());
        return;
    case kDeviceNote:
        leaveNotePage(m_noteView->noteTextField()->text().trimmed());
        return;
    case kConfirm:
        showIndicator();
        m_model.isApply = true;
        // Mail and reason come from the context, not from the fields, so a skipped page sends its
        // empty string even if text is still in the field.
        CVConnectionManager::shareInstance()->SendApply(context.value(ContactKey::kEmail).toString(),
                                                        context.value(ContactKey::kReason).toString(),
                                                        CVUtil::getComputerName(), m_model.isSystem);
        return;
    case kCodeInvitation:
        showIndicator();
        m_model.isApply = true;
        // A bare success answer to the code counts as the application's acceptance.
        CVConnectionManager::shareInstance()->setHandledOutcomes(handledLogonOutcomes());
        // The user ID is read from the log-on page, which keeps its text; only the password field
        // is cleared when pages are pushed.
        CVConnectionManager::shareInstance()->SendInvite(m_httpsURL, m_userIdView->userID()->text(),
                                                         m_inviteView->inviteCodeTextField()->text(), m_model.isSystem);
        return;
    default:
        return;
    }
}

void OrbisvApplyViewController::pressSkipButton()
{
    QVariantMap &context = contact();
    switch (m_model.index) {
    case kEmail:
        // An empty value is stored instead of leaving the key alone, so an address entered on an
        // earlier pass does not survive a skip.
        context.insert(ContactKey::kEmail, QString());
        goToIndex(kReason);
        return;
    case kReason:
        leaveReasonPage(QString());
        return;
    case kDeviceNote:
        leaveNotePage(QString());
        return;
    default:
        return;
    }
}

// Common end of Next and Skip on the reason page; Skip passes an empty reason. A note form named
// by the server puts the note page in between, otherwise the summary follows.
void OrbisvApplyViewController::leaveReasonPage(const QString &reason)
{
    QVariantMap &context = contact();
    context.insert(ContactKey::kReason, reason);
    if (hasNoteFormName()) {
        // Brings back a note typed earlier: pressBackButton() saves it when the note page is left
        // backwards.
        m_noteView->fill(context.value(ContactKey::kNoteFormName).toString(), context.value(ContactKey::kNote).toString());
        goToIndex(kDeviceNote);
    } else {
        // Filled right before it is shown, so that changes made after going back are in the
        // summary.
        m_confirmView->initViewWithContact(context);
        goToIndex(kConfirm);
    }
}

void OrbisvApplyViewController::leaveNotePage(const QString &note)
{
    QVariantMap &context = contact();
    context.insert(ContactKey::kNote, note);
    // With automatic approval there is no summary to confirm, so the note is the last input and
    // the application is finished from here.
    if (m_model.isAutoApproval) {
        finishAutoApprovedNote();
    } else {
        m_confirmView->initViewWithContact(context);
        goToIndex(kConfirm);
    }
}

// Goes back one page, or out of the wizard when the model says so. The model chooses the target
// and the stack pops a single page, so the two must agree on the order of pages;
// goToPageAfterLogonAnswer() removes the code page for that reason.
void OrbisvApplyViewController::pressBackButton()
{
    const int page = m_model.index;
    // Saved as typed, even if unfinished, so that leaveReasonPage() can put it back.
    if (page == kDeviceNote)
        contact().insert(ContactKey::kNote, m_noteView->noteTextField()->text());
    const ApplyBackMove move = m_model.back(hasNoteFormName());
    setEnterCount(0);
    // An outstanding application belongs to the summary page only.
    m_model.isApply = false;
    if (move.leaveWizard) {
        leaveWizard();
        return;
    }
    m_pageStack->popViewControllerAnimated(true);
    postScrollToIndex();
    const bool interactive = m_model.isInteractiveMode;
    const std::optional<InteractiveLink> link = interactive ? InteractiveLinkSource::interactiveSchemeURL() : std::nullopt;
    switch (move.index) {
    case kHost:
        BaseApplyView::focusLater(m_hostView->hostNameTextField());
        break;
    case kUserId:
        // With mode 1 the field holds the mask of the link's password and is locked, so clearing
        // it would leave an empty field nobody can fill.
        if (interactive && link && link->mode == 1)
            break;
        m_userIdView->password()->clear();
        // The cursor goes to the password when the user ID cannot be changed, as in interactive
        // mode; otherwise to the user ID.
        BaseApplyView::focusLater(interactive || !userIDEditable() ? m_userIdView->password() : m_userIdView->userID());
        break;
    case kEmail:
    case kReason:
    case kDeviceNote:
        BaseApplyView::focusLater(qobject_cast<BaseApplyView *>(m_pages.at(move.index))->firstField());
        break;
    case kCodeInvitation:
        startInvitationCode();
        break;
    default:
        validateNavigationButton(move.index);
        return;
    }
    // The next log-on repeats an earlier one, so the user ID from the context is kept as the last
    // one and the log-on is marked as a repeat.
    if (move.index == kUserId) {
        setLastUserID(contact().value(ContactKey::kUserID).toString());
        setIsReLogin(true);
    }
    validateNavigationButton(move.index);
}

void OrbisvApplyViewController::leaveWizard()
{
    BaseViewController::backButtonPress(Notification());
    NotificationCenter::defaultCenter().post(kNotificationPopViewController);
}

void OrbisvApplyViewController::startInvitationCode()
{
    // A code is typed afresh each time the page is reached; an interactive link brings its own.
    if (m_model.isInteractiveMode)
        return;
    m_inviteView->inviteCodeTextField()->clear();
    BaseApplyView::focusLater(m_inviteView->inviteCodeTextField());
}

// Brings a page up in a fixed order: prepare its fields, push it, inform the side panel, fill it
// from the link, then work out the buttons. The buttons come after the filling because their state
// depends on the field texts.
void OrbisvApplyViewController::pushViewToIndex(int index, bool animated)
{
    m_model.isApply = false;
    const bool interactive = m_model.isInteractiveMode;
    // A number outside the list falls back to the host page instead of reading past the end.
    CVViewController *page = index >= 0 && index < m_pages.size() ? m_pages.at(index) : m_hostView;
    switch (index) {
    case kUserId:
        prepareLogonPage();
        break;
    case kEmail:
    case kReason:
    case kDeviceNote:
        BaseApplyView::focusLater(qobject_cast<BaseApplyView *>(page)->firstField());
        break;
    case kConfirm:
        // The flag is up while the summary is shown; for the other pages the reset at the top
        // stands.
        m_model.isApply = true;
        break;
    case kCodeInvitation:
        startInvitationCode();
        break;
    default:
        break;
    }
    m_pageStack->pushViewController(page, animated);
    postScrollToIndex();
    // In an enrollment by hand the password goes with each page pushed, so it is not left in the
    // field after the log-on page; a renewal keeps its password.
    if (interactive)
        handleInteractiveFlow();
    else if (m_kind == ApplyKind::Enrollment)
        m_userIdView->password()->clear();
    validateNavigationButton(index);
    setEnterCount(0);
}

void OrbisvApplyViewController::prepareLogonPage()
{
    m_userIdView->setApplicationForm();
    const QVariantMap record = dataContext().toMap();
    // A re-application knows its user from the record, so only the password is left to type.
    if (m_model.isReApply && !record.isEmpty()) {
        m_userIdView->userID()->setText(record.value(StatusRecordKey::kUserID).toString());
        BaseApplyView::focusLater(m_userIdView->password());
    } else {
        BaseApplyView::focusLater(m_userIdView->userID());
    }
}

void OrbisvApplyViewController::validateNavigationButton(int index)
{
    // Runs after each move and each edit, so the buttons follow the text while it is typed. The
    // title depends on the page, which is why the accessible name is set again along with it.
    const ApplyButtonState state = OrbisvApplyModel::validateNavigationButton(index, pageTexts());
    m_skipButton->setVisible(state.skipVisible);
    m_nextButton->setVisible(state.nextVisible);
    m_nextButton->setEnabled(state.nextEnabled);
    m_nextButton->setText(CVLocalizedString(state.nextTitleKey.toUtf8().constData()));
    m_nextButton->setAccessibleName(m_nextButton->text());
}

void OrbisvApplyViewController::setButtonClickEnabled(bool flag)
{
    // Only the flag changes, not the look of the buttons: clicks on Back, Skip and Next, and the
    // Enter key, are ignored while it is false.
    m_buttonsActive = flag;
}

void OrbisvApplyViewController::textFieldDidChanged()
{
    validateNavigationButton(m_model.index);
}

void OrbisvApplyViewController::textFieldDidReturn()
{
    // Handled on the next turn, after the field has finished its own editing.
    QTimer::singleShot(0, this, [this] {
        // The count is kept in the base class and borrowed by the model for this decision: copied
        // in, updated by returnPressed(), and written back whether or not Next is pressed.
        m_model.enterCount = enterCount();
        const bool press = m_model.returnPressed(m_nextButton->isEnabled() && m_nextButton->isVisible());
        setEnterCount(m_model.enterCount);
        if (press && m_buttonsActive)
            pressNextButton();
    });
}

void OrbisvApplyViewController::willSelectKeychainStore()
{
    // Back is held off while a store is being chosen, so the page cannot change before the answer;
    // didSelectedKeychainStore() releases it.
    m_backActive = false;
}

void OrbisvApplyViewController::didSelectedKeychainStore(const Notification &notification)
{
    m_backActive = true;
    const QString storeType = m_storeView->storeType();
    // A choice without a result leaves the page as it is, but Back already works again, so the
    // user can try once more or leave.
    if (storeType.isEmpty() || notification.userInfo.isEmpty())
        return;
    contact().insert(ContactKey::kCertificateStore, storeType);
    m_model.isSystem = notification.userInfo.value(QStringLiteral("keychain")).toBool();
    goToIndex(kUserId);
}

// Puts the cursor on the field of the current page that needs input again and resets the count of
// Enter presses. Pages without such a field, like the summary, are left alone.
void OrbisvApplyViewController::submit()
{
    setEnterCount(0);
    const std::optional<InteractiveLink> link =
        m_model.isInteractiveMode ? InteractiveLinkSource::interactiveSchemeURL() : std::nullopt;
    switch (m_model.index) {
    case kUserId:
        // Both log-on fields are locked under a mode 1 link, so there is nothing to type again.
        if (m_model.isInteractiveMode && link && link->mode == 1)
            return;
        m_userIdView->password()->clear();
        // The password has just been emptied, so Next stays off until something is typed.
        m_nextButton->setEnabled(false);
        // The user ID gets the cursor only after a response error, outside interactive mode and
        // when it can be edited; in all other cases just the password is asked for again.
        BaseApplyView::focusLater(CVConnectionManager::shareInstance()->isReponseError() && !m_model.isInteractiveMode
                                          && userIDEditable()
                                      ? m_userIdView->userID()
                                      : m_userIdView->password(),
                                  0);
        return;
    case kEmail:
    case kReason:
    case kDeviceNote:
    case kCodeInvitation:
        BaseApplyView::focusLater(qobject_cast<BaseApplyView *>(m_pages.at(m_model.index))->firstField(), 0);
        return;
    case kHost:
        BaseApplyView::focusLater(m_hostView->hostNameTextField(), 0);
        return;
    default:
        return;
    }
}

void OrbisvApplyViewController::interactiveAdvance(std::function<void()> action)
{
    // With the buttons off during the wait, Back cannot change the page. That matters because a
    // delayed pressNextButton() acts on whatever page is current when it runs.
    setButtonClickEnabled(false);
    QPointer<OrbisvApplyViewController> self(this);
    QTimer::singleShot(500, this, [self, action = std::move(action)] {
        if (!self)
            return;
        // Released before the action, so the user can carry on by hand if the action leaves the
        // page where it is.
        self->setButtonClickEnabled(true);
        action();
    });
}

// Does one page's part of an interactive application and is called again for each page pushed. The
// host page is filled and sent after 500 ms, the store page then makes its choice, and that choice
// pushes the log-on page, which lands here again. Without a link the page waits for the user.
void OrbisvApplyViewController::handleInteractiveFlow()
{
    const std::optional<InteractiveLink> link = InteractiveLinkSource::interactiveSchemeURL();
    if (!link)
        return;
    switch (m_model.index) {
    case kHost:
        m_hostView->hostNameTextField()->setText(link->host);
        m_hostView->httpsPortTextField()->setText(link->httpsPort);
        BaseApplyView::setFieldLocked(m_hostView->hostNameTextField(), true);
        BaseApplyView::setFieldLocked(m_hostView->httpsPortTextField(), true);
        interactiveAdvance([this] { pressNextButton(); });
        break;
    case kStore:
        // Any other store name leaves the choice, and with it the next move, to the user.
        if (link->store == QLatin1String("store1") || link->store == QLatin1String("store2")) {
            m_storeView->enableKeychainViewWithType(link->store);
            const QString store = link->store;
            interactiveAdvance([this, store] { m_storeView->selectKeyChainWithType(store); });
        }
        break;
    case kUserId:
        m_userIdView->userID()->setText(link->user);
        BaseApplyView::setFieldLocked(m_userIdView->userID(), true);
        if (link->mode == 1) {
            // Only a mask is shown; the log-on sends the link's own password.
            m_userIdView->password()->setText(QStringLiteral("********"));
            BaseApplyView::setFieldLocked(m_userIdView->password(), true);
            interactiveAdvance([this] { pressNextButton(); });
        } else {
            m_userIdView->password()->clear();
            BaseApplyView::focusLater(m_userIdView->password());
        }
        break;
    case kCodeInvitation: {
        QLineEdit *code = m_inviteView->inviteCodeTextField();
        if (m_model.isInteractiveCodeSent) {
            // The server asked again, so it did not take the link's code; sending that again
            // would only bring the same question back.
            BaseApplyView::setFieldLocked(code, false);
            code->clear();
            BaseApplyView::focusLater(code);
            break;
        }
        // Set before the code goes out, so a second visit to this page is recognised as the server
        // asking again.
        m_model.isInteractiveCodeSent = true;
        code->setText(link->code);
        BaseApplyView::setFieldLocked(code, true);
        interactiveAdvance([this] { pressNextButton(); });
        break;
    }
    default:
        break;
    }
}
