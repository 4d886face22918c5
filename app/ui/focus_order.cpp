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

QWidget* lastStop(QWidget* root) {
  if (!root) return nullptr;
  QWidget* last = root;
  // A widget's descendants follow it in the focus chain.
  for (QWidget* w = root->nextInFocusChain(); w && w != root && root->isAncestorOf(w);
       w = w->nextInFocusChain())
    if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) last = w;
  return last;
}

}  // namespace focusorder
