#pragma once
// UserImportsScreen: the presets the user imported, by name. A tap plays one now; its menu
// adds it to a local preset playlist or deletes it; the Use button makes the imports the
// active source. Editing mode (the Edit button or a long press) selects presets to delete
// them together. Also the import of preset files from the file chooser, which the Playlists
// tab offers. GUI thread.

#include <QCoro/QCoroTask>
#include <QSet>
#include <QStringList>
#include <QWidget>

class PageBar;
class QLabel;
class QListView;
class QStackedWidget;
class QStringListModel;
class QToolButton;

// Asks for preset files (".milk") in the remembered presets folder, imports them and tells
// how many were imported; a copy error ends it without a count.
QCoro::Task<void> importPresetFilesFromPicker(QWidget* context);

class UserImportsScreen : public QWidget {
  Q_OBJECT
public:
  explicit UserImportsScreen(QWidget* parent = nullptr);

  QListView* list() const { return list_; }
  const QStringList& paths() const { return paths_; }
  bool editing() const { return editing_; }
  const QSet<QString>& selected() const { return selected_; }
  QToolButton* editButton() const { return edit_; }
  QToolButton* useButton() const { return use_; }
  QToolButton* doneButton() const { return done_; }
  QToolButton* selectAllButton() const { return selectAll_; }
  QToolButton* deleteButton() const { return delete_; }
  QString editTitle() const;
  // Re-reads the imports (also after every change of the library).
  QCoro::Task<void> reload();

  // What the rows do (the delegate and the keys call them).
  void tap(int row);
  void longPress(int row);
  void openMenu(int row, const QPoint& globalPos);
  QCoro::Task<void> deleteSelected();

private:
  void setEditing(bool on);
  void refresh();

  PageBar* bar_;
  QWidget* editBar_;
  QStackedWidget* bars_;
  QToolButton* edit_;
  QToolButton* use_;
  QToolButton* done_;
  QLabel* editTitle_;
  QToolButton* selectAll_;
  QToolButton* delete_;
  QStackedWidget* body_;
  QLabel* none_;
  QListView* list_;
  QStringListModel* model_;
  QStringList paths_;
  QSet<QString> selected_;
  bool editing_ = false;
  quint64 generation_ = 0;
};
