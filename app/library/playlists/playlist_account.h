#pragma once
// PlaylistAccount: the account side of the user's playlists as the playlist screens reach
// it: sending a playlist to its account copy, dropping that copy (unlink), and the deletes
// that must drop the account copies first so that a later sync cannot bring them back.
// Static operations over the library database and the catalogue service; what talks to the
// service is replaceable (tests); the push is the account synchroniser's.
// UI thread; the database and network work run on their own workers.

#include "catalogue/playlist_records.h"
#include "persistence/playlists.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <functional>
#include <optional>

class LocalDb;

// The text of a caught failure, for log lines and messages.
QString describeError(std::exception_ptr failure);

class PlaylistAccount {
public:
  struct PublicState {
    QHash<QString, Playlist> states;
    std::optional<QString> displayName;
  };
  struct Remote {
    // Deletes the account playlist of that id; errors propagate.
    std::function<QCoro::Task<void>(QString serverId)> deletePlaylist;
    // Creates or refreshes the account copy; answers its id, or none without an account.
    std::function<QCoro::Task<std::optional<QString>>(UserPlaylist playlist, bool force)> push;
    // Reads the review records and the display name; errors propagate.
    std::function<QCoro::Task<PublicState>()> publicState;
  };
  // The operations in use (the catalogue service's by default).
  static Remote& remote();

  static QCoro::Task<std::optional<QString>> push(UserPlaylist playlist, bool force = false);
  // Pushes a playlist that has an account copy; failures are logged and swallowed.
  static QCoro::Task<void> pushIfLinked(LocalDb* db, QString playlistId);
  // Deletes the account copy (a failure is logged and ignored), then clears the link.
  static QCoro::Task<void> unlink(LocalDb* db, UserPlaylist playlist);
  // The account copy goes first, then the local playlist with its entries.
  static QCoro::Task<void> deletePlaylist(LocalDb* db, UserPlaylist playlist);
  // Every backed-up playlist inside the folder's subtree is unlinked first, then the folder
  // goes with its subtree, its playlists and its saved catalogue playlists.
  static QCoro::Task<void> deleteFolder(LocalDb* db, QString folderId);

  // The user's review records and public display name; empty and none without a token or
  // on any failure.
  static QCoro::Task<PublicState> fetchPublicState();
};
