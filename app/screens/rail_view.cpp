#include "screens/rail_view.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "l10n/app_localizations.h"
#include "library/library_item_delegate.h"
#include "player/artwork_list_images.h"
#include "player/artwork_paint.h"
#include "screens/rail_diff.h"
#include "ui/app_icons.h"
#include "ui/row_paint.h"
#include "ui/shared_widgets.h"
#include "ui/theme.h"

namespace {

constexpr uint kRailAlbumIcon = 0xE019;
constexpr uint kRailStarIcon = 0xE838;
constexpr uint kSeeAllIcon = 0xE5C8;
constexpr double kGrow = 1.03;
constexpr int kArtTop = 6;
constexpr int kTitleTop = kArtTop + RailView::kCard + 6;
constexpr int kTitleHeight = 18;
constexpr int kSubtitleHeight = 16;
const QColor kAmber(0xFF, 0xC1, 0x07);

qint64 nowMs() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

double easeInOut(double t) { return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2; }
double easeIn(double t) { return t * t; }

QFont titleFont(const QFont& base) {
  QFont f = base;
  f.setPixelSize(13);
  f.setWeight(QFont::DemiBold);
  return f;
}

QFont subtitleFont(const QFont& base) {
  QFont f = base;
  f.setPixelSize(11);
  return f;
}

}  // namespace

struct RailView::Card {
  RailItem item;
  double t = 1.0;  // presence: 0 gone, 1 fully in
  double from = 1.0, to = 1.0;
  qint64 start = 0;
  int ms = 0;
  bool leaving = false;
  // The growth under the mouse, the one HoverGrow runs.
  std::unique_ptr<HoverGrowMotion> grow;

  bool moving() const { return t != to || (grow && grow->running()); }
};

RailView::RailView(QWidget* parent)
    : QAbstractScrollArea(parent), images_(new ArtworkListImages(this)), frame_(new QTimer(this)) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFixedHeight(kHeight);
  setFocusPolicy(Qt::StrongFocus);
  a11y::setRole(this, QAccessible::List);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  frame_->setInterval(16);
  connect(frame_, &QTimer::timeout, this, &RailView::stepAnimations);
  connect(images_, &ArtworkListImages::updated, viewport(), qOverload<>(&QWidget::update));
}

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

int RailView::visualIndex(int logical) const {
  int seen = 0;
  for (int i = 0; i < int(cards_.size()); ++i) {
    if (cards_[size_t(i)]->leaving) continue;
    if (seen++ == logical) return i;
  }
  return int(cards_.size());
}

void RailView::setItems(const QList<RailItem>& items) {
  cards_.clear();
  for (const RailItem& item : items) {
    auto c = std::make_shared<Card>();
    c->item = item;
    cards_.push_back(c);
  }
  hovered_ = pressed_ = -1;
  if (current_ >= count()) current_ = count() - 1;
  restartGlide();
  relayout();
}

void RailView::animateTo(const QList<RailItem>& next) {
  QStringList shown, keys;
  for (const RailItem& i : items()) shown << i.key;
  for (const RailItem& i : next) keys << i.key;
  if (!isVisible() || cards_.empty()) {
    setItems(next);
    return;
  }
  const qint64 now = nowMs();
  const auto startMove = [now](Card& c, double to, int ms) {
    c.from = c.t;
    c.to = to;
    c.start = now;
    c.ms = ms;
  };
  for (const RailStep& step : railDiff(shown, keys)) {
    if (step.kind == RailStep::Remove) {
      auto& c = cards_[size_t(visualIndex(step.index))];
      c->leaving = true;
      startMove(*c, 0.0, step.ms);
    } else {
      auto c = std::make_shared<Card>();
      c->item = next[step.index];
      c->t = 0.0;
      startMove(*c, 1.0, step.ms);
      cards_.insert(cards_.begin() + visualIndex(step.index), c);
    }
  }
  // Cards that stay take the new values (a favourite star, a new label).
  int logical = 0;
  for (auto& c : cards_)
    if (!c->leaving) c->item = next[logical++];
  hovered_ = -1;
  if (!frame_->isActive()) frame_->start();
  relayout();
}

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
  if (i >= int(cards_.size())) return 1.0;
  const auto& grow = cards_[size_t(i)]->grow;
  return grow ? grow->current() : 1.0;
}

int RailView::logicalAt(const QPoint& pos) const {
  for (int i = 0; i < count(); ++i)
    if (cardRect(i).contains(pos)) return i;
  return -1;
}

void RailView::relayout() {
  double width = 2 * kPadding - kGap;
  for (const auto& c : cards_) width += (kCard + kGap) * easeInOut(c->t);
  QScrollBar* bar = horizontalScrollBar();
  bar->setRange(0, std::max(0, int(std::ceil(width)) - viewport()->width()));
  bar->setPageStep(viewport()->width());
  bar->setSingleStep(kCard / 2);
  viewport()->update();
}

void RailView::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  relayout();
}

void RailView::scrollContentsBy(int, int) { viewport()->update(); }

void RailView::stepAnimations() {
  const qint64 now = nowMs();
  bool busy = false;
  for (auto& c : cards_) {
    if (c->t != c->to) {
      const double f = c->ms > 0 ? std::clamp(double(now - c->start) / c->ms, 0.0, 1.0) : 1.0;
      c->t = f >= 1.0 ? c->to : c->from + (c->to - c->from) * f;
    }
    busy = busy || c->t != c->to;
  }
  const auto gone = std::remove_if(cards_.begin(), cards_.end(),
                                   [](const auto& c) { return c->leaving && c->t <= 0.0; });
  if (gone != cards_.end()) cards_.erase(gone, cards_.end());
  if (!glideKey_.isEmpty()) busy = true;
  if (!busy) frame_->stop();
  relayout();
}

void RailView::restartGlide() {
  glideKey_.clear();
  glideOffset_ = 0.0;
  const int target = hovered_ >= 0 ? hovered_ : (hasFocus() ? current_ : -1);
  if (target < 0 || target >= count()) return;
  const RailItem item = items()[target];
  const bool titleLong =
      QFontMetricsF(titleFont(font())).horizontalAdvance(item.title) > kCard;
  const bool subtitleLong =
      item.subtitleScrolls &&
      QFontMetricsF(subtitleFont(font())).horizontalAdvance(item.subtitle) > kCard;
  if (!titleLong && !subtitleLong) return;
  glideKey_ = item.key;
  glideStart_ = nowMs();
  if (!frame_->isActive()) frame_->start();
}

void RailView::setHovered(int logical) {
  if (logical == hovered_) return;
  int index = 0;
  for (auto& c : cards_) {
    if (c->leaving) continue;
    const bool on = index == logical;
    if (on && !c->grow) {
      c->grow = std::make_unique<HoverGrowMotion>(kGrow);
      connect(c->grow.get(), &HoverGrowMotion::changed, viewport(),
              qOverload<>(&QWidget::update));
    }
    if (c->grow) c->grow->setHover(on);
    ++index;
  }
  hovered_ = logical;
  viewport()->setCursor(logical >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  restartGlide();
}

void RailView::setCurrentIndex(int index) {
  current_ = count() == 0 ? -1 : std::clamp(index, 0, count() - 1);
  if (current_ >= 0) {
    const QRect r = cardRect(current_);
    QScrollBar* bar = horizontalScrollBar();
    if (r.left() < kPadding)
      bar->setValue(bar->value() + r.left() - kPadding);
    else if (r.right() > viewport()->width() - kPadding)
      bar->setValue(bar->value() + r.right() - viewport()->width() + kPadding);
  }
  restartGlide();
  viewport()->update();
  a11y::itemFocused(this, current_);
}

void RailView::mouseMoveEvent(QMouseEvent* e) {
  setHovered(logicalAt(e->position().toPoint()));
  QAbstractScrollArea::mouseMoveEvent(e);
}

void RailView::leaveEvent(QEvent* e) {
  setHovered(-1);
  QAbstractScrollArea::leaveEvent(e);
}

void RailView::mousePressEvent(QMouseEvent* e) {
  pressed_ = e->button() == Qt::LeftButton ? logicalAt(e->position().toPoint()) : -1;
  if (pressed_ >= 0) {
    current_ = pressed_;
    viewport()->update();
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
  if (current_ < 0 && count() > 0) current_ = 0;
  restartGlide();
  viewport()->update();
  QAbstractScrollArea::focusInEvent(e);
  a11y::itemFocused(this, current_);
}

void RailView::focusOutEvent(QFocusEvent* e) {
  restartGlide();
  viewport()->update();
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

void RailView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // Glide: the marquee's course of rests and moves.
  if (!glideKey_.isEmpty()) {
    double longest = 0;
    for (const auto& c : cards_)
      if (c->item.key == glideKey_) {
        longest = std::max(QFontMetricsF(titleFont(font())).horizontalAdvance(c->item.title),
                           c->item.subtitleScrolls ? QFontMetricsF(subtitleFont(font()))
                                                         .horizontalAdvance(c->item.subtitle)
                                                   : 0.0) -
                  kCard;
      }
    glideOffset_ = MarqueeText::offsetAt(nowMs() - glideStart_, std::max(0.0, longest));
  }
  double x = kPadding - horizontalScrollBar()->value();
  const int w = viewport()->width();
  int logical = 0;
  for (const auto& c : cards_) {
    const double slot = (kCard + kGap) * easeInOut(c->t);
    const bool focused = !c->leaving && hasFocus() && logical == current_;
    if (x + slot >= 0 && x <= w && slot > 0.5) {
      p.save();
      p.setClipRect(QRectF(x, 0, slot, kHeight));
      p.setOpacity(easeIn(c->t));
      paintCard(p, *c, x - (kCard + kGap - slot) / 2, focused);
      p.restore();
    }
    if (!c->leaving) ++logical;
    x += slot;
  }
}

void RailView::paintCard(QPainter& p, const Card& c, double x, bool focused) const {
  const ColorScheme& s = Theme::current();
  const RailItem& item = c.item;
  const QRectF art(x, kArtTop, kCard, kCard);
  if (const double grow = c.grow ? c.grow->current() : 1.0; grow != 1.0) {
    const QPointF centre(art.center().x(), kHeight / 2.0);
    p.translate(centre);
    p.scale(grow, grow);
    p.translate(-centre);
  }
  const bool gliding = !glideKey_.isEmpty() && item.key == glideKey_;
  const double glide = gliding ? glideOffset_ : 0.0;
  if (item.seeAll) {
    QPainterPath box;
    box.addRoundedRect(art, 8, 8);
    p.fillPath(box, s.surfaceContainerHigh);
    AppIcons::paint(p, QRectF(art.center() - QPointF(18, 18), QSizeF(36, 36)), kSeeAllIcon,
                    s.onSurfaceVariant);
  } else {
    const qreal dpr = devicePixelRatioF();
    const QImage image = images_->image(item.art, artworkPixelSize(art.size(), dpr));
    if (image.isNull())
      paintArtworkPending(p, art, 8);
    else
      drawArtwork(p, art, image, ArtworkFit::Cover, 8);
    if (item.albumBadge) {
      const QRectF badge(art.left() + 4, art.top() + 4, 20, 20);
      QPainterPath round;
      round.addRoundedRect(badge, 5, 5);
      p.fillPath(round, QColor(0, 0, 0, 120));
      AppIcons::paint(p, badge.adjusted(3, 3, -3, -3), kRailAlbumIcon, Qt::white);
    }
    if (item.star)
      AppIcons::paint(p, QRectF(art.right() - 26, art.top() + 2, 24, 24), kRailStarIcon, kAmber);
    if (item.localBadge) paintLocalBadge(p, QRectF(art.left() + 4, art.bottom() - 22, 18, 18));
  }
  if (focused) {
    p.setPen(QPen(s.primary, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(art.adjusted(-2, -2, 2, 2), 9, 9);
  }
  const auto line = [&](const QString& text, const QFont& f, const QColor& color, double top,
                        int height, bool glides) {
    const QRectF box(x, top, kCard, height);
    p.save();
    p.setClipRect(box, Qt::IntersectClip);
    p.setFont(f);
    p.setPen(color);
    if (glides) {
      p.drawText(box.translated(-glide, 0).adjusted(0, 0, glide + 2000, 0),
                 Qt::AlignLeft | Qt::AlignVCenter, text);
    } else {
      p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                 QFontMetrics(f).elidedText(text, Qt::ElideRight, kCard));
    }
    p.restore();
  };
  const QString title = item.seeAll ? l10n().statsSeeAll() : item.title;
  line(title, titleFont(font()), s.onSurface, kTitleTop, kTitleHeight, gliding);
  if (!item.subtitle.isEmpty())
    line(item.subtitle, subtitleFont(font()), s.onSurfaceVariant, kTitleTop + kTitleHeight,
         kSubtitleHeight, gliding && item.subtitleScrolls);
}
