/*
 * Builds a page with one address field, which is also its first field; the placeholder is only a
 * hint and never part of the text.
 */
#include "workflows/ui/InputEmailView.h"

#include <QLineEdit>

InputEmailView::InputEmailView(QWidget *parent)
    : BaseApplyView("Destination Email Address", "The server sends news of your application to this address.", parent)
{
    m_email = addField("Email address", QStringLiteral("email"), false, 254);
    m_email->setPlaceholderText(QStringLiteral("name@example.com"));
}

QWidget *InputEmailView::firstField() const
{
    return m_email;
}
