#pragma once
// LocalPlaylistScreen: one of the user's playlists as an ordered list. Plays the whole
// playlist or from one entry, filters, reorders by dragging a row (the stored order follows
// at once), removes entries (the Delete key and the row's context menu ask first; several
// at once in edit mode), opens the playlist's options, and downloads again the catalogue
// songs whose track rows are gone. Reloads on every change notification of the database,
// keeping the current row. A first page shows while the whole playlist is read; what needs
// the whole list waits for it. GUI thread.

#include "library/playlists/local_playlist_view.h"
#include "library/playlists/playlist_screen_ops.h"
#include "persistence/playlists.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

class PlaylistRemote;

class ArtworkListImages;
class PageBar;
class PlaylistListView;
class PlaylistRowModel;
class QLabel;
class ListFilterField;
class QPushButton;
class QStackedWidget;
class QToolButton;
class LocalDb;

struct PlaylistRowContext;

class LocalPlaylistScreen : public QWidget {
  Q_OBJECT
public:
  static constexpr int kFilterFromCount = 9;
  // remote: the account's copies of playlists, kept up to date with this one's changes
  // (none: no account is reached).
  LocalPlaylistScreen(UserPlaylist playlist, StartLocalQueue onStartLocalQueue,
                      PlaylistRemote* remote, QWidget* parent = nullptr);

  QCoro::Task<void> reload();
  const LocalPlaylistView& view() const { return view_; }
  PlaylistRowModel* model() const { return model_; }
  PlaylistListView* list() const { return list_; }
  ListFilterField* filterField() const { return filterBox_; }
  bool editing() const { return editing_; }
  // Only a first page shows; the whole playlist is still being read.
  bool partial() const { return partial_; }
  const QSet<qint64>& selected() const { return selected_; }

  void setQuery(const QString& q);
  void setEditing(bool editing);
  void toggleSelected(int row);
  void selectAllVisible();
  void tapRow(int row);
  void playAll();
  // Moves the row at visible position `from` to `to` (counted after its removal).
  QCoro::Task<void> moveRow(int from, int to);
  QCoro::Task<void> removeEntries(QList<qint64> ids);
  QCoro::Task<void> removeSelected();
  QCoro::Task<void> fetchAllMissing();

private:
  QCoro::Task<void> showFirstPage(quint64 serial);
  QCoro::Task<void> storeOrder(QList<qint64> order);
  void playEntry(qint64 id);
  // The list's current row, by its entry and its place.
  struct CurrentRow {
    qint64 id = 0;
    int row = 0;
  };
  void rebuild();
  void rebuild(std::optional<CurrentRow> current);
  std::optional<CurrentRow> currentRow() const;
  void restoreCurrent(std::optional<CurrentRow> current);
  bool prepareRows();
  PlaylistRowContext rowContext() const;
  void rebuildHeader();
  QCoro::Task<void> bindNow(PlaylistEntry entry);
  QCoro::Task<void> showOptions();
  void contextMenu(int row, QPoint globalPos);
  // Asks, then removes the entry of that visible row.
  QCoro::Task<void> confirmAndRemoveRow(int row);
  QList<qint64> idsOfRows(const QList<int>& rows) const;

  UserPlaylist playlist_;
  StartLocalQueue onStartLocalQueue_;
  PlaylistRemote* remote_;
  LocalPlaylistView view_;
  bool loading_ = true;
  bool partial_ = false;
  qint64 total_ = 0;  // entries in the playlist while only a first page shows
  // A reorder made on the first page, applied to the whole list when it comes.
  std::optional<QList<qint64>> headOrder_;
  QList<std::function<void()>> afterWhole_;
  std::optional<QCoro::Task<localdb::PlaylistEntriesPage>> firstPageRead_;
  bool editing_ = false;
  QString query_;
  QSet<qint64> selected_;
  bool fetching_ = false;
  int fetchDone_ = 0, fetchTotal_ = 0;
  QList<int> visible_;
  quint64 rowsSerial_ = 0;  // rows made for visible_ are current while it holds
  quint64 reloadSerial_ = 0;

  PageBar* bar_;
  QToolButton* fetchButton_;
  QLabel* fetchProgress_;
  QStackedWidget* body_;
  ListFilterField* filterBox_;
  QPushButton* playAll_;
  QLabel* count_;
  QLabel* missingLabel_;
  QToolButton* selectAll_;
  QToolButton* removeSelected_;
  QToolButton* done_;
  QToolButton* edit_;
  QToolButton* options_;
  PlaylistListView* list_;
  PlaylistRowModel* model_;
  ArtworkListImages* images_;
};
