// LocalDb's asynchronous layer over the housekeeping: orphan rows, library entries that
// cannot stay, the format metadata caches (the SQL is in orphan_purge). The purge and the
// clearing of a large library take seconds: they go in short requests (housekeeping_steps),
// so that a page's read waits for one step, never for the whole, and files are judged on a
// pool thread rather than on the worker.
#include "persistence/housekeeping_steps.h"
#include "persistence/local_db.h"

#include <QtConcurrent/QtConcurrentRun>

using namespace localdb;

namespace {
constexpr int kRowsPerHousekeepingStep = 2000;

// The rows whose files are missing, judged on a pool thread; answered while db lives.
QCoro::Task<QList<FileRow>> missingFilesOffWorker(LocalDb* db, QList<FileRow> rows) {
  if (rows.isEmpty()) co_return rows;
  DbRequest judged(QtConcurrent::run([rows] { return missingFiles(rows); }), db);
  co_return co_await judged;
}
}  // namespace

QCoro::Task<int> LocalDb::purgeOrphanEntries() {
  int deleted = 0;
  for (qint64 after = 0;;) {
    auto listing = call(orphanCandidates, after, kRowsPerHousekeepingStep);
    const OrphanSlice slice = co_await std::move(listing);
    QCoro::Task<QList<FileRow>> judging = missingFilesOffWorker(this, slice.candidates);
    const QList<FileRow> missing = co_await std::move(judging);
    auto deleting = call(deleteOrphanTracks, missing);
    deleted += co_await std::move(deleting);
    if (slice.done) break;
    after = slice.lastRowid;
  }
  auto listing = call(recentAlbumFiles);
  const QList<FileRow> albums = co_await std::move(listing);
  QCoro::Task<QList<FileRow>> judging = missingFilesOffWorker(this, albums);
  const QList<FileRow> goneAlbums = co_await std::move(judging);
  auto deleting = call(deleteRecentAlbums, goneAlbums);
  co_await std::move(deleting);
  co_return deleted;
}
QCoro::Task<QList<MissingLibraryEntry>> LocalDb::missingLocalLibraryEntries(
    bool includeMissingImports) {
  return call(localdb::missingLocalLibraryEntries, includeMissingImports, FileStateFn(fileState));
}
QCoro::Task<void> LocalDb::clearMetadataCache() {
  auto tables = call(clearFormatCacheTables);
  co_await std::move(tables);
  for (std::optional<qint64> after = 0; after;) {
    auto step = call(clearDurations, *after, kRowsPerHousekeepingStep);
    after = co_await std::move(step);
  }
}
