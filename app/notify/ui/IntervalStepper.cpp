#include "notify/ui/IntervalStepper.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

IntervalStepper::IntervalStepper(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto makeButton = [this, column](Qt::ArrowType arrow, int steps) {
        auto *button = new QToolButton(this);
        button->setArrowType(arrow);
        button->setAutoRaise(false);
        button->setAutoRepeat(true);
        // The stepper is one stop in the Tab order; its arrows are for the mouse.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(20, 15);
        column->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, steps] { stepBy(steps); });
        return button;
    };
    m_up = makeButton(Qt::UpArrow, 1);
    m_down = makeButton(Qt::DownArrow, -1);
    setFixedSize(20, 30);
    updateButtons();
}

void IntervalStepper::setValue(int value)
{
    m_value = std::clamp(value, m_minimum, m_maximum);
    updateButtons();
}

void IntervalStepper::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = std::max(minimum, maximum);
    setValue(m_value);
}

void IntervalStepper::stepBy(int steps)
{
    const int next = std::clamp(m_value + steps, m_minimum, m_maximum);
    if (next == m_value)
        return;
    m_value = next;
    updateButtons();
    emit valueChanged(m_value);
}

void IntervalStepper::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        stepBy(1);
        break;
    case Qt::Key_Down:
        stepBy(-1);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void IntervalStepper::updateButtons()
{
    // An arrow that cannot move the value further is greyed; a disabled stepper greys both, as
    // Qt keeps a child's own state apart from the one it inherits.
    m_up->setEnabled(m_value < m_maximum);
    m_down->setEnabled(m_value > m_minimum);
}
