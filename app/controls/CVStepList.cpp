#include "controls/CVStepList.h"

#include "controls/CVColor.h"

#include <QPainter>

CVStepList::CVStepList(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CVStepList::setSteps(const QStringList &steps)
{
    m_steps = steps;
    if (m_current >= m_steps.size())
        m_current = -1;
    updateGeometry();
    update();
}

void CVStepList::setCurrentStep(int index)
{
    m_current = (index >= 0 && index < m_steps.size()) ? index : -1;
    update();
}

QSize CVStepList::sizeHint() const
{
    return QSize(200, static_cast<int>(m_steps.size()) * kRowHeight);
}

void CVStepList::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor white = CVColor::colorWithHexString(CVColor::kMenuText);
    for (int i = 0; i < m_steps.size(); ++i) {
        const bool current = i == m_current;
        QFont f = font();
        f.setPixelSize(14);
        f.setBold(current);
        p.setFont(f);
        white.setAlphaF(current ? 1.0 : 0.6);
        p.setPen(white);
        const QRect row(0, i * kRowHeight, width(), kRowHeight);
        // A dot marks each step; the current one is filled.
        const QPointF dot(6, row.center().y() + 0.5);
        p.setBrush(current ? QBrush(white) : Qt::NoBrush);
        p.drawEllipse(dot, 4, 4);
        p.drawText(row.adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(m_steps.at(i), Qt::ElideRight, width() - 20));
    }
}
