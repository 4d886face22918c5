#pragma once
// HomeSectionsOrderScreen: the Home sections in the user's order, each row dragged by the
// handle at its end (or moved with Ctrl+Up and Ctrl+Down); every move is stored at once.
// "Default order" restores the default by removing the stored order; it is enabled only
// while the order differs from the default. GUI thread.

#include <QWidget>

#include "screens/home_sections.h"

class QListWidget;
class QPushButton;

// Pushes the page on the context's navigator (the settings' "Home section order" row).
void openHomeSectionsOrder(QWidget* context);

class HomeSectionsOrderScreen : public QWidget {
  Q_OBJECT
public:
  explicit HomeSectionsOrderScreen(QWidget* parent = nullptr);

  QList<HomeSection> order() const { return order_; }
  QListWidget* list() const { return list_; }
  QPushButton* resetButton() const { return reset_; }
  // A drop from index `from` to `to` (already adjusted for the removal).
  void move(int from, int to);
  // The handle's box in a row's rectangle (drags start only there).
  static QRect handleRect(const QRect& row);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void fill();
  void resetOrder();

  QList<HomeSection> order_;
  QListWidget* list_;
  QPushButton* reset_;
};
