#pragma once

#include "enroll/ProfileRecord.h"
#include "shell/ui/BaseViewController.h"
#include "workflows/OrbisvApplyModel.h"
#include "workflows/OrbisvApplyRecords.h"

#include <QList>

class CVNavigationController;
class ConfirmApplyView;
class InputCodeInvitationView;
class InputDeviceNoteView;
class InputEmailView;
class InputHostView;
class InputReasonApplyView;
class InputStoreView;
class InputUserIdView;
class QPushButton;

// The screen on which a user applies for a certificate: a wizard of input pages in a page stack
// of its own, with Back, Skip and Next below them. It starts the server exchanges of an
// application, follows their answers and leads on to the completion screens. The rules that move
// the page index and the flags live in OrbisvApplyModel; this screen shows and forwards.
class OrbisvApplyViewController : public BaseViewController
{
    Q_OBJECT
public:
    explicit OrbisvApplyViewController(QWidget *parent = nullptr);
    ~OrbisvApplyViewController() override;

    // Set by the openers before the screen is shown.
    void setInteractiveMode(bool interactive) { m_model.isInteractiveMode = interactive; }
    bool isReApply() const { return m_model.isReApply; }
    void setIsReApply(bool isReApply) { m_model.isReApply = isReApply; }
    bool isApply() const { return m_model.isApply; }
    void setIsApply(bool isApply) { m_model.isApply = isApply; }

    const OrbisvApplyModel &model() const { return m_model; }
    int index() const { return m_model.index; }
    QString address() const { return m_address; }
    QString httpsURL() const { return m_httpsURL; }

    QWidget *applyView() const;
    CVNavigationController *pageStack() const { return m_pageStack; }
    QPushButton *backButton() const { return m_backButton; }
    QPushButton *nextButton() const { return m_nextButton; }
    QPushButton *skipButton() const { return m_skipButton; }
    InputHostView *inputHostView() const { return m_hostView; }
    InputStoreView *inputStoreView() const { return m_storeView; }
    InputUserIdView *inputUserIdView() const { return m_userIdView; }
    InputEmailView *inputEmailView() const { return m_emailView; }
    InputReasonApplyView *inputReasonApplyView() const { return m_reasonView; }
    InputDeviceNoteView *inputDeviceNoteView() const { return m_noteView; }
    ConfirmApplyView *confirmApplyView() const { return m_confirmView; }
    InputCodeInvitationView *inputCodeInvitationView() const { return m_inviteView; }

    // Navigation.
    void pressNextButton();
    void pressBackButton();
    void pressSkipButton();
    void pushViewToIndex(int index, bool animated);
    void validateNavigationButton(int index);
    void setButtonClickEnabled(bool flag);
    void validateAddess();
    void handleInteractiveFlow();
    void submit() override;

    // Page notifications.
    void textFieldDidChanged();
    void textFieldDidReturn();
    void didSelectedKeychainStore(const Notification &notification);
    void willSelectKeychainStore();

    // Server exchanges.
    void startSendLogon();
    void receiveOK();
    void receiveApplyOK();
    void openLogin();
    void downloadCA();
    void openCACert();
    void receiveError(const Notification &notification);
    void connectionError(const Notification &notification);
    void showError(const QString &message, bool isLoginFail);
    void parserDidEnd(const Notification &notification);
    void checkNotificationHasValue(const ProfileRecord &record, const QString &key);
    void handleEnrollWithUserInfo(const ProfileRecord &record);
    void completedApply(int kind);
    void pushToCompletedApplyViewController(int applyType);
    void pushToCompletedConfirmViewController(int confirm);
    void registerOrbisvNotification();
    void unRegisterOrbisvNotification();

    void viewDidAppear(bool animated) override;

protected:
    // A wizard that opens on the given page (OrbisvApplyPage) as the root of its page stack,
    // applying as the kind says.
    OrbisvApplyViewController(int firstPage, ApplyKind kind, QWidget *parent);

    void viewDidLoad() override;
    // What every opening does first: the screen's own loading, a fresh enrollment context, and
    // the observations of the exchanges and of the pages.
    void beginLoading();

    // The step list follows the page shown.
    virtual void postScrollToIndex();
    // Back on the first page: the wizard is left.
    virtual void leaveWizard();
    // The log-on page as it is shown when the wizard goes to it.
    virtual void prepareLogonPage();

    ApplyKind applyKind() const { return m_kind; }
    // A renewal knows its user: the log-on page offers only the password.
    bool userIDEditable() const { return m_kind == ApplyKind::Enrollment; }
    QVariantMap &contact() const;
    bool hasNoteFormName() const;
    OrbisvApplyModel &mutableModel() { return m_model; }
    void setServerAddress(const QString &address, const QString &httpsURL);

private:
    // What the next CA check leads to once the server's CAs prove trusted.
    enum class CACheckPurpose { Advance, RetryLogon, TrustOnly };

    void build();
    void goToIndex(int index);
    // The page an answer that lets the user go on leads to from the page it arrived on.
    void goToPageAfterLogonAnswer();
    ApplyPageTexts pageTexts() const;
    void startCACheck(CACheckPurpose purpose);
    // The renewal wizard checks no server before its log-on: it listens to the CA check only
    // while one it started after a refused log-on runs.
    bool observesServerCheck() const { return m_kind == ApplyKind::Enrollment; }
    void observeCACheck(bool observe);
    void showUntrustedServerAlert(const QString &shownAddress, bool repeatsLogon);
    // What the wizard acts on in the answer to a log-on or an invitation code: a document, a
    // refusal, and a bare success answer.
    static QStringList handledLogonOutcomes();
    void finishAutoApprovedNote();
    // Next and Skip on the reason and device-note pages, with the value they leave behind.
    void leaveReasonPage(const QString &reason);
    void leaveNotePage(const QString &note);
    void startInvitationCode();
    // Runs the handler on the main thread, now when already there.
    void onMainThread(std::function<void()> work);
    void interactiveAdvance(std::function<void()> action);

    ApplyKind m_kind = ApplyKind::Enrollment;
    OrbisvApplyModel m_model;
    QString m_address;
    QString m_httpsURL;
    CACheckPurpose m_caCheckPurpose = CACheckPurpose::Advance;
    bool m_buttonsActive = true;
    bool m_backActive = true;
    bool m_registered = false;

    CVNavigationController *m_pageStack = nullptr;
    QPushButton *m_backButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QPushButton *m_skipButton = nullptr;
    InputHostView *m_hostView = nullptr;
    InputStoreView *m_storeView = nullptr;
    InputUserIdView *m_userIdView = nullptr;
    InputEmailView *m_emailView = nullptr;
    InputReasonApplyView *m_reasonView = nullptr;
    InputDeviceNoteView *m_noteView = nullptr;
    ConfirmApplyView *m_confirmView = nullptr;
    InputCodeInvitationView *m_inviteView = nullptr;
    QList<CVViewController *> m_pages;
};
