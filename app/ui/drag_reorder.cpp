/*
 * Turns a drop point into a row index by comparing it with the middle of the row under it.
 */
#include "ui/drag_reorder.h"

#include <QAbstractItemView>

int reorderTarget(const QAbstractItemView& view, const QPoint& at, int from, int count) {
  const QModelIndex over = view.indexAt(at);
  if (!over.isValid()) return count - 1;
  int to = over.row();
  const int middle = view.visualRect(over).center().y();
  // Row 1 dropped on the upper half of row 4 gives 3: without row 1, row 4 is row 3.
  if (from < to && at.y() < middle)
    --to;
  else if (from > to && at.y() > middle)
    ++to;
  return to;
}
