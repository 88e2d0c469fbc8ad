#pragma once

#include <QWidget>

class IntervalStepper;
class QLabel;
class QLineEdit;

// The reminder interval of the settings page and of a certificate's sheet: a number field (its
// identifier "dateInterval_identifier"), its stepper and the words after it. Every text the user
// changes is corrected at once (NotificationIntervalField) and the stepper follows; a step of the
// stepper writes its value into the field. intervalEdited is sent after each such change by the
// user, never for setInterval.
class NotificationIntervalEditor : public QWidget
{
    Q_OBJECT
public:
    explicit NotificationIntervalEditor(QWidget *parent = nullptr);

    // Shows the days as a decimal number; the stepper follows.
    void setInterval(qint64 days);
    // The field's integer value.
    int interval() const;

    // The field and its stepper; the words stay readable.
    void setEditable(bool editable);

    QLineEdit *dateIntervalLabel() const { return m_field; }
    IntervalStepper *stepper() const { return m_stepper; }
    QLabel *unitLabel() const { return m_unit; }

signals:
    void intervalEdited();

private:
    void textEdited(const QString &text);
    void stepped(int value);

    QLineEdit *m_field = nullptr;
    IntervalStepper *m_stepper = nullptr;
    QLabel *m_unit = nullptr;
};
