#include "ui/title_sweep.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <cmath>

#include "ui/row_paint.h"

TitleSweep* TitleSweep::attach(QAbstractItemView* view) {
  if (!view) return nullptr;
  if (auto* existing = view->findChild<TitleSweep*>(QString(), Qt::FindDirectChildrenOnly))
    return existing;
  return new TitleSweep(view);
}

TitleSweep* TitleSweep::of(const QStyleOptionViewItem& option) {
  const QWidget* w = option.widget;
  return w ? w->findChild<TitleSweep*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

TitleSweep::TitleSweep(QAbstractItemView* view)
    : QObject(view), view_(view), timer_(new QTimer(this)) {
  timer_->setInterval(16);
  connect(timer_, &QTimer::timeout, this, &TitleSweep::tick);
  view->setMouseTracking(true);
  view->viewport()->installEventFilter(this);
}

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

int TitleSweep::draw(QPainter& p, const QModelIndex& index, const QRect& rect, const QString& text,
                     const QFont& font, const QColor& color) {
  const QFontMetrics fm(font);
  const int width = fm.horizontalAdvance(text);
  if (!hovered_.isValid() || index != hovered_ || width <= rect.width())
    return drawElided(p, rect, text, font, color);
  rect_ = rect;
  if (!timer_->isActive()) timer_->start();
  const double offset = offsetAt(clock_.elapsed(), width - rect.width());
  p.save();
  p.setClipRect(rect, Qt::IntersectClip);
  p.setFont(font);
  p.setPen(color);
  p.drawText(QRectF(rect.left() - offset, rect.top(), width + 1, rect.height()),
             Qt::AlignVCenter | Qt::AlignLeft, text);
  p.restore();
  return rect.width();
}

void TitleSweep::hover(const QModelIndex& index) {
  if (index == hovered_) return;
  const QModelIndex old = hovered_;
  hovered_ = index;
  clock_.restart();
  timer_->stop();  // the next paint starts it when the title overflows
  if (old.isValid()) view_->update(old);
  if (index.isValid()) view_->update(index);
}

void TitleSweep::tick() {
  if (!hovered_.isValid() || !view_->isVisible()) {
    timer_->stop();
    return;
  }
  view_->viewport()->update(rect_);
}

bool TitleSweep::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_->viewport()) {
    switch (event->type()) {
      case QEvent::MouseMove:
        hover(view_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
        break;
      case QEvent::Leave:
      case QEvent::Hide:
        hover({});
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

int drawRowTitle(QPainter& p, const QStyleOptionViewItem& option, const QModelIndex& index,
                 const QRect& rect, const QString& text, const QFont& font, const QColor& color) {
  if (TitleSweep* sweep = TitleSweep::of(option))
    return sweep->draw(p, index, rect, text, font, color);
  return drawElided(p, rect, text, font, color);
}
