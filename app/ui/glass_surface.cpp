#include "ui/glass_surface.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/theme.h"

namespace {
// A backdrop that holds the glass renders the glass too; that nested paint draws tint only.
bool gRenderingBackdrop = false;

void boxBlurLine(const QRgb* in, QRgb* out, int n, int stride, int r) {
  if (n <= 0) return;
  int sum[4] = {0, 0, 0, 0};
  auto add = [&](QRgb c, int sign) {
    sum[0] += sign * qRed(c);
    sum[1] += sign * qGreen(c);
    sum[2] += sign * qBlue(c);
    sum[3] += sign * qAlpha(c);
  };
  const int win = 2 * r + 1;
  for (int i = -r; i <= r; ++i) add(in[std::clamp(i, 0, n - 1) * stride], 1);
  for (int i = 0; i < n; ++i) {
    out[i * stride] = qRgba(sum[0] / win, sum[1] / win, sum[2] / win, sum[3] / win);
    add(in[std::clamp(i - r, 0, n - 1) * stride], -1);
    add(in[std::clamp(i + r + 1, 0, n - 1) * stride], 1);
  }
}
}  // namespace

GlassSurface::GlassSurface(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  tint_ = withOpacity(Theme::current().surface, 0.7);
}

QImage GlassSurface::blurred(const QImage& src, int radius) {
  QImage img = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (radius <= 0 || img.isNull()) return img;
  const int w = img.width(), h = img.height();
  std::vector<QRgb> tmp(size_t(w) * size_t(h));
  auto* px = reinterpret_cast<QRgb*>(img.bits());
  const int stride = int(img.bytesPerLine() / 4);
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y)
      boxBlurLine(px + y * stride, tmp.data() + size_t(y) * w, w, 1, radius);
    for (int x = 0; x < w; ++x) boxBlurLine(tmp.data() + x, px + x, h, stride, radius);
  }
  return img;
}

int GlassSurface::radiusForSigma(double sigma) {
  // Three passes of radius r spread a point with variance r (r + 1).
  if (sigma <= 0.0) return 0;
  return int(std::lround((std::sqrt(1.0 + 4.0 * sigma * sigma) - 1.0) / 2.0));
}

QImage renderBeneath(QWidget* target, QWidget* root, double scale) {
  const QSize size = (QSizeF(target->size()) * scale).toSize().expandedTo(QSize(1, 1));
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QList<QWidget*> chain;
  for (QWidget* w = target; w; w = w->parentWidget()) {
    chain.prepend(w);
    if (w == root || w->isWindow()) break;
  }
  QWidget* top = chain.first();
  const QPoint targetAt = target->mapTo(top, QPoint(0, 0));
  QPainter p(&img);
  p.scale(scale, scale);
  auto draw = [&](QWidget* w, QWidget::RenderFlags flags) {
    const QPoint at = (w == top ? QPoint(0, 0) : w->mapTo(top, QPoint(0, 0))) - targetAt;
    const QRect src = QRect(-at, target->size()) & w->rect();
    if (src.isEmpty()) return;
    w->render(&p, at + src.topLeft(), QRegion(src), flags);
  };
  for (int i = 0; i + 1 < chain.size(); ++i) {
    QWidget* parent = chain[i];
    draw(parent, {});
    for (QObject* o : parent->children()) {
      if (o == chain[i + 1]) break;  // the rest lie above the branch
      auto* w = qobject_cast<QWidget*>(o);
      if (w && w->isVisible() && !w->isWindow()) draw(w, QWidget::DrawChildren);
    }
  }
  return img;
}

void GlassSurface::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), radius_, radius_);
  QColor tint = tint_;
  const bool glass = enabled_ && backdrop_ && !gRenderingBackdrop && isVisible() &&
                     backdrop_->window() == window();
  if (glass) {
    constexpr int kScale = 4;
    const int blur = std::max(1, blur_ / kScale);
    // The blur at a quarter of the size, laid over the whole slab.
    const QSize whole = size() / kScale + QSize(1, 1);
    const double sx = double(width()) / whole.width(), sy = double(height()) / whole.height();
    // Only the part under the repainted rectangle, with the three passes' reach around it
    // (beyond which the blur is the same as the whole slab's): the progress line repaints
    // a thin strip four times a second.
    const QRect dirty = e->rect();
    const int reach = 3 * blur + 2;
    const QRect part =
        QRect(QPoint(int(dirty.left() / sx) - reach, int(dirty.top() / sy) - reach),
              QPoint(int(dirty.right() / sx) + reach, int(dirty.bottom() / sy) + reach)) &
        QRect(QPoint(0, 0), whole);
    // The backdrop may be a sibling: map through the window both share.
    QWidget* win = window();
    const QPoint origin = backdrop_->mapFrom(win, mapTo(win, QPoint(0, 0)));
    QImage shot(part.size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Theme::current().surface);
    {
      QPainter sp(&shot);
      sp.scale(1.0 / kScale, 1.0 / kScale);
      gRenderingBackdrop = true;
      backdrop_->render(&sp, QPoint(),
                        QRegion(QRect(origin + part.topLeft() * kScale, part.size() * kScale) &
                                QRect(origin, size())),
                        QWidget::DrawWindowBackground | QWidget::DrawChildren);
      gRenderingBackdrop = false;
    }
    p.save();
    p.setClipPath(clip);
    // The slab's own edges exactly where the whole blur's lie: a fraction would blend them.
    const double right = part.right() + 1 >= whole.width() ? width() : (part.right() + 1) * sx;
    const double bottom = part.bottom() + 1 >= whole.height() ? height() : (part.bottom() + 1) * sy;
    p.drawImage(QRectF(QPointF(part.x() * sx, part.y() * sy), QPointF(right, bottom)),
                blurred(shot, blur));
    p.restore();
  } else {
    tint.setAlpha(255);
  }
  p.fillPath(clip, tint);
  if (border_.isValid()) {
    p.setPen(QPen(border_, 1.0));
    p.drawPath(clip);
  }
}
