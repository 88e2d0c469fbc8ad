#pragma once

#include "shell/ui/BaseViewController.h"
#include "workflows/RenewedCertificateCleanup.h"
#include "workflows/StartApplyModel.h"

class CVClickView;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// The root screen of the main window: apply (or renew), applications awaiting approval, and the
// device's APIDs. It stays at the bottom of the stack for as long as the window is open, and
// removes the certificate a renewal has replaced.
class StartApplyViewController : public BaseViewController
{
    Q_OBJECT
public:
    explicit StartApplyViewController(QWidget *parent = nullptr);
    explicit StartApplyViewController(StartApplyModel::Queries queries, QWidget *parent = nullptr);

    CVClickView *startApplyView() const { return m_startApplyView; }
    CVClickView *APIDView() const { return m_APIDView; }
    CVClickView *confirmApplyView() const { return m_confirmApplyView; }
    QLineEdit *systemAPIDTextField() const { return m_systemAPIDTextField; }
    QLineEdit *loginAPIDTextField() const { return m_loginAPIDTextField; }
    int applyConfirmButtonHeightConstraint() const { return m_applyConfirmButtonHeight; }
    bool preventDoubleClick() const { return m_model.preventDoubleClick(); }

    void touchStartApply();
    void touchConfirmApply();
    void touchAPID();
    void hideConfirmApplyViewIfneed();
    void setClickViewEnabled(bool flag);
    void deleteAtUpdateCert(const Notification &notification);

    void setCleanupServices(RenewedCertificateCleanup::Services services) { m_cleanupServices = std::move(services); }

    void viewWillAppear(bool animated) override;

private:
    void build();
    void open(const StartApplyRoute &route);
    void fillApprovalList(const QList<StatusRecord> &records);

    StartApplyModel m_model;
    RenewedCertificateCleanup::Services m_cleanupServices = RenewedCertificateCleanup::defaultServices();
    CVClickView *m_startApplyView = nullptr;
    CVClickView *m_APIDView = nullptr;
    CVClickView *m_confirmApplyView = nullptr;
    QLineEdit *m_systemAPIDTextField = nullptr;
    QLineEdit *m_loginAPIDTextField = nullptr;
    QVBoxLayout *m_approvalList = nullptr;
    QLabel *m_approvalCount = nullptr;
    int m_applyConfirmButtonHeight = 0;
};
