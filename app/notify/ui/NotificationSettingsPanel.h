#pragma once

#include <QWidget>

class NotificationIntervalEditor;
class QCheckBox;
class QLabel;

// What the reminder settings page and a certificate's sheet both show: a heading with its line of
// explanation, and a card with the expiry reminder, the reminder before expiry and its interval.
// The screens fill it and decide what a change means.
class NotificationSettingsPanel : public QWidget
{
    Q_OBJECT
public:
    explicit NotificationSettingsPanel(QWidget *parent = nullptr);

    QLabel *heading() const { return m_heading; }
    QLabel *explanation() const { return m_explanation; }
    QCheckBox *expiredNotificationButton() const { return m_expiredNotificationButton; }
    QCheckBox *beforeExpirationNotificationButton() const { return m_beforeExpirationNotificationButton; }
    NotificationIntervalEditor *dateIntervalEditor() const { return m_interval; }

private:
    QLabel *m_heading = nullptr;
    QLabel *m_explanation = nullptr;
    QCheckBox *m_expiredNotificationButton = nullptr;
    QCheckBox *m_beforeExpirationNotificationButton = nullptr;
    NotificationIntervalEditor *m_interval = nullptr;
};
