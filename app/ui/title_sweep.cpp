/*
 * Scrolls titles too wide for their row back and forth inside an item view. Painting drives it: a
 * delegate calls drawRowTitle, which finds the sweep attached to the view, computes the offset
 * from elapsed time and starts the timer. Ticks then request repaints until nothing is left to
 * move. Depending on the mode, one clock serves the hovered row, or a list holds a course for each
 * overflowing row.
 */
#include "ui/title_sweep.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "ui/row_paint.h"

TitleSweep* TitleSweep::attach(QAbstractItemView* view, Rows rows) {
  if (!view) return nullptr;
  // A view keeps a single sweep; a second attach returns the existing one with its original mode,
  // whatever rows says.
  if (auto* existing = view->findChild<TitleSweep*>(QString(), Qt::FindDirectChildrenOnly))
    return existing;
  return new TitleSweep(view, rows);
}

TitleSweep* TitleSweep::of(const QStyleOptionViewItem& option) {
  const QWidget* w = option.widget;
  return w ? w->findChild<TitleSweep*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

TitleSweep::TitleSweep(QAbstractItemView* view, Rows rows)
    : QObject(view), view_(view), rows_(rows), timer_(new QTimer(this)) {
  timer_->setInterval(16);
  connect(timer_, &QTimer::timeout, this, &TitleSweep::tick);
  // Without tracking, mouse moves arrive only while a button is held, and hovering would go
  // unnoticed.
  view->setMouseTracking(true);
  view->viewport()->installEventFilter(this);
}

// A cycle is rest, sweep out, rest at the end, sweep back. The sweep's duration grows with
// distance, so long and short titles move at the same speed. Negative times count as 0.
double TitleSweep::offsetAt(qint64 ms, double distance) {
  if (distance <= 0) return 0;
  const double sweep = distance / kSpeed * 1000.0;
  const double cycle = 2 * kRestMs + 2 * sweep;
  const double t = std::fmod(double(std::max<qint64>(0, ms)), cycle);
  if (t < kRestMs) return 0;
  if (t < kRestMs + sweep) return distance * (t - kRestMs) / sweep;
  if (t < 2 * kRestMs + sweep) return distance;
  return distance * (1.0 - (t - 2 * kRestMs - sweep) / sweep);
}

qint64 TitleSweep::now() const {
  static QElapsedTimer monotonic = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return frozenNow_ ? *frozenNow_ : monotonic.elapsed();
}

bool TitleSweep::ticking() const { return timer_->isActive(); }

double TitleSweep::offsetFor(const QModelIndex& index, const QRect& rect, const QString& text,
                             int width) {
  // A 260-pixel text in a 200-pixel rect has 60 pixels to travel.
  const int overflow = width - rect.width();
  auto it = std::find_if(running_.begin(), running_.end(),
                         [&](const Course& c) { return c.index == index; });
  if (it == running_.end()) {
    running_.push_back({QPersistentModelIndex(index), text, overflow, rect.width(), now(), rect});
    it = running_.end() - 1;
  } else if (it->text != text || it->width != rect.width()) {
    // A new text or width starts the course again, as a new layout does.
    *it = {QPersistentModelIndex(index), text, overflow, rect.width(), now(), rect};
  }
  it->rect = rect;
  // The offset is remembered so that tick() can tell whether this row would look any different
  // now.
  it->drawn = offsetAt(now() - it->start, overflow);
  return it->drawn;
}

int TitleSweep::draw(QPainter& p, const QModelIndex& index, const QRect& rect, const QString& text,
                     const QFont& font, const QColor& color) {
  const QFontMetrics fm(font);
  const int width = fm.horizontalAdvance(text);
  const bool overflows = width > rect.width();
  // Forgets the course of a title that fits again, so a later overflow begins from the resting
  // position.
  if (rows_ == Rows::Overflowing && !overflows)
    std::erase_if(running_, [&](const Course& c) { return c.index == index; });
  if (!overflows || (rows_ == Rows::Hovered && (!hovered_.isValid() || index != hovered_)))
    return drawElided(p, rect, text, font, color);
  double offset = 0;
  if (rows_ == Rows::Hovered) {
    // Kept for tick(), which repaints just this rectangle.
    rect_ = rect;
    offset = offsetAt(clock_.elapsed(), width - rect.width());
  } else {
    offset = offsetFor(index, rect, text, width);
  }
  // Painting is what starts the timer; tick() and hover() stop it.
  if (!timer_->isActive() && view_->isVisible()) timer_->start();
  p.save();
  p.setClipRect(rect, Qt::IntersectClip);
  p.setFont(font);
  p.setPen(color);
  p.drawText(QRectF(rect.left() - offset, rect.top(), width + 1, rect.height()),
             Qt::AlignVCenter | Qt::AlignLeft, text);
  p.restore();
  return rect.width();
}

// Restarts the clock so the newly hovered title begins at rest, and repaints both rows: the old
// one returns to its elided form.
void TitleSweep::hover(const QModelIndex& index) {
  if (rows_ != Rows::Hovered || index == hovered_) return;
  const QModelIndex old = hovered_;
  hovered_ = index;
  clock_.restart();
  timer_->stop();  // the next paint starts it when the title overflows
  if (old.isValid()) view_->update(old);
  if (index.isValid()) view_->update(index);
}

void TitleSweep::tick() {
  if (!view_->isVisible()) {
    timer_->stop();
    running_.clear();
    return;
  }
  if (rows_ == Rows::Hovered) {
    if (!hovered_.isValid()) {
      timer_->stop();
      return;
    }
    view_->viewport()->update(rect_);
    return;
  }
  // Rows scrolled away or gone start again when they come back, as rebuilt rows would.
  const QRect shown = view_->viewport()->rect();
  // This must precede the repaint loop, which would otherwise use rectangles of rows that have
  // been removed or scrolled off.
  std::erase_if(running_, [&](const Course& c) {
    return !c.index.isValid() || !view_->visualRect(c.index).intersects(shown);
  });
  if (running_.empty()) {
    timer_->stop();
    return;
  }
  // Rows in a rest phase keep the same offset and cost no repaint, though the timer goes on
  // running for them.
  for (const Course& c : running_)
    if (offsetAt(now() - c.start, c.overflow) != c.drawn) view_->viewport()->update(c.rect);
}

bool TitleSweep::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_->viewport()) {
    switch (event->type()) {
      case QEvent::MouseMove:
        hover(view_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
        break;
      case QEvent::Leave:
        hover({});
        break;
      case QEvent::Hide:
        hover({});
        // hover() returns early in the overflowing mode, so the timer and the courses are cleared
        // here as well.
        timer_->stop();
        running_.clear();
        break;
      default:
        break;
    }
  }
  // Events are observed, not consumed: the view still handles them as usual.
  return QObject::eventFilter(watched, event);
}

// Views without an attached sweep, and options without a widget, get a plain elided title, so a
// delegate can call this for any view.
int drawRowTitle(QPainter& p, const QStyleOptionViewItem& option, const QModelIndex& index,
                 const QRect& rect, const QString& text, const QFont& font, const QColor& color) {
  if (TitleSweep* sweep = TitleSweep::of(option))
    return sweep->draw(p, index, rect, text, font, color);
  return drawElided(p, rect, text, font, color);
}
