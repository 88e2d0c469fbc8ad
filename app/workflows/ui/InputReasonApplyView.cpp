/*
 * Offers a multi-line editor and keeps its text within kMaximumLength. QPlainTextEdit has no
 * length limit of its own, so textDidChange checks the text after each change, then either records
 * it in m_accepted and reports it, or restores the recorded text.
 */
#include "workflows/ui/InputReasonApplyView.h"

#include "platform/Localized.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

InputReasonApplyView::InputReasonApplyView(QWidget *parent)
    : BaseApplyView("Reason for Apply", "Tell the administrator why you need the certificate.", parent)
{
    auto *label = new QLabel(CVLocalizedString("Reason"), this);
    label->setProperty("role", QStringLiteral("fieldLabel"));
    m_reasonApplyTextView = new QPlainTextEdit(this);
    m_reasonApplyTextView->setObjectName(QStringLiteral("reasonApplyTextView"));
    m_reasonApplyTextView->setAccessibleName(label->text());
    m_reasonApplyTextView->setAccessibleDescription(CVLocalizedString("At most 1024 characters."));
    // Tab leaves the text for the buttons; Return stays a line break.
    m_reasonApplyTextView->setTabChangesFocus(true);
    m_reasonApplyTextView->setMinimumHeight(160);
    label->setBuddy(m_reasonApplyTextView);
    form()->addWidget(label);
    // The stretch factor gives the editor the spare height of the form.
    form()->addWidget(m_reasonApplyTextView, 1);
    connect(m_reasonApplyTextView, &QPlainTextEdit::textChanged, this, &InputReasonApplyView::textDidChange);
}

QString InputReasonApplyView::reasonApply() const
{
    return m_reasonApplyTextView->toPlainText();
}

QWidget *InputReasonApplyView::firstField() const
{
    return m_reasonApplyTextView;
}

void InputReasonApplyView::textDidChange()
{
    // setPlainText below emits textChanged again, and that nested call must not be taken for
    // input.
    if (m_restoring)
        return;
    const QString text = m_reasonApplyTextView->toPlainText();
    if (text.size() > kMaximumLength) {
        // The whole edit is refused, as if it had never been typed or pasted.
        const int caret = qMin(m_reasonApplyTextView->textCursor().position() - int(text.size() - m_accepted.size()),
                               int(m_accepted.size()));
        // Subtracting the surplus returns the caret to where the edit began. With 1020 characters
        // accepted, pasting 10 at position 500 gives 1030 and a caret at 510; 510 - (1030 - 1020)
        // = 500.
        m_restoring = true;
        m_reasonApplyTextView->setPlainText(m_accepted);
        // setPlainText leaves the cursor at the start, so the position has to be set after it.
        QTextCursor cursor = m_reasonApplyTextView->textCursor();
        cursor.setPosition(qMax(0, caret));
        m_reasonApplyTextView->setTextCursor(cursor);
        m_restoring = false;
        return;
    }
    m_accepted = text;
    postInputChanged();
}
