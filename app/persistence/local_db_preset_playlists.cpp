// LocalDb's asynchronous layer over the projectM preset playlists (the SQL is in
// pm_playlists).
#include "persistence/local_db.h"

using namespace localdb;

QCoro::Task<QList<PmPlaylist>> LocalDb::pmPlaylists() { return call(localdb::pmPlaylists); }
QCoro::Task<QList<PmPlaylistItem>> LocalDb::pmPlaylistItems(QString playlistId) {
  return call(localdb::pmPlaylistItems, std::move(playlistId));
}
QCoro::Task<QString> LocalDb::createPmPlaylist(QString name, std::optional<QString> serverId) {
  // The clock is read while the arguments are built, so the stamp marks the call. The same holds
  // for the other methods here that pass nowSeconds().
  return notifying(
      call(localdb::createPmPlaylist, std::move(name), std::move(serverId), nowSeconds()));
}
QCoro::Task<void> LocalDb::renamePmPlaylist(QString playlistId, QString name) {
  return notifying(
      call(localdb::renamePmPlaylist, std::move(playlistId), std::move(name), nowSeconds()));
}
QCoro::Task<void> LocalDb::deletePmPlaylist(QString playlistId) {
  return notifying(call(localdb::deletePmPlaylist, std::move(playlistId)));
}
QCoro::Task<bool> LocalDb::addPmPlaylistItem(QString playlistId, localdb::PmPresetRef preset) {
  // A preset without a name is passed on as a null QString, since the SQL function is given a
  // plain string for it. presetId stays optional and keeps its absence.
  auto request = call(localdb::addPmPlaylistItem, playlistId, preset.name.value_or(QString()),
                      preset.path, preset.presetId, nowSeconds());
  const bool added = co_await request;
  // The flag serves twice: it limits the notification to real additions, and it goes back to the
  // caller, who can tell an added preset from one that was not taken.
  if (added) notifyListeners();
  co_return added;
}
QCoro::Task<void> LocalDb::removePmPlaylistItem(QString playlistId, qint64 itemId) {
  return notifying(
      call(localdb::removePmPlaylistItem, std::move(playlistId), itemId, nowSeconds()));
}
QCoro::Task<void> LocalDb::reorderPmPlaylistItem(QString playlistId, int from, int to) {
  auto request = call(localdb::reorderPmPlaylistItem, playlistId, from, to, nowSeconds());
  // The result has to be known before listeners are told, so this method awaits and does not wrap
  // the task in notifying, which takes no account of it here.
  if (co_await request) notifyListeners();
}
QCoro::Task<void> LocalDb::setPmPlaylistItems(QString playlistId, QList<PmPresetRef> items) {
  return notifying(
      call(localdb::setPmPlaylistItems, std::move(playlistId), std::move(items), nowSeconds()));
}
QCoro::Task<std::optional<QString>> LocalDb::pmPlaylistIdForServer(QString serverId) {
  return call(localdb::pmPlaylistIdForServer, std::move(serverId));
}
QCoro::Task<QStringList> LocalDb::pmPlaylistPathsUnder(QString prefix) {
  return call(localdb::pmPlaylistPathsUnder, std::move(prefix));
}
QCoro::Task<void> LocalDb::repathPmPreset(QString oldPath, QString newPath) {
  auto request = call(localdb::repathPmPreset, oldPath, newPath);
  // Listeners hear of the new path only if the SQL function reports a change.
  if (co_await request) notifyListeners();
}
QCoro::Task<void> LocalDb::cachePmPresetIds(QHash<QString, QString> ids) {
  // Nothing to store: the coroutine ends before any request is made.
  if (ids.isEmpty()) co_return;
  auto request = call(localdb::cachePmPresetIds, ids);
  co_await request;
}
QCoro::Task<void> LocalDb::forgetPmPresetId(QString path) {
  // Removes by path, the key under which cachePmPresetIds stores an id. Like that method it tells
  // no listener.
  auto request = call(localdb::forgetPmPresetId, std::move(path));
  co_await request;
}
QCoro::Task<std::optional<QString>> LocalDb::pmPathForPresetId(QString presetId) {
  return call(localdb::pmPathForPresetId, std::move(presetId));
}
QCoro::Task<QHash<QString, QString>> LocalDb::pmPresetIdsForPaths(QStringList paths) {
  // An empty list gets an empty hash without a trip to the database.
  if (paths.isEmpty()) co_return {};
  auto request = call(localdb::pmPresetIdsForPaths, paths);
  co_return co_await request;
}
