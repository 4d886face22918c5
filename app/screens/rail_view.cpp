/*
 * Keeps the cards in cards_, where a leaving card holds its place until it has collapsed. Indices
 * in the public interface are logical ones that skip leaving cards, and visualIndex turns them
 * into positions in cards_. animateTo applies the steps of railDiff as changes of each card's
 * presence t and starts the frame timer; stepAnimations then advances t, drops cards that are gone
 * and calls relayout. relayout sets the scroll range and placeCards turns t into position, mask
 * and opacity, which scrolling and focus changes also use.
 */
#include "screens/rail_view.h"

#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "player/artwork_list_images.h"
#include "screens/rail_card.h"
#include "screens/rail_diff.h"
#include "ui/shared_widgets.h"

namespace {

constexpr double kGrow = 1.03;
// The card's HoverGrow: room for the card grown by 3 % around its 110 px.
constexpr int kGrowBox = 114;

// Milliseconds since the first call, from a steady clock that changes of the system time don't
// disturb.
qint64 nowMs() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

// Slow at both ends: 0.25 gives 0.125, 0.5 gives 0.5 and 0.75 gives 0.875.
double easeInOut(double t) { return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2; }
double easeIn(double t) { return t * t; }

}  // namespace

// t runs linearly from from to to over ms; the easing is applied where t is used, for the slot's
// width and the opacity.
struct RailView::Card {
  RailItem item;
  double t = 1.0;  // presence: 0 gone, 1 fully in
  double from = 1.0, to = 1.0;
  qint64 start = 0;
  int ms = 0;
  bool leaving = false;
  HoverGrow* grow = nullptr;  // a child of the viewport, holding body
  RailCard* body = nullptr;

  ~Card() {
    // It may be the widget an event is on its way through.
    grow->hide();
    grow->deleteLater();
  }
  // The exact comparison works because stepAnimations assigns to itself at the end instead of an
  // interpolated value.
  bool moving() const { return t != to; }
};

RailView::RailView(QWidget* parent)
    : QAbstractScrollArea(parent), images_(new ArtworkListImages(this)), frame_(new QTimer(this)) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFixedHeight(kHeight);
  setFocusPolicy(Qt::StrongFocus);
  a11y::setRole(this, QAccessible::List);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  frame_->setInterval(16);
  connect(frame_, &QTimer::timeout, this, &RailView::stepAnimations);
  connect(images_, &ArtworkListImages::updated, viewport(), qOverload<>(&QWidget::update));
}

// cards_ is destroyed before the base class deletes the viewport's children, so ~Card can still
// reach its grow widget.
RailView::~RailView() = default;

QSize RailView::sizeHint() const { return {kCard * 3, kHeight}; }

QString RailView::accessibleItemName(int index) const {
  const QList<RailItem> shown = items();
  if (index < 0 || index >= shown.size()) return {};
  const RailItem& item = shown[index];
  return item.subtitle.isEmpty() || item.seeAll ? item.title
                                                : item.title + QStringLiteral(", ") + item.subtitle;
}

QRect RailView::accessibleItemRect(int index) const {
  // cardRect is relative to the viewport, while this rectangle is relative to the rail.
  return cardRect(index).translated(viewport()->pos());
}

void RailView::activateAccessibleItem(int index) {
  if (index >= 0 && index < count()) emit activated(index);
}

QList<RailItem> RailView::items() const {
  QList<RailItem> out;
  for (const auto& c : cards_)
    if (!c->leaving) out << c->item;
  return out;
}

int RailView::count() const {
  return int(std::count_if(cards_.begin(), cards_.end(), [](const auto& c) { return !c->leaving; }));
}

bool RailView::animating() const {
  return std::any_of(cards_.begin(), cards_.end(), [](const auto& c) { return c->moving(); });
}

// With A, B leaving and C, logical 1 gives 2. One past the last gives cards_.size(), which
// animateTo uses to insert at the end and other callers check for.
int RailView::visualIndex(int logical) const {
  int seen = 0;
  for (int i = 0; i < int(cards_.size()); ++i) {
    if (cards_[size_t(i)]->leaving) continue;
    if (seen++ == logical) return i;
  }
  return int(cards_.size());
}

std::shared_ptr<RailView::Card> RailView::makeCard(const RailItem& item, double t) {
  auto c = std::make_shared<Card>();
  c->item = item;
  c->t = t;
  c->body = new RailCard(item, images_);
  c->grow = new HoverGrow(c->body, kGrow, viewport());
  c->grow->resize(kGrowBox, kHeight);
  return c;
}

void RailView::setItems(const QList<RailItem>& items) {
  // A card that stays keeps its widgets, so its title glides on undisturbed.
  std::vector<std::shared_ptr<Card>> next;
  for (const RailItem& item : items) {
    // Cards taken earlier in the loop leave null pointers behind, hence the test of c. A second
    // item with the same key therefore gets a card of its own.
    const auto kept = std::find_if(cards_.begin(), cards_.end(), [&](const auto& c) {
      return c && !c->leaving && c->item.key == item.key;
    });
    if (kept == cards_.end()) {
      next.push_back(makeCard(item, 1.0));
      continue;
    }
    auto c = std::move(*kept);
    c->item = item;
    c->body->setItem(item);
    next.push_back(std::move(c));
  }
  // Destroys the cards that were not taken over, those still leaving among them.
  cards_ = std::move(next);
  pressed_ = -1;
  // An emptied rail ends with -1, no current card.
  if (current_ >= count()) current_ = count() - 1;
  relayout();
}

void RailView::animateTo(const QList<RailItem>& next) {
  QStringList shown, keys;
  for (const RailItem& i : items()) shown << i.key;
  for (const RailItem& i : next) keys << i.key;
  // A hidden or empty rail has nothing to animate from and takes the list at once.
  if (!isVisible() || cards_.empty()) {
    setItems(next);
    return;
  }
  const qint64 now = nowMs();
  // Starts from the present t, so a card removed when it is 0.4 in shrinks from there without a
  // jump.
  const auto startMove = [now](Card& c, double to, int ms) {
    c.from = c.t;
    c.to = to;
    c.start = now;
    c.ms = ms;
  };
  // Step indices don't count leaving cards, yet those remain in cards_, so each index is mapped
  // anew as its step applies. A moved card is there twice for a while: its old card collapsing and
  // a new one growing.
  for (const RailStep& step : railDiff(shown, keys)) {
    if (step.kind == RailStep::Remove) {
      auto& c = cards_[size_t(visualIndex(step.index))];
      c->leaving = true;
      startMove(*c, 0.0, step.ms);
    } else {
      auto c = makeCard(next[step.index], 0.0);
      startMove(*c, 1.0, step.ms);
      cards_.insert(cards_.begin() + visualIndex(step.index), c);
    }
  }
  // Cards that stay take the new values (a favourite star, a new label).
  int logical = 0;
  // After the last step the cards that aren't leaving match next one to one, so logical stays in
  // range.
  for (auto& c : cards_) {
    if (c->leaving) continue;
    c->item = next[logical++];
    c->body->setItem(c->item);
  }
  if (!frame_->isActive()) frame_->start();
  relayout();
}

// Adds up the eased slots before the card but returns its full width, even while it grows. At rest
// and unscrolled, index 2 starts at 16 + 2 * 122 = 260; an index out of range gives an empty
// rectangle.
QRect RailView::cardRect(int index) const {
  double x = kPadding - horizontalScrollBar()->value();
  int logical = 0;
  for (const auto& c : cards_) {
    const double slot = (kCard + kGap) * easeInOut(c->t);
    if (!c->leaving) {
      if (logical == index) return QRect(int(x), 0, kCard, kHeight);
      ++logical;
    }
    x += slot;
  }
  return {};
}

double RailView::cardScale(int index) const {
  const int i = visualIndex(index);
  return i < int(cards_.size()) ? cards_[size_t(i)]->grow->currentScale() : 1.0;
}

RailCard* RailView::card(int index) const {
  const int i = visualIndex(index);
  return i < int(cards_.size()) ? cards_[size_t(i)]->body : nullptr;
}

int RailView::logicalAt(const QPoint& pos) const {
  for (int i = 0; i < count(); ++i)
    if (cardRect(i).contains(pos)) return i;
  return -1;
}

void RailView::relayout() {
  // The last card has no gap after it, hence the subtraction: three cards at rest need 20 + 366 =
  // 386 px.
  double width = 2 * kPadding - kGap;
  for (const auto& c : cards_) width += (kCard + kGap) * easeInOut(c->t);
  QScrollBar* bar = horizontalScrollBar();
  bar->setRange(0, std::max(0, int(std::ceil(width)) - viewport()->width()));
  bar->setPageStep(viewport()->width());
  bar->setSingleStep(kCard / 2);
  // Called directly, because the bar reports a scroll only when its value changes.
  placeCards();
}

void RailView::placeCards() {
  double x = kPadding - horizontalScrollBar()->value();
  const int w = viewport()->width();
  int logical = 0;
  for (const auto& c : cards_) {
    // At t 0.5 the slot is 61 of 122 px, so the card moves 30.5 px to the left, and 2 px more for
    // the margin of the 114 px box around it.
    const double slot = (kCard + kGap) * easeInOut(c->t);
    // A card coming or going is centred in its narrower slot and cut to it.
    const int left = int(std::lround(x - (kCard + kGap - slot) / 2)) - (kGrowBox - kCard) / 2;
    c->grow->move(left, 0);
    const bool whole = c->t >= 1.0;
    if (whole)
      c->grow->clearMask();
    else
      c->grow->setMask(QRect(int(x) - left, 0, int(std::ceil(slot)), kHeight));
    const double opacity = easeIn(c->t);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(c->grow->graphicsEffect());
    if (opacity < 1.0) {
      if (!fade) {
        fade = new QGraphicsOpacityEffect(c->grow);
        c->grow->setGraphicsEffect(fade);
      }
      fade->setOpacity(opacity);
    } else if (fade) {
      // Removing the effect also deletes it and spares a card at full opacity the offscreen
      // drawing.
      c->grow->setGraphicsEffect(nullptr);
    }
    // Cards out of sight rest, as a lazily built strip would not have them.
    const bool seen = slot > 0.5 && x + slot >= -kCard && x <= w + kCard;
    c->grow->setVisible(seen);
    // logical is the index of this card until the next line raises it, so the mark must be set
    // first.
    c->body->setFocusMark(!c->leaving && hasFocus() && logical == current_);
    if (!c->leaving) ++logical;
    x += slot;
  }
}

void RailView::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  relayout();
}

// The distances aren't needed, as placeCards works from the bar's value.
void RailView::scrollContentsBy(int, int) { placeCards(); }

void RailView::stepAnimations() {
  const qint64 now = nowMs();
  bool busy = false;
  for (auto& c : cards_) {
    if (c->t != c->to) {
      // Taken from elapsed time, so late ticks don't slow the move: 140 ms into a 280 ms removal,
      // t is 0.5. A duration of 0 ends at once.
      const double f = c->ms > 0 ? std::clamp(double(now - c->start) / c->ms, 0.0, 1.0) : 1.0;
      c->t = f >= 1.0 ? c->to : c->from + (c->to - c->from) * f;
    }
    busy = busy || c->t != c->to;
  }
  const auto gone = std::remove_if(cards_.begin(), cards_.end(),
                                   [](const auto& c) { return c->leaving && c->t <= 0.0; });
  if (gone != cards_.end()) cards_.erase(gone, cards_.end());
  if (!busy) frame_->stop();
  // Runs after the timer may have stopped, so the last step still sets the final positions and
  // scroll range.
  relayout();
}

void RailView::setCurrentIndex(int index) {
  // Clamped, so Left on the first card and Right on the last stay put.
  current_ = count() == 0 ? -1 : std::clamp(index, 0, count() - 1);
  if (current_ >= 0) {
    const QRect r = cardRect(current_);
    QScrollBar* bar = horizontalScrollBar();
    // Scrolls just far enough to leave 16 px beside the card. In a 400 px viewport at value 0,
    // index 3 ends at 491, so the value becomes 107 and the card ends at 384.
    if (r.left() < kPadding)
      bar->setValue(bar->value() + r.left() - kPadding);
    else if (r.right() > viewport()->width() - kPadding)
      bar->setValue(bar->value() + r.right() - viewport()->width() + kPadding);
  }
  // Needed even without a scroll, to move the focus mark.
  placeCards();
  a11y::itemFocused(this, current_);
}

void RailView::mousePressEvent(QMouseEvent* e) {
  // Only remembers the card; it opens when the button is released over the same one, so dragging
  // off it cancels.
  pressed_ = e->button() == Qt::LeftButton ? logicalAt(e->position().toPoint()) : -1;
  if (pressed_ >= 0) {
    current_ = pressed_;
    placeCards();
  }
}

void RailView::mouseReleaseEvent(QMouseEvent* e) {
  const int at = logicalAt(e->position().toPoint());
  const int was = std::exchange(pressed_, -1);
  if (e->button() == Qt::LeftButton && was >= 0 && at == was) emit activated(at);
}

void RailView::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Left:
      setCurrentIndex(current_ - 1);
      return;
    case Qt::Key_Right:
      setCurrentIndex(current_ + 1);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (current_ >= 0 && current_ < count()) emit activated(current_);
      return;
    default:
      QAbstractScrollArea::keyPressEvent(e);
  }
}

void RailView::focusInEvent(QFocusEvent* e) {
  // The first focus picks the first card, so Enter and the arrows have one to act on.
  if (current_ < 0 && count() > 0) current_ = 0;
  placeCards();
  QAbstractScrollArea::focusInEvent(e);
  a11y::itemFocused(this, current_);
}

void RailView::focusOutEvent(QFocusEvent* e) {
  // placeCards asks hasFocus() itself, so the same call that shows the mark on gaining focus takes
  // it away here.
  placeCards();
  QAbstractScrollArea::focusOutEvent(e);
}

void RailView::wheelEvent(QWheelEvent* e) {
  // A vertical wheel belongs to the page around the rail.
  if (e->angleDelta().x() == 0) {
    e->ignore();
    return;
  }
  QAbstractScrollArea::wheelEvent(e);
}
