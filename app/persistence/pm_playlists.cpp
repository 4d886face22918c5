/*
 * Stores preset playlists, their ordered items and a path-to-preset-id map in three SQLite tables.
 * Rows come back by column name and pass through the fromRow functions, so a query's column names
 * must match the keys read there. An item's position is its zero-based index in the playlist, and
 * the functions that remove, move or replace items keep that numbering free of gaps. Edits made of
 * several statements run in one transaction, and the edits to a playlist's items finish by
 * stamping updated_at with the caller's time.
 */
#include "persistence/pm_playlists.h"

#include <algorithm>

using namespace localdb;

// item_count is no table column but the alias given in pmPlaylists.
PmPlaylist PmPlaylist::fromRow(const QVariantMap& r) {
  return {text(r.value("id")), text(r.value("name")), optText(r.value("server_id")),
          integer(r.value("item_count"))};
}

PmPlaylistItem PmPlaylistItem::fromRow(const QVariantMap& r) {
  return {integer(r.value("id")), text(r.value("path")), optText(r.value("preset_id")),
          optText(r.value("name")), integer(r.value("position"))};
}

namespace localdb {

namespace {
// An id that matches no playlist updates nothing and raises no error.
void touch(sqlite3* db, const QString& id, qint64 now) {
  exec(db, "UPDATE pm_playlists SET updated_at = ? WHERE id = ?", {now, id});
}

// Expects items in their wanted order and writes just the rows whose stored position differs from
// the index. After the second of four items is removed, positions 0, 2, 3 become 0, 1, 2 with two
// updates.
void writePositions(sqlite3* db, const QList<PmPlaylistItem>& items) {
  for (qsizetype i = 0; i < items.size(); ++i)
    if (items[i].position != i)
      exec(db, "UPDATE pm_playlist_items SET position = ? WHERE id = ?", {i, items[i].id});
}

// In the conflict branch, excluded is the row that failed to insert, so the newest id replaces the
// stored one. ON CONFLICT(path) needs a unique index on path.
const char* const kUpsertPresetId =
    "INSERT INTO pm_preset_ids (path, preset_id) VALUES (?, ?) "
    "ON CONFLICT(path) DO UPDATE SET preset_id = excluded.preset_id";
}  // namespace

QList<PmPlaylist> pmPlaylists(sqlite3* db) {
  QList<PmPlaylist> out;
  // The LEFT JOIN keeps playlists without items. COUNT(i.id) skips the NULL such a playlist gets
  // from the join and gives 0, where COUNT(*) would give 1.
  for (const Row& r :
       query(db,
             "SELECT p.id, p.name, p.server_id, COUNT(i.id) AS item_count FROM pm_playlists p "
             "LEFT JOIN pm_playlist_items i ON i.playlist_id = p.id GROUP BY p.id "
             "ORDER BY p.name COLLATE NOCASE"))
    out << PmPlaylist::fromRow(r);
  return out;
}

// The order matters to callers: reorderPmPlaylistItem and writePositions take an item's index in
// this list as its position.
QList<PmPlaylistItem> pmPlaylistItems(sqlite3* db, const QString& playlistId) {
  QList<PmPlaylistItem> out;
  for (const Row& r : query(db,
                            "SELECT id, path, preset_id, name, position FROM pm_playlist_items "
                            "WHERE playlist_id = ? "
                            "ORDER BY position",
                            {playlistId}))
    out << PmPlaylistItem::fromRow(r);
  return out;
}

QString createPmPlaylist(sqlite3* db, const QString& name, const std::optional<QString>& serverId,
                         qint64 now) {
  // The database makes the id, and RETURNING hands it back as the first column of the one row that
  // queryValue reads. Both timestamps start equal.
  return text(queryValue(
      db,
      "INSERT INTO pm_playlists (name, server_id, created_at, updated_at) VALUES (?, ?, ?, ?) "
      "RETURNING id",
      {name, nullable(serverId), now, now}));
}

void renamePmPlaylist(sqlite3* db, const QString& id, const QString& name, qint64 now) {
  exec(db, "UPDATE pm_playlists SET name = ?, updated_at = ? WHERE id = ?", {name, now, id});
}

// Items go before their playlist, so no item row refers to a playlist that is already gone.
void deletePmPlaylist(sqlite3* db, const QString& id) {
  transaction(db, [&] {
    exec(db, "DELETE FROM pm_playlist_items WHERE playlist_id = ?", {id});
    exec(db, "DELETE FROM pm_playlists WHERE id = ?", {id});
  });
}

bool addPmPlaylistItem(sqlite3* db, const QString& playlistId, const QString& name,
                       const QString& path, const std::optional<QString>& presetId, qint64 now) {
  return transaction(db, [&] {
    // The check shares the transaction with the insert below. The same path may still be in other
    // playlists.
    if (queryOne(db, "SELECT 1 FROM pm_playlist_items WHERE playlist_id = ? AND path = ?",
                 {playlistId, path}))
      return false;
    // The new item goes last: after positions 0 to 2 it gets 3. In an empty playlist MAX is NULL,
    // NULL + 1 stays NULL, and COALESCE turns it into 0. playlistId is bound twice, for the column
    // and for the subquery.
    exec(db,
         "INSERT INTO pm_playlist_items (playlist_id, position, path, preset_id, name) VALUES (?, "
         "COALESCE((SELECT "
         "MAX(position) + 1 FROM pm_playlist_items WHERE playlist_id = ?), 0), ?, ?, ?)",
         {playlistId, playlistId, path, nullable(presetId), name});
    touch(db, playlistId, now);
    return true;
  });
}

void removePmPlaylistItem(sqlite3* db, const QString& playlistId, qint64 itemId, qint64 now) {
  transaction(db, [&] {
    // Matching both ids keeps an item id from another playlist from being deleted here.
    exec(db, "DELETE FROM pm_playlist_items WHERE playlist_id = ? AND id = ?",
         {playlistId, itemId});
    // Reads the remaining rows again after the delete, then closes the gap it left.
    writePositions(db, pmPlaylistItems(db, playlistId));
    touch(db, playlistId, now);
  });
}

bool reorderPmPlaylistItem(sqlite3* db, const QString& playlistId, int from, int to, qint64 now) {
  return transaction(db, [&] {
    QList<PmPlaylistItem> items = pmPlaylistItems(db, playlistId);
    // Must come before takeAt, which requires a valid index.
    if (from < 0 || from >= items.size()) return false;
    const PmPlaylistItem moved = items.takeAt(from);
    // The target index counts in the list without the moved item. With A, B, C, D, moving 0 to 2
    // leaves B, C, D and gives B, C, A, D. A target of 10 is clamped to 3, the end.
    items.insert(std::clamp<qsizetype>(to, 0, items.size()), moved);
    for (qsizetype i = 0; i < items.size(); ++i)
      exec(db, "UPDATE pm_playlist_items SET position = ? WHERE id = ?", {i, items[i].id});
    touch(db, playlistId, now);
    return true;
  });
}

// Replaces the whole content of the playlist: old rows are deleted and new ones inserted, so item
// ids held from before no longer apply. An empty list leaves the playlist empty.
void setPmPlaylistItems(sqlite3* db, const QString& playlistId, const QList<PmPresetRef>& items,
                        qint64 now) {
  transaction(db, [&] {
    exec(db, "DELETE FROM pm_playlist_items WHERE playlist_id = ?", {playlistId});
    Statement insert(db,
                     "INSERT INTO pm_playlist_items (playlist_id, position, path, preset_id, name) "
                     "VALUES (?, ?, ?, "
                     "?, ?)");
    for (qsizetype i = 0; i < items.size(); ++i) {
      insert.bind(
          {playlistId, i, items[i].path, nullable(items[i].presetId), nullable(items[i].name)});
      insert.step();
      // A finished statement must be reset before SQLite accepts new bindings, so the next round
      // depends on this.
      insert.reset();
    }
    touch(db, playlistId, now);
  });
}

std::optional<QString> pmPlaylistIdForServer(sqlite3* db, const QString& serverId) {
  return optText(
      queryValue(db, "SELECT id FROM pm_playlists WHERE server_id = ? LIMIT 1", {serverId}));
}

QStringList pmPlaylistPathsUnder(sqlite3* db, const QString& prefix) {
  // A binary range, not LIKE: "_" and "%" in folder names are no wildcards, and case counts.
  QStringList out;
  // The range takes text that starts with the prefix, so "/p/a" also finds "/p/ab/x"; a caller
  // wanting one folder passes "/p/a/". An empty prefix returns every path. DISTINCT merges a path
  // used in several playlists.
  const Rows rows =
      prefix.isEmpty()
          ? query(db, "SELECT DISTINCT path FROM pm_playlist_items")
          : query(db, "SELECT DISTINCT path FROM pm_playlist_items WHERE path >= ? AND path < ?",
                  {prefix, prefixUpperBound(prefix)});
  for (const Row& r : rows) out << text(r.value("path"));
  return out;
}

// Moves a preset's path in the playlists and its cached id together. True means the paths
// differed, not that a row was found.
bool repathPmPreset(sqlite3* db, const QString& oldPath, const QString& newPath) {
  if (oldPath == newPath) return false;
  transaction(db, [&] {
    exec(db, "UPDATE pm_playlist_items SET path = ? WHERE path = ?", {newPath, oldPath});
    // The id is copied to the new path before the old row is deleted. The upsert also covers a new
    // path that already has an id, which is then replaced.
    if (const auto id = optText(
            queryValue(db, "SELECT preset_id FROM pm_preset_ids WHERE path = ?", {oldPath})))
      exec(db, kUpsertPresetId, {newPath, *id});
    exec(db, "DELETE FROM pm_preset_ids WHERE path = ?", {oldPath});
  });
  return true;
}

void cachePmPresetIds(sqlite3* db, const QHash<QString, QString>& ids) {
  if (ids.isEmpty()) return;
  transaction(db, [&] {
    // One prepared statement serves the whole map, and the surrounding transaction saves a commit
    // per entry.
    Statement upsert(db, kUpsertPresetId);
    for (auto it = ids.cbegin(); it != ids.cend(); ++it) {
      upsert.bind({it.key(), it.value()});
      upsert.step();
      upsert.reset();
    }
  });
}

void forgetPmPresetId(sqlite3* db, const QString& path) {
  exec(db, "DELETE FROM pm_preset_ids WHERE path = ?", {path});
}

// Several paths can carry the same id; LIMIT 1 without an order leaves open which of them is
// returned.
std::optional<QString> pmPathForPresetId(sqlite3* db, const QString& presetId) {
  return optText(
      queryValue(db, "SELECT path FROM pm_preset_ids WHERE preset_id = ? LIMIT 1", {presetId}));
}

QHash<QString, QString> pmPresetIdsForPaths(sqlite3* db, const QStringList& paths) {
  QHash<QString, QString> out;
  // Chunks keep the number of bound parameters small, since SQLite limits it per statement. 1200
  // paths make three queries of 500, 500 and 200. Paths without a stored id are absent from the
  // result, and an empty list runs no query.
  for (qsizetype i = 0; i < paths.size(); i += 500) {
    const QStringList chunk = paths.mid(i, 500);
    for (const Row& r : query(db,
                              "SELECT path, preset_id FROM pm_preset_ids WHERE path IN (" +
                                  placeholders(chunk.size()) + ")",
                              Params(chunk.cbegin(), chunk.cend())))
      out.insert(text(r.value("path")), text(r.value("preset_id")));
  }
  return out;
}

}  // namespace localdb
