#pragma once
// Tab follows the layout: a control made after the ones shown below or beside it (a chip
// rebuilt, a button added once a track loads) would otherwise come last in the Tab order.
// GUI thread.

#include <QList>

class QWidget;

namespace focusorder {

// Moves `widgets` (in this order, null ones skipped) right after `after` in the Tab order.
void placeAfter(QWidget* after, const QList<QWidget*>& widgets);
// Moves `widgets` to where `holder` sits in the Tab order: after the last control before it
// (holder, made with the page, keeps its place while children made later go to the end).
void placeAt(QWidget* holder, const QList<QWidget*>& widgets);
// The last control in or below `root` that Tab can reach when shown (root itself when none
// below it).
QWidget* lastStop(QWidget* root);
// The controls below `root` that Tab can reach when shown, in their Tab order.
QList<QWidget*> stops(QWidget* root);

}  // namespace focusorder
