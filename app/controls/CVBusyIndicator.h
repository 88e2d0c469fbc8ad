#pragma once

#include <QTimer>
#include <QWidget>

// The busy indicator: a 50 x 50 spinner in the accent colour.
class CVBusyIndicator : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSize = 50;

    explicit CVBusyIndicator(QWidget *parent = nullptr);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};
