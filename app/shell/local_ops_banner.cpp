/*
 * Mirrors the current operation of LocalOps in a painted strip. Each change runs sync(), which
 * shows or hides the strip and starts or stops the spin, while painting reads the operation
 * afresh, so that only the spin angle is kept here.
 */
#include "shell/local_ops_banner.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "sync/local_ops.h"
#include "ui/theme.h"

namespace {
constexpr int kHeight = 24;  // 5 above and below a 14-pixel indicator
constexpr int kBarWidth = 90;

// The share done, or none when the total is missing or not positive, which also avoids dividing by
// zero. 30 of 120 gives 0.25, and a count past the total is held at 1.
std::optional<double> valueOf(const LocalOpState& s) {
  if (!s.total || *s.total <= 0) return std::nullopt;
  return std::clamp(double(s.done) / *s.total, 0.0, 1.0);
}
}  // namespace

LocalOpsBanner::LocalOpsBanner(QWidget* parent)
    : QWidget(parent), spin_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("local-ops-banner"));
  spin_->setStartValue(0.0);
  spin_->setEndValue(360.0);
  spin_->setDuration(1000);
  spin_->setLoopCount(-1);
  connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    angle_ = v.toDouble();
    update();
  });
  connect(LocalOps::instance(), &LocalOps::changed, this, &LocalOpsBanner::sync);
  // An operation may already be running when the banner is built.
  sync();
}

QSize LocalOpsBanner::sizeHint() const { return {200, kHeight}; }

void LocalOpsBanner::sync() {
  const auto s = LocalOps::instance()->current();
  const bool show = s.has_value();
  // A ring with a known value needs no ticks, so the animation runs only without one.
  const bool spinning = show && !valueOf(*s);
  if (spinning && spin_->state() != QAbstractAnimation::Running) spin_->start();
  if (!spinning) spin_->stop();
  // Compares with the banner's own state, even while the window is still hidden, so shownChanged()
  // goes out only on a change.
  if (show != isVisibleTo(parentWidget())) {
    setVisible(show);
    emit shownChanged();
  }
  update();
}

void LocalOpsBanner::paintEvent(QPaintEvent*) {
  const auto s = LocalOps::instance()->current();
  if (!s) return;
  const ColorScheme& cs = Theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), cs.surface);
  const auto value = valueOf(*s);
  // Inset by 1, half of the 2-pixel pen, so the stroke fills a 14-pixel box.
  const QRectF ring(12 + 1, (height() - 14) / 2.0 + 1, 12, 12);
  QPen pen(cs.primary, 2);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  // Qt counts arcs in sixteenths of a degree, with negative meaning clockwise: 0.25 sweeps -1440,
  // a quarter turn from the top.
  if (value)
    p.drawArc(ring, 90 * 16, -int(*value * 360 * 16));
  else
    p.drawArc(ring, int(-angle_ * 16), 270 * 16);

  int right = width() - 12;
  if (value) {
    const QRectF bar(right - kBarWidth, (height() - 3) / 2.0, kBarWidth, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(cs.primary, 0.25));
    p.drawRoundedRect(bar, 2, 2);
    p.setBrush(cs.primary);
    p.drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * *value, 3), 2, 2);
    right -= kBarWidth + 8;
  }
  // Text starts at 34. At width 400 with the bar, right is 290 and 256 pixels remain; a narrow
  // banner gets 0.
  const QRect textRect(12 + 14 + 8, 0, std::max(0, right - (12 + 14 + 8)), height());
  p.setPen(cs.onSurface);
  QFont f = font();
  f.setPointSizeF(f.pointSizeF() * 0.9);
  p.setFont(f);
  const QString text =
      QFontMetrics(f).elidedText(localOpStatusText(*s), Qt::ElideRight, textRect.width());
  p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
}
