#pragma once

#include "workflows/ui/BaseApplyView.h"

// Page 7: the invitation code the server asked for.
class InputCodeInvitationView : public BaseApplyView
{
    Q_OBJECT
public:
    explicit InputCodeInvitationView(QWidget *parent = nullptr);

    QLineEdit *inviteCodeTextField() const { return m_inviteCodeTextField; }
    QWidget *firstField() const override;

private:
    QLineEdit *m_inviteCodeTextField = nullptr;
};
