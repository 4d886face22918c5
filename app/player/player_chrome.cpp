/*
 * Draws and drives the small controls that playback surfaces share. PlayerIconButton turns mouse
 * and key input into clicked and paints a highlight, the icon and then paintExtra, the hook a
 * subclass uses to draw on top. In the two mode buttons a setter stores the state and refresh
 * derives colour, tooltip and accessible name from it, again when palette or language changes.
 * GlassChrome shows either its glass child or its own painted slab, as follow decides. The
 * outlined painters lay white over a dark copy of the same shape.
 */
#include "player/player_chrome.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "ui/accessible_roles.h"
#include "ui/app_icons.h"
#include "ui/glass_surface.h"
#include "ui/theme.h"

// ---------------------------------------------------------------- icon button

PlayerIconButton::PlayerIconButton(uint codePoint, int iconSize, QWidget* parent)
    : QWidget(parent), codePoint_(codePoint), iconSize_(iconSize) {
  a11y::setRole(this, QAccessible::Button);
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PlayerIconButton::setCodePoint(uint codePoint) {
  if (codePoint == codePoint_) return;
  codePoint_ = codePoint;
  update();
}

void PlayerIconButton::setIconSize(int size) {
  iconSize_ = size;
  updateGeometry();
  update();
}

void PlayerIconButton::setColor(std::optional<QColor> color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void PlayerIconButton::setPadding(int horizontal, int vertical) {
  padX_ = horizontal;
  padY_ = vertical;
  updateGeometry();
}

QSize PlayerIconButton::sizeHint() const {
  // With the default padding of 8, an icon of 24 gives a 40 by 40 button.
  return QSize(iconSize_ + 2 * padX_, iconSize_ + 2 * padY_);
}

QColor PlayerIconButton::iconColor() const {
  QColor c = color_.value_or(palette().color(QPalette::WindowText));
  if (!isEnabled()) c = withOpacity(c, 0.38);
  return c;
}

void PlayerIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  if (isEnabled() && (hover_ || pressed_ || hasFocus())) {
    const double d = std::min(box.width(), box.height());
    const QColor ink = palette().color(QPalette::WindowText);
    p.setPen(Qt::NoPen);
    // Pressed outranks focus and focus outranks hover, so only one strength is used at a time.
    p.setBrush(withOpacity(ink, pressed_ ? 0.16 : (hasFocus() ? 0.12 : 0.08)));
    p.drawEllipse(box.center(), d / 2, d / 2);
  }
  const QRectF icon(box.center().x() - iconSize_ / 2.0, box.center().y() - iconSize_ / 2.0,
                    iconSize_, iconSize_);
  AppIcons::paint(p, icon, codePoint_, iconColor());
  paintExtra(p, icon);
}

void PlayerIconButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  pressed_ = true;
  update();
  e->accept();
}

void PlayerIconButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(e);
  pressed_ = false;
  update();
  e->accept();
  // A release outside the button cancels the click. The signal goes last, so a slot finds the
  // button already released.
  if (rect().contains(e->position().toPoint()) && isEnabled()) emit clicked();
}

void PlayerIconButton::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    e->accept();
    if (isEnabled()) emit clicked();
    return;
  }
  QWidget::keyPressEvent(e);
}

void PlayerIconButton::enterEvent(QEnterEvent*) {
  hover_ = true;
  update();
}

void PlayerIconButton::leaveEvent(QEvent*) {
  hover_ = false;
  // Drops the press as well: a release that comes after the leave is then no click.
  pressed_ = false;
  update();
}

// ---------------------------------------------------------------- mode buttons

QColor transportActiveColor() { return QColor(0xEC, 0x2B, 0x88); }

QColor transportIdleColor(const QPalette& surface) {
  // Read from the Active group, so the ink stays the same when the window loses focus.
  QColor base = surface.color(QPalette::Active, QPalette::PlaceholderText);
  if (!base.isValid()) base = surface.color(QPalette::Active, QPalette::WindowText);
  return withOpacity(base, 0.45);
}

ShuffleButton::ShuffleButton(int size, QWidget* parent) : PlayerIconButton(0xE5A1, size, parent) {
  // setShuffle(false) would return early on a new button, so the off look has to be set here.
  refresh();
}

void ShuffleButton::setShuffle(bool on) {
  if (on == shuffle_) return;
  shuffle_ = on;
  refresh();
}

void ShuffleButton::refresh() {
  setColor(shuffle_ ? transportActiveColor() : transportIdleColor(palette()));
  setToolTip(shuffle_ ? l10n().transportShuffleOn() : l10n().transportShuffle());
  // A toggle: a reader hears its name and whether it is on.
  setAccessibleName(l10n().transportShuffle());
  a11y::setChecked(this, QAccessible::Button, shuffle_);
}

void ShuffleButton::changeEvent(QEvent* e) {
  // setColor holds a copy of the idle colour, which does not follow a new palette by itself; the
  // texts likewise have to be fetched again in the new language.
  if (e->type() == QEvent::LanguageChange || e->type() == QEvent::PaletteChange) refresh();
  QWidget::changeEvent(e);
}

LoopButton::LoopButton(int size, QWidget* parent) : PlayerIconButton(0xE51F, size, parent) {
  refresh();
}

void LoopButton::setLoopMode(int mode) {
  if (mode == mode_) return;
  mode_ = mode;
  refresh();
}

void LoopButton::refresh() {
  setColor(mode_ != 0 ? transportActiveColor() : transportIdleColor(palette()));
  setToolTip(mode_ == 1   ? l10n().transportLoopQueue()
             : mode_ == 2 ? l10n().transportLoopTrack()
                          : l10n().transportLoopOff());
  setAccessibleName(toolTip());
  // Going between modes 1 and 2 leaves the colour as it is, so setColor asks for no repaint; this
  // one makes the badge appear or go.
  update();
}

void LoopButton::changeEvent(QEvent* e) {
  if (e->type() == QEvent::LanguageChange || e->type() == QEvent::PaletteChange) refresh();
  QWidget::changeEvent(e);
}

void LoopButton::paintExtra(QPainter& p, const QRectF& icon) {
  if (mode_ != 2) return;
  // The badge sits 4 beyond the icon's right and bottom edges.
  const QRectF badge(icon.right() + 4 - 12, icon.bottom() + 4 - 12, 12, 12);
  AppIcons::paint(p, badge, 0xE3B9, transportActiveColor());
}

// ---------------------------------------------------------------- glass chrome

GlassChrome::GlassChrome(double radius, QWidget* parent)
    : QWidget(parent), radius_(radius), glass_(new GlassSurface(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  glass_->setCornerRadius(radius);
  glass_->setBlurRadius(6);
  // Puts the glass beneath its sibling widgets, so content laid on the chrome stays in front of
  // it.
  glass_->lower();
  if (UserSettings* us = UserSettings::instance())
    connect(us, &UserSettings::changed, this, &GlassChrome::follow);
  // No backdrop is set yet, so this hides the glass and the plain slab shows until setBackdrop.
  follow();
}

void GlassChrome::setBackdrop(QWidget* backdrop) {
  backdrop_ = backdrop;
  glass_->setBackdrop(backdrop);
  follow();
}

bool GlassChrome::frosted() const {
  UserSettings* us = UserSettings::instance();
  return us && us->glassEffect() && backdrop_;
}

void GlassChrome::follow() {
  UserSettings* us = UserSettings::instance();
  // Frosted only over something to blur: without a backdrop the plain slab.
  const bool on = us && us->glassEffect() && backdrop_;
  const ColorScheme& s = Theme::current();
  glass_->setTint(
      withOpacity(s.brightness == Brightness::Light ? QColor(Qt::white) : QColor(Qt::black), 0.6));
  glass_->setBorderColor(withOpacity(s.onSurface, 0.18));
  glass_->setVisible(on);
  update();
}

// No layout holds the glass, so it is fitted to the chrome here.
void GlassChrome::resizeEvent(QResizeEvent*) { glass_->setGeometry(rect()); }

void GlassChrome::paintEvent(QPaintEvent*) {
  // isHidden looks at the glass's own flag as follow set it, whatever the state of its parents; a
  // shown glass takes the place of the slab.
  if (!glass_->isHidden()) return;
  // The plain slab: white or black at 78 % with a faint border.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ColorScheme& s = Theme::current();
  p.setBrush(
      withOpacity(s.brightness == Brightness::Light ? QColor(Qt::white) : QColor(Qt::black), 0.78));
  p.setPen(QPen(withOpacity(s.onSurface, 0.18), 1.0));
  // Half a pixel in, so the 1 wide border is not cut off at the widget's edge.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}

// ---------------------------------------------------------------- outlined glyph

void paintOutlinedGlyph(QPainter& p, const QRectF& r, uint codePoint, bool enabled) {
  // The eight dark copies lie about w / 2 from the glyph: a width of 24 gives w = 2.4 and an
  // offset of 1.2. The diagonal steps use 0.7, about 1 / √2, so the outline is equally thick all
  // round.
  const double w = r.width() / 10.0;
  const QColor outline = withOpacity(Qt::black, enabled ? 0.85 : 0.45);
  // The outline: the glyph in black around its own shape.
  QPixmap dark = AppIcons::pixmap(codePoint, outline, int(std::ceil(r.width())),
                                  p.device()->devicePixelRatioF());
  const double steps[][2] = {{-1, 0},      {1, 0},     {0, -1},     {0, 1},
                             {-0.7, -0.7}, {0.7, 0.7}, {-0.7, 0.7}, {0.7, -0.7}};
  for (const auto& s : steps) p.drawPixmap(r.topLeft() + QPointF(s[0] * w / 2, s[1] * w / 2), dark);
  AppIcons::paint(p, r, codePoint, enabled ? QColor(Qt::white) : withOpacity(Qt::white, 0.35));
}

OutlinedGlyph::OutlinedGlyph(uint codePoint, int size, QWidget* parent)
    : QWidget(parent), codePoint_(codePoint), size_(size) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void OutlinedGlyph::setEnabledLook(bool enabled) {
  enabledLook_ = enabled;
  update();
}

void OutlinedGlyph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double d = std::min(width(), height());
  paintOutlinedGlyph(p, QRectF((width() - d) / 2, (height() - d) / 2, d, d), codePoint_,
                     enabledLook_);
}

void paintOutlinedText(QPainter& p, QPointF origin, const QString& text, const QFont& font,
                       double strokeWidth, double opacity) {
  QPainterPath path;
  path.addText(origin, font, text);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(p.opacity() * opacity);
  // The stroke straddles the letters' edges and the fill then covers its inner half, so a width of
  // 3 leaves 1.5 showing outside. In the other order the letters would come out thinner.
  p.strokePath(path, QPen(withOpacity(Qt::black, 0.85), strokeWidth, Qt::SolidLine, Qt::RoundCap,
                          Qt::RoundJoin));
  p.fillPath(path, Qt::white);
  p.restore();
}

namespace transport {

void name(QWidget* prev, QWidget* play, QWidget* next, bool playing) {
  const AppLocalizations& t = l10n();
  const auto set = [](QWidget* b, const QString& text) {
    // Null buttons are passed over, and an unchanged text is not set again. Only the tooltip is
    // compared, so the two texts must be set together.
    if (!b || b->toolTip() == text) return;
    b->setToolTip(text);
    b->setAccessibleName(text);
  };
  set(prev, t.transportPrevious());
  set(play, playing ? t.transportPause() : t.transportPlay());
  set(next, t.transportNext());
}

}  // namespace transport
