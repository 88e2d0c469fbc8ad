#include "workflows/ui/InputHostView.h"

#include <QLineEdit>

InputHostView::InputHostView(QWidget *parent)
    : BaseApplyView("Connect to the server", "Enter the address of your organization's enrollment server and its HTTPS port.", parent)
{
    m_hostNameTextField = addField("Server address", QStringLiteral("hostNameTextField"), false, 255);
    m_hostNameTextField->setPlaceholderText(QStringLiteral("enroll.example.com"));
    // A port typed with blanks around it is still read, so the field takes more than five characters.
    m_httpsPortTextField = addField("HTTPS port", QStringLiteral("httpsPortTextField"), false, 16);
    m_httpsPortTextField->setPlaceholderText(QStringLiteral("443"));
    m_httpsPortTextField->setText(QStringLiteral("443"));
    setReturnMovesTo(m_hostNameTextField, m_httpsPortTextField);
}

QWidget *InputHostView::firstField() const
{
    return m_hostNameTextField;
}
