#pragma once

#include <QStringList>
#include <QWidget>

// The step list of a menu pane: one line per step in white, the current step bold at full
// opacity, the others regular at 60 %.
class CVStepList : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 32;

    explicit CVStepList(QWidget *parent = nullptr);

    void setSteps(const QStringList &steps);
    QStringList steps() const { return m_steps; }
    // -1 when no step is current.
    void setCurrentStep(int index);
    int currentStep() const { return m_current; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_steps;
    int m_current = -1;
};
