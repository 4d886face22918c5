#include "ui/focus_order.h"

#include <QWidget>

namespace focusorder {

void placeAfter(QWidget* after, const QList<QWidget*>& widgets) {
  QWidget* previous = after;
  for (QWidget* w : widgets) {
    if (!w || !previous) continue;
    QWidget::setTabOrder(previous, w);
    previous = w;
  }
}

void placeAt(QWidget* holder, const QList<QWidget*>& widgets) {
  if (!holder) return;
  QWidget* window = holder->window();
  for (QWidget* w = holder->previousInFocusChain(); w && w != holder && w != window;
       w = w->previousInFocusChain())
    // Not a holder around it either: Qt puts what follows a control after all it holds.
    if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !holder->isAncestorOf(w) &&
        !w->isAncestorOf(holder) && !widgets.contains(w)) {
      placeAfter(w, widgets);
      return;
    }
}

QList<QWidget*> stops(QWidget* root) {
  QList<QWidget*> out;
  if (!root) return out;
  // Children made later join the window's chain at its end, not beside their parent: the
  // whole ring is walked.
  QWidget* window = root->window();
  for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
    if (root->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) out << w;
  return out;
}

QWidget* lastStop(QWidget* root) {
  const QList<QWidget*> all = stops(root);
  return all.isEmpty() ? root : all.last();
}

}  // namespace focusorder
