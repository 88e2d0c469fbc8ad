/*
 * Builds a log-on page whose user ID is locked as soon as it is made, which is why the password is
 * reported as the first field.
 */
#include "workflows/ui/InputPasswordView.h"

#include <QLineEdit>

InputPasswordView::InputPasswordView(QWidget *parent)
    : BaseApplyView("Input Password", "Log on with the password of the user ID you applied with.", parent)
{
    m_userID = addField("User ID", QStringLiteral("userID"), false, 256);
    setFieldLocked(m_userID, true);
    m_password = addField("Password", QStringLiteral("password"), true, 256);
}

QWidget *InputPasswordView::firstField() const
{
    return m_password;
}
