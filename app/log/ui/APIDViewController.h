#pragma once

#include "shell/ui/BaseViewController.h"

#include <QString>
#include <QUrl>

class QLabel;
class QLineEdit;
class QPushButton;

// The APIDs the server knows this user and this machine by, whole, with buttons that copy them
// as plain UTF-8 text or put them in a new mail for the help desk.
class APIDViewController : public BaseViewController
{
    Q_OBJECT
public:
    explicit APIDViewController(QWidget *parent = nullptr);

    QLineEdit *loginAPIDTextField() const { return m_loginAPIDTextField; }
    QLineEdit *systemAPIDTextField() const { return m_systemAPIDTextField; }
    QPushButton *copyButton() const { return m_copyButton; }
    QPushButton *mailButton() const { return m_mailButton; }
    // Says that the copy is on the clipboard; hidden until then.
    QLabel *copiedLabel() const { return m_copiedLabel; }

    void onClickCopyAPID();
    void onClickSendMailAPID();

    // The localized "APIDTextCopy" filled with the login APID, then the System APID.
    static QString APIDText(const QString &loginAPID, const QString &systemAPID);
    // A new mail without recipients: the subject "APID Email Subject" and the text as its body.
    static QUrl mailURL(const QString &body);

protected:
    void viewDidLoad() override;

private:
    static QString currentAPIDText();

    QLineEdit *m_loginAPIDTextField = nullptr;
    QLineEdit *m_systemAPIDTextField = nullptr;
    QPushButton *m_copyButton = nullptr;
    QPushButton *m_mailButton = nullptr;
    QLabel *m_copiedLabel = nullptr;
};
