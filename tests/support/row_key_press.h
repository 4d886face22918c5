#pragma once
// A key pressed on one row of a list, as a user reaches it: the list has the focus from the
// keyboard and the row is its current one. The list's answer is left to run for a moment.

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

inline void pressOnRow(QAbstractItemView* list, int row, Qt::Key key,
                       Qt::KeyboardModifiers mods = Qt::NoModifier) {
  list->setFocus(Qt::TabFocusReason);
  list->setCurrentIndex(list->model()->index(row, 0, list->rootIndex()));
  QTest::keyClick(list, key, mods);
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 50) QApplication::processEvents(QEventLoop::AllEvents, 10);
}
