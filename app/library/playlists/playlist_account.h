#pragma once
// PlaylistAccount: the account side of the user's playlists as the playlist screens reach
// it: sending a playlist to its account copy, dropping that copy (unlink), and the deletes
// that must drop the account copies first so that a later sync cannot bring them back.
// Operations over the library database and the account's copies (PlaylistRemote), which the
// root hands to the playlist pages in their context; the push is the account
// synchroniser's. UI thread; the database and network work run on their own workers.

#include "catalogue/playlist_records.h"
#include "persistence/playlists.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <optional>

class LocalDb;

// The account's copies of the user's playlists. The root owns the catalogue service's; a test
// stands in for it.
class PlaylistRemote {
public:
  struct PublicState {
    QHash<QString, Playlist> states;
    std::optional<QString> displayName;
  };
  virtual ~PlaylistRemote() = default;
  // Deletes the account playlist of that id; errors propagate.
  virtual QCoro::Task<void> deletePlaylist(QString serverId) = 0;
  // Creates or refreshes the account copy; answers its id, or none without an account.
  virtual QCoro::Task<std::optional<QString>> push(UserPlaylist playlist, bool force) = 0;
  // Reads the review records and the display name; errors propagate.
  virtual QCoro::Task<PublicState> publicState() = 0;
};

// The catalogue service's copies, pushed through the account synchroniser.
class CataloguePlaylistRemote : public PlaylistRemote {
public:
  QCoro::Task<void> deletePlaylist(QString serverId) override;
  QCoro::Task<std::optional<QString>> push(UserPlaylist playlist, bool force) override;
  QCoro::Task<PublicState> publicState() override;
};

// The text of a caught failure, for log lines and messages.
QString describeError(std::exception_ptr failure);

// remote: none reaches no account (nothing is sent or read, as without one).
class PlaylistAccount {
public:
  using PublicState = PlaylistRemote::PublicState;

  static QCoro::Task<std::optional<QString>> push(PlaylistRemote* remote, UserPlaylist playlist,
                                                  bool force = false);
  // Pushes a playlist that has an account copy; failures are logged and swallowed.
  static QCoro::Task<void> pushIfLinked(PlaylistRemote* remote, LocalDb* db, QString playlistId);
  // Deletes the account copy (a failure is logged and ignored), then clears the link.
  static QCoro::Task<void> unlink(PlaylistRemote* remote, LocalDb* db, UserPlaylist playlist);
  // The account copy goes first, then the local playlist with its entries.
  static QCoro::Task<void> deletePlaylist(PlaylistRemote* remote, LocalDb* db,
                                          UserPlaylist playlist);
  // Every backed-up playlist inside the folder's subtree is unlinked first, then the folder
  // goes with its subtree, its playlists and its saved catalogue playlists.
  static QCoro::Task<void> deleteFolder(PlaylistRemote* remote, LocalDb* db, QString folderId);

  // The user's review records and public display name; empty and none without a token or
  // on any failure.
  static QCoro::Task<PublicState> fetchPublicState(PlaylistRemote* remote);
};
