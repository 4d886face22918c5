#pragma once
// Rows that answer the keyboard as they answer the pointer: Return, Enter or Space on a
// list's current row does what a click on the row does, and the menu key (or Shift+F10)
// opens the row's options, as its options button does. The callbacks get the current row; a
// list without options leaves `options` empty. GUI thread; the keys live as long as the view,
// or as the object returned when its owner takes it (a row kind that is made again).

#include <QModelIndex>
#include <functional>

class QAbstractItemView;
class QObject;

namespace rowkeys {

using RowAction = std::function<void(const QModelIndex&)>;
QObject* install(QAbstractItemView* view, RowAction open, RowAction options = {});

}  // namespace rowkeys
