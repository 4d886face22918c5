#pragma once
// Reordering the rows of a list by dragging: where a row dragged from `from` lands when
// dropped at a point, counted in the list without the row, so that it ends up exactly where
// it was dropped (over the upper half of a row: above it; over the lower half: below it;
// below the last row: last). GUI thread.

class QAbstractItemView;
class QPoint;

int reorderTarget(const QAbstractItemView& view, const QPoint& at, int from, int count);
