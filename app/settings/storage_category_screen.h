#pragma once
// StorageCategoryScreen: the files of one storage category, sorted by name, with a filter,
// the count and size of what is shown, and the deletion of selected files. Local imports can
// also be played from here (a row's click outside selection mode, or its play button); in
// the other categories a click toggles the row's check box. The list is a model with a
// delegate; the listing and the deletion run off the UI thread. GUI thread.

#include <QAbstractListModel>
#include <QSet>
#include <QWidget>
#include <memory>

#include "settings/settings_context.h"
#include "settings/storage_files.h"

class CancelField;
class QLabel;
class QListView;
class QStackedWidget;
class QToolButton;

class StorageEntriesModel : public QAbstractListModel {
  Q_OBJECT
public:
  enum Role { PathRole = Qt::UserRole + 1, SizeRole, CheckedRole };
  explicit StorageEntriesModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
  void setEntries(QList<StorageEntry> entries, const QSet<QString>* selected);
  const QList<StorageEntry>& entries() const { return entries_; }
  void selectionChanged();
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

private:
  QList<StorageEntry> entries_;
  const QSet<QString>* selected_ = nullptr;
};

class StorageCategoryScreen : public QWidget {
  Q_OBJECT
public:
  StorageCategoryScreen(StorageKind kind, const QString& title,
                        StorageFolders folders = StorageFolders::standard(),
                        std::shared_ptr<const SettingsContext> context = {},
                        QWidget* parent = nullptr);
  StorageKind kind() const { return kind_; }
  QList<StorageEntry> shown() const;
  const QSet<QString>& selected() const { return selected_; }
  bool selectionMode() const { return selectionMode_; }
  bool loaded() const { return loaded_; }
  bool busy() const { return busy_; }
  QListView* list() const { return list_; }
  CancelField* filter() const { return filter_; }
  QLabel* summary() const { return summary_; }
  QToolButton* selectAllAction() const { return selectAll_; }
  QToolButton* toggleAllAction() const { return toggleAll_; }
  QToolButton* deleteAction() const { return delete_; }
  QToolButton* cancelAction() const { return cancel_; }
  // The check box and play button areas of a row (the delegate draws them there).
  static QRect checkRect(const QRect& row);
  static QRect playRect(const QRect& row);
  // Whether a local import's row offers to play it.
  bool playable() const;

  void toggle(const QString& path);
  void deleteSelection();

signals:
  void listed();
  void deleted(const QStringList& paths);

private:
  void load();
  void applyFilter();
  void refreshBar();
  void onClicked(const QModelIndex& index, const QPoint& at);
  void play(const QString& path);
  void setBusy(bool busy);

  StorageKind kind_;
  QString title_;
  StorageFolders folders_;
  std::shared_ptr<const SettingsContext> context_;
  QList<StorageEntry> entries_;
  QSet<QString> selected_;
  QString filterText_;
  bool selectionMode_ = false;
  bool loaded_ = false;
  bool busy_ = false;
  int generation_ = 0;

  class PageBar* bar_;
  QToolButton* selectAll_;
  QToolButton* toggleAll_;
  QToolButton* delete_;
  QToolButton* cancel_;
  CancelField* filter_;
  QLabel* summary_;
  QLabel* noMatch_;
  QListView* list_;
  StorageEntriesModel* model_;
  QStackedWidget* stack_;
};
