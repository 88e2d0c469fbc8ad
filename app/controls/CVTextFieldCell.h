#pragma once

#include "workflows/CustomTextFieldFormatter.h"

#include <QValidator>

class QLineEdit;

// The length and digit limits of a text field (plain or secure), judged by the field's
// CustomTextFieldFormatter on every proposed text; a refused edit leaves the text as it was and
// sounds the beep.
class CVTextFieldCell : public QValidator
{
    Q_OBJECT
public:
    explicit CVTextFieldCell(QObject *parent = nullptr);

    // Gives the field a cell with these limits; a maxLength of 0 or below leaves the length free.
    // The field's own maxLength is left alone: it would cut a long paste instead of refusing it.
    static CVTextFieldCell *install(QLineEdit *field, qint32 maxLength, bool onlyDigits);

    CustomTextFieldFormatter &formatter() { return m_formatter; }
    const CustomTextFieldFormatter &formatter() const { return m_formatter; }

    State validate(QString &input, int &pos) const override;

private:
    CustomTextFieldFormatter m_formatter;
};
