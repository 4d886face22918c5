#pragma once
// Drawing pieces shared by the list delegates: elided one-line text, the hover wash of a
// row, a round icon button inside a row, a placeholder square for artwork still decoding,
// and fonts sized in points relative to the widget's. GUI thread (any painter).

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

QFont fontAt(const QFont& base, double pointSize, QFont::Weight weight = QFont::Normal);
// Draws text on one line inside rect, elided at the end; answers the width it took.
int drawElided(QPainter& p, const QRect& rect, const QString& text, const QFont& font,
               const QColor& color, Qt::Alignment align = Qt::AlignVCenter | Qt::AlignLeft);
void paintRowHover(QPainter& p, const QRect& rect);
void paintRowIconButton(QPainter& p, const QRect& rect, uint codePoint, const QColor& color,
                        int iconPx, bool hovered);
void paintArtworkPending(QPainter& p, const QRectF& rect, qreal radius);
