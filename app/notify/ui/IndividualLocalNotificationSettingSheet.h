#pragma once

#include <QDialog>

class NotificationIntervalEditor;
class NotificationSettingsPanel;
class QCheckBox;
class QLabel;
class QPushButton;

// The per-certificate reminder settings as a window-modal sheet: the certificate's name and
// expiry, the two reminders and the interval. It only shows and forwards: every way of closing it
// (Done, Escape, the window's close button) asks its controller to dismiss it, which saves.
class IndividualLocalNotificationSettingSheet : public QDialog
{
    Q_OBJECT
public:
    explicit IndividualLocalNotificationSettingSheet(QWidget *parent = nullptr);

    QLabel *headingLabel() const;
    QLabel *expiryLabel() const;
    QCheckBox *expiredNotificationButton() const;
    QCheckBox *beforeExpirationNotificationButton() const;
    NotificationIntervalEditor *dateIntervalEditor() const;
    QPushButton *doneButton() const { return m_done; }

    void accept() override;
    void reject() override;

signals:
    void dismissRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    NotificationSettingsPanel *m_panel = nullptr;
    QPushButton *m_done = nullptr;
};
