/*
 * Builds a log-on page with user ID and password and switches it between two forms. The
 * constructor's texts match the application form, and setIsUpdate later rewrites heading and
 * explanation and sets the lock on the user ID together, so the page can change form in either
 * direction.
 */
#include "workflows/ui/InputUserIdView.h"

#include "platform/Localized.h"

#include <QLabel>
#include <QLineEdit>

InputUserIdView::InputUserIdView(QWidget *parent)
    : BaseApplyView("Input User ID/Password", "Log on with the user ID and password your organization gave you.", parent)
{
    m_userID = addField("User ID", QStringLiteral("userID"), false, 256);
    m_password = addField("Password", QStringLiteral("password"), true, 256);
    setReturnMovesTo(m_userID, m_password);
}

QWidget *InputUserIdView::firstField() const
{
    return m_userID;
}

void InputUserIdView::setApplicationForm()
{
    setIsUpdate(false);
}

void InputUserIdView::setIsUpdate(bool isUpdate)
{
    m_isUpdate = isUpdate;
    headingLabel()->setText(CVLocalizedString(isUpdate ? "Input Password" : "Input User ID/Password"));
    // The accessible name is stored separately from the text and would otherwise keep the words of
    // the other form.
    headingLabel()->setAccessibleName(headingLabel()->text());
    explanationLabel()->setText(CVLocalizedString(isUpdate ? "Log on with the password of the user ID this certificate was issued to."
                                                           : "Log on with the user ID and password your organization gave you."));
    setFieldLocked(m_userID, isUpdate);
}
