/*
 * Keeps a line edit and an IntervalStepper in step. The field's text is the source of the value:
 * interval() reads it, and the stepper is set from it after setInterval and after typing, while a
 * step overwrites the text. Neither direction loops back, because QLineEdit::setText does not emit
 * textEdited and IntervalStepper::setValue does not emit valueChanged.
 */
#include "notify/ui/NotificationIntervalEditor.h"

#include "notify/NotificationIntervalField.h"
#include "notify/ui/IntervalStepper.h"
#include "platform/Localized.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

NotificationIntervalEditor::NotificationIntervalEditor(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_field = new QLineEdit(this);
    m_field->setObjectName(NotificationIntervalField::kIdentifier);
    m_field->setFixedWidth(64);
    m_field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_field->setAccessibleName(CVLocalizedString("Days before expiry"));
    row->addWidget(m_field);
    m_stepper = new IntervalStepper(this);
    m_stepper->setObjectName(QStringLiteral("stepper"));
    m_stepper->setRange(NotificationIntervalField::kMinimum, NotificationIntervalField::kMaximum);
    m_stepper->setAccessibleName(CVLocalizedString("Days before expiry"));
    m_stepper->setAccessibleDescription(CVLocalizedString("Up and Down change the number of days."));
    row->addWidget(m_stepper);
    row->addSpacing(6);
    m_unit = new QLabel(CVLocalizedString("day before"), this);
    m_unit->setBuddy(m_field);
    row->addWidget(m_unit);
    row->addStretch(1);
    // textEdited, not textChanged: only what the user types is corrected; the values the screens
    // show come through setInterval.
    connect(m_field, &QLineEdit::textEdited, this, &NotificationIntervalEditor::textEdited);
    connect(m_stepper, &IntervalStepper::valueChanged, this, &NotificationIntervalEditor::stepped);
}

void NotificationIntervalEditor::setInterval(qint64 days)
{
    m_field->setText(QString::number(days));
    // Taken from the text rather than from days, so a loaded value goes through the same
    // conversion as a typed one before the stepper clamps it.
    m_stepper->setValue(NotificationIntervalField::stepperValue(m_field->text()));
}

int NotificationIntervalEditor::interval() const
{
    return NotificationIntervalField::integerValue(m_field->text());
}

void NotificationIntervalEditor::setEditable(bool editable)
{
    m_field->setEnabled(editable);
    m_stepper->setEnabled(editable);
}

void NotificationIntervalEditor::textEdited(const QString &text)
{
    // No value means there is nothing to correct. The text is then left alone, since setText would
    // move the cursor to the end while the user types.
    if (const std::optional<QString> corrected = NotificationIntervalField::correctedText(text))
        m_field->setText(*corrected);
    // Reads the field again, as text may still hold what was there before the correction.
    m_stepper->setValue(NotificationIntervalField::stepperValue(m_field->text()));
    emit intervalEdited();
}

void NotificationIntervalEditor::stepped(int value)
{
    m_field->setText(QString::number(value));
    emit intervalEdited();
}
