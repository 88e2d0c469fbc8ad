/*
 * Draws twelve spokes and turns the fade around them: each timer tick advances m_step and asks for
 * a repaint, which works out every spoke's age from it. Twelve ticks of 80 ms make one turn in 960
 * ms. Stopping the timer leaves the last picture standing.
 */
#include "controls/CVBusyIndicator.h"

#include "controls/CVColor.h"

#include <QPainter>

namespace {
constexpr int kSpokes = 12;
}

CVBusyIndicator::CVBusyIndicator(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
}

void CVBusyIndicator::startAnimation()
{
    m_timer.start();
}

void CVBusyIndicator::stopAnimation()
{
    m_timer.stop();
}

void CVBusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    QColor color = CVColor::colorWithHexString(CVColor::kAccent);
    for (int i = 0; i < kSpokes; ++i) {
        // The newest spoke is solid; older ones fade.
        const int age = (m_step - i + kSpokes) % kSpokes;
        // Age 0 is opaque; age 11 gives 1 - 11/12 x 0.85, about 0.22, so no spoke vanishes.
        color.setAlphaF(1.0 - age / static_cast<double>(kSpokes) * 0.85);
        p.setPen(QPen(color, 4, Qt::SolidLine, Qt::RoundCap));
        p.save();
        p.rotate(i * 360.0 / kSpokes);
        p.drawLine(QPointF(0, -13), QPointF(0, -21));
        p.restore();
    }
}
