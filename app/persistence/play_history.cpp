/*
 * Plays are recorded in play_events, and plays from the account are kept apart in
 * account_play_events with names in account_track_meta. The pushed column links the two sides: 0
 * is still to be dealt with, 1 is on the account, 2 is kept off it. recent_albums holds one row
 * per album, and getRecentEntries merges it with the last-played times in tracks into a single
 * list, newest first.
 */
#include "persistence/play_history.h"
#include "persistence/local_files.h"

using namespace localdb;

// The entry's key becomes the track id, which for an album entry is the album key and not a tracks
// row. The play count is set to 0 because an entry does not carry one.
TrackRecord RecentEntry::asTrackRecord() const {
  TrackRecord t;
  t.id = key;
  t.filePath = filePath;
  t.entryPath = entryPath;
  t.subsongIdx = subsongIdx;
  t.title = label;
  t.artist = artist;
  t.metaAlbum = albumName;
  t.albumId = albumId;
  t.formatExt = formatExt;
  t.subsongCount = subsongCount;
  t.source = QStringLiteral("local");
  t.onlineId = onlineId;
  t.artworkUrl = artworkUrl;
  t.platformName = platformName;
  t.isFavorite = isFavorite;
  t.inLibrary = inLibrary;
  t.playCount = 0;
  return t;
}

// Having no album id or online id is not enough: a path with an /online/ folder in it, as in the
// download folder, also rules the entry out.
bool RecentEntry::isLocal() const {
  return !albumId && !onlineId && !filePath.contains("/online/");
}

namespace localdb {

// Only the start of a play is stored; the returned row id is what setPlayEventDuration needs once
// the length is known. An empty backend is stored as NULL.
qint64 recordPlay(sqlite3* db, const QString& trackId, const QString& backend, qint64 now) {
  exec(db, "INSERT INTO play_events (track_id, played_at, backend) VALUES (?, ?, ?)",
       {trackId, now, backend.isEmpty() ? QVariant() : QVariant(backend)});
  return lastInsertRowId(db);
}

void setPlayEventDuration(sqlite3* db, qint64 playId, qint64 playedMs) {
  exec(db, "UPDATE play_events SET played_ms = ? WHERE id = ?", {playedMs, playId});
}

// Adds a play that is already on the account, hence pushed = 1, so it is not taken for a waiting
// one. A play of the same track at the same instant is left as it is and gives false, which makes
// repeating an import harmless.
bool insertPlayEventRaw(sqlite3* db, qint64 playedAt, std::optional<qint64> playedMs,
                        const QString& trackId) {
  if (queryValue(db, "SELECT 1 FROM play_events WHERE track_id = ? AND played_at = ? LIMIT 1",
                 {trackId, playedAt})
          .isValid())
    return false;
  exec(db, "INSERT INTO play_events (track_id, played_at, played_ms, pushed) VALUES (?, ?, ?, 1)",
       {trackId, playedAt, nullable(playedMs)});
  return true;
}

// Binds one parameter per id, so a list must stay within SQLite's limit on parameters.
void markPlayEventsPushed(sqlite3* db, const QList<qint64>& ids) {
  if (ids.isEmpty()) return;
  Params p;
  for (qint64 id : ids) p << id;
  exec(db, "UPDATE play_events SET pushed = 1 WHERE id IN (" + placeholders(ids.size()) + ")", p);
}

// The test on pushed = 0 keeps a play that is already on the account from being turned into one
// that is off it.
void markPlayEventOffAccount(sqlite3* db, qint64 id) {
  exec(db, "UPDATE play_events SET pushed = 2 WHERE id = ? AND pushed = 0", {id});
}

// The subqueries leave out NULL ids because NOT IN against a set that holds NULL is never true: a
// single outbox row without a play id would stop the whole update from marking anything.
int markLocalPlaysPushedBefore(sqlite3* db, qint64 instant) {
  // Plays still waiting in an outbox are not on the account yet, whatever their time.
  exec(db,
       "UPDATE play_events SET pushed = 1 WHERE pushed = 0 AND played_at >= ? "
       "AND id NOT IN (SELECT play_event_id FROM ext_play_outbox WHERE play_event_id IS NOT NULL) "
       "AND id NOT IN (SELECT play_event_id FROM song_play_outbox WHERE play_event_id IS NOT NULL)",
       {instant});
  return changes(db);
}

// A play without a stored length counts as short. With 9999 ms a play is taken off, with 10000 ms
// it stays waiting. Plays at or after instant are left alone, so their length can still arrive
// through setPlayEventDuration.
int markShortPlaysOffAccount(sqlite3* db, qint64 instant) {
  exec(db,
       "UPDATE play_events SET pushed = 2 WHERE pushed = 0 AND played_at < ? "
       "AND (played_ms IS NULL OR played_ms < 10000)",
       {instant});
  return changes(db);
}

AccountPlayEvent AccountPlayEvent::fromMap(const QVariantMap& m) {
  AccountPlayEvent e;
  e.kind = text(m.value("kind"));
  e.songId = text(m.value("song_id"));
  e.subsongIdx = integer(m.value("subsong_idx"));
  e.extKey = text(m.value("ext_key"));
  e.playedAt = integer(m.value("played_at"));
  e.playedMs = optInt(m.value("played_ms"));
  e.backend = optText(m.value("backend"));
  return e;
}

// Stores the batch in one transaction, so a failure part-way leaves none of it. Events the table's
// constraints reject as already there are skipped, and the result counts only the new ones.
int upsertAccountPlayEvents(sqlite3* db, const QList<AccountPlayEvent>& events) {
  if (events.isEmpty()) return 0;
  return transaction(db, [&] {
    Statement st(db,
                 "INSERT OR IGNORE INTO account_play_events (kind, song_id, subsong_idx, ext_key, "
                 "played_at, "
                 "played_ms, backend) VALUES (?, ?, ?, ?, ?, ?, ?)");
    int inserted = 0;
    for (const AccountPlayEvent& e : events) {
      // SQLite refuses new values on a statement that has been stepped and not reset, so the reset
      // comes before each bind.
      st.reset();
      st.bind({e.kind, e.songId, e.subsongIdx, e.extKey, e.playedAt, nullable(e.playedMs),
               nullable(e.backend)});
      st.step();
      // An ignored insert leaves the last row id as it was: count real changes instead.
      inserted += changes(db);
    }
    return inserted;
  });
}

// MIN over an empty table still gives one row, holding NULL, so the value goes through optInt.
std::optional<qint64> accountPlayHistoryStart(sqlite3* db) {
  return optInt(queryValue(db, "SELECT MIN(played_at) AS m FROM account_play_events"));
}

bool hasAccountPlayEvents(sqlite3* db) {
  return queryValue(db, "SELECT 1 FROM account_play_events LIMIT 1").isValid();
}

// Plays marked as on the account go back to waiting, since the local copy of that account's
// history is gone. Plays with pushed = 2 stay off it.
void clearAccountPlayHistory(sqlite3* db) {
  transaction(db, [&] {
    exec(db, "DELETE FROM account_play_events");
    exec(db, "DELETE FROM account_track_meta");
    exec(db, "UPDATE play_events SET pushed = 0 WHERE pushed = 1");
  });
}

// Resetting the counters in tracks matters beyond the display: a row kept by the orphan purge only
// for its plays loses that protection here. account_track_meta is not touched, so names already
// fetched remain.
void clearHistory(sqlite3* db) {
  transaction(db, [&] {
    exec(db, "DELETE FROM play_events");
    exec(db, "DELETE FROM account_play_events");
    exec(db, "DELETE FROM recent_albums");
    exec(db, "UPDATE tracks SET play_count = 0, last_played_at = NULL");
  });
}

// Merges field by field: a NULL in the new data keeps the stored value, so a partial answer does
// not erase earlier names. It also means that a field cannot be set back to NULL this way.
void upsertAccountTrackMeta(sqlite3* db, const AccountTrackMeta& m) {
  exec(db,
       "INSERT INTO account_track_meta (song_id, subsong_idx, ext_key, title, artist, album, "
       "album_id, artwork_url, "
       "collection, platform, format_ext, duration_s) VALUES (?,?,?,?,?,?,?,?,?,?,?,?) "
       "ON CONFLICT(song_id, subsong_idx, ext_key) DO UPDATE SET title = COALESCE(excluded.title, "
       "title), "
       "artist = COALESCE(excluded.artist, artist), album = COALESCE(excluded.album, album), "
       "album_id = COALESCE(excluded.album_id, album_id), artwork_url = "
       "COALESCE(excluded.artwork_url, artwork_url), "
       "collection = COALESCE(excluded.collection, collection), platform = "
       "COALESCE(excluded.platform, platform), "
       "format_ext = COALESCE(excluded.format_ext, format_ext), duration_s = "
       "COALESCE(excluded.duration_s, duration_s)",
       {m.songId, m.subsongIdx, m.extKey, nullable(m.title), nullable(m.artist), nullable(m.album),
        nullable(m.albumId), nullable(m.artworkUrl), nullable(m.collection), nullable(m.platform),
        nullable(m.formatExt), nullable(m.durationS)});
}

// The left join gives NULL columns for a song without a meta row, so one test finds both unknown
// songs and those lacking a title or an artist. The most played come first, so a small maxCount
// names the songs that matter most.
QList<QPair<QString, qint64>> unnamedAccountSongs(sqlite3* db, int maxCount) {
  QList<QPair<QString, qint64>> out;
  for (const Row& r :
       query(db,
             "SELECT a.song_id AS song_id, a.subsong_idx AS subsong_idx, COUNT(*) AS plays FROM "
             "account_play_events a LEFT JOIN account_track_meta m ON m.song_id = a.song_id AND "
             "m.subsong_idx = a.subsong_idx AND m.ext_key = '' WHERE a.song_id != '' AND "
             "(m.title IS NULL OR m.artist IS NULL) GROUP BY a.song_id, a.subsong_idx "
             "ORDER BY plays DESC LIMIT ?",
             {maxCount}))
    out.append({text(r["song_id"]), integer(r["subsong_idx"])});
  return out;
}

// Each row adds two keys: online id 123 with subsong 2 gives 123 and 123#2, so a lookup works with
// or without the subsong.
QSet<QString> catalogueTrackKeys(sqlite3* db) {
  QSet<QString> keys;
  for (const Row& r : query(db,
                            "SELECT online_id, subsong_idx FROM tracks WHERE online_id IS NOT NULL "
                            "AND online_id <> ''")) {
    const QString id = text(r["online_id"]);
    keys.insert(id);
    keys.insert(id + "#" + QString::number(integer(r["subsong_idx"])));
  }
  return keys;
}

// Keeps one row per album and folder, though the same album may be played now with an album id and
// now without. Folders are compared because albums of the same name in different folders are
// different entries.
void upsertRecentAlbum(sqlite3* db, const RecentAlbumPlay& p, qint64 now) {
  const QString folder = folderOf(p.filePath);
  std::optional<QString> fileIdentity = p.onlineId;
  if (p.onlineId) {
    const qsizetype hash = p.onlineId->indexOf('#');
    // 123#2 becomes 123, so all subsongs of a song give the album the same identity. An id that
    // starts with # is left whole.
    if (hash > 0) fileIdentity = p.onlineId->left(hash);
  }
  const bool hasAlbumId = p.albumId && !p.albumId->isEmpty();
  // Without an album id the key is made from name and folder: Demo played from /m/demo gives
  // Demo|/m/demo.
  QString key = hasAlbumId ? *p.albumId : p.albumName + "|" + folder;
  for (const Row& r :
       query(db, "SELECT album_key, album_id, file_path FROM recent_albums WHERE meta_album = ?",
             {p.albumName})) {
    if (folderOf(text(r["file_path"])) != folder) continue;
    const QString rowKey = text(r["album_key"]);
    if (hasAlbumId) {
      // A play with an album id replaces rows stored under another key for this folder; without
      // the delete the album would show twice. The rows were read in full before the loop, so
      // deleting does not disturb it.
      if (rowKey != *p.albumId) exec(db, "DELETE FROM recent_albums WHERE album_key = ?", {rowKey});
    } else {
      // A play without an id takes over the key of an existing row, so that row is updated and no
      // second one is added. A row that has an album id is preferred and ends the search.
      key = rowKey;
      if (optText(r["album_id"])) break;
    }
  }
  // The online id belongs to the file: for the same file a missing new id keeps the old one, but
  // another file replaces it even with NULL, or the row would pair the new file with the old song.
  // The album id and artwork describe the album, so they survive a play that lacks them.
  // Unqualified names on the right are the values before the update.
  exec(db,
       "INSERT INTO recent_albums (album_key, meta_album, album_id, artist, file_path, "
       "artwork_url, last_played_at, "
       "online_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(album_key) DO UPDATE SET "
       "meta_album = excluded.meta_album, artist = excluded.artist, "
       "online_id = CASE WHEN excluded.file_path = file_path THEN COALESCE(excluded.online_id, "
       "online_id) "
       "ELSE excluded.online_id END, "
       "file_path = excluded.file_path, last_played_at = excluded.last_played_at, "
       "album_id = COALESCE(excluded.album_id, album_id), artwork_url = "
       "COALESCE(excluded.artwork_url, artwork_url)",
       {key, p.albumName, hasAlbumId ? QVariant(*p.albumId) : QVariant(), nullable(p.artist),
        p.filePath, nullable(p.artworkUrl), now, nullable(fileIdentity)});
}

QList<RecentEntry> getRecentEntries(sqlite3* db) {
  // Must match the LIMIT in albumSql. Either list alone may have to fill the whole result, so each
  // is read up to this size.
  constexpr int kMax = 32;
  // Only the newest 32 albums can reach the list, so they are cut before the joins and
  // per-album lookups; the platform and format come from two exclusive branches so the
  // album-id branch uses idx_tracks_album.
  static const QString albumSql = R"(
SELECT ra.album_key AS k, ra.meta_album AS label, ra.artist AS artist, ra.meta_album AS album_name,
  ra.album_id AS album_id, ra.online_id AS online_id, ra.file_path AS file_path, ra.artwork_url AS artwork_url,
  COALESCE(
    CASE WHEN ra.album_id IS NOT NULL THEN (SELECT t.platform_name FROM tracks t
      WHERE t.album_id = ra.album_id AND t.platform_name IS NOT NULL LIMIT 1) END,
    CASE WHEN ra.meta_album <> '' THEN (SELECT t.platform_name FROM tracks t
      WHERE t.meta_album = ra.meta_album AND t.platform_name IS NOT NULL LIMIT 1) END) AS platform_name,
  COALESCE(
    CASE WHEN ra.album_id IS NOT NULL THEN (SELECT t.format_ext FROM tracks t
      WHERE t.album_id = ra.album_id AND t.format_ext IS NOT NULL LIMIT 1) END,
    CASE WHEN ra.meta_album <> '' THEN (SELECT t.format_ext FROM tracks t
      WHERE t.meta_album = ra.meta_album AND t.format_ext IS NOT NULL LIMIT 1) END) AS format_ext,
  ra.last_played_at AS last_played_at,
  COALESCE(li.is_favorite, 0) AS is_favorite,
  CASE WHEN li.id IS NOT NULL THEN 1 ELSE 0 END AS in_library
FROM (SELECT * FROM recent_albums ORDER BY last_played_at DESC LIMIT 32) ra
LEFT JOIN library_items li ON li.type = 'album'
  AND ((ra.album_id IS NOT NULL AND li.album_id = ra.album_id) OR li.ref_id = ra.meta_album)
ORDER BY ra.last_played_at DESC)";
  // Tracks newest first; the first row met for a file is its entry (latest play, lowest
  // subsong on a tie), so reading stops once 32 files are found.
  static const QString trackSql = R"(
SELECT t.id AS k, COALESCE(t.title, t.file_path) AS label, t.artist AS artist, t.meta_album AS album_name,
  t.album_id AS album_id, t.online_id AS online_id, t.file_path AS file_path, t.entry_path AS entry_path,
  t.subsong_idx AS subsong_idx, t.subsong_count AS subsong_count, t.artwork_url AS artwork_url,
  t.platform_name AS platform_name, t.format_ext AS format_ext, t.last_played_at AS last_played_at,
  t.is_favorite AS is_favorite, t.in_library AS in_library
FROM tracks t
WHERE t.last_played_at IS NOT NULL
  AND NOT (t.meta_album IS NOT NULL AND t.meta_album <> '' AND EXISTS (
    SELECT 1 FROM recent_albums r2 WHERE (r2.album_id IS NOT NULL AND r2.album_id = t.album_id)
      OR r2.meta_album = t.meta_album))
ORDER BY t.last_played_at DESC, t.subsong_idx ASC)";

  // Album rows do not select entry_path, subsong_idx or subsong_count, so those fields get fixed
  // values instead of a read of an absent column.
  auto toEntry = [](const Row& r, bool album) {
    RecentEntry e;
    e.isAlbum = album;
    e.key = text(r["k"]);
    e.label = text(r["label"]);
    e.artist = optText(r["artist"]);
    e.albumName = optText(r["album_name"]);
    e.albumId = optText(r["album_id"]);
    e.onlineId = optText(r["online_id"]);
    e.filePath = text(r["file_path"]);
    e.entryPath = album ? QString() : text(r["entry_path"]);
    e.subsongIdx = album ? 0 : integer(r["subsong_idx"]);
    e.subsongCount = album ? std::nullopt : optInt(r["subsong_count"]);
    e.artworkUrl = optText(r["artwork_url"]);
    e.platformName = optText(r["platform_name"]);
    e.formatExt = optText(r["format_ext"]);
    e.isFavorite = integer(r["is_favorite"]) == 1;
    e.inLibrary = integer(r["in_library"]) == 1;
    return e;
  };

  QList<QPair<qint64, RecentEntry>> albums, tracks;
  for (const Row& r : query(db, albumSql))
    albums.append({integer(r["last_played_at"]), toEntry(r, true)});
  {
    // The statement is stepped by hand, since query would fetch every played track before the loop
    // could stop.
    Statement st(db, trackSql);
    QSet<QString> files;
    while (tracks.size() < kMax && st.step()) {
      const Row r = st.row();
      const QString file = text(r["file_path"]);
      if (files.contains(file)) continue;
      files.insert(file);
      tracks.append({integer(r["last_played_at"]), toEntry(r, false)});
    }
  }
  QList<RecentEntry> out;
  qsizetype a = 0, t = 0;
  while (out.size() < kMax && (a < albums.size() || t < tracks.size())) {
    // Both lists are sorted newest first, so comparing their heads is enough. On equal times the
    // album goes first: albums at 50 and 30 with tracks at 40 and 30 give album 50, track 40,
    // album 30, track 30.
    if (t >= tracks.size() || (a < albums.size() && albums[a].first >= tracks[t].first))
      out.append(albums[a++].second);
    else
      out.append(tracks[t++].second);
  }
  return out;
}

}  // namespace localdb
