#pragma once

#include "shell/ui/BaseViewController.h"

class NotificationIntervalEditor;
class NotificationSettingsPanel;
class QCheckBox;

// The reminder page of the preferences window: the defaults a certificate installed from now on
// gets (the expiry reminder, the reminder some days before, and how many days). Every change is
// saved at once, and leaving the page saves as well; reminders already planned stay as they are.
class NotificationSettingViewController : public BaseViewController
{
    Q_OBJECT
public:
    explicit NotificationSettingViewController(QWidget *parent = nullptr);

    QCheckBox *expiredNotificationButton() const;
    QCheckBox *beforeExpirationNotificationButton() const;
    NotificationIntervalEditor *dateIntervalEditor() const;

    void onClickExpiratedNotificationButton();
    void onClickBeforeExpirationNotificationButton();
    // Writes what the page shows to the user defaults.
    void save();

    void viewWillDisappear(bool animated) override;

protected:
    void viewDidLoad() override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateEnabling();

    NotificationSettingsPanel *m_panel = nullptr;
};
