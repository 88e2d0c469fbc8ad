#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// The application's own images, drawn with vector paths at the size and pixel ratio asked for, so
// they stay sharp at 1x and 2x.
namespace CVArtwork {

QPixmap appIcon(int size, qreal devicePixelRatio = 1.0);
QIcon appIconSet();
QPixmap certificateImage(int size, qreal devicePixelRatio = 1.0);
QPixmap expiredCertificateImage(int size, qreal devicePixelRatio = 1.0);
QPixmap approvalImage(int size, qreal devicePixelRatio = 1.0);
QPixmap apidImage(int size, qreal devicePixelRatio = 1.0);
// The inline settings glyph of the side panel's text ("MacTextSettingItem").
QPixmap settingGlyph(int size, const QColor &color, qreal devicePixelRatio = 1.0);
// The menu pane's background ("LeftPanelBackground.png"), made for the given size.
QPixmap leftPanelBackground(const QSize &size, qreal devicePixelRatio = 1.0);

// The images by the names the screens know them by; a null pixmap for an unknown name.
QPixmap imageNamed(const QString &name, int size, qreal devicePixelRatio = 1.0);

} // namespace CVArtwork
