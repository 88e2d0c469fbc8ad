/*
 * Declares a page with one address field and, beside it, a default address kept for callers.
 */
#pragma once

#include "workflows/ui/BaseApplyView.h"

// Page 3: the mail address that receives the server's notices.
class InputEmailView : public BaseApplyView
{
    Q_OBJECT
public:
    explicit InputEmailView(QWidget *parent = nullptr);

    QLineEdit *email() const { return m_email; }
    QString emailDefault() const { return m_emailDefault; }
    // Only stores the text; the field itself does not change.
    void setEmailDefault(const QString &text) { m_emailDefault = text; }
    QWidget *firstField() const override;

private:
    QLineEdit *m_email = nullptr;
    QString m_emailDefault;
};
