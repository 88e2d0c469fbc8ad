#pragma once

#include "workflows/UpdateCertificateModel.h"
#include "workflows/ui/OrbisvApplyViewController.h"

// The renewal of an installed certificate: the enrollment wizard from its log-on page on, for the
// server, user and store of the certificate's record (dataContext, required). Its records are
// written as renewals, so the start-using procedure renews the certificate and the old one goes
// once the new one is installed. Page indexes here are those of UpdateCertificatePage.
class UpdateCertificateViewController : public OrbisvApplyViewController
{
    Q_OBJECT
public:
    explicit UpdateCertificateViewController(QWidget *parent = nullptr);

    int index() const { return UpdateCertificateModel::indexForApplyPage(model().index); }
    bool isSystem() const { return model().isSystem; }
    void setIsSystem(bool isSystem) { mutableModel().isSystem = isSystem; }
    // Opened by a reminder or a link for one certificate rather than from the renewal list:
    // Back on the first page leaves the screen with its side panel.
    bool isForceUpdate() const { return m_isForceUpdate; }
    void setIsForceUpdate(bool isForceUpdate) { m_isForceUpdate = isForceUpdate; }

    // The record's server (hostName()) as the address every exchange goes to.
    void validateAddess();
    // "HostName" of the record, or for a certificate known only on this device the server of
    // the interactive link that names it.
    QString hostName() const;

    void viewDidAppear(bool animated) override;

protected:
    void viewDidLoad() override;
    void postScrollToIndex() override;
    void leaveWizard() override;
    void prepareLogonPage() override;

private:
    bool m_isForceUpdate = false;
};
