#pragma once

#include "records/CorvaneKeychain.h"
#include "shell/ui/BaseViewController.h"
#include "workflows/PasswordConfirmModel.h"

class ApprovalExchange;
class CVNavigationController;
class InputCodeInvitationView;
class InputPasswordView;
class QPushButton;

// The log-on with an application's user ID, to learn whether the application was decided
// (confirm) or to withdraw it (withdraw): a password step and, when the server asks for one, an
// invitation-code step, in a page stack of its own. The server's answer leads to the completed
// screen or to the withdrawal confirmation.
class PasswordViewController : public BaseViewController
{
    Q_OBJECT
public:
    explicit PasswordViewController(QWidget *parent = nullptr);
    ~PasswordViewController() override;

    int type() const { return m_model.type; }
    void setType(int type) { m_model.type = type; }
    int index() const { return m_model.index; }
    bool isLoginFail() const { return m_model.isLoginFail; }

    InputPasswordView *inputPasswordView() const { return m_passwordView; }
    InputCodeInvitationView *inputCodeInvitationView() const { return m_inviteView; }
    CVNavigationController *pageStack() const { return m_pageStack; }
    QPushButton *nextButton() const { return m_nextButton; }
    QPushButton *backButton() const { return m_backButton; }

    void pressNextButton();
    void pressBackButton();
    void validateNextButton();
    void textFieldDidReturn();

    void backButtonPress(const Notification &notification) override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

protected:
    void viewDidLoad() override;

private:
    StatusRecord record() const { return dataContext().toMap(); }
    void observeFields(bool observe);
    void moveToStep(int step);
    void sendCurrentStep();
    void parserDidEnd(const QVariantMap &answer);
    void serverFailed(const QString &name, const QVariantMap &userInfo);
    void showLoginFailure(const QString &title, const QString &message);
    void resetFieldsAfterLoginFailure();
    void takeEnrollment(const QVariantMap &answer);
    void askWithdrawal();
    void pushCompleted(int confirm);

    PasswordConfirmModel m_model;
    ApprovalExchange *m_exchange = nullptr;
    CVNavigationController *m_pageStack = nullptr;
    InputPasswordView *m_passwordView = nullptr;
    InputCodeInvitationView *m_inviteView = nullptr;
    QPushButton *m_backButton = nullptr;
    QPushButton *m_nextButton = nullptr;
};
