#pragma once

#include "shell/ui/BaseViewController.h"

class QLabel;
class QPushButton;

// The end of a confirmation, an application or a withdrawal (`confirm`): approved, ready to start
// using the certificate (0); still pending (1, 2); rejected (3); withdrawn (4), through the server
// or, with onlyDeleteLocal, only in the registry. Every outcome but the approval ends on the
// approval root. Openers set both values by name as well (Qt properties).
class CompletedApprovalConfirmViewController : public BaseViewController
{
    Q_OBJECT
    Q_PROPERTY(int confirm READ confirm WRITE setConfirm)
    Q_PROPERTY(bool onlyDeleteLocal READ onlyDeleteLocal WRITE setOnlyDeleteLocal)
public:
    static constexpr int kPresentDelay = 300;
    static constexpr int kLocalWithdrawalDelay = 1000;

    explicit CompletedApprovalConfirmViewController(QWidget *parent = nullptr);
    ~CompletedApprovalConfirmViewController() override;

    int confirm() const { return m_confirm; }
    void setConfirm(int confirm) { m_confirm = confirm; }
    bool onlyDeleteLocal() const { return m_onlyDeleteLocal; }
    void setOnlyDeleteLocal(bool onlyDeleteLocal) { m_onlyDeleteLocal = onlyDeleteLocal; }

    QPushButton *startButton() const { return m_startButton; }
    QLabel *descriptionLabel() const { return m_description; }

    void presentOutcome();
    void startUsing();
    void withdrawalCompleted();
    void handleError(const QVariantMap &userInfo);

    void viewDidAppear(bool animated) override;

protected:
    void viewDidLoad() override;

private:
    void setControlsShown(bool shown);
    void goToApprovalRoot();

    int m_confirm = -1;
    bool m_onlyDeleteLocal = false;
    bool m_presented = false;
    // The withdrawal request of this screen is outstanding: only its outcome is this screen's.
    bool m_awaitingWithdrawal = false;
    bool m_started = false;
    QWidget *m_icon = nullptr;
    QLabel *m_heading = nullptr;
    QLabel *m_description = nullptr;
    QPushButton *m_startButton = nullptr;
};
