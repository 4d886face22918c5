// LocalDb's asynchronous layer over local files, playlists and their entries, the sync
// outboxes, statistics and housekeeping (the SQL is in the plain functions).
#include "persistence/library_identity.h"
#include "persistence/local_db.h"

#include <QStandardPaths>

using namespace localdb;

// Gives LocalDb its awaitable methods: each wraps a localdb function in a lambda that run calls
// with the database handle, then awaits it. Values the lambda needs, such as the folders from
// appRoots, are gathered beforehand and captured by copy. Writes to playlists, folders and file
// paths mostly notify listeners after the await, so a throwing request notifies nobody, while
// outbox, statistics and housekeeping methods leave listeners alone. Two things outlast a request:
// importsIndex_, built on first use, and the shared presence cache, which a deletion under a path
// invalidates.
AppRoots LocalDb::appRoots() const {
  // The braces fill AppRoots by position, the documents folder first and the support folder
  // second; both are strings here, so a swap could go unnoticed.
  return {QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/documents",
          env_.appSupportDir};
}

// ---- local files ----
QCoro::Task<QList<QPair<QString, TrackRecord>>> LocalDb::getDownloadedTracks() {
  // Computed before run, so the lambda carries a finished copy of the folders and has no need to
  // capture this.
  const AppRoots roots = appRoots();
  auto request = run([roots](sqlite3* db) {
    // The filter handed in returns every path it is given, so the query drops no track for a
    // missing file; that decision is taken after the await, from the presence cache.
    return localdb::getDownloadedTracks(
        db, roots, [](const QStringList& p) { return QSet<QString>(p.cbegin(), p.cend()); });
  });
  auto candidates = co_await request;
  QStringList paths;
  for (const auto& c : candidates) paths << c.second.filePath;
  // One lookup covers all candidates. The answer is a set of paths, so two candidates with the
  // same path are both kept or both dropped.
  const QSet<QString> present = co_await LibraryPresence::shared().presentPaths(paths);
  // Filled by walking the candidates and not the set, which has no order: candidates a, b, c with
  // b missing come out as a, c.
  QList<QPair<QString, TrackRecord>> out;
  for (const auto& c : candidates)
    if (present.contains(c.second.filePath)) out << c;
  co_return out;
}
// Goes through the full list on purpose of agreement: rows whose file is missing are left out of
// the count just as they are left out of getDownloadedTracks.
QCoro::Task<qint64> LocalDb::countDownloadedTracks() {
  const auto tracks = co_await getDownloadedTracks();
  co_return tracks.size();
}
QCoro::Task<QList<QPair<QString, TrackRecord>>> LocalDb::getLocalImports() {
  auto request = run([](sqlite3* db) { return localdb::getLocalImports(db); });
  co_return co_await request;
}
QCoro::Task<qint64> LocalDb::countLocalImports() {
  // Asks for the number directly, so no track records are brought back, and no presence lookup is
  // made here.
  auto request = run([](sqlite3* db) { return localdb::countLocalImports(db); });
  co_return co_await request;
}
QCoro::Task<QHash<QString, QStringList>> LocalDb::filePathsForLocalAlbums(QSet<QString> names) {
  // The set is captured by copy, so the lambda owns its names wherever and whenever run calls it.
  auto request = run([names](sqlite3* db) { return localdb::filePathsForLocalAlbums(db, names); });
  co_return co_await request;
}
QCoro::Task<QStringList> LocalDb::filePathsForOnlineIdPrefix(QString prefix) {
  auto request =
      run([prefix](sqlite3* db) { return localdb::filePathsForOnlineIdPrefix(db, prefix); });
  co_return co_await request;
}
QCoro::Task<QStringList> LocalDb::albumCachedFilePaths(std::optional<QString> albumId,
                                                       std::optional<QString> name) {
  // A [=] capture copies only the variables the lambda uses, here albumId and name. The functions
  // called are free functions in localdb, so this is not captured.
  auto request = run([=](sqlite3* db) { return localdb::albumCachedFilePaths(db, albumId, name); });
  co_return co_await request;
}
QCoro::Task<QHash<QString, QString>> LocalDb::albumNamesById() {
  auto request = run([](sqlite3* db) { return localdb::albumNamesById(db); });
  co_return co_await request;
}
QCoro::Task<bool> LocalDb::hasLocalAlbum(QString name) {
  auto request = run([name](sqlite3* db) { return localdb::hasLocalAlbum(db, name); });
  co_return co_await request;
}
QCoro::Task<bool> LocalDb::hasLocalAlbumByName(QString name) {
  auto request = run([name](sqlite3* db) { return localdb::hasLocalAlbumByName(db, name); });
  co_return co_await request;
}
QCoro::Task<QString> LocalDb::expectedPathFor(QString fileName, std::optional<QString> relPath) {
  const AppRoots roots = appRoots();
  // The index is only touched on the worker thread.
  auto request = run([this, roots, fileName, relPath](sqlite3*) {
    // The first request builds the index for the imports folder of that moment; later ones reuse
    // it and do not look at their own imports folder for it. Since the lambda reaches the member
    // through this, the LocalDb has to stay alive until the request is done.
    if (!importsIndex_) importsIndex_ = std::make_shared<ImportsIndex>(roots.importsFolder());
    return localdb::expectedPathFor(roots, *importsIndex_, fileName, relPath);
  });
  co_return co_await request;
}
QCoro::Task<int> LocalDb::deleteEntriesUnderPath(QString path, bool keepUserState, bool notify) {
  auto request =
      run([=](sqlite3* db) { return localdb::deleteEntriesUnderPath(db, path, keepUserState); });
  const int n = co_await request;
  // Comes after the deletion and before the notification. Invalidated earlier, the cache could
  // fill again from the state before the deletion; invalidated later, a listener could still read
  // old answers. It also happens with notify false or n at 0.
  LibraryPresence::shared().invalidate();
  if (notify) notifyListenersNow();
  // The count goes back even when listeners were not told, so a caller passing notify = false can
  // decide for itself whether to announce the change.
  co_return n;
}
QCoro::Task<void> LocalDb::rewriteLocalPathPrefix(QString oldPath, QString root, bool isDirectory,
                                                  QString newPath) {
  auto request = run([=](sqlite3* db) {
    localdb::rewriteLocalPathPrefix(db, oldPath, root, isDirectory, newPath);
  });
  co_await request;
  // The request yields no count, so listeners are told even if no row had the old path.
  notifyListenersNow();
}
QCoro::Task<void> LocalDb::pruneMissingDuplicates(QString onlineId, qint64 subsong,
                                                  QString keepPath) {
  auto request = run([=](sqlite3* db) {
    return localdb::pruneMissingDuplicates(db, onlineId, subsong, keepPath);
  });
  // Only a result above 0 is announced; a run that pruned nothing causes no refresh.
  if (co_await request > 0) notifyListeners();
}
QCoro::Task<void> LocalDb::markAlbumMaterialised(QString albumId, qint64 trackCount) {
  // Written without notifying, like the other album marks and the download source addresses below.
  auto request = run([=](sqlite3* db) { localdb::markAlbumMaterialised(db, albumId, trackCount); });
  co_await request;
}
QCoro::Task<bool> LocalDb::isAlbumMaterialised(QString albumId) {
  auto request = run([=](sqlite3* db) { return localdb::isAlbumMaterialised(db, albumId); });
  co_return co_await request;
}
QCoro::Task<void> LocalDb::clearAlbumMaterialised() {
  auto request = run([](sqlite3* db) { localdb::clearAlbumMaterialised(db); });
  co_await request;
}
QCoro::Task<int> LocalDb::pruneStaleAlbumMaterialised() {
  auto request = run([](sqlite3* db) { return localdb::pruneStaleAlbumMaterialised(db); });
  // The number goes to the caller and listeners are not told, unlike in pruneMissingDuplicates.
  co_return co_await request;
}
QCoro::Task<std::optional<QString>> LocalDb::getDownloadSourceUrl(QString onlineId) {
  auto request = run([=](sqlite3* db) { return localdb::getDownloadSourceUrl(db, onlineId); });
  co_return co_await request;
}
QCoro::Task<void> LocalDb::setDownloadSourceUrl(QString onlineId, QString url) {
  auto request = run([=](sqlite3* db) { localdb::setDownloadSourceUrl(db, onlineId, url); });
  co_await request;
}
QCoro::Task<void> LocalDb::clearDownloadSourceUrl(QString onlineId) {
  auto request = run([=](sqlite3* db) { localdb::clearDownloadSourceUrl(db, onlineId); });
  co_await request;
}

// ---- playlists and folders ----
QCoro::Task<QString> LocalDb::createPlaylist(QString name, std::optional<QString> folderId) {
  auto request = run([=](sqlite3* db) { return localdb::createPlaylist(db, name, folderId); });
  const QString id = co_await request;
  // Placed before co_return, so the notification has been issued by the time the caller resumes
  // with the new id.
  notifyListeners();
  co_return id;
}
QCoro::Task<void> LocalDb::renamePlaylist(QString id, QString name) {
  auto request = run([=](sqlite3* db) { localdb::renamePlaylist(db, id, name); });
  co_await request;
  // Not conditional: the request reports nothing back, so a rename to the same name or of an
  // unknown id notifies as well.
  notifyListeners();
}
QCoro::Task<void> LocalDb::deletePlaylist(QString id) {
  auto request = run([=](sqlite3* db) { localdb::deletePlaylist(db, id); });
  co_await request;
  notifyListeners();
}
QCoro::Task<std::optional<UserPlaylist>> LocalDb::playlistById(QString id) {
  auto request = run([=](sqlite3* db) { return localdb::playlistById(db, id); });
  co_return co_await request;
}
QCoro::Task<std::optional<UserPlaylist>> LocalDb::playlistByServerId(QString serverId) {
  auto request = run([=](sqlite3* db) { return localdb::playlistByServerId(db, serverId); });
  co_return co_await request;
}
QCoro::Task<QList<UserPlaylist>> LocalDb::getPlaylists() {
  auto request = run([](sqlite3* db) { return localdb::getPlaylists(db); });
  co_return co_await request;
}
QCoro::Task<QList<UserPlaylist>> LocalDb::getPlaylistsFiltered(PlaylistFilter filter) {
  // The filter is copied into the lambda whole; no part of it is applied to the list after the
  // await.
  auto request = run([=](sqlite3* db) { return localdb::getPlaylistsFiltered(db, filter); });
  co_return co_await request;
}
// Two levels can be empty: the whole pair may be absent, or the pair may be there with only its
// second string. Callers have to test the outer optional before they look at the first member.
QCoro::Task<std::optional<QPair<std::optional<QString>, QString>>>
LocalDb::getPlaylistArtworkSource(QString id) {
  auto request = run([=](sqlite3* db) { return localdb::getPlaylistArtworkSource(db, id); });
  co_return co_await request;
}
QCoro::Task<void> LocalDb::setPlaylistServerLink(QString id, std::optional<QString> serverId,
                                                 std::optional<QDateTime> serverUpdatedAt) {
  // An absent server id or time is passed on as absent, not replaced by a default.
  auto request =
      run([=](sqlite3* db) { localdb::setPlaylistServerLink(db, id, serverId, serverUpdatedAt); });
  co_await request;
  notifyListeners();
}
QCoro::Task<void> LocalDb::setPlaylistPushedState(QString id, qint64 pushedCount,
                                                  qint64 pushedAtSecs) {
  auto request =
      run([=](sqlite3* db) { localdb::setPlaylistPushedState(db, id, pushedCount, pushedAtSecs); });
  // Listeners are not told here, while setPlaylistServerLink does tell them; a view that shows the
  // pushed state will not refresh through this call.
  co_await request;
}
QCoro::Task<void> LocalDb::movePlaylistToFolder(QString id, std::optional<QString> folderId,
                                                std::optional<qint64> changedAt) {
  // changedAt goes on as given, so an absent time reaches the localdb function as absent; the
  // current time is not filled in here.
  auto request =
      run([=](sqlite3* db) { localdb::movePlaylistToFolder(db, id, folderId, changedAt); });
  co_await request;
  notifyListeners();
}
QCoro::Task<void> LocalDb::setLibraryItemFolder(QString refId, std::optional<QString> folderId,
                                                std::optional<qint64> changedAt) {
  // Works like movePlaylistToFolder but is keyed by refId, for library items and not playlists.
  auto request =
      run([=](sqlite3* db) { localdb::setLibraryItemFolder(db, refId, folderId, changedAt); });
  co_await request;
  notifyListeners();
}
QCoro::Task<QList<PlaylistFolder>> LocalDb::getAllPlaylistFolders() {
  auto request = run([](sqlite3* db) { return localdb::getAllPlaylistFolders(db); });
  co_return co_await request;
}
QCoro::Task<QList<PlaylistFolder>> LocalDb::getPlaylistFolders(std::optional<QString> parentId) {
  // An absent parentId is a valid argument and is passed on as such; getAllPlaylistFolders is the
  // call that takes no parent.
  auto request = run([=](sqlite3* db) { return localdb::getPlaylistFolders(db, parentId); });
  co_return co_await request;
}
QCoro::Task<QString> LocalDb::createPlaylistFolder(QString name, std::optional<QString> parentId) {
  auto request =
      run([=](sqlite3* db) { return localdb::createPlaylistFolder(db, name, parentId); });
  const QString id = co_await request;
  notifyListeners();
  co_return id;
}
// The caller supplies the id and gets nothing back, whereas createPlaylistFolder returns the id of
// the folder it makes.
QCoro::Task<void> LocalDb::upsertPlaylistFolder(QString id, QString name,
                                                std::optional<QString> parentId) {
  auto request = run([=](sqlite3* db) { localdb::upsertPlaylistFolder(db, id, name, parentId); });
  co_await request;
  notifyListeners();
}
QCoro::Task<void> LocalDb::renamePlaylistFolder(QString id, QString name) {
  auto request = run([=](sqlite3* db) { localdb::renamePlaylistFolder(db, id, name); });
  co_await request;
  notifyListeners();
}
QCoro::Task<void> LocalDb::deletePlaylistFolderRecursive(QString id) {
  // The whole tree goes in one request, so listeners are told once at the end and not once for
  // each folder.
  auto request = run([=](sqlite3* db) { localdb::deletePlaylistFolderRecursive(db, id); });
  co_await request;
  notifyListeners();
}
// The two counts share a type and have no names, so their order is fixed by
// localdb::countFolderContents alone; callers must unpack them in that order.
QCoro::Task<QPair<qint64, qint64>> LocalDb::countFolderContents(QString id) {
  auto request = run([=](sqlite3* db) { return localdb::countFolderContents(db, id); });
  co_return co_await request;
}

// ---- playlist entries ----
QCoro::Task<QList<PlaylistEntry>> LocalDb::getPlaylistEntryRefs(QString playlistId) {
  // Bundles the folders and the file test before run; the lambda takes a copy, so resolving
  // entries inside the request needs nothing from this object.
  const ResolveEnv env{appRoots(), regularFileExists};
  auto request =
      run([=](sqlite3* db) { return localdb::getPlaylistEntryRefs(db, playlistId, env); });
  co_return co_await request;
}
QCoro::Task<std::optional<TrackRecord>> LocalDb::resolvePlaylistEntry(QVariantMap snapshot) {
  // The same environment as in getPlaylistEntryRefs, so a single snapshot is resolved against the
  // same folders and the same file test as a whole playlist.
  const ResolveEnv env{appRoots(), regularFileExists};
  auto request = run([=](sqlite3* db) { return localdb::resolvePlaylistEntry(db, snapshot, env); });
  co_return co_await request;
}
QCoro::Task<void> LocalDb::appendPlaylistEntries(QString playlistId, QList<PlaylistEntry> entries) {
  // There is no check for an empty list here: the request still runs and listeners are still told.
  auto request = run([=](sqlite3* db) { localdb::appendPlaylistEntries(db, playlistId, entries); });
  co_await request;
  notifyListeners();
}
QCoro::Task<void> LocalDb::addTracksToPlaylists(QStringList playlistIds, QStringList trackIds,
                                                bool skipExisting) {
  const AppRoots roots = appRoots();
  // All playlists and tracks go over in one request: adding 3 tracks to 2 playlists means one run
  // and one notification, not six.
  auto request = run([=](sqlite3* db) {
    localdb::addTracksToPlaylists(db, roots, playlistIds, trackIds, skipExisting);
  });
  co_await request;
  notifyListeners();
}
QCoro::Task<qint64> LocalDb::countTracksAlreadyInPlaylists(QStringList playlistIds,
                                                           QStringList trackIds) {
  auto request = run([=](sqlite3* db) {
    return localdb::countTracksAlreadyInPlaylists(db, playlistIds, trackIds);
  });
  co_return co_await request;
}
QCoro::Task<void> LocalDb::removePlaylistEntries(QString playlistId, QList<qint64> entryIds) {
  // With nothing to remove, neither the request nor the notification happens, so callers may pass
  // an empty selection without causing a refresh.
  if (entryIds.isEmpty()) co_return;
  auto request =
      run([=](sqlite3* db) { localdb::removePlaylistEntries(db, playlistId, entryIds); });
  co_await request;
  notifyListeners();
}
QCoro::Task<void> LocalDb::clearPlaylistEntries(QString playlistId) {
  auto request = run([=](sqlite3* db) { localdb::clearPlaylistEntries(db, playlistId); });
  co_await request;
  notifyListeners();
}
QCoro::Task<void> LocalDb::setPlaylistEntryOrder(QString playlistId, QList<qint64> entryIds) {
  // The ids travel as one list, so a reorder of many entries is one request followed by one
  // notification.
  auto request =
      run([=](sqlite3* db) { localdb::setPlaylistEntryOrder(db, playlistId, entryIds); });
  co_await request;
  notifyListeners();
}
QCoro::Task<void> LocalDb::bindPlaylistEntry(qint64 entryId, TrackRecord track) {
  const AppRoots roots = appRoots();
  // The track is copied into the lambda with the folders. Unlike the other writes to entries,
  // binding does not notify, so a caller that shows the entry must refresh it itself.
  auto request = run([=](sqlite3* db) { localdb::bindPlaylistEntry(db, roots, entryId, track); });
  co_await request;
}

// ---- outboxes ----
QCoro::Task<void> LocalDb::queueLibraryChange(LibraryChange change) {
  // The change is captured by copy, and the caller resumes once it is queued. As with the other
  // outbox methods, no listener is told.
  auto request = run([=](sqlite3* db) { localdb::queueLibraryChange(db, change); });
  co_await request;
}
QCoro::Task<std::optional<Row>> LocalDb::pendingChangeFor(QString itemType,
                                                          std::optional<QString> itemId,
                                                          qint64 subsong,
                                                          std::optional<QString> extKey) {
  auto request = run([=](sqlite3* db) {
    // itemId and extKey are both optional and passed on unchecked; which of them decides the match
    // is up to the localdb function.
    return localdb::pendingChangeFor(db, itemType, itemId, subsong, extKey);
  });
  co_return co_await request;
}
QCoro::Task<qint64> LocalDb::pendingSyncCount() {
  auto request = run([](sqlite3* db) { return localdb::pendingSyncCount(db); });
  co_return co_await request;
}
QCoro::Task<Rows> LocalDb::pendingSyncChanges(int limit) {
  auto request = run([=](sqlite3* db) { return localdb::pendingSyncChanges(db, limit); });
  co_return co_await request;
}
QCoro::Task<void> LocalDb::deleteSyncChange(qint64 id) {
  auto request = run([=](sqlite3* db) { localdb::deleteSyncChange(db, id); });
  co_await request;
}
QCoro::Task<void> LocalDb::bumpSyncAttempts(qint64 id) {
  auto request = run([=](sqlite3* db) { localdb::bumpSyncAttempts(db, id); });
  co_await request;
}
QCoro::Task<void> LocalDb::queueExtPlay(QString extKey, std::optional<QString> extRef,
                                        qint64 durationMs, qint64 playedAtSecs,
                                        std::optional<qint64> playEventId,
                                        std::optional<QString> backend) {
  auto request = run([=](sqlite3* db) {
    // durationMs and playedAtSecs are both qint64 and stand side by side, so the compiler would
    // not catch a swap. They are in different units, as their names say.
    localdb::queueExtPlay(db, extKey, extRef, durationMs, playedAtSecs, playEventId, backend);
  });
  co_await request;
}
QCoro::Task<Rows> LocalDb::pendingExtPlays(int limit) {
  auto request = run([=](sqlite3* db) { return localdb::pendingExtPlays(db, limit); });
  co_return co_await request;
}
QCoro::Task<void> LocalDb::deleteExtPlays(QList<qint64> ids) {
  // An empty list ends here without a request to the worker.
  if (ids.isEmpty()) co_return;
  auto request = run([=](sqlite3* db) { localdb::deleteExtPlays(db, ids); });
  co_await request;
}
QCoro::Task<void> LocalDb::bumpExtPlayAttempts(QList<qint64> ids) {
  // The same guard for the attempt count: without ids there is nothing to raise and no request is
  // made.
  if (ids.isEmpty()) co_return;
  auto request = run([=](sqlite3* db) { localdb::bumpExtPlayAttempts(db, ids); });
  co_await request;
}

// ---- statistics ----
QCoro::Task<StatsOverview> LocalDb::statsOverview(StatsWindow w, bool merged) {
  // Each statistic is its own request, so a write landing between two of them can show in one
  // figure and not yet in the other.
  auto request = run([=](sqlite3* db) { return localdb::statsOverview(db, w, merged); });
  co_return co_await request;
}
// The only statistic here that can be narrowed to an artist; an absent one is passed on as absent.
QCoro::Task<QList<TrackStat>> LocalDb::statsTopTracks(StatsWindow w, int limit,
                                                      std::optional<QString> artist, bool merged) {
  auto request =
      run([=](sqlite3* db) { return localdb::statsTopTracks(db, w, limit, artist, merged); });
  co_return co_await request;
}
QCoro::Task<QList<GroupStat>> LocalDb::statsTopAlbums(StatsWindow w, int limit, bool merged) {
  auto request = run([=](sqlite3* db) { return localdb::statsTopAlbums(db, w, limit, merged); });
  co_return co_await request;
}
QCoro::Task<QList<GroupStat>> LocalDb::statsTopArtists(StatsWindow w, int limit, bool merged) {
  auto request = run([=](sqlite3* db) { return localdb::statsTopArtists(db, w, limit, merged); });
  co_return co_await request;
}
// Takes no limit, like the formats and collections below and unlike the tracks, albums and artists
// above, so callers must cut the list themselves if they want fewer rows.
QCoro::Task<QList<KeyStat>> LocalDb::statsTopEngines(StatsWindow w, bool merged) {
  auto request = run([=](sqlite3* db) { return localdb::statsTopEngines(db, w, merged); });
  co_return co_await request;
}
QCoro::Task<QList<KeyStat>> LocalDb::statsTopFormats(StatsWindow w, bool merged) {
  auto request = run([=](sqlite3* db) { return localdb::statsTopFormats(db, w, merged); });
  co_return co_await request;
}
QCoro::Task<QList<KeyStat>> LocalDb::statsTopCollections(StatsWindow w, bool merged) {
  auto request = run([=](sqlite3* db) { return localdb::statsTopCollections(db, w, merged); });
  co_return co_await request;
}
// byMonth and merged are both bool, so exchanging them at a call would compile; the window stands
// between them.
QCoro::Task<QList<StatsPoint>> LocalDb::statsTimeline(bool byMonth, StatsWindow w, bool merged) {
  auto request = run([=](sqlite3* db) { return localdb::statsTimeline(db, byMonth, w, merged); });
  co_return co_await request;
}
QCoro::Task<QStringList> LocalDb::statsMonths(bool merged) {
  // Takes no window, only merged, so the months cannot be restricted to a period here.
  auto request = run([=](sqlite3* db) { return localdb::statsMonths(db, merged); });
  co_return co_await request;
}

// ---- housekeeping ----
QCoro::Task<int> LocalDb::purgeOrphanEntries() {
  // Removes without notifying; the caller gets the number and decides whether anything needs a
  // refresh.
  auto request = run([](sqlite3* db) { return localdb::purgeOrphanEntries(db); });
  co_return co_await request;
}
QCoro::Task<QList<MissingLibraryEntry>> LocalDb::missingLocalLibraryEntries(
    bool includeMissingImports) {
  auto request = run([=](sqlite3* db) {
    // regularFileExists is handed in as the file test, so files are checked during the request
    // itself, where getDownloadedTracks asks the presence cache afterwards.
    return localdb::missingLocalLibraryEntries(db, includeMissingImports, regularFileExists);
  });
  co_return co_await request;
}
QCoro::Task<void> LocalDb::clearMetadataCache() {
  // Listeners are not told, so what is already on display stays until something else refreshes it.
  auto request = run([](sqlite3* db) { localdb::clearMetadataCache(db); });
  co_await request;
}
