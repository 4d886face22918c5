/*
 * Implements labels that scroll when too long, a clearable field, hover growth and scroll arrows.
 * Both labels build on a base that paints text at an offset and animates it; they add the timing,
 * a pause and a sweep each starting the other. A generation count, raised when a label's text is
 * replaced, makes callbacks left from the old text do nothing. Hover growth lives in one motion
 * object, from which a card is laid out or a cell repainted. The arrows combine the rail's scroll
 * position, the hover state and the kind of pointer last seen.
 */
#include "ui/shared_widgets.h"

#include "l10n/app_localizations.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointingDevice>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <cmath>

#include "ui/app_icons.h"
#include "ui/easing.h"
#include "ui/theme.h"

// ---------------------------------------------------------------- SweepText

namespace {

// Lays text out in lines of width, breaking inside a word only when it alone is too wide;
// answers the height the lines take.
double wrapLines(QTextLayout& layout, double width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  double y = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // At least 1 px, so a widget that has no width yet still gets usable lines.
    line.setLineWidth(std::max(1.0, width));
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return y;
}

}  // namespace

SweepText::SweepText(QWidget* parent) : QWidget(parent), anim_(new QVariantAnimation(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    offset_ = v.toDouble();
    update();
  });
}

void SweepText::setText(const QString& text) {
  text_ = text;
  updateGeometry();
  update();
}

void SweepText::setVertical(bool vertical, int lines) {
  vertical_ = vertical;
  lines_ = std::max(1, lines);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  updateGeometry();
  update();
}

double SweepText::textWidth() const { return QFontMetricsF(font()).horizontalAdvance(text_); }

double SweepText::lineHeight() const {
  QTextLayout sample(QStringLiteral("Xg"), font());
  // Measured by the same layout as wrapped text, so a box sized from it matches the drawn lines;
  // the huge width keeps the sample on one line.
  return wrapLines(sample, 1e6);
}

// The overflow in pixels: 300 px of text in a 200 px label gives 100, and four wrapped lines of 20
// px in a 40 px box give 40.
double SweepText::maxExtent() const {
  if (vertical_) {
    QTextLayout layout(text_, font());
    return std::max(0.0, wrapLines(layout, width()) - height());
  }
  return std::max(0.0, textWidth() - width());
}

bool SweepText::animating() const { return anim_->state() == QAbstractAnimation::Running; }

void SweepText::jumpTo(double offset) {
  // The new serial keeps an interrupted move from running its done callback.
  ++animSerial_;
  anim_->stop();
  offset_ = offset;
  update();
}

void SweepText::animateTo(double target, int ms, const QEasingCurve& curve,
                          std::function<void()> done) {
  ++animSerial_;
  anim_->stop();
  // Removes the previous move's finished handler, which would otherwise pile up with each call.
  // The value handler goes with it and is connected again below.
  anim_->disconnect(this, nullptr);
  connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    offset_ = v.toDouble();
    update();
  });
  // A move without duration completes at once, so done runs before animateTo() returns and may
  // start another move from inside this call.
  if (ms <= 0) {
    offset_ = target;
    update();
    if (done) done();
    return;
  }
  const quint64 serial = animSerial_;
  // Starting from the present offset lets a move begun midway go on without a jump.
  anim_->setStartValue(offset_);
  anim_->setEndValue(target);
  anim_->setDuration(ms);
  anim_->setEasingCurve(curve);
  connect(anim_, &QVariantAnimation::finished, this, [this, serial, done] {
    if (serial == animSerial_ && done) done();
  });
  anim_->start();
}

QSize SweepText::sizeHint() const {
  const QFontMetricsF fm(font());
  // The width is only a nominal hint, as the Expanding policy lets the layout widen the box.
  if (vertical_) return QSize(120, int(std::ceil(fm.height() * lines_)));
  return QSize(int(std::ceil(textWidth())), int(std::ceil(fm.height())));
}

// With no minimum width a layout may squeeze the label below its text, which is then scrolled
// instead of widening the window.
QSize SweepText::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void SweepText::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange) updateGeometry();
  QWidget::changeEvent(e);
}

void SweepText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setClipRect(rect());
  p.setOpacity(opacity_);
  // Until a valid colour is set, the text follows the palette.
  p.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
  p.setFont(font());
  if (vertical_) {
    QTextLayout layout(text_, font());
    // Wrapped at the same width as in maxExtent(), so at full offset the last line sits on the
    // bottom edge.
    wrapLines(layout, width());
    layout.draw(&p, QPointF(0, -offset_));
  } else {
    const QFontMetricsF fm(font());
    // drawText() takes the baseline, not the top: in a 30 px widget, a font 20 px high with an
    // ascent of 16 is drawn at 5 + 16 = 21.
    const double y = (height() - fm.height()) / 2 + fm.ascent();
    p.drawText(QPointF(-offset_, y), text_);
  }
}

// ---------------------------------------------------------------- ScrollingText

ScrollingText::ScrollingText(const QString& text, QWidget* parent, int /*pauseMs*/, double speed,
                             bool shrinkWrap)
    : SweepText(parent), speed_(speed), shrinkWrap_(shrinkWrap), rest_(new QTimer(this)) {
  rest_->setSingleShot(true);
  setText(text);
  // Maximum makes the hint an upper limit, so the label grows no wider than its text.
  if (shrinkWrap_) setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize ScrollingText::sizeHint() const { return SweepText::sizeHint(); }

bool ScrollingText::restPending() const { return rest_->isActive(); }

void ScrollingText::setLabel(const QString& text) {
  // Setting the same text again must not send a running sweep back to the start.
  if (text == this->text()) return;
  ++generation_;
  rest_->stop();
  jumpTo(0);
  setText(text);
  // Without the reset, a new text exactly as wide as the old one would look unchanged to measure()
  // and never start.
  lastT_ = 0.0;  // the next layout measures again and restarts
  measure();
}

void ScrollingText::setStyleFont(const QFont& f) {
  ++generation_;
  rest_->stop();
  jumpTo(0);
  setFont(f);
  lastT_ = 0.0;
  measure();
}

void ScrollingText::resizeEvent(QResizeEvent* e) {
  SweepText::resizeEvent(e);
  measure();
}

void ScrollingText::measure() {
  const double w = width();
  const double t = textWidth();
  if (w == lastW_ && t == lastT_) return;
  lastW_ = w;
  lastT_ = t;
  const quint64 gen = generation_;
  // Deferred to the next turn of the event loop; if the text or font changes before then, the
  // generation differs and this restart is dropped.
  QTimer::singleShot(0, this, [this, gen] {
    if (gen == generation_) restart();
  });
}

void ScrollingText::restart() {
  rest_->stop();
  jumpTo(0);
  // One pixel of slack stops a label from twitching over fractions: 200.4 px of text in 200 px
  // stays still, 202 px moves.
  if (lastT_ > lastW_ + 1.0) schedule(true);
}

// Rests, then sweeps towards the end or back to the start, and calls itself with the direction
// turned, which keeps the label going until it fits or its generation changes.
void ScrollingText::schedule(bool forward) {
  rest_->stop();
  // The timer is reused, so the handler of the previous rest must go, or one timeout would run
  // both directions.
  rest_->disconnect(this);
  const quint64 gen = generation_;
  connect(rest_, &QTimer::timeout, this, [this, gen, forward] {
    // The widths are read again after the rest, as a resize may have made the text fit meanwhile.
    if (gen != generation_ || !(lastT_ > lastW_ + 1.0)) return;
    const double target = forward ? lastT_ - lastW_ : 0.0;
    const double distance = std::abs(target - offset());
    // Already at the target: skip the sweep, and rest once more before going the other way.
    if (distance < 1.0) {
      schedule(!forward);
      return;
    }
    // At 40 px/s, an overflow of 100 px takes 2500 ms.
    animateTo(target, sweepMs(distance, speed_), QEasingCurve::Linear, [this, gen, forward] {
      if (gen == generation_) schedule(!forward);
    });
  });
  rest_->start(kRestMs);
}

// ---------------------------------------------------------------- MarqueeText

MarqueeText::MarqueeText(const QString& text, Qt::Orientation axis, int lines, QWidget* parent,
                         double speed)
    : SweepText(parent), speed_(speed), pause_(new QTimer(this)) {
  pause_->setSingleShot(true);
  connect(pause_, &QTimer::timeout, this, &MarqueeText::step);
  setText(text);
  if (axis == Qt::Vertical) {
    setVertical(true, lines);
    // Rounded up so that the last line is not cut: two lines of 18.4 px make 37 px.
    setFixedHeight(int(std::ceil(lineHeight() * lines)));
  }
}

bool MarqueeText::pausePending() const { return pause_->isActive(); }

void MarqueeText::setLabel(const QString& text) {
  if (text == this->text()) return;
  // Comes before the new text, so that text starts at offset 0, moving forward, after a full
  // pause.
  rest();
  setText(text);
  scheduleAfterFrame();
}

// A sweep under way keeps its target; the next step() measures with the new font.
void MarqueeText::setStyleFont(const QFont& f) {
  setFont(f);
  if (vertical()) setFixedHeight(int(std::ceil(lineHeight() * lines())));
}

// Back to the initial state. Raising the generation also disarms deferred starts and the sweep's
// own continuation.
void MarqueeText::rest() {
  ++generation_;
  pause_->stop();
  forward_ = true;
  jumpTo(0);
}

void MarqueeText::resizeEvent(QResizeEvent* e) {
  SweepText::resizeEvent(e);
  // Text that now fits returns to its start. Overflowing text gets a pause only when idle, because
  // starting the timer again at each resize would keep a label still for as long as it is being
  // resized.
  if (maxExtent() <= 0) {
    if (pause_->isActive() || animating() || offset() != 0) rest();
  } else if (!pause_->isActive() && !animating()) {
    scheduleStep();
  }
}

void MarqueeText::showEvent(QShowEvent* e) {
  SweepText::showEvent(e);
  // Waits one turn of the event loop, so that the layout can settle the width that decides whether
  // the text overflows.
  scheduleAfterFrame();
}

void MarqueeText::hideEvent(QHideEvent* e) {
  SweepText::hideEvent(e);
  rest();
}

void MarqueeText::scheduleAfterFrame() {
  const quint64 gen = generation_;
  QTimer::singleShot(0, this, [this, gen] {
    // A resize may already have started the pause in between, and that one is left to run.
    if (gen == generation_ && !pause_->isActive() && !animating()) scheduleStep();
  });
}

void MarqueeText::scheduleStep() {
  if (!isVisible() || maxExtent() <= 0) return;
  pause_->start(kPauseMs);
}

// One leg of the glide. With 100 px of overflow at 26 px/s it takes 3846 ms, then next() turns the
// direction and starts the pause that leads back here.
void MarqueeText::step() {
  if (!isVisible()) return;
  const quint64 gen = generation_;
  const double m = maxExtent();
  // Ends the cycle when nothing overflows; a later resize, show or new label can start it again.
  if (m <= 0) return;
  const double target = forward_ ? m : 0.0;
  const double distance = std::abs(target - offset());
  auto next = [this, gen] {
    // After a rest() the direction has been reset to forward, and a stale continuation must not
    // flip it.
    if (gen != generation_) return;
    forward_ = !forward_;
    pause_->start(kPauseMs);
  };
  if (distance > 0)
    animateTo(target, int(std::lround(distance / speed_ * 1000.0)), QEasingCurve::Linear, next);
  else
    next();
}

// ---------------------------------------------------------------- CancelField

CancelField::CancelField(std::function<QLineEdit*(QWidget*)> builder,
                         std::function<void(const QString&)> onChanged, double iconSize,
                         QWidget* parent)
    : QWidget(parent),
      field_(builder(this)),
      clear_(new QToolButton(this)),
      onChanged_(std::move(onChanged)) {
  // The builder has to return a real field, since it is used from here on without a null test.
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(field_, 1, Qt::AlignVCenter);
  clear_->setIcon(AppIcons::icon(0xE168, palette().color(QPalette::WindowText), int(iconSize)));
  clear_->setIconSize(QSize(int(iconSize), int(iconSize)));
  clear_->setMinimumSize(36, 36);
  clear_->setAutoRaise(true);
  clear_->setToolTip(l10n().fieldClear());
  clear_->setAccessibleName(clear_->toolTip());
  row->addWidget(clear_, 0, Qt::AlignVCenter);
  connect(clear_, &QToolButton::clicked, this, &CancelField::clearPressed);
  // textChanged also fires when code sets the text, so the button follows those changes as well as
  // typing.
  connect(field_, &QLineEdit::textChanged, this, &CancelField::refresh);
  // Sets the button's first state for a field built with text already in it.
  refresh();
}

void CancelField::refresh() { clear_->setVisible(!field_->text().isEmpty()); }

void CancelField::clearPressed() {
  // Read before the field is emptied, to tell a real removal from a press on an empty field.
  const bool had = !field_->text().isEmpty();
  // Pressed from the keyboard, the focus stays at hand in the field (the button hides).
  const bool byKeyboard = clear_->hasFocus();
  // This hides the button through refresh(), and a hidden widget loses the focus, so byKeyboard
  // had to be read earlier.
  field_->clear();
  if (byKeyboard)
    field_->setFocus(Qt::OtherFocusReason);
  else if (QWidget* f = QApplication::focusWidget())
    f->clearFocus();
  // Typed text is not reported through this callback, only a clearing by the button.
  if (had && onChanged_) onChanged_(QString());
}

// ---------------------------------------------------------------- HoverGrow

HoverGrowMotion::HoverGrowMotion(double scale, QObject* parent)
    : QObject(parent), scale_(scale), anim_(new QVariantAnimation(this)) {
  anim_->setDuration(kMs);
  anim_->setEasingCurve(easeOutCurve());
  connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    current_ = v.toDouble();
    emit changed(current_);
  });
  connect(anim_, &QVariantAnimation::finished, this, [this] {
    // The animation also finishes after growing; only the end of the way back counts as rest.
    if (!hovering_ && current_ == 1.0) emit rested();
  });
}

void HoverGrowMotion::setHover(bool on) {
  // Repeated calls with the same state leave the animation alone, so mouse moves within a card do
  // not restart it.
  if (on == hovering_) return;
  hovering_ = on;
  anim_->stop();
  // Turns round from the size reached: left at 1.02 on the way up, the card shrinks from 1.02
  // without a jump.
  anim_->setStartValue(current_);
  anim_->setEndValue(on ? scale_ : 1.0);
  anim_->start();
}

bool HoverGrowMotion::running() const {
  return anim_->state() == QAbstractAnimation::Running;
}

HoverGrow::HoverGrow(QWidget* child, double scale, QWidget* parent)
    : QWidget(parent), child_(child), scale_(scale), motion_(new HoverGrowMotion(scale, this)) {
  // Reparenting makes this widget the owner of the child.
  child_->setParent(this);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  connect(motion_, &HoverGrowMotion::changed, this, [this] { layoutChild(); });
}

void HoverGrow::enterEvent(QEnterEvent*) { motion_->setHover(true); }
void HoverGrow::leaveEvent(QEvent*) { motion_->setHover(false); }
void HoverGrow::resizeEvent(QResizeEvent*) { layoutChild(); }

void HoverGrow::layoutChild() {
  // The child rests, whole pixels in size, inside a margin as large as its growth, so it
  // grows about its centre without being cut.
  const QSizeF rest(std::floor(width() / scale_), std::floor(height() / scale_));
  // At scale 1.03 a widget 300 px wide holds a child of 291 px, which grows to 299.73 px and still
  // fits.
  QRectF r(QPointF(0, 0), rest * motion_->current());
  r.moveCenter(QRectF(rect()).center());
  child_->setGeometry(r.toRect());
}

// ---------------------------------------------------------------- CellHoverGrow

CellHoverGrow::CellHoverGrow(QAbstractItemView* view, double scale)
    : QObject(view), view_(view), scale_(scale) {
  // Without tracking, move events arrive only while a button is held.
  view_->setMouseTracking(true);
  view_->viewport()->installEventFilter(this);
  // A cell under a still mouse changes when the view scrolls or its rows change.
  const auto follow = [this] {
    // Scrolling brings no mouse event, so the position is taken from the cursor itself.
    const QPoint at = view_->viewport()->mapFromGlobal(QCursor::pos());
    setHovered(view_->viewport()->underMouse() ? view_->indexAt(at) : QModelIndex());
  };
  connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, follow);
  connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, this, follow);
}

double CellHoverGrow::cellScale(const QModelIndex& index) const {
  const HoverGrowMotion* m = motion(index);
  return m ? m->current() : 1.0;
}

HoverGrowMotion* CellHoverGrow::motion(const QModelIndex& index) const {
  // A removed row's key is invalid and would compare equal to an empty index, hence the validity
  // test first.
  for (const Cell& c : cells_)
    if (c.index.isValid() && c.index == index) return c.motion;
  return nullptr;
}

bool CellHoverGrow::eventFilter(QObject* o, QEvent* e) {
  if (o != view_->viewport()) return false;
  switch (e->type()) {
    case QEvent::Enter:
      setHovered(view_->indexAt(static_cast<QEnterEvent*>(e)->position().toPoint()));
      break;
    case QEvent::MouseMove:
      setHovered(view_->indexAt(static_cast<QMouseEvent*>(e)->position().toPoint()));
      break;
    case QEvent::Leave:
    // A viewport hidden under the mouse must give up its hovered cell too.
    case QEvent::Hide:
      setHovered({});
      break;
    default:
      break;
  }
  // The filter only watches, and the view still handles the events itself.
  return false;
}

void CellHoverGrow::setHovered(const QModelIndex& index) {
  if (QModelIndex(hovered_) == index) return;
  // Rows removed or reset leave keys that no longer name a cell.
  for (auto it = cells_.begin(); it != cells_.end();) {
    if (it->index.isValid()) {
      ++it;
      continue;
    }
    // Such entries are cleared only here, when the hovered cell changes; until then motion()
    // passes over them.
    it->motion->deleteLater();
    it = cells_.erase(it);
  }
  // Must come before hovered_ is replaced, while it still names the cell being left.
  if (HoverGrowMotion* was = motion(hovered_)) was->setHover(false);
  hovered_ = index;
  if (!index.isValid()) return;
  HoverGrowMotion* m = motion(index);
  // A cell entered again while still shrinking keeps its motion and grows from the size it has.
  if (!m) {
    m = new HoverGrowMotion(scale_, this);
    cells_.push_back({QPersistentModelIndex(index), m});
    // A persistent key follows its row when others are inserted or removed, and turns invalid with
    // it, which makes repaint() do nothing.
    const QPersistentModelIndex key(index);
    connect(m, &HoverGrowMotion::changed, this, [this, key] { repaint(key); });
    connect(m, &HoverGrowMotion::rested, this, [this, m] { drop(m); });
  }
  m->setHover(true);
}

void CellHoverGrow::repaint(const QModelIndex& index) {
  if (!index.isValid()) return;
  const QRect r = view_->visualRect(index);
  // The grown card reaches past its cell into the gap beside it.
  const int m = int(std::ceil(std::max(r.width(), r.height()) * (scale_ - 1.0) / 2.0)) + 1;
  // For a cell of 200 by 300 px at 1.03, the longer side gives 4.5 px, rounded up to 5, plus 1: 6
  // px on each side.
  view_->viewport()->update(r.adjusted(-m, -m, m, m));
}

void CellHoverGrow::drop(HoverGrowMotion* motion) {
  for (auto it = cells_.begin(); it != cells_.end(); ++it) {
    if (it->motion != motion) continue;
    // Done before the erase, which destroys the index.
    repaint(it->index);
    cells_.erase(it);
    // This runs inside the motion's own rested signal, so the object may not be deleted on the
    // spot.
    motion->deleteLater();
    return;
  }
}

// ---------------------------------------------------------------- HorizontalScrollArrows

HorizontalScrollArrows::HorizontalScrollArrows(
    std::function<QAbstractScrollArea*(QWidget*)> builder, double scrollFraction,
    std::optional<double> arrowCenterY, QWidget* parent)
    : QWidget(parent),
      rail_(builder(this)),
      fraction_(scrollFraction),
      arrowCenterY_(arrowCenterY),
      scrollAnim_(new QVariantAnimation(this)) {
  rail_->setParent(this);
  // The hidden bar still holds the range and value that the arrows read and drive.
  rail_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The arrows must exist before update2() runs, because it may go on to applyVisibility(), which
  // uses both.
  left_ = makeArrow(0xE15E, -1);
  right_ = makeArrow(0xE15F, 1);
  rail_->viewport()->installEventFilter(this);
  rail_->installEventFilter(this);
  QScrollBar* bar = rail_->horizontalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, &HorizontalScrollArrows::update2);
  connect(bar, &QScrollBar::rangeChanged, this, &HorizontalScrollArrows::update2);
  scrollAnim_->setDuration(280);
  scrollAnim_->setEasingCurve(easeOutCubic());
  connect(scrollAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    rail_->horizontalScrollBar()->setValue(int(std::lround(v.toDouble())));
  });
  setAttribute(Qt::WA_Hover);
  update2();
}

QToolButton* HorizontalScrollArrows::makeArrow(uint codePoint, int direction) {
  auto* b = new QToolButton(this);
  const ColorScheme& s = Theme::current();
  b->setIcon(AppIcons::icon(codePoint, s.onSurface, 22));
  b->setIconSize(QSize(22, 22));
  b->setFixedSize(26, 72);
  // A click on an arrow leaves the focus where it was.
  b->setFocusPolicy(Qt::NoFocus);
  b->setStyleSheet(
      QStringLiteral("QToolButton{border:none;border-radius:9px;background:rgba(%1,%2,%3,%4);}")
          .arg(s.surfaceContainerHighest.red())
          .arg(s.surfaceContainerHighest.green())
          .arg(s.surfaceContainerHighest.blue())
          .arg(int(0.72 * 255)));
  auto* fx = new QGraphicsOpacityEffect(b);
  fx->setOpacity(0.0);
  b->setGraphicsEffect(fx);
  b->setVisible(false);
  // One fade per arrow, turned round when asked again mid-way: two fades would fight.
  auto* fade = new QPropertyAnimation(fx, "opacity", b);
  // applyVisibility() finds the fade by this name, so the two strings must stay the same.
  fade->setObjectName(QStringLiteral("arrow-fade"));
  fade->setDuration(150);
  connect(b, &QToolButton::clicked, this, [this, direction] { scrollBy(direction); });
  return b;
}

// Moves by a fraction of the visible width, cut to the bar's range: from 300 with a 1000 px
// viewport and 0.8, the target 1100 becomes 900 if that is the maximum.
void HorizontalScrollArrows::scrollBy(int direction) {
  QScrollBar* bar = rail_->horizontalScrollBar();
  const double target =
      std::clamp(bar->value() + rail_->viewport()->width() * fraction_ * direction,
                 double(bar->minimum()), double(bar->maximum()));
  scrollAnim_->stop();
  // A click during a scroll counts from the position reached, so two quick clicks travel less than
  // two full steps.
  scrollAnim_->setStartValue(double(bar->value()));
  scrollAnim_->setEndValue(target);
  scrollAnim_->start();
}

void HorizontalScrollArrows::update2() {
  QScrollBar* bar = rail_->horizontalScrollBar();
  // Within one pixel of an end counts as being there.
  const bool l = bar->value() > bar->minimum() + 1.0;
  const bool r = bar->value() < bar->maximum() - 1.0;
  // The bar reports each step of a scroll, but the fades need touching only when a side opens or
  // closes.
  if (l == canLeft_ && r == canRight_) return;
  canLeft_ = l;
  canRight_ = r;
  applyVisibility();
}

bool HorizontalScrollArrows::leftShown() const { return mouseConnected_ && hovering_ && canLeft_; }
bool HorizontalScrollArrows::rightShown() const {
  return mouseConnected_ && hovering_ && canRight_;
}

void HorizontalScrollArrows::applyVisibility() {
  for (auto [button, shown] : {std::pair{left_, leftShown()}, std::pair{right_, rightShown()}}) {
    auto* fade = button->findChild<QPropertyAnimation*>(QStringLiteral("arrow-fade"),
                                                         Qt::FindDirectChildrenOnly);
    // The button is not hidden again afterwards, as it must stay visible to fade out; zero opacity
    // and the mouse setting below then stand in for hiding.
    if (shown) button->setVisible(true);
    // An invisible arrow takes no clicks.
    button->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    button->raise();
    const double target = shown ? 1.0 : 0.0;
    // A fade already heading for this target runs on, since a restart would give it the full
    // duration again.
    if (fade->state() == QAbstractAnimation::Running && fade->endValue().toDouble() == target)
      continue;
    fade->stop();
    // From wherever the last fade left the arrow.
    fade->setStartValue(static_cast<QGraphicsOpacityEffect*>(button->graphicsEffect())->opacity());
    fade->setEndValue(target);
    fade->start();
  }
}

bool HorizontalScrollArrows::eventFilter(QObject* o, QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::TouchBegin:
    case QEvent::TabletPress: {
      bool mouse = true;
      if (e->type() == QEvent::TouchBegin || e->type() == QEvent::TabletPress) {
        mouse = false;
      } else if (e->type() != QEvent::HoverMove) {
        const auto* me = static_cast<const QMouseEvent*>(e);
        // A press that a touch or pen turned into a mouse event hides the arrows too.
        mouse = me->source() == Qt::MouseEventNotSynthesized &&
                (!me->device() || me->device()->type() == QInputDevice::DeviceType::Mouse);
      }
      // The last pointer used decides, so moving the mouse after a touch brings the arrows back.
      if (mouse != mouseConnected_) {
        mouseConnected_ = mouse;
        applyVisibility();
      }
      break;
    }
    case QEvent::Resize:
      // The viewport shares this filter, but only the rail's own size matters here.
      if (o == rail_) placeArrows();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(o, e);
}

void HorizontalScrollArrows::enterEvent(QEnterEvent*) {
  if (hovering_) return;
  hovering_ = true;
  applyVisibility();
}

void HorizontalScrollArrows::leaveEvent(QEvent*) {
  // Moving onto the rail or an arrow, both children, sends no leave to this widget, so the arrows
  // stay while the mouse is over them.
  if (!hovering_) return;
  hovering_ = false;
  applyVisibility();
}

void HorizontalScrollArrows::resizeEvent(QResizeEvent*) {
  rail_->setGeometry(rect());
  placeArrows();
  // A new width changes how far the rail can scroll, so the ends are checked again.
  update2();
}

void HorizontalScrollArrows::placeArrows() {
  // 36 is half the arrow's height of 72: a given centre of 100 puts the top at 64, as does
  // centring in a height of 200.
  const int top = arrowCenterY_ ? int(*arrowCenterY_ - 36) : (height() - 72) / 2;
  left_->move(8, top);
  right_->move(width() - 8 - right_->width(), top);
}
