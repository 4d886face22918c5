// LocalDb's asynchronous layer over the favourites list, projectM preset playlists and
// the format metadata caches (the SQL is in the plain functions).
#include "persistence/local_db.h"

#include <QDateTime>

using namespace localdb;

namespace {
// Whole seconds since the epoch, so two calls within one second get the same stamp. The methods
// below read it before they call run, not inside the callback.
qint64 nowSecs() { return QDateTime::currentSecsSinceEpoch(); }
}  // namespace

// ---- favourites list ----
QCoro::Task<QList<TrackRecord>> LocalDb::getFavorites(SubsongProbe probeSubsongCount) {
  // The callback only collects the groups; assembleFavourites runs after the await. That keeps
  // probeSubsongCount and regularFileExists out of the callback that holds the database handle.
  auto request = run([](sqlite3* db) { return collectFavourites(db); });
  const QList<FavouriteGroup> groups = co_await request;
  co_return assembleFavourites(groups, probeSubsongCount, regularFileExists);
}
QCoro::Task<std::optional<QString>> LocalDb::getFavoritesArtworkUrl() {
  // The localdb:: prefix is needed: inside a member function the bare name finds the method
  // itself, which hides the namespace function in spite of the using directive. The same holds for
  // the other callbacks whose SQL function shares the method's name.
  auto request = run([](sqlite3* db) { return localdb::getFavoritesArtworkUrl(db); });
  co_return co_await request;
}

// ---- projectM preset playlists ----
QCoro::Task<QList<PmPlaylist>> LocalDb::pmPlaylists() {
  auto request = run([](sqlite3* db) { return localdb::pmPlaylists(db); });
  co_return co_await request;
}
QCoro::Task<QList<PmPlaylistItem>> LocalDb::pmPlaylistItems(QString playlistId) {
  // [=] copies playlistId into the callback, so the callback does not depend on the parameters
  // held in this coroutine's frame. A reference capture would tie it to that frame.
  auto request = run([=](sqlite3* db) { return localdb::pmPlaylistItems(db, playlistId); });
  co_return co_await request;
}
QCoro::Task<QString> LocalDb::createPmPlaylist(QString name, std::optional<QString> serverId) {
  // Taken before run is called, so the stamp marks the moment of the request and not the moment
  // the SQL gets its turn.
  const qint64 now = nowSecs();
  auto request =
      run([=](sqlite3* db) { return localdb::createPmPlaylist(db, name, serverId, now); });
  const QString id = co_await request;
  // Listeners are told after the await, when the SQL function has returned, so one that reads
  // again can find the new playlist. An exception out of the await skips this line.
  notifyListeners();
  co_return id;
}
QCoro::Task<void> LocalDb::renamePmPlaylist(QString playlistId, QString name) {
  const qint64 now = nowSecs();
  auto request = run([=](sqlite3* db) { localdb::renamePmPlaylist(db, playlistId, name, now); });
  co_await request;
  notifyListeners();
}
QCoro::Task<void> LocalDb::deletePmPlaylist(QString playlistId) {
  auto request = run([=](sqlite3* db) { localdb::deletePmPlaylist(db, playlistId); });
  co_await request;
  notifyListeners();
}
QCoro::Task<void> LocalDb::addPmPlaylistItem(QString playlistId, QString presetName, QString path,
                                             std::optional<QString> presetId) {
  const qint64 now = nowSecs();
  auto request = run([=](sqlite3* db) {
    return localdb::addPmPlaylistItem(db, playlistId, presetName, path, presetId, now);
  });
  // The SQL function's own result decides whether listeners hear of the call. A false result
  // leaves them alone, so an add that changed nothing causes no reload.
  if (co_await request) notifyListeners();
}
QCoro::Task<void> LocalDb::removePmPlaylistItem(QString playlistId, qint64 itemId) {
  const qint64 now = nowSecs();
  auto request =
      run([=](sqlite3* db) { localdb::removePmPlaylistItem(db, playlistId, itemId, now); });
  co_await request;
  notifyListeners();
}
QCoro::Task<void> LocalDb::reorderPmPlaylistItem(QString playlistId, int from, int to) {
  const qint64 now = nowSecs();
  // The from and to positions go through as they come; this layer does not clamp or compare them.
  // The result then tells whether there is a move to announce.
  auto request = run(
      [=](sqlite3* db) { return localdb::reorderPmPlaylistItem(db, playlistId, from, to, now); });
  if (co_await request) notifyListeners();
}
QCoro::Task<void> LocalDb::setPmPlaylistItems(QString playlistId, QList<PmPresetRef> items) {
  const qint64 now = nowSecs();
  // Capturing items by value is cheap, as QList shares its data until one side writes to it. The
  // whole list goes over in one call, so listeners are told once and not per preset.
  auto request = run([=](sqlite3* db) { localdb::setPmPlaylistItems(db, playlistId, items, now); });
  co_await request;
  notifyListeners();
}
QCoro::Task<std::optional<QString>> LocalDb::pmPlaylistIdForServer(QString serverId) {
  auto request = run([=](sqlite3* db) { return localdb::pmPlaylistIdForServer(db, serverId); });
  co_return co_await request;
}
QCoro::Task<QStringList> LocalDb::pmPlaylistPathsUnder(QString prefix) {
  auto request = run([=](sqlite3* db) { return localdb::pmPlaylistPathsUnder(db, prefix); });
  co_return co_await request;
}
QCoro::Task<void> LocalDb::repathPmPreset(QString oldPath, QString newPath) {
  auto request = run([=](sqlite3* db) { return localdb::repathPmPreset(db, oldPath, newPath); });
  // Notifies only on a true result, so moving a file that no playlist refers to need not disturb
  // the views.
  if (co_await request) notifyListeners();
}
QCoro::Task<void> LocalDb::cachePmPresetIds(QHash<QString, QString> ids) {
  // An empty map ends the coroutine before any request is made. Listeners are not told in the
  // other case either: this method stores ids and leaves the playlists as they are for them.
  if (ids.isEmpty()) co_return;
  auto request = run([=](sqlite3* db) { localdb::cachePmPresetIds(db, ids); });
  co_await request;
}
QCoro::Task<std::optional<QString>> LocalDb::pmPathForPresetId(QString presetId) {
  auto request = run([=](sqlite3* db) { return localdb::pmPathForPresetId(db, presetId); });
  co_return co_await request;
}
QCoro::Task<QHash<QString, QString>> LocalDb::pmPresetIdsForPaths(QStringList paths) {
  // No paths means an empty answer straight away, without a trip to the database.
  if (paths.isEmpty()) co_return {};
  auto request = run([=](sqlite3* db) { return localdb::pmPresetIdsForPaths(db, paths); });
  co_return co_await request;
}

// ---- format metadata caches ----
QCoro::Task<std::optional<UadeInfo>> LocalDb::getUadeCache(QString md5) {
  auto request = run([=](sqlite3* db) { return localdb::getUadeCache(db, md5); });
  co_return co_await request;
}
QCoro::Task<void> LocalDb::upsertUadeCache(QString md5, UadeInfo info) {
  const qint64 now = nowSecs();
  auto request = run([=](sqlite3* db) { localdb::upsertUadeCache(db, md5, info, now); });
  co_await request;
}
QCoro::Task<std::optional<QList<SidSubsongCache>>> LocalDb::getSidInfoCache(QString md5) {
  // Two kinds of nothing can come back: no value at all, or a value holding an empty list. Callers
  // must test the optional before they look at the list.
  auto request = run([=](sqlite3* db) { return localdb::getSidInfoCache(db, md5); });
  co_return co_await request;
}
QCoro::Task<std::optional<SidSubsongCache>> LocalDb::getSidGlobalStilCache(QString md5) {
  auto request = run([=](sqlite3* db) { return localdb::getSidGlobalStilCache(db, md5); });
  co_return co_await request;
}
QCoro::Task<void> LocalDb::upsertSidInfoCache(QString md5, QList<SidSubsongCache> subsongs,
                                              std::optional<SidSubsongCache> global) {
  // One stamp serves the subsong rows and the global entry, which go to the SQL function together
  // in a single callback.
  const qint64 now = nowSecs();
  auto request =
      run([=](sqlite3* db) { localdb::upsertSidInfoCache(db, md5, subsongs, global, now); });
  co_await request;
}
QCoro::Task<std::optional<SapInfoCache>> LocalDb::getSapInfoCache(QString md5) {
  auto request = run([=](sqlite3* db) { return localdb::getSapInfoCache(db, md5); });
  co_return co_await request;
}
QCoro::Task<void> LocalDb::upsertSapInfoCache(QString md5, SapInfoCache info) {
  const qint64 now = nowSecs();
  auto request = run([=](sqlite3* db) { localdb::upsertSapInfoCache(db, md5, info, now); });
  co_await request;
}
QCoro::Task<void> LocalDb::updateSidTrackMeta(QString filePath, qint64 subsongIdx,
                                              SidTrackMeta meta) {
  // The callback returns a result, but the method is a Task<void>: the plain co_await below drops
  // it, and no listener is told from here.
  auto request =
      run([=](sqlite3* db) { return localdb::updateSidTrackMeta(db, filePath, subsongIdx, meta); });
  co_await request;
}
