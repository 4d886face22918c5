#pragma once
// Rows that answer the keyboard as they answer the pointer: Return or Enter on a list's
// current row does what a click on the row does, and the menu key (or Shift+F10) opens the
// row's options, as its options button does. Space is not the list's (rows are opened, not
// selected): it goes on to the window. The callbacks get the current row; a list without
// options leaves `options` empty. GUI thread; the keys live as long as the view.

#include <QModelIndex>
#include <functional>

class QAbstractItemView;

namespace rowkeys {

using RowAction = std::function<void(const QModelIndex&)>;
void install(QAbstractItemView* view, RowAction open, RowAction options = {});

}  // namespace rowkeys
