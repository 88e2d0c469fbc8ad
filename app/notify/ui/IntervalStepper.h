#pragma once

#include <QWidget>

class QToolButton;

// A stepper: two small arrow buttons that move a whole number up or down within a range, as the
// control beside a number field. It takes keyboard focus as one control; Up and Down step it.
// valueChanged is sent for the user's steps only, not for setValue.
class IntervalStepper : public QWidget
{
    Q_OBJECT
public:
    explicit IntervalStepper(QWidget *parent = nullptr);

    int value() const { return m_value; }
    // Kept within the range, as a stepper cannot show a value beyond its limits.
    void setValue(int value);
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    void setRange(int minimum, int maximum);

    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }

    void stepBy(int steps);

signals:
    void valueChanged(int value);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateButtons();

    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
    int m_value = 0;
    int m_minimum = 0;
    int m_maximum = 99;
};
