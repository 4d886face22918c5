/*
 * Shows the current artwork as a picture that grows and shrinks with playback, and draws a copy of
 * it travelling between two rectangles. In the panel, two animations run side by side: one drives
 * the scale, from which the child picture's geometry is computed, the other the shadow strength.
 * Mouse presses pass through a small state of press point, hold timer and held flag that tells
 * click, hold and drag apart. The flying copy has no clock of its own: its owner calls start,
 * feeds it progress and calls stop.
 */
#include "player/artwork_panel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "l10n/app_localizations.h"
#include "player/artwork_image.h"
#include "ui/easing.h"
#include "ui/theme.h"
#include "ui/accessible_roles.h"

namespace {
constexpr int kPad = 12;
constexpr int kBreathMs = 750;

QEasingCurve emphasized() {
  // A three-point cubic through (0.05, 0), (0.133, 0.06), (0.167, 0.4), (0.208, 0.82), (0.25, 1).
  QEasingCurve c(QEasingCurve::BezierSpline);
  c.addCubicBezierSegment(QPointF(0.05, 0), QPointF(0.133333, 0.06), QPointF(0.166666, 0.4));
  c.addCubicBezierSegment(QPointF(0.208333, 0.82), QPointF(0.25, 1), QPointF(1, 1));
  return c;
}

// One shadow below and two weaker ones at the sides. At half strength on a dark theme their
// opacities are 0.2, 0.1 and 0.1.
QList<ArtworkShadow> breathShadows(double v, bool dark) {
  if (v <= 0.001) return {};
  const double a1 = (dark ? 0.4 : 0.3) * v, a2 = (dark ? 0.2 : 0.15) * v;
  return {{withOpacity(Qt::black, a1), QPointF(0, 16), 16},
          {withOpacity(Qt::black, a2), QPointF(-12, 0), 12},
          {withOpacity(Qt::black, a2), QPointF(12, 0), 12}};
}
}  // namespace

ArtworkPanel::ArtworkPanel(QWidget* parent)
    : QWidget(parent),
      image_(new ArtworkImage(this)),
      scaleAnim_(new QVariantAnimation(this)),
      shadowAnim_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("artwork-panel"));
  // Paused, the box shrinks in both directions and the shadows go: the picture keeps its shape.
  image_->setKeepsShape(true);
  image_->setSingleLarge(true);
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(l10n().playerArtwork());
  a11y::setRole(this, QAccessible::Button);
  setCursor(Qt::PointingHandCursor);
  image_->setFit(ArtworkFit::Contain);
  image_->setBorderRadius(12);
  // The child covers most of the panel; presses must reach the panel itself for click, hold and
  // drag to work.
  image_->setAttribute(Qt::WA_TransparentForMouseEvents);
  scaleAnim_->setDuration(kBreathMs);
  connect(scaleAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    scale_ = v.toDouble();
    place();
  });
  hold_.setSingleShot(true);
  hold_.setInterval(kHoldMs);
  connect(&hold_, &QTimer::timeout, this, [this] {
    // Remembered until the release, which must then not count as a click.
    held_ = true;
    emit viewRequested();
  });
  shadowAnim_->setDuration(kBreathMs);
  connect(shadowAnim_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { applyShadows(v.toDouble()); });
  place();
}

void ArtworkPanel::setRef(const ArtworkRef& ref) {
  if (ref == image_->ref()) return;
  image_->setRef(ref);
}

void ArtworkPanel::setPlaying(bool playing) {
  if (playing == playing_) return;
  playing_ = playing;
  scaleAnim_->stop();
  // Starts from the scale reached so far, so a change in mid-animation does not make the picture
  // jump.
  scaleAnim_->setStartValue(scale_);
  scaleAnim_->setEndValue(playing ? 1.0 : 0.75);
  scaleAnim_->setEasingCurve(playing ? cubicEasing(0.2, 1.8, 0.4, 1.0) : emphasized());
  scaleAnim_->start();
  shadowAnim_->stop();
  shadowAnim_->setStartValue(shadow_);
  shadowAnim_->setEndValue(playing ? 1.0 : 0.0);
  shadowAnim_->setEasingCurve(playing ? easeOutCubic() : emphasized());
  shadowAnim_->start();
}

void ArtworkPanel::applyShadows(double v) {
  // The exact value is kept although the drawing is stepped: the next animation starts from it.
  shadow_ = v;
  // The shadows are blurred pictures: redone in quarter steps, not on every frame.
  const int step = int(std::lround(std::clamp(v, 0.0, 1.0) * 4));
  // For example 0.6 becomes step 2, drawn at strength 0.5. The initial step of -1 makes the first
  // call draw.
  if (step == shadowStep_) return;
  shadowStep_ = step;
  image_->setShadows(breathShadows(step / 4.0, Theme::current().brightness == Brightness::Dark));
}

void ArtworkPanel::place() {
  const QRectF inner = QRectF(rect()).adjusted(kPad, kPad, -kPad, -kPad);
  if (inner.width() <= 0 || inner.height() <= 0) return;
  // In a 424 pixel square the inner side is 400; at scale 0.75 the picture is 300 wide and starts
  // at 62. The upward overshoot takes it briefly into the padding.
  const QSizeF s = inner.size() * std::max(0.0, scale_);
  const QRectF r(inner.center().x() - s.width() / 2, inner.center().y() - s.height() / 2, s.width(),
                 s.height());
  const QRect aligned = r.toRect();
  if (aligned != image_->geometry()) image_->setGeometry(aligned);
}

void ArtworkPanel::resizeEvent(QResizeEvent*) { place(); }

QRectF ArtworkPanel::frameRect() const { return image_->frameRect().translated(image_->pos()); }

QPixmap ArtworkPanel::snapshot() const {
  // Rounded outwards so that no edge pixel is lost; an empty frame gives a null pixmap, for which
  // the flight paints a plain plate.
  const QRect frame = image_->frameRect().toAlignedRect();
  if (frame.isEmpty()) return {};
  return image_->grab(frame);
}

void ArtworkPanel::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    held_ = false;
    pressAt_ = e->position().toPoint();
    hold_.start();
    e->accept();
    return;
  }
  QWidget::mousePressEvent(e);
}

void ArtworkPanel::mouseMoveEvent(QMouseEvent* e) {
  // Forgetting the press point makes this final: coming back to the start before releasing is
  // still no click.
  if (pressAt_ && (e->position().toPoint() - *pressAt_).manhattanLength() >=
                      QApplication::startDragDistance()) {
    hold_.stop();
    pressAt_.reset();
  }
  QWidget::mouseMoveEvent(e);
}

void ArtworkPanel::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    hold_.stop();
    // Both exchanges clear their state at every left release, so nothing carries over to the next
    // press.
    const bool still = std::exchange(pressAt_, std::nullopt).has_value();
    // A hold already opened the picture and a drag went elsewhere: neither is a click.
    if (!std::exchange(held_, false) && still && rect().contains(e->position().toPoint())) {
      e->accept();
      emit clicked();
      return;
    }
  }
  QWidget::mouseReleaseEvent(e);
}

void ArtworkPanel::contextMenuEvent(QContextMenuEvent* e) {
  e->accept();
  emit viewRequested();
}

void ArtworkPanel::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    emit clicked();
    return;
  }
  QWidget::keyPressEvent(e);
}

// ---------------------------------------------------------------- flight

QueueFlight::QueueFlight(QWidget* parent) : QWidget(parent) {
  // The flight lies above other widgets and must let their mouse events through.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  hide();
}

// The rectangles are in this widget's coordinates. t_ is left as it was, so drawing uses the
// previous progress until setProgress is called.
void QueueFlight::start(const QPixmap& picture, QRectF source, QRectF target, bool playing) {
  picture_ = picture;
  source_ = source;
  target_ = target;
  playing_ = playing;
  flying_ = true;
  show();
  raise();
  update();
}

void QueueFlight::setProgress(double t) {
  t_ = std::clamp(t, 0.0, 1.0);
  update();
}

void QueueFlight::stop() {
  flying_ = false;
  picture_ = {};
  hide();
}

QRectF QueueFlight::currentRect() const {
  // Each edge moves on its own: a span of 100 to 400 going to 20 to 60 is 80 to 315 at a quarter
  // of the way.
  auto lerp = [this](double a, double b) { return a + (b - a) * t_; };
  return QRectF(
      QPointF(lerp(source_.left(), target_.left()), lerp(source_.top(), target_.top())),
      QPointF(lerp(source_.right(), target_.right()), lerp(source_.bottom(), target_.bottom())));
}

double QueueFlight::shadowStrength() const {
  if (!playing_) return 0.0;
  // Gone from a quarter of the way on: progress 0.1 leaves 0.6.
  return std::clamp(1.0 - t_ / 0.25, 0.0, 1.0);
}

void QueueFlight::paintEvent(QPaintEvent*) {
  if (!flying_) return;
  const QRectF r = currentRect();
  if (r.width() <= 0.5 || r.height() <= 0.5) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const double s = shadowStrength();
  if (s > 0) {
    p.setPen(Qt::NoPen);
    // Imitates a blur with four stacked rectangles reaching 8, 6, 4 and 2 pixels out, shifted down
    // by 8. Where all overlap the opacity adds up to about 0.34. Drawn before the clip is set,
    // which would cut them off.
    for (int i = 4; i >= 1; --i) {
      p.setBrush(withOpacity(Qt::black, 0.1 * s));
      p.drawRoundedRect(r.adjusted(-i * 2, -i * 2 + 8, i * 2, i * 2 + 8), radius() + i * 2,
                        radius() + i * 2);
    }
  }
  QPainterPath clip;
  clip.addRoundedRect(r, radius(), radius());
  p.setClipPath(clip);
  if (!picture_.isNull()) {
    // Fit cover, centred.
    const QSizeF ps = picture_.deviceIndependentSize();
    // The larger ratio fills the box: a 400 by 400 picture in 300 by 200 is scaled by 0.75, and
    // the clip cuts 50 from top and bottom.
    const double k = std::max(r.width() / ps.width(), r.height() / ps.height());
    const QSizeF d = ps * k;
    // The target is in logical units but the source rectangle in the pixmap's own pixels, hence
    // size() here.
    p.drawPixmap(QRectF(r.center().x() - d.width() / 2, r.center().y() - d.height() / 2, d.width(),
                        d.height()),
                 picture_, QRectF(QPointF(0, 0), picture_.size()));
  } else {
    p.fillRect(r, withOpacity(Qt::white, 0.08));
  }
}
