#pragma once

#include "workflows/ui/BaseApplyView.h"

// The password step of a log-on for an application that exists: the application's user ID,
// shown read-only, and the password.
class InputPasswordView : public BaseApplyView
{
    Q_OBJECT
public:
    explicit InputPasswordView(QWidget *parent = nullptr);

    QLineEdit *userID() const { return m_userID; }
    QLineEdit *password() const { return m_password; }
    QWidget *firstField() const override;

private:
    QLineEdit *m_userID = nullptr;
    QLineEdit *m_password = nullptr;
};
