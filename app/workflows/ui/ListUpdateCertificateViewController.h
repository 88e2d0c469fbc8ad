#pragma once

#include "records/CorvaneKeychain.h"
#include "shell/ui/BaseViewController.h"

#include <QList>
#include <QVariantList>

class AddNewApplyTableCellView;
class QVBoxLayout;
class UpdateCertificateTableCellView;

// The certificates this application obtained from a server, each with a button that renews it,
// and a last row for a new application. Shown instead of the enrollment wizard once there is such
// a certificate. In interactive mode the link's serial number chooses the certificate itself.
class ListUpdateCertificateViewController : public BaseViewController
{
    Q_OBJECT
public:
    explicit ListUpdateCertificateViewController(QWidget *parent = nullptr);

    void setInteractiveMode(bool interactive) { m_isInteractiveMode = interactive; }
    bool isInteractiveMode() const { return m_isInteractiveMode; }

    // The certificate states refreshed, the records read again and the rows made anew.
    void loadData();
    // The certificate the interactive link names, renewed; a link without one applies anew.
    void handleInteractiveFlow();
    // The step list's back button, which leaves the list.
    void setButtonBackClickEnabled(bool enabled);
    // The new-application row; nothing while interactive.
    void pressNewApply();
    void pushToOrbisvApplyViewController();
    // A row's button: the renewal wizard for the record, or the enrollment wizard for a
    // certificate known only locally; nothing while interactive.
    void openRenewal(const StatusRecord &record);

    // The records followed by the marker "AddNewApply".
    QVariantList items() const { return m_items; }
    QList<UpdateCertificateTableCellView *> rows() const { return m_rows; }
    AddNewApplyTableCellView *addNewApplyRow() const { return m_addNewApplyRow; }

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

private:
    void pushRenewalWizard(const StatusRecord &record, bool interactive, bool isSystem);
    void pushEnrollmentWizard(const QVariant &dataContext, bool interactive);

    bool m_isInteractiveMode = false;
    QVariantList m_items;
    QList<UpdateCertificateTableCellView *> m_rows;
    AddNewApplyTableCellView *m_addNewApplyRow = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
};
