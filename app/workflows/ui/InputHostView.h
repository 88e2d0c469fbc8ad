/*
 * Declares a page with two line edits that callers read and fill directly; the host name is the
 * first field, and the port starts as 443.
 */
#pragma once

#include "workflows/ui/BaseApplyView.h"

// Page 0: the server's host name and HTTPS port.
class InputHostView : public BaseApplyView
{
    Q_OBJECT
public:
    explicit InputHostView(QWidget *parent = nullptr);

    QLineEdit *hostNameTextField() const { return m_hostNameTextField; }
    QLineEdit *httpsPortTextField() const { return m_httpsPortTextField; }
    QWidget *firstField() const override;

private:
    QLineEdit *m_hostNameTextField = nullptr;
    QLineEdit *m_httpsPortTextField = nullptr;
};
