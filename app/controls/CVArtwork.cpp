/*
 * Paints the application's pictures with QPainter commands instead of loading image files. Most
 * functions hand a lambda to draw(), which prepares a transparent square pixmap with a 100-unit
 * coordinate system, runs the lambda and marks the result with its pixel ratio.
 * leftPanelBackground() works in device pixels instead, because its area need not be square.
 * imageNamed() maps a name to one of these functions. Nothing is cached, so each call paints anew.
 */
#include "controls/CVArtwork.h"

#include "controls/CVColor.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>

namespace CVArtwork {

namespace {

// Every glyph is drawn in a 100 x 100 box and scaled to the pixmap.
QPixmap draw(int size, qreal dpr, const std::function<void(QPainter &)> &paint)
{
    // A size of 50 at ratio 1.5 gives 75 pixels. The lower bound of 1 keeps a zero or negative
    // size from making a null pixmap, which cannot be painted on.
    const int pixels = qMax(1, qRound(size * dpr));
    QPixmap pixmap(pixels, pixels);
    // A new pixmap's contents are undefined, so it is cleared first to keep the unpainted parts
    // see-through.
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is changed and returned.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // At 75 pixels the scale is 0.75, so x = 50 lands at 37.5. Pen widths shrink and grow with
        // it.
        p.scale(pixels / 100.0, pixels / 100.0);
        paint(p);
    }
    // Set only after painting: a painter opened on a pixmap with ratio 2 scales by 2 itself, and
    // the glyph would come out twice too large.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

QColor hex(const QString &text)
{
    return CVColor::colorWithHexString(text);
}

// Runs clockwise from the top centre to the tip at (50, 95) and back up. Each x on the left is 100
// minus its partner on the right (88 and 12, 62 and 38), so a change to one side needs the same
// change on the other.
QPainterPath shieldPath()
{
    QPainterPath path;
    path.moveTo(50, 6);
    path.cubicTo(62, 14, 76, 17, 88, 17);
    path.cubicTo(88, 52, 78, 78, 50, 95);
    path.cubicTo(22, 78, 12, 52, 12, 17);
    path.cubicTo(24, 17, 38, 14, 50, 6);
    path.closeSubpath();
    return path;
}

// A sheet with a folded corner, text lines and a seal with a ribbon.
void certificate(QPainter &p, const QColor &ink)
{
    QPainterPath sheet;
    sheet.addRoundedRect(QRectF(10, 16, 80, 60), 7, 7);
    p.setPen(QPen(ink, 4));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    p.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(22, 32), QPointF(64, 32));
    p.drawLine(QPointF(22, 44), QPointF(54, 44));
    p.drawLine(QPointF(22, 56), QPointF(46, 56));
    // The seal goes over the finished sheet: ribbon first, then the disc that hides its upper
    // ends, then the white centre.
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    QPainterPath ribbon;
    ribbon.moveTo(64, 66);
    ribbon.lineTo(60, 90);
    ribbon.lineTo(68, 84);
    ribbon.lineTo(76, 90);
    ribbon.lineTo(72, 66);
    // Filling closes the open outline by itself, from (72, 66) back to (64, 66).
    p.drawPath(ribbon);
    p.drawEllipse(QPointF(68, 62), 12, 12);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(68, 62), 5, 5);
}

} // namespace

QPixmap appIcon(int size, qreal dpr)
{
    return draw(size, dpr, [](QPainter &p) {
        QLinearGradient fill(0, 0, 0, 100);
        fill.setColorAt(0, hex(CVColor::kAccent).lighter(115));
        fill.setColorAt(1, hex(CVColor::kAccentPressed));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(shieldPath());
        // The ribbon of a seal across the shield.
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(50, 44), 17, 17);
        p.setBrush(hex(CVColor::kAccent));
        p.drawEllipse(QPointF(50, 44), 9, 9);
        p.setBrush(Qt::white);
        // The tails mirror each other about x = 50. They start at y = 56, inside the white ring
        // that ends at 61, so the two white shapes merge, yet below the inner disc that ends at
        // 53.
        QPainterPath tails;
        tails.moveTo(40, 56);
        tails.lineTo(34, 78);
        tails.lineTo(42, 73);
        tails.lineTo(47, 80);
        tails.lineTo(50, 60);
        tails.lineTo(53, 80);
        tails.lineTo(58, 73);
        tails.lineTo(66, 78);
        tails.lineTo(60, 56);
        tails.closeSubpath();
        p.drawPath(tails);
    });
}

QIcon appIconSet()
{
    QIcon icon;
    // Each size is painted from the paths on its own, so the icon need not shrink one large
    // picture for these sizes.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(appIcon(size));
    return icon;
}

QPixmap certificateImage(int size, qreal dpr)
{
    return draw(size, dpr, [](QPainter &p) { certificate(p, hex(CVColor::kAccent)); });
}

QPixmap expiredCertificateImage(int size, qreal dpr)
{
    return draw(size, dpr, [](QPainter &p) {
        certificate(p, hex(CVColor::kExpired));
        // A struck-through corner marks the expiry.
        p.setPen(QPen(hex(CVColor::kExpired), 5, Qt::SolidLine, Qt::RoundCap));
        // Crosses the sheet's upper right corner, cutting its top edge at (76, 16) and its right
        // edge at (90, 30).
        p.drawLine(QPointF(70, 10), QPointF(94, 34));
    });
}

QPixmap approvalImage(int size, qreal dpr)
{
    return draw(size, dpr, [](QPainter &p) {
        // A clipboard with a clock: an application waiting for a decision.
        const QColor ink = hex(CVColor::kWarning);
        p.setPen(QPen(ink, 4));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(16, 14, 56, 74), 7, 7);
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(32, 8, 24, 12), 4, 4);
        p.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(28, 36), QPointF(58, 36));
        p.drawLine(QPointF(28, 48), QPointF(48, 48));
        // The clip above left the brush in ink. White is needed again so that the clock face
        // covers the sheet's corner beneath it.
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(68, 68), 20, 20);
        p.drawLine(QPointF(68, 68), QPointF(68, 56));
        p.drawLine(QPointF(68, 68), QPointF(77, 73));
    });
}

QPixmap apidImage(int size, qreal dpr)
{
    return draw(size, dpr, [](QPainter &p) {
        // An identity card: a portrait and lines of identifying text.
        const QColor ink = hex(CVColor::kSuccess);
        p.setPen(QPen(ink, 4));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(8, 20, 84, 60), 8, 8);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(30, 42), 8, 8);
        QPainterPath body;
        body.moveTo(16, 66);
        // The shoulders rise to y = 55.5, and the head ends at 50, so a gap keeps the two apart.
        body.cubicTo(18, 52, 42, 52, 44, 66);
        body.closeSubpath();
        p.drawPath(body);
        p.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(54, 40), QPointF(80, 40));
        p.drawLine(QPointF(54, 52), QPointF(80, 52));
        p.drawLine(QPointF(54, 64), QPointF(70, 64));
    });
}

QPixmap settingGlyph(int size, const QColor &color, qreal dpr)
{
    return draw(size, dpr, [color](QPainter &p) {
        // A gear: eight teeth round a ring.
        QPainterPath gear;
        const int teeth = 8;
        // Sixteen arcs of 22.5 degrees alternate between tooth (radius 46) and gap (radius 36).
        // Step 0 runs from -11.25 to 11.25 degrees at 46 and step 1 from 11.25 to 33.75 at 36; the
        // line joining them at 11.25 degrees is the tooth's flank.
        for (int i = 0; i < teeth * 2; ++i) {
            const double angle = (i * M_PI) / teeth - M_PI / (teeth * 2);
            const double next = ((i + 1) * M_PI) / teeth - M_PI / (teeth * 2);
            const double r = (i % 2 == 0) ? 46 : 36;
            const QPointF a(50 + r * std::cos(angle), 50 + r * std::sin(angle));
            const QPointF b(50 + r * std::cos(next), 50 + r * std::sin(next));
            if (i == 0)
                gear.moveTo(a);
            else
                gear.lineTo(a);
            gear.lineTo(b);
        }
        gear.closeSubpath();
        gear.addEllipse(QPointF(50, 50), 15, 15);
        // The inner circle lies inside the gear's outline, so under this rule its area counts
        // twice and stays an open hole of radius 15.
        gear.setFillRule(Qt::OddEvenFill);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(gear);
    });
}

QPixmap leftPanelBackground(const QSize &size, qreal dpr)
{
    // Each side is rounded by itself: 200 x 500 at ratio 1.5 gives 300 x 750 pixels.
    const QSize pixels(qMax(1, qRound(size.width() * dpr)), qMax(1, qRound(size.height() * dpr)));
    QPixmap pixmap(pixels);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, pixels.height());
    gradient.setColorAt(0, hex(CVColor::kMenuGradientTop));
    gradient.setColorAt(1, hex(CVColor::kMenuGradientBottom));
    // Covers every pixel, which is why this pixmap needs no clearing first.
    p.fillRect(QRect(QPoint(0, 0), pixels), gradient);
    // Two faint arcs near the bottom, so the pane is not a bare gradient.
    QColor line(255, 255, 255, 18);
    // Coordinates are device pixels here, so the line width is multiplied by the ratio to look
    // equally thick on all screens.
    p.setPen(QPen(line, 1.5 * dpr));
    p.setBrush(Qt::NoBrush);
    const qreal w = pixels.width();
    const qreal h = pixels.height();
    // Both circles are centred just below the bottom edge and near the right one, so only parts of
    // them show.
    p.drawEllipse(QPointF(w * 0.95, h * 1.02), w * 0.9, w * 0.9);
    p.drawEllipse(QPointF(w * 0.95, h * 1.02), w * 0.62, w * 0.62);
    // The painter must be finished before the ratio is set and the pixmap returned.
    p.end();
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

// Names are compared exactly, case included. The panel background comes out square here, as there
// is only one size to go by; call leftPanelBackground() for other shapes.
QPixmap imageNamed(const QString &name, int size, qreal dpr)
{
    if (name == QLatin1String("AppIcon"))
        return appIcon(size, dpr);
    if (name == QLatin1String("Certificate"))
        return certificateImage(size, dpr);
    if (name == QLatin1String("ExpiredCertificate"))
        return expiredCertificateImage(size, dpr);
    if (name == QLatin1String("MacTextSettingItem"))
        return settingGlyph(size, hex(CVColor::kMenuText), dpr);
    if (name == QLatin1String("LeftPanelBackground.png"))
        return leftPanelBackground(QSize(size, size), dpr);
    return {};
}

} // namespace CVArtwork
