/*
 * Rows whose file is gone are removed in three steps: read a batch of rows, ask the disk about
 * their paths, then delete in a transaction that reads the track rows again. The disk is asked
 * before that transaction opens, so a slow drive doesn't hold it up. The purge walks tracks by
 * rowid first and then handles recent albums. Separate functions list library items that cannot
 * stay and empty the cached format data and durations.
 */
#include "persistence/orphan_purge.h"

#include "persistence/housekeeping_steps.h"
#include "persistence/library_identity.h"
#include "persistence/library_items.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace localdb {

// The order counts: existence first, then library roots, then volume folders, and missing is what
// remains. The purge deletes on missing alone, so a further kind of mount has to be recognised
// before the last return. An empty path is missing, which lets a track row without a file be
// purged.
FileState fileState(const QString& path) {
  if (path.isEmpty()) return FileState::missing;
  const QFileInfo fi(path);
  if (fi.exists()) return FileState::present;
  // A library root that is gone (on a drive or share that is away) takes every file below
  // it with it for now: unreachable, never missing.
  const LibraryRoots& roots = libraryRoots();
  for (const auto& root : {roots.importsRoot, roots.localRoot, roots.onlineRoot}) {
    if (!root || root->isEmpty()) continue;
    // The slash test keeps siblings apart: with root /data/local, the path /data/local2/a.mod
    // starts with the same text but has a 2 where the slash must be.
    const bool below =
        path.startsWith(*root) && (path.size() == root->size() || path.at(root->size()) == u'/');
    if (below && !QFileInfo::exists(*root)) return FileState::unreachable;
  }
  // Removable volumes hang below these folders; a volume folder that is absent means the
  // drive is not mounted, not that the file was deleted.
  const QStringList parts = QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts);
  // How many leading parts name the volume; 1 means none of these places. /mnt/usb/a.mod gives 2,
  // so /mnt and /mnt/usb are looked up, and if either is absent the file is unreachable.
  qsizetype volumeDepth = 1;
  if (!parts.isEmpty() && parts[0] == QLatin1String("media"))
    volumeDepth = 3;
  else if (parts.size() > 1 && parts[0] == QLatin1String("run") &&
           parts[1] == QLatin1String("media"))
    volumeDepth = 4;
  else if (!parts.isEmpty() &&
           (parts[0] == QLatin1String("mnt") || parts[0] == QLatin1String("Volumes")))
    volumeDepth = 2;
  if (volumeDepth == 1 || parts.size() <= volumeDepth) return FileState::missing;
  // /media/<user>/<volume> or /media/<volume>: any absent level up to the volume folder
  // means the drive is not there.
  for (qsizetype depth = 1; depth <= volumeDepth; ++depth)
    if (!QFileInfo::exists("/" + parts.mid(0, depth).join(u'/'))) return FileState::unreachable;
  return FileState::missing;
}

namespace {

constexpr int kOrphanSlice = 2000;

// The columns that tell whether a track row stays whatever its file.
const char* const kOrphanColumns =
    "SELECT rowid AS rid, id, file_path, online_id, in_library, is_favorite, play_count, "
    "last_played_at, EXISTS (SELECT 1 FROM play_events e WHERE e.track_id = tracks.id) AS played "
    "FROM tracks";

// A catalogue song, or user state: library, favourite, plays.
bool staysWhateverItsFile(const Row& r) {
  // Drops what follows a # or ? before the id is tested, so 123#2 is tested as 123.
  const QString songId =
      text(r.value("online_id")).section(u'#', 0, 0).section(u'?', 0, 0).trimmed();
  if (isCatalogueId(songId)) return true;
  return integer(r.value("in_library")) == 1 || integer(r.value("is_favorite")) == 1 ||
         integer(r.value("play_count")) > 0 || !r.value("last_played_at").isNull() ||
         integer(r.value("played")) == 1;
}

}  // namespace

// Reads up to limit rows after afterRowid and keeps those that may go if their file is gone. limit
// must be positive: with 0 the slice would never report done.
OrphanSlice orphanCandidates(sqlite3* db, qint64 afterRowid, int limit) {
  OrphanSlice out;
  out.lastRowid = afterRowid;
  const Rows rows = query(db, QString::fromLatin1(kOrphanColumns) +
                                  " WHERE rowid > ? ORDER BY rowid LIMIT ?",
                          {afterRowid, limit});
  for (const Row& r : rows) {
    // Advances over rows that stay too; otherwise a slice without candidates would be read again
    // for ever.
    out.lastRowid = integer(r.value("rid"));
    if (!staysWhateverItsFile(r))
      out.candidates << FileRow{text(r.value("id")), text(r.value("file_path"))};
  }
  // A short slice is the last one. When the row count is an exact multiple of limit, one more,
  // empty slice ends the walk.
  out.done = rows.size() < limit;
  return out;
}

// Asks state once per distinct path, as several rows can share a file. Unreachable files are left
// out just like present ones.
QList<FileRow> missingFiles(const QList<FileRow>& rows, const FileStateFn& state) {
  QHash<QString, FileState> seen;
  QList<FileRow> out;
  for (const FileRow& r : rows) {
    auto it = seen.constFind(r.path);
    if (it == seen.cend()) it = seen.insert(r.path, state(r.path));
    if (*it == FileState::missing) out << r;
  }
  return out;
}

// The rows may have changed since the disk was asked, so each is read again here: one that has
// gained user state, or now has another path than the one judged, is kept. Ids go in groups of 200
// to bound the parameters of a statement, all in one transaction.
int deleteOrphanTracks(sqlite3* db, const QList<FileRow>& missing) {
  if (missing.isEmpty()) return 0;
  return transaction(db, [&] {
    int deleted = 0;
    for (qsizetype i = 0; i < missing.size(); i += 200) {
      QHash<QString, QString> judged;
      for (const FileRow& r : missing.mid(i, 200)) judged.insert(r.key, r.path);
      const QStringList ids = judged.keys();
      const Params params(ids.cbegin(), ids.cend());
      QStringList doomed;
      for (const Row& r : query(db, QString::fromLatin1(kOrphanColumns) + " WHERE id IN (" +
                                        placeholders(ids.size()) + ")",
                                params))
        if (!staysWhateverItsFile(r) &&
            text(r.value("file_path")) == judged.value(text(r.value("id"))))
          doomed << text(r.value("id"));
      if (doomed.isEmpty()) continue;
      exec(db, "DELETE FROM tracks WHERE id IN (" + placeholders(doomed.size()) + ")",
           Params(doomed.cbegin(), doomed.cend()));
      deleted += changes(db);
    }
    return deleted;
  });
}

QList<FileRow> recentAlbumFiles(sqlite3* db) {
  QList<FileRow> out;
  for (const Row& r : query(db, "SELECT album_key, file_path FROM recent_albums"))
    out << FileRow{text(r.value("album_key")), text(r.value("file_path"))};
  return out;
}

// Matches key and path together, so an album whose row has moved on to another file since the
// check stays.
void deleteRecentAlbums(sqlite3* db, const QList<FileRow>& missing) {
  if (missing.isEmpty()) return;
  transaction(db, [&] {
    Statement del(db, "DELETE FROM recent_albums WHERE album_key = ? AND file_path = ?");
    for (const FileRow& r : missing) {
      del.reset();
      del.bind({r.key, r.path});
      del.step();
    }
  });
}

int purgeOrphanEntries(sqlite3* db, const FileStateFn& state) {
  int deleted = 0;
  // The cursor is a rowid, not an offset, so deleting the rows behind it does not make the next
  // slice skip any.
  for (qint64 after = 0;;) {
    const OrphanSlice slice = orphanCandidates(db, after, kOrphanSlice);
    deleted += deleteOrphanTracks(db, missingFiles(slice.candidates, state));
    if (slice.done) break;
    after = slice.lastRowid;
  }
  deleteRecentAlbums(db, missingFiles(recentAlbumFiles(db), state));
  return deleted;
}

QList<MissingLibraryEntry> missingLocalLibraryEntries(sqlite3* db, bool includeMissingImports,
                                                      const FileStateFn& state) {
  QList<MissingLibraryEntry> out;
  for (const Row& r :
       query(db, "SELECT ref_id, name, ext_key FROM library_items WHERE type = 'track'")) {
    const QString ref = text(r.value("ref_id"));
    if (ref.isEmpty()) continue;
    const LibraryRefParts parts = splitLibraryRefId(ref);
    const LibraryRefKind kind = libraryRefKind(ref);
    // Downloads and ephemeral items are listed without asking the disk; only durable imports
    // depend on state.
    bool listed = kind == LibraryRefKind::download || kind == LibraryRefKind::ephemeral;
    if (kind == LibraryRefKind::durableImport && includeMissingImports)
      listed = state(parts.path) == FileState::missing;
    if (!listed) continue;
    QString name = text(r.value("name"));
    if (name.isEmpty()) name = parts.path.section(u'/', -1);
    out << MissingLibraryEntry{ref, name, parts.subsong.value_or(0), optText(r.value("ext_key"))};
  }
  return out;
}

void clearFormatCacheTables(sqlite3* db) {
  transaction(db, [&] {
    exec(db, "DELETE FROM sid_info");
    exec(db, "DELETE FROM sap_info");
    exec(db, "DELETE FROM uade_cache");
  });
}

// Clears one slice and returns the cursor for the next call, or nothing when no row is left. With
// rowids 1, 2, 5, 9 and limit 3, the calls return 5, then 9, then nothing. The inner SELECT is
// needed because a LIMIT beside MAX would cut the single result row, not the rows it is taken
// over.
std::optional<qint64> clearDurations(sqlite3* db, qint64 afterRowid, int limit) {
  const QVariant upTo = queryValue(
      db, "SELECT MAX(rowid) FROM (SELECT rowid FROM tracks WHERE rowid > ? ORDER BY rowid LIMIT ?)",
      {afterRowid, limit});
  if (upTo.isNull()) return std::nullopt;
  exec(db,
       "UPDATE tracks SET duration_s = NULL WHERE rowid > ? AND rowid <= ? AND duration_s IS NOT "
       "NULL",
       {afterRowid, upTo});
  return integer(upTo);
}

void clearMetadataCache(sqlite3* db) {
  transaction(db, [&] {
    clearFormatCacheTables(db);
    exec(db, "UPDATE tracks SET duration_s = NULL");
  });
}

}  // namespace localdb
