/*
 * Attaches a validator to a line edit and lets the formatter decide on each proposed text,
 * answering either Acceptable or Invalid and never Intermediate.
 */
#include "controls/CVTextFieldCell.h"

#include <QApplication>
#include <QLineEdit>

CVTextFieldCell::CVTextFieldCell(QObject *parent)
    : QValidator(parent)
{
}

CVTextFieldCell *CVTextFieldCell::install(QLineEdit *field, qint32 maxLength, bool onlyDigits)
{
    if (!field)
        return nullptr;
    // The field is the parent and so frees the cell; setValidator() alone would not take
    // ownership.
    auto *cell = new CVTextFieldCell(field);
    if (maxLength > 0)
        cell->m_formatter.setMaximumLength(maxLength);
    cell->m_formatter.setIsOnlyDigits(onlyDigits);
    field->setValidator(cell);
    return cell;
}

QValidator::State CVTextFieldCell::validate(QString &input, int &pos) const
{
    Q_UNUSED(pos);
    if (m_formatter.isPartialStringValid(input))
        return Acceptable;
    QApplication::beep();
    return Invalid;
}
