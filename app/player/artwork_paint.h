#pragma once
// Drawing a decoded artwork picture into a box: cover (fills the box, cropped), contain
// (whole picture, centred) or fill (stretched), optionally clipped to rounded corners
// (anti-aliased), with smooth scaling. Shared by the artwork widgets and list delegates.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>

class QPainter;

enum class ArtworkFit { Cover, Contain, Fill };

// The part of the box the picture covers (for contain: the centred fitted rectangle).
QRectF artworkTargetRect(const QRectF& box, QSizeF imageSize, ArtworkFit fit);
// Kept: a cover is shaped to the box once and copied on later paints. Transient: drawn
// without keeping anything, for a box passing through sizes (a view growing), where each
// size would be kept for nothing.
enum class ArtworkShaping { Kept, Transient };
void drawArtwork(QPainter& p, const QRectF& box, const QImage& image, ArtworkFit fit,
                 qreal radius = 0, ArtworkShaping shaping = ArtworkShaping::Kept);
// What the shaped covers kept for the calling thread take, in KiB.
qsizetype keptShapedArtworkKiB();
// The picture covering exactly px pixels (scaled, centred, cropped) with its corners cut
// round at radiusPx, anti-aliased: what drawArtwork copies for a cover.
QImage shapedArtwork(const QImage& image, QSize px, qreal radiusPx);
// A soft shadow of a rounded rectangle of frameSize: a picture blur larger on each side,
// to be drawn with its centre on the frame's centre (plus the shadow's offset).
QImage softShadow(QSizeF frameSize, qreal radius, qreal blur, const QColor& color, qreal dpr);
// The pixel size to decode for a box at a device pixel ratio.
QSize artworkPixelSize(QSizeF box, qreal dpr);
