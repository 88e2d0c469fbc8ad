/*
 * Builds a page with a single input, made by the base class's addField, and reports that input as
 * the page's first field.
 */
#include "workflows/ui/InputCodeInvitationView.h"

#include <QLineEdit>

InputCodeInvitationView::InputCodeInvitationView(QWidget *parent)
    : BaseApplyView("Invitation Code", "The server asks for the invitation code your administrator sent you.", parent)
{
    m_inviteCodeTextField = addField("Invitation code", QStringLiteral("inviteCodeTextField"), false, 256);
}

QWidget *InputCodeInvitationView::firstField() const
{
    return m_inviteCodeTextField;
}
