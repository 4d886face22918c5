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
