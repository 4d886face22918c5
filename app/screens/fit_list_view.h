#pragma once
// FitListView: a list as tall as its rows, for pages where the list is one part of a longer
// scrolling page (a header above it, a description below). The page's scroll area scrolls;
// the list forwards the wheel to it and brings the current row into view when the keyboard
// moves it. Rows are still painted by a delegate, only those in sight. GUI thread.

#include <QListView>

class QScrollArea;

class FitListView : public QListView {
  Q_OBJECT
public:
  explicit FitListView(QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* model) override;
  // Sets the height to the rows' (called on every change of the model's rows).
  void fit();

protected:
  void wheelEvent(QWheelEvent* e) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
  QScrollArea* enclosingScrollArea() const;
};
