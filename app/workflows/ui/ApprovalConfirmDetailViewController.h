#pragma once

#include "records/CorvaneKeychain.h"
#include "shell/ui/BaseViewController.h"

class ApprovalConfirmationTableCellView;
class ApprovalExchange;
class QPushButton;

// One application: while it waits, its status can be confirmed or it can be withdrawn; once it
// is decided, the user can apply again or delete it. The screen follows the registry: when
// exactly one application is left, it shows that one.
class ApprovalConfirmDetailViewController : public BaseViewController
{
    Q_OBJECT
public:
    explicit ApprovalConfirmDetailViewController(QWidget *parent = nullptr);
    ~ApprovalConfirmDetailViewController() override;

    QString status() const { return m_status; }
    ApprovalConfirmationTableCellView *recordView() const { return m_recordView; }
    QPushButton *firstButton() const { return m_firstButton; }
    QPushButton *secondButton() const { return m_secondButton; }

    void setupView();
    void pressFirstButton();
    void pressSecondButton();

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

protected:
    void viewDidLoad() override;

private:
    StatusRecord record() const { return dataContext().toMap(); }
    void sendEmptyPost();
    void parserDidEnd(const QVariantMap &answer);
    void serverFailed(const QVariantMap &userInfo);
    void askWithdrawal();
    void deleteApplication();
    void pushPassword(int type);
    void pushWithScreen(BaseViewController *screen, const QString &menuName, const QVariant &menuData);

    QString m_status;
    ApprovalExchange *m_exchange = nullptr;
    ApprovalConfirmationTableCellView *m_recordView = nullptr;
    QPushButton *m_firstButton = nullptr;
    QPushButton *m_secondButton = nullptr;
};
