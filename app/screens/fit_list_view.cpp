/*
 * Keeps the view's fixed height equal to the sum of its row heights and leaves scrolling to the
 * nearest QScrollArea above it. Changes of the model's rows lead to fit(). Wheel events and moves
 * of the current row look the area up each time, so no pointer to it is kept.
 */
#include "screens/fit_list_view.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QWheelEvent>

FitListView::FitListView(QWidget* parent) : QListView(parent) {
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setMouseTracking(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FitListView::setModel(QAbstractItemModel* m) {
  QListView::setModel(m);
  if (!m) return;
  connect(m, &QAbstractItemModel::modelReset, this, &FitListView::fit);
  connect(m, &QAbstractItemModel::layoutChanged, this, &FitListView::fit);
  connect(m, &QAbstractItemModel::rowsInserted, this, &FitListView::fit);
  connect(m, &QAbstractItemModel::rowsRemoved, this, &FitListView::fit);
  fit();
}

void FitListView::fit() {
  int h = 0;
  if (QAbstractItemModel* m = model()) {
    const int n = m->rowCount(rootIndex());
    for (int i = 0; i < n; ++i) h += sizeHintForRow(i);
  }
  // Without a model or rows only the frame's height remains.
  setFixedHeight(h + 2 * frameWidth());
}

QScrollArea* FitListView::enclosingScrollArea() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
  return nullptr;
}

void FitListView::wheelEvent(QWheelEvent* e) {
  if (QScrollArea* area = enclosingScrollArea()) {
    // The viewport is the widget whose wheel events a scroll area turns into scrolling.
    QCoreApplication::sendEvent(area->viewport(), e);
    return;
  }
  QListView::wheelEvent(e);
}

void FitListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QListView::currentChanged(current, previous);
  QScrollArea* area = enclosingScrollArea();
  if (!area || !current.isValid() || !area->widget()) return;
  const QRect r = visualRect(current);
  const QPoint at = viewport()->mapTo(area->widget(), r.center());
  // The point is the row's centre, so the margin of half a row plus 4 brings the whole row in: a
  // 40 pixel row gets 24 pixels either way.
  area->ensureVisible(at.x(), at.y(), 0, r.height() / 2 + 4);
}
