#pragma once

#include "records/CorvaneKeychain.h"
#include "shell/ui/BaseViewController.h"

#include <QList>

class ApprovalConfirmationTableCellView;
class QVBoxLayout;
class QWidget;

// Every application that waits for an administrator or was decided against, newest first. The
// list follows the registry while the screen lives; choosing a row opens its detail screen.
class ListApprovalConfirmViewController : public BaseViewController
{
    Q_OBJECT
public:
    explicit ListApprovalConfirmViewController(QWidget *parent = nullptr);
    ~ListApprovalConfirmViewController() override;

    int rowHeight() const;
    const QList<StatusRecord> &items() const { return m_items; }
    QList<ApprovalConfirmationTableCellView *> rows() const { return m_rows; }

    void reloadData();
    void didSelectRow(int row);

protected:
    void viewDidLoad() override;

private:
    QList<StatusRecord> m_items;
    QList<ApprovalConfirmationTableCellView *> m_rows;
    QWidget *m_card = nullptr;
    QVBoxLayout *m_cardLayout = nullptr;
};
