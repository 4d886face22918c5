/*
 * Carries out playlist operations that involve both the local database and the account's copies.
 * The deletes go through unlink(), which handles the account copy and then the stored link, before
 * anything local is removed. Account failures are logged in pushIfLinked() and unlink() and become
 * an empty answer in fetchPublicState(), while push() lets them reach its caller. A null remote is
 * accepted throughout and skips the account part.
 */
#include "library/playlists/playlist_account.h"

#include "catalogue/quaven_db.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "sync/playlist_sync.h"

// Rethrows to get at the exception's type, so the pointer must not be null: rethrowing a null one
// is undefined behaviour.
QString describeError(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& ex) {
    return QString::fromUtf8(ex.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

QCoro::Task<void> CataloguePlaylistRemote::deletePlaylist(QString serverId) {
  return QuavenDb::deletePlaylist(std::move(serverId));
}

QCoro::Task<std::optional<QString>> CataloguePlaylistRemote::push(UserPlaylist playlist,
                                                                  bool force) {
  auto pushing = PlaylistSync::push(LocalDb::instance(), std::move(playlist), force);
  co_return co_await pushing;
}

QCoro::Task<PlaylistRemote::PublicState> CataloguePlaylistRemote::publicState() {
  PublicState out;
  PlaylistListFilters mine;
  mine.onlyMine = true;
  auto listing = QuavenDb::listPlaylists(100, mine);
  const QList<Playlist> list = co_await listing;
  // Keyed by the account's playlist id, so a local playlist finds its record through its serverId.
  for (const Playlist& p : list) out.states.insert(p.id, p);
  auto account = QuavenDb::getAccount();
  const std::optional<QuavenAccount> a = co_await account;
  if (a) out.displayName = a->displayName;
  co_return out;
}

QCoro::Task<std::optional<QString>> PlaylistAccount::push(PlaylistRemote* remote,
                                                          UserPlaylist playlist, bool force) {
  if (!remote) co_return std::nullopt;
  auto request = remote->push(std::move(playlist), force);
  co_return co_await request;
}

QCoro::Task<void> PlaylistAccount::pushIfLinked(PlaylistRemote* remote, LocalDb* db,
                                                QString playlistId) {
  if (!remote) co_return;
  std::exception_ptr failure;
  try {
    // Reads the playlist by id rather than taking the caller's copy, so a change stored just
    // before, such as a new name, is what gets sent.
    auto lookup = db->playlistById(playlistId);
    const std::optional<UserPlaylist> p = co_await lookup;
    if (!p || !p->isSynced()) co_return;
    auto request = remote->push(*p, false);
    co_await request;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure)
    logLine(logSync(), QStringLiteral("[PlaylistSync] pushIfLinked(%1) failed: %2")
                           .arg(playlistId, describeError(failure)));
}

QCoro::Task<void> PlaylistAccount::unlink(PlaylistRemote* remote, LocalDb* db,
                                          UserPlaylist playlist) {
  if (!playlist.isSynced()) co_return;
  const QString serverId = *playlist.serverId;
  std::exception_ptr failure;
  try {
    if (remote) {
      auto request = remote->deletePlaylist(serverId);
      co_await request;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure)
    logLine(logSync(), QStringLiteral("[PlaylistSync] delete %1 failed: %2")
                           .arg(serverId, describeError(failure)));
  // Stands after the try block so that the link is cleared also when the account delete failed or
  // there is no remote. A database error here is not caught: it reaches the caller, and
  // deletePlaylist() and deleteFolder() then stop before their local delete.
  auto clear = db->setPlaylistServerLink(playlist.id, std::nullopt);
  co_await clear;
}

QCoro::Task<void> PlaylistAccount::deletePlaylist(PlaylistRemote* remote, LocalDb* db,
                                                  UserPlaylist playlist) {
  auto unlinking = unlink(remote, db, playlist);
  co_await unlinking;
  auto deleting = db->deletePlaylist(playlist.id);
  co_await deleting;
}

QCoro::Task<void> PlaylistAccount::deleteFolder(PlaylistRemote* remote, LocalDb* db,
                                                QString folderId) {
  // Gathers the playlists in one database call while the folder tree still exists, since the
  // subtree could not be found after the delete. Playlists outside any folder or without an
  // account copy need no unlinking here.
  auto listing = db->call(
      [](sqlite3* c, const QString& id) {
        const QStringList subtree = localdb::folderSubtree(c, id);
        QList<UserPlaylist> linked;
        for (const UserPlaylist& p : localdb::getPlaylists(c))
          if (p.isSynced() && p.folderId && subtree.contains(*p.folderId)) linked.append(p);
        return linked;
      },
      folderId);
  const QList<UserPlaylist> linked = co_await listing;
  for (const UserPlaylist& p : linked) {
    auto unlinking = unlink(remote, db, p);
    co_await unlinking;
  }
  auto deleting = db->deletePlaylistFolderRecursive(folderId);
  co_await deleting;
}

QCoro::Task<PlaylistAccount::PublicState> PlaylistAccount::fetchPublicState(
    PlaylistRemote* remote) {
  if (!remote) co_return PublicState{};
  // The token is looked for only after this wait; asked earlier, a signed-in user could look
  // signed out.
  UserSettings* us = co_await UserSettings::whenAccountLoaded();
  if (!us || !us->hasAuthToken()) co_return PublicState{};
  try {
    auto reading = remote->publicState();
    co_return co_await reading;
  } catch (...) {
    // A failed read looks the same to the caller as an account without records.
    co_return PublicState{};
  }
}
