#pragma once
// FlowLayout: lays its items out left to right and wraps to a new run when a line is full
// (chip rows, tag wraps). Spacing between items and between runs is the caller's; a
// negative run spacing lets runs overlap a little, as dense chip wraps do. It answers
// height-for-width so that a wrap inside a column takes the height its runs need.
// GUI thread.

#include <QLayout>
#include <QList>

class FlowLayout : public QLayout {
public:
  explicit FlowLayout(QWidget* parent = nullptr, int spacing = 6, int runSpacing = 4);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return int(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

  // Removes and deletes every item and its widget.
  void clear();

private:
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int spacing_;
  int runSpacing_;
};
