/*
 * Declares a page around a multi-line editor, with the last accepted text and a flag that lets an
 * overlong edit be undone.
 */
#pragma once

#include "workflows/ui/BaseApplyView.h"

class QPlainTextEdit;

// Page 4: the reason for the application, several lines, at most 1024 characters.
class InputReasonApplyView : public BaseApplyView
{
    Q_OBJECT
public:
    // Counted in UTF-16 units, with a line break as one.
    static constexpr int kMaximumLength = 1024;

    explicit InputReasonApplyView(QWidget *parent = nullptr);

    QPlainTextEdit *reasonApplyTextView() const { return m_reasonApplyTextView; }
    QString reasonApply() const;
    QString reasonApplyDefault() const { return m_reasonApplyDefault; }
    // Only stores the default; the editor's text stays as it is.
    void setReasonApplyDefault(const QString &text) { m_reasonApplyDefault = text; }
    QWidget *firstField() const override;

private:
    void textDidChange();

    QPlainTextEdit *m_reasonApplyTextView = nullptr;
    QString m_reasonApplyDefault;
    QString m_accepted;
    bool m_restoring = false;
};
