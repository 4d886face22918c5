#pragma once
// ExpandableRows: a group of settings rows under a header that opens and closes it (a click,
// or Enter or Space on the focused header), closed when the page opens. Its rows follow the
// settings as every row of the page does, and the group stays open while they change.
// GUI thread.

#include "settings/setting_rows.h"

class QLabel;

// The chevron of a header that opens a group: pointing right while closed, down while open.
class ExpandChevron : public QWidget {
  Q_OBJECT
public:
  explicit ExpandChevron(QWidget* parent = nullptr);
  void setOpen(bool open);

protected:
  void paintEvent(QPaintEvent*) override;

private:
  bool open_ = false;
};

class ExpandableRows : public SettingsRowBase {
  Q_OBJECT
public:
  ExpandableRows(const QString& title, RowList rows, QWidget* parent = nullptr);
  void refresh(const UserSettings& settings) override;
  bool isOpen() const { return open_; }
  void setOpen(bool open);
  QWidget* header() const { return header_; }

  // What a group is made of: its rows are built when the group is.
  static RowSpec spec(RowText title, RowList rows);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  RowList specs_;
  QList<QWidget*> rows_;
  QWidget* header_;
  QWidget* body_;
  ExpandChevron* chevron_;
  bool open_ = false;
};
