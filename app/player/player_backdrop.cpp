/*
 * Paints the player's sheet and keeps the pictures it paints. A change in PlayerTint or full
 * screen leads to retarget, which sets new target colours and starts the fade; each tick mixes
 * base_ and alt_ anew and asks for a repaint. paintEvent redraws its two kept images only when
 * size, colours or full screen differ from what they were painted with, then copies them to the
 * widget. The free functions give colours and a palette that match the same tint.
 */
#include "player/player_backdrop.h"

#include "player/colour_spaces.h"
#include "player/player_tint.h"
#include "ui/easing.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kFadeMs = 600;
constexpr qreal kTopRadius = 20;
constexpr qreal kSheetScale = 0.25;

QColor mix(const QColor& a, const QColor& b, double t) {
  auto lerp = [t](float x, float y) { return float(x + (y - x) * t); };
  return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()),
                          lerp(a.blueF(), b.blueF()), lerp(a.alphaF(), b.alphaF()));
}

// Works in HSL with lightness clamped to 0..1, so 0.1 added to 0.95 gives 1.0; the result takes
// the alpha of c.
QColor shifted(const QColor& c, double dLight, double dHue) {
  hsl::Hsl v = hsl::fromColor(c);
  v.l = std::clamp(v.l + dLight, 0.0, 1.0);
  v.h += dHue;
  QColor out = hsl::toColor(v);
  out.setAlphaF(c.alphaF());
  return out;
}

// A radial glow centred at (ax, ay) in alignment space (-1..1 across the box), with a radius
// that is a multiple of the box's shorter side.
void glow(QPainter& p, const QRectF& box, double ax, double ay, double radius, QColor colour,
          double alpha) {
  if (alpha <= 0) return;
  // For a 400 by 800 box, (-0.9, -0.8) and radius 1.4 give a centre of (20, 80) and a radius of
  // 560.
  const QPointF centre(box.center().x() + ax * box.width() / 2,
                       box.center().y() + ay * box.height() / 2);
  QRadialGradient g(centre, radius * std::min(box.width(), box.height()));
  colour.setAlphaF(float(alpha));
  g.setColorAt(0.0, colour);
  // Ends in the same colour at zero alpha, so only its strength changes on the way out; PadSpread
  // keeps everything past the radius clear.
  colour.setAlphaF(0.0f);
  g.setColorAt(1.0, colour);
  g.setSpread(QGradient::PadSpread);
  p.fillRect(box, g);
}

}  // namespace

QColor playerSurfaceColor(const ColorScheme& scheme) {
  if (scheme.brightness == Brightness::Light) return scheme.surface;
  return mix(scheme.surface, QColor(255, 255, 255), 0.05);
}

QColor readableOnBackdrop(const QColor& c) {
  const QColor base = PlayerTint::sheet().value_or(playerSurfaceColor(Theme::current()));
  const QColor alt = PlayerTint::sheetAlt().value_or(base);
  return readableOn(readableOn(c, base), alt);
}

std::optional<QPalette> playerPalette() {
  if (const auto scheme = PlayerTint::themeOf()) return Theme::palette(*scheme);
  return std::nullopt;
}

void applyPlayerTheme(QWidget* widget) { spreadPalette(widget, playerPalette()); }

PlayerBackdrop::PlayerBackdrop(QWidget* parent)
    : QWidget(parent), fade_(new QVariantAnimation(this)) {
  fade_->setDuration(kFadeMs);
  fade_->setEasingCurve(easeOutCurve());
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    const double t = v.toDouble();
    base_ = mix(fromBase_, toBase_, t);
    alt_ = mix(fromAlt_, toAlt_, t);
    update();
  });
  connect(&PlayerTint::notifier(), &PlayerTint::changed, this, &PlayerBackdrop::retarget);
  // The targets are still invalid colours here, so this sets them and starts a fade; the lines
  // after it jump to the end colours and stop it, so the first paint shows the final colours.
  retarget();
  base_ = toBase_;
  alt_ = toAlt_;
  fade_->stop();
}

void PlayerBackdrop::setFullScreen(bool on) {
  if (on == fullScreen_) return;
  fullScreen_ = on;
  retarget();
}

void PlayerBackdrop::retarget() {
  QColor base = PlayerTint::sheet().value_or(playerSurfaceColor(Theme::current()));
  QColor alt = PlayerTint::sheetAlt().value_or(shifted(base, -0.06, 10));
  if (fullScreen_) base = alt = QColor(0, 0, 0);
  if (base == toBase_ && alt == toAlt_) return;
  // A fade cut short goes on from the colours now on screen. It is stopped before start, which
  // does nothing on a running animation.
  fromBase_ = base_;
  fromAlt_ = alt_;
  toBase_ = base;
  toAlt_ = alt;
  fade_->stop();
  fade_->start();
}

void PlayerBackdrop::paintEvent(QPaintEvent* e) {
  const qreal dpr = devicePixelRatioF();
  const QRectF box = rect();
  const int bandHeight = std::min(height(), int(std::ceil(kTopRadius)));
  // At 400 by 800 and a device ratio of 2 the sheet is 200 by 400 pixels and the band 800 by 40.
  const QSize pixels = (box.size() * dpr * kSheetScale).toSize().expandedTo(QSize(1, 1));
  const QSize bandPixels = (QSizeF(width(), bandHeight) * dpr).toSize();
  if (sheet_.size() != pixels || band_.size() != bandPixels || sheetBase_ != base_ ||
      sheetAlt_ != alt_ || sheetFullScreen_ != fullScreen_) {
    // Repainted in place while the colours fade: a fresh picture per frame held two sheets
    // at once.
    if (sheet_.size() != pixels) {
      sheet_ = QImage();
      sheet_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    }
    sheet_.fill(Qt::transparent);
    QPainter sp(&sheet_);
    paintSheet(sp, QRectF(QPointF(0, 0), QSizeF(pixels)));
    sp.end();
    // The rounded top at full size: scaled, its edge would be soft.
    if (band_.size() != bandPixels) band_ = QImage(bandPixels, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, bp draws in the widget's logical units, so paintSheet can take the full
    // box and the band's glows line up with the sheet below.
    band_.setDevicePixelRatio(dpr);
    band_.fill(Qt::transparent);
    if (!band_.isNull()) {
      QPainter bp(&band_);
      QPainterPath sheet;
      // Rounded at the top only: the bottom corners are squared by a rectangle over them.
      sheet.setFillRule(Qt::WindingFill);
      sheet.addRoundedRect(box, kTopRadius, kTopRadius);
      sheet.addRect(box.adjusted(0, kTopRadius, 0, 0));
      bp.setRenderHint(QPainter::Antialiasing);
      bp.setClipPath(sheet.simplified());
      paintSheet(bp, box);
    }
    sheetBase_ = base_;
    sheetAlt_ = alt_;
    sheetFullScreen_ = fullScreen_;
  }
  // Within the update region only (the painter is clipped to it).
  QPainter p(this);
  if (e->region().intersects(QRect(0, 0, width(), bandHeight))) p.drawImage(QPointF(0, 0), band_);
  // Keeps the sheet's square corners out of the band; drawn there, they would fill the rounded
  // ones.
  p.setClipRect(box.adjusted(0, bandHeight, 0, 0), Qt::IntersectClip);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(box, sheet_);
}

void PlayerBackdrop::paintSheet(QPainter& p, const QRectF& box) const {
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(box, base_);
  // Zero makes glow return at once, which leaves a plain fill.
  const double k = fullScreen_ ? 0.0 : 1.0;
  glow(p, box, -0.9, -0.8, 1.4, shifted(base_, 0.1, -8), 0.6 * k);
  glow(p, box, 0.9, 0.9, 1.5, alt_.isValid() ? alt_ : base_, 0.62 * k);
}
