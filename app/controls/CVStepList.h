#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QLabel;

// The step list of a menu pane: one line per step in white, the current step bold at full
// opacity, the others regular at 60 %. A hidden step takes no line. Each step is a label of its
// own, so assistive technology reads the steps one by one; the current one is described as such.
class CVStepList : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 32;
    static constexpr int kTextIndent = 20;

    explicit CVStepList(QWidget *parent = nullptr);

    void setSteps(const QStringList &steps);
    QStringList steps() const;
    void setStepTitle(int index, const QString &title);
    void setStepHidden(int index, bool hidden);
    bool isStepHidden(int index) const;
    // -1 when no step is current.
    void setCurrentStep(int index);
    int currentStep() const { return m_current; }

    // The label that shows a step (for its accessible texts), or null for no such step.
    QLabel *stepLabel(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Step
    {
        QString title;
        bool hidden = false;
        QLabel *label = nullptr;
    };

    bool isValid(int index) const { return index >= 0 && index < m_steps.size(); }
    void restyle();
    void relayout();

    QList<Step> m_steps;
    int m_current = -1;
};
