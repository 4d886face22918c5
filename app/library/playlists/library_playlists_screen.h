#pragma once
// LibraryPlaylistsScreen: one level of the user's playlist folder tree: its sub-folders, the
// user's playlists and the saved catalogue playlists in it, and at the top level the
// Favourites row. A search field looks for playlists across the whole tree; the title bar
// sorts and creates. Playlists move between folders by dragging them onto a folder row (or
// onto "Move to parent folder"), or through the folder picker; every row has a "more" button
// and the same menu on a right click. The lists are rebuilt from the database on each of its
// change notifications. GUI thread.

#include "library/playlists/playlist_account.h"
#include "library/playlists/playlist_screen_ops.h"
#include "library/playlists/publish_rules.h"
#include "persistence/library_items.h"
#include "ui/app_context.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QWidget>
#include <optional>

class ArtworkListImages;
class PageBar;
class PlaylistListView;
class PlaylistRowModel;
class QLineEdit;
class QStackedWidget;
class QLabel;
class UpDropTarget;

class LibraryPlaylistsScreen : public QWidget {
  Q_OBJECT
public:
  // Tracks play through the context's play intents; a saved catalogue playlist opens through
  // its router.
  LibraryPlaylistsScreen(std::optional<PlaylistFolder> folder, const AppContext& context,
                         QWidget* parent = nullptr);

  QCoro::Task<void> load();
  bool loading() const { return loading_; }
  PlaylistListView* list() const { return list_; }
  PlaylistRowModel* model() const { return model_; }
  QLineEdit* searchField() const { return search_; }
  QWidget* upTarget() const;
  void setSort(const QString& key, bool ascending);
  QString sortKey() const { return sortKey_; }

  // The row actions, also reached by tests.
  void openRow(int row);
  QCoro::Task<void> rowOptions(int row);
  QCoro::Task<void> create();
  QCoro::Task<void> moveRowTo(int row, std::optional<QString> folderId);

private:
  QCoro::Task<void> loadPublicState();
  void syncChanged(bool running);
  QCoro::Task<void> folderOptions(PlaylistFolder folder);
  QCoro::Task<void> savedOptions(LibraryItem item);
  QCoro::Task<void> favouritesOptions();
  void rebuildRows();
  void setDragging(bool dragging);
  QWidget* buildSortButton();

  // What the favourites and playlist pages start their tracks with (none without intents).
  StartLocalQueue startLocalQueue_;
  const AppContext& ctx_;
  std::optional<PlaylistFolder> folder_;
  PageBar* bar_;
  QLineEdit* search_;
  QStackedWidget* body_;
  PlaylistListView* list_;
  PlaylistRowModel* model_;
  ArtworkListImages* images_;
  UpDropTarget* up_;

  QList<UserPlaylist> playlists_;
  QList<PlaylistFolder> folders_;
  QList<PlaylistFolder> allFolders_;
  QList<LibraryItem> saved_;
  qint64 favouritesCount_ = 0;
  bool loading_ = true;
  bool searching_ = false;
  QHash<QString, QPair<std::optional<QString>, QString>> thumbnails_;
  std::optional<QString> favouritesArtwork_;
  QString sortKey_ = QStringLiteral("name");
  bool ascending_ = true;
  bool dragging_ = false;
  bool syncWasRunning_ = false;
  PublicStates publicStates_;
  std::optional<QString> displayName_;
  quint64 loadSerial_ = 0;
};
