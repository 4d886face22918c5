#pragma once
// ListFilterField: the filter field of library and playlist lists: a rounded field 40 high
// with a search icon, the "Filter…" hint and a clear button while it holds text. Every edit
// (and the clear button, as "") is reported by queryChanged. GUI thread.

#include <QWidget>

class QLineEdit;
class QToolButton;

class ListFilterField : public QWidget {
  Q_OBJECT
public:
  explicit ListFilterField(const QString& query = {}, QWidget* parent = nullptr);

  // The owner's query; the cursor goes to its end. Emits nothing.
  void setQuery(const QString& query);
  QString query() const;
  // Space around the field: 12 left, 8 top, 12 right, 4 bottom unless set.
  void setInsets(const QMargins& m);

  QLineEdit* lineEdit() const { return edit_; }
  QToolButton* clearButton() const;

signals:
  void queryChanged(const QString& query);

private:
  QLineEdit* edit_ = nullptr;
  class CancelField* field_ = nullptr;
  bool settingText_ = false;
};
