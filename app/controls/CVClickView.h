#pragma once

#include <QFrame>

// A clickable card: white, rounded, with a soft shadow; the whole card highlights on hover, shows
// a pointing hand and reports a click when the mouse is released inside it.
class CVClickView : public QFrame
{
    Q_OBJECT
public:
    explicit CVClickView(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool m_hovered = false;
    bool m_pressed = false;
};
