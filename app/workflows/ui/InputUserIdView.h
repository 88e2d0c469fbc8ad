#pragma once

#include "workflows/ui/BaseApplyView.h"

// Page 2: user ID and password for the log-on. The same page serves the renewal wizard, which
// shows it in its other form.
class InputUserIdView : public BaseApplyView
{
    Q_OBJECT
public:
    explicit InputUserIdView(QWidget *parent = nullptr);

    QLineEdit *userID() const { return m_userID; }
    QLineEdit *password() const { return m_password; }
    QLabel *titleLabel() const { return headingLabel(); }
    QWidget *firstField() const override;

    // The application form: its own title, the user ID editable.
    void setApplicationForm();
    // With YES the update form of a renewal: the user ID of the certificate shown read-only, the
    // password asked for. With NO the application form.
    void setIsUpdate(bool isUpdate);
    bool isUpdate() const { return m_isUpdate; }

private:
    QLineEdit *m_userID = nullptr;
    QLineEdit *m_password = nullptr;
    bool m_isUpdate = false;
};
