#include "host_style.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Two chevrons pointing right (or down), in the palette's text colour.
QPixmap chevrons(int size, bool vertical, const QColor& color) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (vertical) {
        p.translate(size, 0);
        p.rotate(90);
    }
    p.setPen(QPen(color, size / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal s = size;
    for (const qreal x : {0.25 * s, 0.5 * s}) {
        QPainterPath path;
        path.moveTo(x, 0.3 * s);
        path.lineTo(x + 0.2 * s, 0.5 * s);
        path.lineTo(x, 0.7 * s);
        p.drawPath(path);
    }
    return pm;
}

}  // namespace

QIcon HostStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
    if (icon != SP_ToolBarHorizontalExtensionButton && icon != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(icon, option, widget);
    const bool vertical = icon == SP_ToolBarVerticalExtensionButton;
    const QColor color = (widget ? widget->palette() : QApplication::palette()).color(QPalette::ButtonText);
    QIcon result;
    for (const int size : {16, 32}) result.addPixmap(chevrons(size, vertical, color));
    return result;
}
