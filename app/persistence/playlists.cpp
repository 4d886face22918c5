/*
 * Stores playlists and their folder tree in SQLite: plain functions take an open connection, run
 * parameterised SQL and turn rows into records through the two fromRow functions. Playlist rows
 * carry their contents in playlist_tracks, while saved catalogue playlists sit in library_items
 * and share the same folders. Times are whole epoch seconds, except the service's version, which
 * is kept as text with six fraction digits and converted by isoTextOfUs and usOfIsoText.
 * Whole-folder operations first gather the ids with folderSubtree, then bind that same list to
 * each statement.
 */
#include "persistence/playlists.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <sqlite3.h>

using namespace localdb;

namespace {
qint64 nowSecs() { return QDateTime::currentSecsSinceEpoch(); }
QDateTime fromSecs(qint64 s) { return QDateTime::fromMSecsSinceEpoch(s * 1000, Qt::UTC); }
}  // namespace

// Turns a playlists row into a record. Among the queries here, only getPlaylistsFiltered computes
// track_count; the others pass on whatever the row holds under that name.
UserPlaylist UserPlaylist::fromRow(const QVariantMap& r) {
  UserPlaylist p;
  p.id = text(r.value("id"));
  p.name = text(r.value("name"));
  p.description = optText(r.value("description"));
  p.folderId = optText(r.value("folder_id"));
  p.trackCount = integer(r.value("track_count"));
  p.updatedAt = fromSecs(integer(r.value("updated_at")));
  p.serverId = optText(r.value("server_id"));
  // A null synced_at must stay empty; converting it as 0 would show a sync in 1970.
  if (const auto s = optInt(r.value("synced_at"))) p.syncedAt = fromSecs(*s);
  // Text that does not parse leaves the version empty, the same as no text at all.
  if (const auto v = optText(r.value("server_version")); v && !v->isEmpty())
    p.serverVersionUs = usOfIsoText(*v);
  p.pushedAt = integer(r.value("pushed_at"));
  p.dirtyKind = optText(r.value("dirty_kind"));
  p.pushedCount = integer(r.value("pushed_count"));
  p.folderChangedAt = integer(r.value("folder_changed_at"));
  return p;
}

PlaylistFolder PlaylistFolder::fromRow(const QVariantMap& r) {
  return {text(r.value("id")), text(r.value("name")), optText(r.value("parent_id"))};
}

namespace localdb {

// The id is taken from the INSERT itself through RETURNING, so no second query is needed to find
// the new row.
QString createPlaylist(sqlite3* db, const QString& name, const std::optional<QString>& folderId) {
  const qint64 now = nowSecs();
  return text(queryValue(
      db,
      "INSERT INTO playlists (name, folder_id, created_at, updated_at) VALUES (?, ?, ?, ?) "
      "RETURNING id",
      {name, nullable(folderId), now, now}));
}

// Also moves updated_at, so a renamed playlist rises to the top of lists sorted by recency.
void renamePlaylist(sqlite3* db, const QString& id, const QString& name) {
  exec(db, "UPDATE playlists SET name = ?, updated_at = ? WHERE id = ?", {name, nowSecs(), id});
}

// Entries go before the playlist row, so none are left pointing at a playlist that is already
// gone.
void deletePlaylist(sqlite3* db, const QString& id) {
  exec(db, "DELETE FROM playlist_tracks WHERE playlist_id = ?", {id});
  exec(db, "DELETE FROM playlists WHERE id = ?", {id});
}

std::optional<UserPlaylist> playlistById(sqlite3* db, const QString& id) {
  const auto r = queryOne(db, "SELECT * FROM playlists WHERE id = ?", {id});
  return r ? std::optional(UserPlaylist::fromRow(*r)) : std::nullopt;
}

std::optional<UserPlaylist> playlistByServerId(sqlite3* db, const QString& serverId) {
  const auto r = queryOne(db, "SELECT * FROM playlists WHERE server_id = ? LIMIT 1", {serverId});
  return r ? std::optional(UserPlaylist::fromRow(*r)) : std::nullopt;
}

QList<UserPlaylist> getPlaylists(sqlite3* db) {
  QList<UserPlaylist> out;
  for (const Row& r : query(db, "SELECT * FROM playlists ORDER BY updated_at DESC"))
    out << UserPlaylist::fromRow(r);
  return out;
}

QList<UserPlaylist> getPlaylistsFiltered(sqlite3* db, const PlaylistFilter& f) {
  QStringList conds;
  Params p;
  // folderId counts only when scoped is set: scoped without a folder means the top level, unscoped
  // means every folder.
  if (f.scoped) {
    if (f.folderId)
      conds << "p.folder_id = ?", p << *f.folderId;
    else
      conds << "p.folder_id IS NULL";
  }
  if (f.query && !f.query->trimmed().isEmpty())
    conds << "p.name LIKE ?", p << "%" + f.query->trimmed() + "%";
  // The sort text is joined into the SQL, so it is picked from fixed literals and never taken from
  // orderBy itself.
  const QString order = f.orderBy == "recent"    ? "p.updated_at DESC"
                        : f.orderBy == "created" ? "p.created_at DESC"
                                                 : "p.name COLLATE NOCASE ASC";
  QString sql =
      "SELECT p.*, (SELECT COUNT(*) FROM playlist_tracks pt WHERE pt.playlist_id = p.id) AS "
      "track_count "
      "FROM playlists p";
  if (!conds.isEmpty()) sql += " WHERE " + conds.join(" AND ");
  sql += " ORDER BY " + order;
  QList<UserPlaylist> out;
  for (const Row& r : query(db, sql, p)) out << UserPlaylist::fromRow(r);
  return out;
}

// The first entry in playlist order that has artwork wins, even when earlier entries have tracks
// without it. Only if no track has any does the first entry with a track supply its file path,
// with the artwork left empty. The inner join drops entries bound to no track, so a playlist of
// only those yields nothing.
std::optional<QPair<std::optional<QString>, QString>> getPlaylistArtworkSource(sqlite3* db,
                                                                               const QString& id) {
  const QString base =
      "SELECT t.artwork_url, t.file_path FROM playlist_tracks pt JOIN tracks t ON pt.track_id = "
      "t.id "
      "WHERE pt.playlist_id = ?";
  auto r =
      queryOne(db, base + " AND t.artwork_url IS NOT NULL ORDER BY pt.position ASC LIMIT 1", {id});
  if (!r) r = queryOne(db, base + " ORDER BY pt.position ASC LIMIT 1", {id});
  if (!r) return std::nullopt;
  return QPair<std::optional<QString>, QString>{optText(r->value("artwork_url")),
                                                text(r->value("file_path"))};
}

QString isoTextOfUs(qint64 us) {
  // C++ division rounds towards zero, so negative values are shifted to round down and keep the
  // fraction between 0 and 999999. For us = -1, secs is -1 and frac is 999999, giving
  // 1969-12-31T23:59:59.999999Z.
  const qint64 secs = us >= 0 ? us / 1000000 : (us - 999999) / 1000000;
  const qint64 frac = us - secs * 1000000;
  return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
         QStringLiteral(".%1Z").arg(frac, 6, 10, QLatin1Char('0'));
}

std::optional<qint64> usOfIsoText(const QString& text) {
  // The fraction is read here to the microsecond; the rest (and any zone) by QDateTime.
  QString t = text.trimmed();
  // QDateTime holds only milliseconds, so the fraction is cut out and added back at the end.
  // "2024-01-02T03:04:05.12Z" gives digits "12", padded to 120000, and leaves
  // "2024-01-02T03:04:05Z" to parse. Digits past the sixth are dropped, and text without a
  // fraction counts as 0.
  qint64 fracUs = 0;
  const int dot = t.indexOf(QLatin1Char('.'));
  if (dot > 0) {
    int end = dot + 1;
    while (end < t.size() && t[end].isDigit()) ++end;
    const QString digits = t.mid(dot + 1, end - dot - 1);
    if (digits.isEmpty()) return std::nullopt;
    fracUs = digits.left(6).leftJustified(6, QLatin1Char('0')).toLongLong();
    t = t.left(dot) + t.mid(end);
  }
  const QDateTime d = QDateTime::fromString(t, Qt::ISODate);
  if (!d.isValid()) return std::nullopt;
  return d.toMSecsSinceEpoch() * 1000 + fracUs;
}

void setPlaylistServerLink(sqlite3* db, const QString& id, const std::optional<QString>& serverId,
                           const std::optional<qint64>& serverUpdatedAtUs) {
  // The server id is written even without a version; synced_at and server_version are set only
  // when both are given.
  const bool linked = serverId && serverUpdatedAtUs;
  const qint64 us = serverUpdatedAtUs.value_or(0);
  // Rounds down as isoTextOfUs does, so synced_at names the same second as the stored version
  // text.
  const qint64 secs = us >= 0 ? us / 1000000 : (us - 999999) / 1000000;
  exec(db, "UPDATE playlists SET server_id = ?, synced_at = ?, server_version = ? WHERE id = ?",
       {nullable(serverId), linked ? QVariant(secs) : QVariant(),
        linked ? QVariant(isoTextOfUs(us)) : QVariant(), id});
}

// Records what was pushed and clears dirty_kind in one statement, so the row cannot hold the new
// push state with the old mark.
void setPlaylistPushedState(sqlite3* db, const QString& id, qint64 pushedCount,
                            qint64 pushedAtSecs) {
  exec(db, "UPDATE playlists SET pushed_at = ?, pushed_count = ?, dirty_kind = NULL WHERE id = ?",
       {pushedAtSecs, pushedCount, id});
}

// Stamps folder_changed_at with the caller's time, or now if none is given. updated_at stays as it
// was, so a move does not change the order by recency.
void movePlaylistToFolder(sqlite3* db, const QString& id, const std::optional<QString>& folderId,
                          std::optional<qint64> changedAt) {
  exec(db, "UPDATE playlists SET folder_id = ?, folder_changed_at = ? WHERE id = ?",
       {nullable(folderId), changedAt.value_or(nowSecs()), id});
}

void setLibraryItemFolder(sqlite3* db, const QString& refId, const std::optional<QString>& folderId,
                          std::optional<qint64> changedAt) {
  // The type condition keeps items of another type with the same ref_id where they are.
  exec(
      db,
      "UPDATE library_items SET folder_id = ?, folder_changed_at = ? WHERE type = ? AND ref_id = ?",
      {nullable(folderId), changedAt.value_or(nowSecs()), "playlist", refId});
}

QList<PlaylistFolder> getAllPlaylistFolders(sqlite3* db) {
  QList<PlaylistFolder> out;
  for (const Row& r : query(db, "SELECT * FROM playlist_folders ORDER BY name COLLATE NOCASE ASC"))
    out << PlaylistFolder::fromRow(r);
  return out;
}

QList<PlaylistFolder> getPlaylistFolders(sqlite3* db, const std::optional<QString>& parentId) {
  // In SQL "= NULL" matches no row, so top-level folders need their own IS NULL query.
  const Rows rows = parentId ? query(db,
                                     "SELECT * FROM playlist_folders WHERE parent_id = ? ORDER BY "
                                     "name COLLATE NOCASE ASC",
                                     {*parentId})
                             : query(db,
                                     "SELECT * FROM playlist_folders WHERE parent_id IS NULL ORDER "
                                     "BY name COLLATE NOCASE ASC");
  QList<PlaylistFolder> out;
  for (const Row& r : rows) out << PlaylistFolder::fromRow(r);
  return out;
}

QString createPlaylistFolder(sqlite3* db, const QString& name,
                             const std::optional<QString>& parentId) {
  return text(queryValue(
      db,
      "INSERT INTO playlist_folders (name, parent_id, created_at) VALUES (?, ?, ?) RETURNING id",
      {name, nullable(parentId), nowSecs()}));
}

// The caller supplies the id. An existing folder takes the new name and parent but keeps its
// created_at.
void upsertPlaylistFolder(sqlite3* db, const QString& id, const QString& name,
                          const std::optional<QString>& parentId) {
  exec(db,
       "INSERT INTO playlist_folders (id, name, parent_id, created_at) VALUES (?, ?, ?, ?) "
       "ON CONFLICT(id) DO UPDATE SET name = excluded.name, parent_id = excluded.parent_id",
       {id, name, nullable(parentId), nowSecs()});
}

void renamePlaylistFolder(sqlite3* db, const QString& id, const QString& name) {
  exec(db, "UPDATE playlist_folders SET name = ? WHERE id = ?", {name, id});
}

QStringList folderSubtree(sqlite3* db, const QString& folderId) {
  QHash<QString, QStringList> children;
  for (const Row& r : query(db, "SELECT id, parent_id FROM playlist_folders"))
    if (const auto parent = optText(r.value("parent_id"))) children[*parent] << text(r.value("id"));
  QStringList list{folderId};
  QSet<QString> seen{folderId};
  // The list doubles as the queue and grows during the walk, hence an index and a size read on
  // each pass. With A and B as each other's parent, starting at A adds B, then finds A already
  // seen and stops. The starting id is always included, so callers never build an empty IN list.
  for (qsizetype i = 0; i < list.size(); ++i)
    for (const QString& c : children.value(list[i]))
      if (!seen.contains(c)) {
        seen.insert(c);
        list << c;
      }
  return list;
}

void deletePlaylistFolderRecursive(sqlite3* db, const QString& folderId) {
  const QStringList ids = folderSubtree(db, folderId);
  const QString in = "(" + placeholders(ids.size()) + ")";
  const Params p(ids.cbegin(), ids.cend());
  // The order matters: entries are found through their playlists' folder_id, so deleting the
  // playlists first would leave the entries behind. The transaction makes the four deletes take
  // effect together.
  transaction(db, [&] {
    exec(db,
         "DELETE FROM playlist_tracks WHERE playlist_id IN (SELECT id FROM playlists WHERE "
         "folder_id IN " +
             in + ")",
         p);
    exec(db, "DELETE FROM playlists WHERE folder_id IN " + in, p);
    // The type's question mark comes first in the SQL, so its value is put ahead of the folder
    // ids.
    exec(db, "DELETE FROM library_items WHERE type = ? AND folder_id IN " + in,
         Params{"playlist"} + p);
    exec(db, "DELETE FROM playlist_folders WHERE id IN " + in, p);
  });
}

QPair<qint64, qint64> countFolderContents(sqlite3* db, const QString& folderId) {
  const QStringList ids = folderSubtree(db, folderId);
  const QString in = "(" + placeholders(ids.size()) + ")";
  const Params p(ids.cbegin(), ids.cend());
  const qint64 local =
      integer(queryValue(db, "SELECT COUNT(*) FROM playlists WHERE folder_id IN " + in, p));
  const qint64 saved = integer(
      queryValue(db, "SELECT COUNT(*) FROM library_items WHERE type = ? AND folder_id IN " + in,
                 Params{"playlist"} + p));
  // The subtree includes the folder itself, hence the minus one: a folder holding one sub-folder
  // that holds another gives three ids and a count of 2.
  return {ids.size() - 1, local + saved};
}

}  // namespace localdb
