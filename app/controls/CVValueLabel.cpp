/*
 * Writes a value to a label's text and accessible name together, announcing the shown text when no
 * spoken form is given.
 */
#include "controls/CVValueLabel.h"

#include <QLabel>

void CVValueLabel::setCaption(QLabel *value, const QString &caption)
{
    value->setAccessibleDescription(caption);
}

void CVValueLabel::setText(QLabel *value, const QString &text, const QString &spoken)
{
    value->setText(text);
    value->setAccessibleName(spoken.isEmpty() ? text : spoken);
}
