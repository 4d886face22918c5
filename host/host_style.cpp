#include "host_style.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

namespace {

// Two chevrons pointing right (or down), in the palette's text colour. Drawn when a size is
// asked for: the menu bar asks for its arrow while the window is built, but shows it only
// when the window is too narrow for its menus.
class ChevronsEngine : public QIconEngine {
public:
  ChevronsEngine(bool vertical, const QColor& color) : vertical_(vertical), color_(color) {}

  void paint(QPainter* p, const QRect& rect, QIcon::Mode, QIcon::State) override {
    const qreal s = qMin(rect.width(), rect.height());
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->translate(rect.topLeft());
    if (vertical_) {
      p->translate(s, 0);
      p->rotate(90);
    }
    p->setPen(QPen(color_, s / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const qreal x : {0.25 * s, 0.5 * s}) {
      QPainterPath path;
      path.moveTo(x, 0.3 * s);
      path.lineTo(x + 0.2 * s, 0.5 * s);
      path.lineTo(x, 0.7 * s);
      p->drawPath(path);
    }
    p->restore();
  }

  // The base class paints over an uninitialised pixmap.
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(), size), mode, state);
    return pm;
  }

  QIconEngine* clone() const override { return new ChevronsEngine(vertical_, color_); }

private:
  bool vertical_;
  QColor color_;
};

}  // namespace

QIcon HostStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                              const QWidget* widget) const {
  if (icon != SP_ToolBarHorizontalExtensionButton && icon != SP_ToolBarVerticalExtensionButton)
    return QProxyStyle::standardIcon(icon, option, widget);
  const QColor color =
      (widget ? widget->palette() : QApplication::palette()).color(QPalette::ButtonText);
  return QIcon(new ChevronsEngine(icon == SP_ToolBarVerticalExtensionButton, color));
}
