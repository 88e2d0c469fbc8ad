#pragma once

#include "shell/ui/BaseViewController.h"

class QLabel;
class QPushButton;

// Shown when an application has been handled: the certificate may be requested now (type 0),
// or the application waits for an administrator (1), or the server already held one (2), or
// the server has no enrollment settings for the user and nothing was sent (3).
class CompletedApplyViewController : public BaseViewController
{
    Q_OBJECT
public:
    static constexpr int kNoEnrollmentSettings = 3;

    explicit CompletedApplyViewController(QWidget *parent = nullptr);

    int applyType() const { return m_applyType; }
    void setApplyType(int applyType) { m_applyType = applyType; }
    QPushButton *completedButton() const { return m_completedButton; }
    QLabel *messageLabel() const { return m_message; }

    // The button's action: taken away at the first press, so a second press does nothing.
    void completedApply();
    void startUsing();
    void backToTop();

    void viewDidAppear(bool animated) override;

protected:
    void viewDidLoad() override;

private:
    int m_applyType = -1;
    bool m_pressed = false;
    QLabel *m_heading = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_completedButton = nullptr;
};
