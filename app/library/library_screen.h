#pragma once
// LibraryScreen: the root of the Library tab: the Playlists, Artists, Albums and Tracks rows
// with their counts, and every library item as a "Recently added" card, newest first. A
// card plays or opens its item; one whose file is not on this computer is dimmed and says
// why. The counts and the newest cards show while the whole library is read. Reloads at
// every change notification of the database. GUI thread.

#include "blocks/library_lists.h"
#include "ui/app_context.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class LibraryItemDelegate;
class LibraryUnavailableNotice;
class ListRow;
class LocalDb;
class QHBoxLayout;
class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedWidget;

class LibraryScreen : public QWidget {
  Q_OBJECT
public:
  // The context's database, router (album, artist and catalogue playlist pages) and play
  // intents; the pages it opens are handed the same context.
  explicit LibraryScreen(const AppContext& context, QWidget* parent = nullptr);

  const LibraryCounts& counts() const { return counts_; }
  LibraryItemsModel* recentModel() const { return recent_; }
  QListView* recentView() const { return grid_; }
  bool loading() const { return loading_; }
  // Only the counts and the newest cards show; the whole library is still being read.
  bool partial() const { return partial_; }
  // The text the error page shows (none while the library shows).
  std::optional<QString> error() const { return error_; }
  // Opens the entry row's list: 0 playlists, 1 artists, 2 albums, 3 tracks.
  void openEntry(int row);
  void activateRecent(int row);

signals:
  void loaded();

protected:
  bool eventFilter(QObject* o, QEvent* e) override;

private:
  QCoro::Task<void> load();
  QCoro::Task<void> retry();
  QCoro::Task<void> showFirstPage(quint64 gen);
  QCoro::Task<void> albumChoice(LibraryItem item);
  void present();
  void layoutGrid();

  const AppContext& ctx_;
  LocalDb* db_;
  LibraryCounts counts_;
  bool loading_ = true;
  bool partial_ = false;
  std::optional<QString> error_;
  quint64 gen_ = 0;
  QStackedWidget* body_;
  LibraryUnavailableNotice* unavailable_;
  QPushButton* retry_;
  QList<ListRow*> rows_;
  QLabel* recentHeader_;
  QHBoxLayout* gridRow_;
  QListView* grid_;
  QWidget* emptyHint_;
  LibraryItemsModel* recent_;
  LibraryItemDelegate* delegate_;
  QScrollArea* scroll_;
};
