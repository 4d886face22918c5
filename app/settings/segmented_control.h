#pragma once
// SegmentedControl: a single-choice row of joined segments (a text, optionally after a 16 px
// icon), the selected one filled, drawn as one widget. A click on another segment, or the
// Left and Right keys, choose; a click on the selected segment changes nothing. Segments
// share the width equally and elide their texts when the row is narrow. A screen reader
// reads it as a choice whose value is the selected segment. GUI thread.

#include <QWidget>

#include "ui/accessible_roles.h"

class SegmentedControl : public QWidget, public AccessibleValue {
  Q_OBJECT
public:
  struct Segment {
    QString text;
    uint icon = 0;  // settings_icons.h code point
  };
  explicit SegmentedControl(const QList<Segment>& segments, bool compact = false,
                            QWidget* parent = nullptr);
  void setSelected(int index);  // -1: none; emits nothing
  int selected() const { return selected_; }
  int count() const { return int(segments_.size()); }
  QString text(int index) const { return segments_.value(index).text; }
  QRect segmentRect(int index) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  double accessibleValue() const override { return selected_; }
  double accessibleMinimum() const override { return 0; }
  double accessibleMaximum() const override { return count() - 1; }
  QString accessibleValueText() const override { return text(selected_); }
  void setAccessibleValue(double index) override { choose(int(index)); }

signals:
  void chosen(int index);  // a user's choice of another segment

protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  void choose(int index);
  int segmentAt(const QPoint& p) const;

  QList<Segment> segments_;
  int height_;
  int selected_ = -1;
  int hover_ = -1;
};
