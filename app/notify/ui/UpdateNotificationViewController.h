#pragma once

#include "shell/ui/BaseViewController.h"

class QLabel;
class QPushButton;

// Where a renewal reminder leads: which certificate needs renewing, with a button that starts the
// renewal. Its record (dataContext) is the certificate's registry record, given by the reminder.
class UpdateNotificationViewController : public BaseViewController
{
    Q_OBJECT
public:
    explicit UpdateNotificationViewController(QWidget *parent = nullptr);

    // The button's action: the renewal wizard for this certificate, or the enrollment wizard for
    // a certificate the application knows only locally.
    void updateCertificate();

    QPushButton *updateButton() const { return m_updateButton; }
    QLabel *commonNameLabel() const { return m_commonName; }
    QLabel *detailLabel() const { return m_detail; }
    QLabel *statusLabel() const { return m_status; }

protected:
    void viewDidLoad() override;

private:
    QLabel *m_heading = nullptr;
    QLabel *m_commonName = nullptr;
    QLabel *m_detail = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_updateButton = nullptr;
};
