/*
 * Lets a list view's current row be worked from the keyboard. An event filter, owned by the view,
 * sees key presses and keyboard context menus before the view does, runs the matching callback and
 * consumes the event. Other events, and keys pressed while there is no current row, go on to the
 * view.
 */
#include "ui/row_keys.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QKeyEvent>

namespace {

class RowKeys : public QObject {
public:
  RowKeys(QAbstractItemView* view, rowkeys::RowAction open, rowkeys::RowAction options)
      : QObject(view), view_(view), open_(std::move(open)), options_(std::move(options)) {
    view->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o != view_) return false;
    const QModelIndex current = view_->currentIndex();
    // A context menu raised by the mouse passes through, since it concerns the row under the
    // pointer, which need not be the current one.
    if (e->type() == QEvent::ContextMenu && options_ && current.isValid() &&
        static_cast<QContextMenuEvent*>(e)->reason() == QContextMenuEvent::Keyboard) {
      // Accepted: the sender must not go on to a right click of its own on the row.
      e->accept();
      options_(current);
      return true;
    }
    if (e->type() != QEvent::KeyPress || !current.isValid()) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    // The keypad's Enter carries KeypadModifier, which would otherwise make it fail the test for
    // no modifiers.
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    // Rows are opened, not selected: Space presses the row as Return does.
    const bool press = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter ||
                       k->key() == Qt::Key_Space;
    if (press && !mods && open_) {
      // Repeats of a held key are swallowed without a call, so one long press opens the row once.
      if (!k->isAutoRepeat()) open_(current);
      return true;
    }
    const bool menu = (k->key() == Qt::Key_Menu && !mods) ||
                      (k->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
    if (menu && options_) {
      if (!k->isAutoRepeat()) options_(current);
      return true;
    }
    return false;
  }

private:
  QAbstractItemView* view_;
  rowkeys::RowAction open_, options_;
};

}  // namespace

namespace rowkeys {
QObject* install(QAbstractItemView* view, RowAction open, RowAction options) {
  return view ? new RowKeys(view, std::move(open), std::move(options)) : nullptr;
}
}  // namespace rowkeys
