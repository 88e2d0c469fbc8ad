/*
 * Declares a page that pairs a caption and a line edit with the state needed to undo an overlong
 * edit: the last accepted text and a flag raised while it is put back.
 */
#pragma once

#include "workflows/ui/BaseApplyView.h"

// Page 5: a short note about the device, under a label the server names.
class InputDeviceNoteView : public BaseApplyView
{
    Q_OBJECT
public:
    // Compared with QString::size(), which counts UTF-16 units, so an emoji outside the basic
    // plane uses two.
    static constexpr int kMaximumLength = 32;

    explicit InputDeviceNoteView(QWidget *parent = nullptr);

    QLabel *noteFormNameLabel() const { return m_noteFormNameLabel; }
    QLineEdit *noteTextField() const { return m_noteTextField; }
    QWidget *firstField() const override;

    void fill(const QString &formName, const QString &note);

private:
    void textDidChange(const QString &text);

    QLabel *m_noteFormNameLabel = nullptr;
    QLineEdit *m_noteTextField = nullptr;
    QString m_accepted;
    bool m_restoring = false;
};
