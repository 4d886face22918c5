// LocalDb's asynchronous layer over the playlists, their folders and their entries (the
// SQL is in playlists and playlist_entries).
#include "persistence/local_db.h"

using namespace localdb;

QCoro::Task<QString> LocalDb::createPlaylist(QString name, std::optional<QString> folderId) {
  // Not a coroutine: both wrappers are entered at once and the resulting task, which carries the
  // new id, goes back to the caller. As nothing here reads the parameters again, they can be
  // moved.
  return notifying(call(localdb::createPlaylist, std::move(name), std::move(folderId)));
}
QCoro::Task<void> LocalDb::renamePlaylist(QString id, QString name) {
  return notifying(call(localdb::renamePlaylist, std::move(id), std::move(name)));
}
QCoro::Task<void> LocalDb::deletePlaylist(QString id) {
  return notifying(call(localdb::deletePlaylist, std::move(id)));
}
QCoro::Task<std::optional<UserPlaylist>> LocalDb::playlistById(QString id) {
  return call(localdb::playlistById, std::move(id));
}
QCoro::Task<std::optional<UserPlaylist>> LocalDb::playlistByServerId(QString serverId) {
  return call(localdb::playlistByServerId, std::move(serverId));
}
QCoro::Task<QList<UserPlaylist>> LocalDb::getPlaylists() { return call(localdb::getPlaylists); }
QCoro::Task<QList<UserPlaylist>> LocalDb::getPlaylistsFiltered(PlaylistFilter filter) {
  return call(localdb::getPlaylistsFiltered, std::move(filter));
}
QCoro::Task<std::optional<QPair<std::optional<QString>, QString>>>
LocalDb::getPlaylistArtworkSource(QString id) {
  // There are two levels of absence here: the outer optional may hold no pair, and a pair may
  // still lack its first string. Callers have to test both.
  return call(localdb::getPlaylistArtworkSource, std::move(id));
}
QCoro::Task<void> LocalDb::setPlaylistServerLink(QString id, std::optional<QString> serverId,
                                                 std::optional<qint64> serverUpdatedAtUs) {
  // Both optionals are handed on as they are, so an empty one reaches the SQL function as empty
  // and is not replaced by a default here.
  return notifying(call(localdb::setPlaylistServerLink, std::move(id), std::move(serverId),
                        serverUpdatedAtUs));
}
QCoro::Task<void> LocalDb::setPlaylistPushedState(QString id, qint64 pushedCount,
                                                  qint64 pushedAtSecs) {
  // Goes back without the notifying wrapper, unlike setPlaylistServerLink above. The caller
  // supplies pushedAtSecs; no clock is read here.
  return call(localdb::setPlaylistPushedState, std::move(id), pushedCount, pushedAtSecs);
}
QCoro::Task<void> LocalDb::movePlaylistToFolder(QString id, std::optional<QString> folderId,
                                                std::optional<qint64> changedAt) {
  // An absent changedAt is not filled in with the current time here, in contrast to recordPlay's
  // playedAt; the SQL function receives the empty optional. An empty folderId is passed on in the
  // same way.
  return notifying(
      call(localdb::movePlaylistToFolder, std::move(id), std::move(folderId), changedAt));
}
QCoro::Task<void> LocalDb::setLibraryItemFolder(QString refId, std::optional<QString> folderId,
                                                std::optional<qint64> changedAt) {
  return notifying(
      call(localdb::setLibraryItemFolder, std::move(refId), std::move(folderId), changedAt));
}
QCoro::Task<QList<PlaylistFolder>> LocalDb::getAllPlaylistFolders() {
  return call(localdb::getAllPlaylistFolders);
}
QCoro::Task<QList<PlaylistFolder>> LocalDb::getPlaylistFolders(std::optional<QString> parentId) {
  return call(localdb::getPlaylistFolders, std::move(parentId));
}
QCoro::Task<QString> LocalDb::createPlaylistFolder(QString name, std::optional<QString> parentId) {
  return notifying(call(localdb::createPlaylistFolder, std::move(name), std::move(parentId)));
}
QCoro::Task<void> LocalDb::upsertPlaylistFolder(QString id, QString name,
                                                std::optional<QString> parentId) {
  // Takes the folder's id from the caller, where createPlaylistFolder takes only a name and a
  // parent and returns an id.
  return notifying(
      call(localdb::upsertPlaylistFolder, std::move(id), std::move(name), std::move(parentId)));
}
QCoro::Task<void> LocalDb::renamePlaylistFolder(QString id, QString name) {
  return notifying(call(localdb::renamePlaylistFolder, std::move(id), std::move(name)));
}
QCoro::Task<void> LocalDb::deletePlaylistFolderRecursive(QString id) {
  // The whole subtree goes to one SQL function, so listeners are told through one notification and
  // not per folder.
  return notifying(call(localdb::deletePlaylistFolderRecursive, std::move(id)));
}
QCoro::Task<QPair<qint64, qint64>> LocalDb::countFolderContents(QString id) {
  return call(localdb::countFolderContents, std::move(id));
}

// ---- entries ----
QCoro::Task<QList<PlaylistEntry>> LocalDb::getPlaylistEntryRefs(QString playlistId) {
  // ResolveEnv gives the SQL function what it needs to look for files: the application's root
  // folders and a file test. appRoots() is evaluated here, while the arguments are built, so the
  // function works with the roots as they were at the call.
  return call(localdb::getPlaylistEntryRefs, std::move(playlistId),
              ResolveEnv{appRoots(), regularFileExists});
}
QCoro::Task<localdb::PlaylistEntriesPage> LocalDb::getPlaylistEntriesPage(QString playlistId,
                                                                          int limit) {
  // Takes the same ResolveEnv as getPlaylistEntryRefs, so both reads judge files by the same roots
  // and the same test. limit is passed on unchecked by this layer.
  return call(localdb::getPlaylistEntriesPage, std::move(playlistId),
              ResolveEnv{appRoots(), regularFileExists}, limit);
}
QCoro::Task<std::optional<TrackRecord>> LocalDb::resolvePlaylistEntry(QVariantMap snapshot) {
  // Works from the snapshot map alone: no playlist or entry id goes with it.
  return call(localdb::resolvePlaylistEntry, std::move(snapshot),
              ResolveEnv{appRoots(), regularFileExists});
}
QCoro::Task<void> LocalDb::appendPlaylistEntries(QString playlistId, QList<PlaylistEntry> entries) {
  return notifying(call(localdb::appendPlaylistEntries, std::move(playlistId), std::move(entries)));
}
QCoro::Task<void> LocalDb::addTracksToPlaylists(QStringList playlistIds, QStringList trackIds,
                                                bool skipExisting) {
  // All pairs of playlists and tracks are handled in one call, followed by one notification.
  // countTracksAlreadyInPlaylists below takes the same two lists, so a caller can ask for the
  // overlap before choosing skipExisting.
  return notifying(call(localdb::addTracksToPlaylists, appRoots(), std::move(playlistIds),
                        std::move(trackIds), skipExisting));
}
QCoro::Task<qint64> LocalDb::countTracksAlreadyInPlaylists(QStringList playlistIds,
                                                           QStringList trackIds) {
  return call(localdb::countTracksAlreadyInPlaylists, std::move(playlistIds), std::move(trackIds));
}
QCoro::Task<void> LocalDb::removePlaylistEntries(QString playlistId, QList<qint64> entryIds) {
  // An empty selection ends here with no request and no notification. This early co_return makes
  // the method a coroutine, so the rest must await the request and cannot return its task as the
  // neighbours do.
  if (entryIds.isEmpty()) co_return;
  auto request = call(localdb::removePlaylistEntries, playlistId, entryIds);
  co_await request;
  // Reached only when the await ends without an exception, so listeners read the list after the
  // removal.
  notifyListeners();
}
QCoro::Task<void> LocalDb::clearPlaylistEntries(QString playlistId) {
  return notifying(call(localdb::clearPlaylistEntries, std::move(playlistId)));
}
QCoro::Task<void> LocalDb::setPlaylistEntryOrder(QString playlistId, QList<qint64> entryIds) {
  // entryIds holds ids of entries, not of tracks. The distinction matters because one track may
  // stand in a playlist more than once.
  return notifying(
      call(localdb::setPlaylistEntryOrder, std::move(playlistId), std::move(entryIds)));
}
QCoro::Task<void> LocalDb::bindPlaylistEntry(qint64 entryId, TrackRecord track) {
  return call(localdb::bindPlaylistEntry, appRoots(), entryId, std::move(track));
}
