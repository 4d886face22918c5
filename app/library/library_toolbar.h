#pragma once
// LibraryToolbar: the row above a library list: the filter field, the sort button with its
// menu (the offered sorts, then ascending and descending) and, when the list has view modes,
// the view-mode picker. It keeps no state of its own: it reports what the user chose and
// shows what its owner sets back. GUI thread.

#include "blocks/library_sort.h"

#include <QWidget>
#include <optional>

class ListFilterField;
class QMenu;
class QToolButton;
class ViewModePicker;

class LibraryToolbar : public QWidget {
  Q_OBJECT
public:
  struct Options {
    QString query;
    QList<LibrarySort> sorts;
    LibrarySort sort = LibrarySort::name;
    bool ascending = true;
    bool nameIsTitle = false;         // the name sort reads "Title", else "Name"
    std::optional<QString> viewMode;  // no picker without one
  };
  explicit LibraryToolbar(Options options, QWidget* parent = nullptr);

  void setQuery(const QString& query);
  void setSort(LibrarySort sort, bool ascending);
  void setViewMode(const QString& mode);

  ListFilterField* filterField() const { return filter_; }
  QToolButton* sortButton() const { return sortButton_; }
  ViewModePicker* viewModePicker() const { return picker_; }
  // The sort menu as it would open now (rebuilt on each call).
  QMenu* sortMenu();

signals:
  void queryChanged(const QString& query);
  void sortChanged(LibrarySort sort, bool ascending);
  void viewModeChanged(const QString& mode);

private:
  void rebuildMenu();

  Options o_;
  ListFilterField* filter_;
  QToolButton* sortButton_;
  QMenu* menu_;
  ViewModePicker* picker_ = nullptr;
};

// The menu label of a sort.
QString librarySortLabel(LibrarySort sort, bool nameIsTitle);
