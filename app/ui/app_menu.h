#pragma once
// AppMenu: a pop-up menu of the screens. Its entries are 48 px high; of checkable entries
// only the checked one shows a mark (a check in the primary colour, where the box would be,
// or at the end when an icon takes that place); the others show no box, their text still in
// line. GUI thread.

#include <QMenu>

class AppMenu : public QMenu {
  Q_OBJECT
public:
  static constexpr int kItemHeight = 48;
  explicit AppMenu(QWidget* parent = nullptr);
};
