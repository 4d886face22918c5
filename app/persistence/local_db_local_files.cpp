// LocalDb's asynchronous layer over the rows of local files, imports and downloads (the
// SQL is in local_files).
#include "persistence/library_identity.h"
#include "persistence/local_db.h"

using namespace localdb;

// Runs the queries on local files, imports and downloads through call or run, and combines them
// with two pieces of shared state: the presence cache, which tells which paths exist, and
// importsIndex_, which is built on first use. Simple reads and bookkeeping writes pass the task
// straight back. Changes to file rows await the request first and notify afterwards, so listeners
// that read again find the new rows.
QCoro::Task<QList<QPair<QString, TrackRecord>>> LocalDb::getDownloadedTracks() {
  // Every candidate passes on the worker; the shared presence cache judges them after.
  const auto allPresent = [](const QStringList& p) { return QSet<QString>(p.cbegin(), p.cend()); };
  auto request = call(localdb::getDownloadedTracks, appRoots(), PresentFn(allPresent));
  const auto candidates = co_await request;
  QStringList paths;
  for (const auto& c : candidates) paths << c.second.filePath;
  // All paths go to the cache in one lookup instead of one await per track.
  const QSet<QString> present = co_await LibraryPresence::shared().presentPaths(paths);
  // Walking the candidates keeps the order of the query, which the set does not have: candidates
  // a, b, c with c and a present give a, c.
  QList<QPair<QString, TrackRecord>> out;
  for (const auto& c : candidates)
    if (present.contains(c.second.filePath)) out << c;
  co_return out;
}
// Counts the filtered list itself, so the number agrees with what getDownloadedTracks returns, at
// the cost of the same query and presence lookup.
QCoro::Task<qint64> LocalDb::countDownloadedTracks() {
  const auto tracks = co_await getDownloadedTracks();
  co_return tracks.size();
}
QCoro::Task<QList<QPair<QString, TrackRecord>>> LocalDb::getLocalImports() {
  return call(localdb::getLocalImports);
}
// Has its own query function, so unlike countDownloadedTracks it neither builds the list nor asks
// the presence cache.
QCoro::Task<qint64> LocalDb::countLocalImports() { return call(localdb::countLocalImports); }
QCoro::Task<QHash<QString, QStringList>> LocalDb::filePathsForLocalAlbums(QSet<QString> names) {
  return call(localdb::filePathsForLocalAlbums, std::move(names));
}
QCoro::Task<QStringList> LocalDb::filePathsForOnlineIdPrefix(QString prefix) {
  return call(localdb::filePathsForOnlineIdPrefix, std::move(prefix));
}
QCoro::Task<QStringList> LocalDb::albumCachedFilePaths(std::optional<QString> albumId,
                                                       std::optional<QString> name) {
  return call(localdb::albumCachedFilePaths, std::move(albumId), std::move(name));
}
QCoro::Task<QHash<QString, QString>> LocalDb::albumNamesById() {
  return call(localdb::albumNamesById);
}
QCoro::Task<bool> LocalDb::hasLocalAlbum(QString name) {
  return call(localdb::hasLocalAlbum, std::move(name));
}
QCoro::Task<bool> LocalDb::hasLocalAlbumByName(QString name) {
  return call(localdb::hasLocalAlbumByName, std::move(name));
}
QCoro::Task<QString> LocalDb::expectedPathFor(QString fileName, std::optional<QString> relPath) {
  // The index is only touched on the worker thread.
  auto request = run([this, roots = appRoots(), fileName, relPath](sqlite3*) {
    // Built by the first request and kept for later ones, so the imports folder of that first call
    // stays in use. The lambda captures this, so the LocalDb must outlive the request.
    if (!importsIndex_) importsIndex_ = std::make_shared<ImportsIndex>(roots.importsFolder());
    return localdb::expectedPathFor(roots, *importsIndex_, fileName, relPath);
  });
  co_return co_await request;
}
QCoro::Task<int> LocalDb::deleteEntriesUnderPath(QString path, bool keepUserState, bool notify) {
  auto request = call(localdb::deleteEntriesUnderPath, path, keepUserState);
  const int n = co_await request;
  // Dropped whatever n and notify are, and before listeners are told: a listener reading again
  // could otherwise get presence answers from before the deletion.
  LibraryPresence::shared().invalidate();
  if (notify) notifyListenersNow();
  co_return n;
}
QCoro::Task<void> LocalDb::rewriteLocalPathPrefix(QString oldPath, QString root, bool isDirectory,
                                                  QString newPath) {
  auto request = call(localdb::rewriteLocalPathPrefix, oldPath, root, isDirectory, newPath);
  co_await request;
  notifyListenersNow();
}
QCoro::Task<void> LocalDb::pruneMissingDuplicates(QString onlineId, qint64 subsong,
                                                  QString keepPath) {
  auto request = call(localdb::pruneMissingDuplicates, onlineId, subsong, keepPath,
                      ExistsFn(regularFileExists));
  // A result of 0 means nothing to announce, so listeners are left alone.
  if (co_await request > 0) notifyListeners();
}
// The album marks and download source addresses below are written without notifying listeners; a
// caller that needs a refresh must trigger it.
QCoro::Task<void> LocalDb::markAlbumMaterialised(QString albumId, qint64 trackCount) {
  return call(localdb::markAlbumMaterialised, std::move(albumId), trackCount);
}
QCoro::Task<bool> LocalDb::isAlbumMaterialised(QString albumId) {
  return call(localdb::isAlbumMaterialised, std::move(albumId));
}
QCoro::Task<void> LocalDb::clearAlbumMaterialised() {
  return call(localdb::clearAlbumMaterialised);
}
QCoro::Task<int> LocalDb::pruneStaleAlbumMaterialised() {
  return call(localdb::pruneStaleAlbumMaterialised);
}
QCoro::Task<std::optional<QString>> LocalDb::getDownloadSourceUrl(QString onlineId) {
  return call(localdb::getDownloadSourceUrl, std::move(onlineId));
}
QCoro::Task<void> LocalDb::setDownloadSourceUrl(QString onlineId, QString url) {
  return call(localdb::setDownloadSourceUrl, std::move(onlineId), std::move(url));
}
QCoro::Task<void> LocalDb::clearDownloadSourceUrl(QString onlineId) {
  return call(localdb::clearDownloadSourceUrl, std::move(onlineId));
}
