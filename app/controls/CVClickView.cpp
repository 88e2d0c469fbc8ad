#include "controls/CVClickView.h"

#include "controls/CVColor.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

CVClickView::CVClickView(QWidget *parent)
    : QFrame(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(14);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(16, 24, 40, 28));
    setGraphicsEffect(shadow);
}

void CVClickView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 10, 10);
    const bool highlighted = isEnabled() && (m_hovered || m_pressed);
    p.fillPath(path, CVColor::colorWithHexString(highlighted ? CVColor::kCardHover : CVColor::kCardBackground));
    p.setPen(QPen(CVColor::colorWithHexString(highlighted ? CVColor::kAccent : CVColor::kCardBorder), 1));
    p.drawPath(path);
}

void CVClickView::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QFrame::enterEvent(event);
}

void CVClickView::leaveEvent(QEvent *event)
{
    m_hovered = false;
    m_pressed = false;
    update();
    QFrame::leaveEvent(event);
}

void CVClickView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void CVClickView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        update();
        event->accept();
        if (rect().contains(event->position().toPoint()))
            emit clicked();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void CVClickView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    QFrame::changeEvent(event);
}
