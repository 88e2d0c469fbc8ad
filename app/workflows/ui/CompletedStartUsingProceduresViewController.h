/*
 * Declares a screen that hands out its labels, note section and button through plain getters, so
 * other code can fill in the text and react to the button. The screen keeps the pointers, and the
 * load and appear steps of BaseViewController are overridden here.
 */
#pragma once

#include "shell/ui/BaseViewController.h"

class QLabel;
class QPushButton;

// The installed certificate: its name, serial number, expiry and the device note.
class CompletedStartUsingProceduresViewController : public BaseViewController
{
    Q_OBJECT
public:
    explicit CompletedStartUsingProceduresViewController(QWidget *parent = nullptr);

    QLabel *commonNameLabel() const { return m_commonName; }
    QLabel *serialNumberLabel() const { return m_serialNumber; }
    QLabel *expireDateLabel() const { return m_expireDate; }
    QWidget *noteSection() const { return m_noteSection; }
    QLabel *noteFormNameLabel() const { return m_noteFormName; }
    QLabel *noteLabel() const { return m_note; }
    QPushButton *completedButton() const { return m_button; }

    void back2Top();
    void viewDidAppear(bool animated) override;

protected:
    void viewDidLoad() override;

private:
    // These pointers start null and the getters return them unchecked, so a caller that asks
    // before the widgets exist gets null.
    QLabel *m_commonName = nullptr;
    QLabel *m_serialNumber = nullptr;
    QLabel *m_expireDate = nullptr;
    QWidget *m_noteSection = nullptr;
    QLabel *m_noteFormName = nullptr;
    QLabel *m_note = nullptr;
    QPushButton *m_button = nullptr;
};
