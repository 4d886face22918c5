#include "persistence/orphan_purge.h"

#include "persistence/library_identity.h"
#include "persistence/library_items.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace localdb {

FileState fileState(const QString& path) {
  if (path.isEmpty()) return FileState::missing;
  const QFileInfo fi(path);
  if (fi.exists()) return FileState::present;
  // A library root that is gone (on a drive or share that is away) takes every file below
  // it with it for now: unreachable, never missing.
  const LibraryRoots& roots = libraryRoots();
  for (const auto& root : {roots.importsRoot, roots.localRoot, roots.onlineRoot}) {
    if (!root || root->isEmpty()) continue;
    const bool below =
        path.startsWith(*root) && (path.size() == root->size() || path.at(root->size()) == u'/');
    if (below && !QFileInfo::exists(*root)) return FileState::unreachable;
  }
  // Removable volumes hang below these folders; a volume folder that is absent means the
  // drive is not mounted, not that the file was deleted.
  const QStringList parts = QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts);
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

int purgeOrphanEntries(sqlite3* db, const FileStateFn& state) {
  QHash<QString, FileState> seen;
  const auto judge = [&](const QString& p) {
    auto it = seen.constFind(p);
    if (it != seen.cend()) return *it;
    return *seen.insert(p, state(p));
  };
  QStringList doomed;
  for (const Row& r : query(
           db,
           "SELECT id, file_path, online_id, in_library, is_favorite, play_count, last_played_at, "
           "EXISTS (SELECT 1 FROM play_events e WHERE e.track_id = tracks.id) AS played FROM "
           "tracks")) {
    const QString songId =
        text(r.value("online_id")).section(u'#', 0, 0).section(u'?', 0, 0).trimmed();
    if (isCatalogueId(songId)) continue;
    const bool userState = integer(r.value("in_library")) == 1 ||
                           integer(r.value("is_favorite")) == 1 ||
                           integer(r.value("play_count")) > 0 ||
                           !r.value("last_played_at").isNull() || integer(r.value("played")) == 1;
    if (userState) continue;
    if (judge(text(r.value("file_path"))) != FileState::missing) continue;
    doomed << text(r.value("id"));
  }
  for (qsizetype i = 0; i < doomed.size(); i += 200) {
    const QStringList chunk = doomed.mid(i, 200);
    exec(db, "DELETE FROM tracks WHERE id IN (" + placeholders(chunk.size()) + ")",
         Params(chunk.cbegin(), chunk.cend()));
  }
  for (const Row& r : query(db, "SELECT album_key, file_path FROM recent_albums"))
    if (judge(text(r.value("file_path"))) == FileState::missing)
      exec(db, "DELETE FROM recent_albums WHERE album_key = ?", {r.value("album_key")});
  return int(doomed.size());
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

void clearMetadataCache(sqlite3* db) {
  transaction(db, [&] {
    exec(db, "DELETE FROM sid_info");
    exec(db, "DELETE FROM sap_info");
    exec(db, "DELETE FROM uade_cache");
    exec(db, "UPDATE tracks SET duration_s = NULL");
  });
}

}  // namespace localdb
