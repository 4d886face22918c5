#pragma once
// The albums, artists and tracks lists of the library: the items of one type, filtered,
// sorted, as a list or a grid of cards. A click opens an album or an artist or plays a
// track; the context menu, the Delete key and the remove menu take an item out of the
// library after a confirmation. Reloads at every change notification of the database; the
// filter and the sort run off the UI thread. GUI thread.

#include "blocks/library_lists.h"
#include "ui/app_context.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class LibraryItemDelegate;
class LibraryToolbar;
class LocalDb;
class QHBoxLayout;
class QLabel;
class QListView;
class QStackedWidget;

class LibraryListScreen : public QWidget {
  Q_OBJECT
public:
  // The context's database, router (album and artist pages) and play intents.
  LibraryListScreen(const LibraryListKind& kind, const AppContext& context,
                    QWidget* parent = nullptr);

  const LibraryListKind& kind() const { return kind_; }
  LibraryItemsModel* model() const { return model_; }
  QListView* view() const { return view_; }
  LibraryToolbar* toolbar() const { return toolbar_; }
  bool loading() const { return loading_; }
  // The rows shown are a first page; the whole list is on its way.
  bool partial() const { return partial_; }
  QString viewMode() const { return viewMode_; }
  // The text shown instead of the list ("" while the list shows).
  QString emptyText() const;

  void setQuery(const QString& query);
  void setSort(LibrarySort sort, bool ascending);
  void setViewMode(const QString& mode);

  // A click on the row: open, or play.
  void activate(int row);
  // The row's options, as a right click opens them.
  void showRowMenu(int row);
  // Asks, then removes (the Delete key and the menu).
  QCoro::Task<void> confirmAndRemove(int row);

signals:
  // The rows shown changed (a load, a filter or a sort finished).
  void rowsShown();

protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  QCoro::Task<void> reload();
  QCoro::Task<void> showFirstPage(quint64 gen);
  void recompute();
  void showRows(QList<LibraryItem> rows);
  void applyViewMode();
  void layoutGrid();
  QCoro::Task<void> remove(LibraryItem item);
  QString secondLine(const LibraryItem& item, bool missing) const;

  const LibraryListKind& kind_;
  const AppContext& ctx_;
  LocalDb* db_;
  QList<LibraryItem> items_;
  QSet<QString> missing_;
  bool loaded_ = false;  // items_ holds the whole list
  bool partial_ = false;
  LibraryItemsModel* model_;
  LibraryItemDelegate* delegate_;
  LibraryToolbar* toolbar_;
  QListView* view_;
  QLabel* empty_;
  QStackedWidget* body_;
  QStackedWidget* list_;
  QWidget* viewRoom_;  // holds the view at the grid's margins
  QHBoxLayout* viewRow_;
  QString query_;
  LibrarySort sort_;
  bool ascending_ = true;
  QString viewMode_ = QStringLiteral("list");
  bool loading_ = true;
  quint64 loadGen_ = 0, viewGen_ = 0;
};

class LibraryAlbumsScreen : public LibraryListScreen {
  Q_OBJECT
public:
  explicit LibraryAlbumsScreen(const AppContext& context, QWidget* parent = nullptr)
      : LibraryListScreen(LibraryListKind::albums(), context, parent) {}
};
class LibraryArtistsScreen : public LibraryListScreen {
  Q_OBJECT
public:
  explicit LibraryArtistsScreen(const AppContext& context, QWidget* parent = nullptr)
      : LibraryListScreen(LibraryListKind::artists(), context, parent) {}
};
class LibraryTracksScreen : public LibraryListScreen {
  Q_OBJECT
public:
  explicit LibraryTracksScreen(const AppContext& context, QWidget* parent = nullptr)
      : LibraryListScreen(LibraryListKind::tracks(), context, parent) {}
};
