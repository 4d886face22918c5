#pragma once
// The housekeeping of orphan_purge.h cut into steps that each hold the connection briefly,
// so that LocalDb can answer other requests between them: the tracks are listed a slice
// of the table at a time, the listed files are judged anywhere (they need no connection),
// and a row is deleted only when it is still an orphan of the same file, whatever was
// written between the steps. Plain functions over a connection (LocalDb's worker).

#include "persistence/orphan_purge.h"

namespace localdb {

// A row whose file decides whether it goes: a track (its id) or a recent album (its key).
struct FileRow {
  QString key, path;
};

struct OrphanSlice {
  QList<FileRow> candidates;  // rows that only a missing file would remove
  qint64 lastRowid = 0;       // where the next slice starts
  bool done = false;          // the table has no rows after this slice
};
// Up to limit track rows after afterRowid, in rowid order.
OrphanSlice orphanCandidates(sqlite3* db, qint64 afterRowid, int limit);
// The rows whose file state says missing.
QList<FileRow> missingFiles(const QList<FileRow>& rows, const FileStateFn& state = fileState);
// Deletes the tracks judged missing that still have no user state, no catalogue song and
// the judged file; returns the rows deleted.
int deleteOrphanTracks(sqlite3* db, const QList<FileRow>& missing);

QList<FileRow> recentAlbumFiles(sqlite3* db);
// Deletes the recent albums judged missing that still point at the judged file.
void deleteRecentAlbums(sqlite3* db, const QList<FileRow>& missing);

// The format caches' tables, then the durations of the tracks a slice at a time: each call
// clears up to limit rows after afterRowid and returns the last rowid it covered, none once
// the table has no more rows.
void clearFormatCacheTables(sqlite3* db);
std::optional<qint64> clearDurations(sqlite3* db, qint64 afterRowid, int limit);

}  // namespace localdb
