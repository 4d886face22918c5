/*
 * Owns its items and places them in one routine, arrange, which can measure or move:
 * heightForWidth calls it with apply off, setGeometry with apply on, so both break runs by the
 * same rule. takeAt hands an item over to its caller, and the destructor and clear use it to empty
 * the list.
 */
#include "ui/flow_layout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget* parent, int spacing, int runSpacing)
    : QLayout(parent), spacing_(spacing), runSpacing_(runSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

void FlowLayout::clear() {
  while (QLayoutItem* item = takeAt(0)) {
    // Deferred, so that a widget's own signal handler may call clear().
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  invalidate();
}

QSize FlowLayout::minimumSize() const {
  QSize s;
  // Wide enough for the widest single item, as the others can wrap.
  for (const QLayoutItem* item : items_) s = s.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
  // One run of everything: the width a caller would need to avoid wrapping.
  int w = 0, h = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize s = item->sizeHint();
    w += (w > 0 ? spacing_ : 0) + s.width();
    h = std::max(h, s.height());
  }
  const QMargins m = contentsMargins();
  return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.marginsRemoved(m);
  int x = area.x(), y = area.y(), runHeight = 0;
  bool any = false;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize s = item->sizeHint();
    const int width = std::min(s.width(), std::max(area.width(), 1));
    // right() is the last pixel inside, hence the + 1. In 100 px with spacing 6, items of 40, 40
    // and 30 start at 0, 46 and 92; 92 + 30 exceeds 100, so the third wraps. The first test keeps
    // an item at the start of a run from wrapping again.
    if (x > area.x() && x + width > area.right() + 1) {
      x = area.x();
      y += runHeight + runSpacing_;
      runHeight = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), QSize(width, s.height())));
    x += width + spacing_;
    runHeight = std::max(runHeight, s.height());
    any = true;
  }
  // y already includes the top margin. Two runs 20 high with run spacing 4 and no margins give 44.
  return any ? y + runHeight - rect.y() + m.bottom() : m.top() + m.bottom();
}
