/*
 * Lets the user enter a note under a caption supplied at run time and holds it to kMaximumLength.
 * Typed text and text set by fill both pass through textDidChange, which either accepts the new
 * text and reports the change or puts the last accepted text back.
 */
#include "workflows/ui/InputDeviceNoteView.h"

#include "platform/Localized.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

InputDeviceNoteView::InputDeviceNoteView(QWidget *parent)
    : BaseApplyView("Device note", "Your organization asks for a note about this device (at most 32 characters).", parent)
{
    m_noteFormNameLabel = new QLabel(this);
    m_noteFormNameLabel->setProperty("role", QStringLiteral("fieldLabel"));
    m_noteTextField = new QLineEdit(this);
    m_noteTextField->setObjectName(QStringLiteral("noteTextField"));
    m_noteFormNameLabel->setBuddy(m_noteTextField);
    form()->addWidget(m_noteFormNameLabel);
    form()->addWidget(m_noteTextField);
    setReturnMovesTo(m_noteTextField, nullptr);
    connect(m_noteTextField, &QLineEdit::textChanged, this, &InputDeviceNoteView::textDidChange);
}

QWidget *InputDeviceNoteView::firstField() const
{
    return m_noteTextField;
}

// A note longer than the limit is refused here too, which leaves the previously accepted text in
// the field.
void InputDeviceNoteView::fill(const QString &formName, const QString &note)
{
    m_noteFormNameLabel->setText(formName);
    m_noteTextField->setAccessibleName(formName);
    m_noteTextField->setText(note);
}

void InputDeviceNoteView::textDidChange(const QString &text)
{
    // Putting the old text back emits textChanged again; the flag keeps that nested call from
    // being handled as input.
    if (m_restoring)
        return;
    if (text.size() > kMaximumLength) {
        // The last accepted text comes back, with the caret one place left of where it was.
        const int caret = qBound(0, m_noteTextField->cursorPosition() - 1, int(m_accepted.size()));
        // Typing one character at position 10 of a full note moves the caret to 11, and 11 - 1
        // puts it back at 10.
        m_restoring = true;
        m_noteTextField->setText(m_accepted);
        m_noteTextField->setCursorPosition(caret);
        m_restoring = false;
        return;
    }
    m_accepted = text;
    postInputChanged();
}
