/*
 * Builds the text of the statistics queries; nothing here runs one. The complete event list comes
 * from statsEventsCte, while the functions in stats::sql read narrower pieces of the same data:
 * tracks, account keys, plays and running totals. Both routes have to keep the same rules for what
 * counts as a play, how a track key is spelled and where local history gives way to the account's,
 * so a change to one belongs in the other. Window conditions from statsWindow are pasted in as
 * text over the alias e, and their values are bound separately, in the order of the question
 * marks.
 */
#include "persistence/listening_stats_sql.h"

#include "persistence/listening_stats.h"
#include "persistence/play_totals.h"
#include "persistence/sqlite_values.h"

namespace localdb {

namespace {
// The event list as the statistics define it, one row per counted play.
const char* const kLocalHalf = R"(
SELECT e.played_at AS played_at,
  COALESCE(e.played_ms, CAST(t.duration_s * 1000 AS INTEGER), 0) AS ms,
  e.backend AS backend,
  CASE
    WHEN t.ext_key IS NOT NULL AND t.ext_key != '' THEN 'ext:' || t.ext_key
    WHEN instr(t.online_id, '#') > 0 THEN 'song:' || t.online_id
    WHEN t.online_id IS NOT NULL AND t.online_id != '' THEN 'song:' || t.online_id || '#' || t.subsong_idx
    ELSE 'file:' || t.file_path || '|' || t.entry_path || '|' || t.subsong_idx
  END AS k,
  t.id AS track_id, COALESCE(t.title, t.file_path) AS title, t.artist AS artist,
  COALESCE(t.album_id, lau.album_id, t.meta_album) AS album_key, t.meta_album AS album_name,
  t.artwork_url AS artwork, lower(COALESCE(NULLIF(t.format_ext, ''), '?')) AS format_ext,
  CASE WHEN instr(t.file_path, '/online/') > 0 THEN substr(t.file_path, instr(t.file_path, '/online/') + 8) ELSE ''
  END AS online_rest,
  NULL AS collection,
  CASE WHEN t.online_id IS NULL THEN '' WHEN instr(t.online_id, '#') > 0
    THEN substr(t.online_id, 1, instr(t.online_id, '#') - 1) ELSE t.online_id END AS song_id,
  t.subsong_idx AS subsong_idx
FROM play_events e JOIN tracks t ON t.id = e.track_id
LEFT JOIN album_uuid lau ON lau.name = t.meta_album
WHERE (e.played_ms IS NULL OR e.played_ms >= 10000))";

// Columns match the local half by position, so both lists must change together. The keys must
// match too: a local online_id '42' with subsong 3 and an account play of song 42, subsong 3 both
// give 'song:42#3' and are grouped as one track. The metadata is left-joined, so a play without
// any still yields a row.
const char* const kAccountHalf = R"(
SELECT a.played_at, COALESCE(a.played_ms, CAST(m.duration_s * 1000 AS INTEGER), 0), a.backend,
  CASE WHEN a.ext_key != '' THEN 'ext:' || a.ext_key ELSE 'song:' || a.song_id || '#' || a.subsong_idx END,
  NULL,
  COALESCE(m.title, CASE WHEN a.ext_key != ''
    THEN (SELECT lt.title FROM tracks lt WHERE lt.ext_key = a.ext_key LIMIT 1)
    ELSE COALESCE((SELECT lt.title FROM tracks lt WHERE lt.online_id = a.song_id AND lt.subsong_idx = a.subsong_idx LIMIT 1),
                  (SELECT lt.title FROM tracks lt WHERE lt.online_id = a.song_id || '#' || a.subsong_idx LIMIT 1)) END),
  m.artist, COALESCE(m.album_id, aau.album_id, m.album), m.album,
  COALESCE(m.artwork_url, CASE WHEN a.ext_key != ''
    THEN (SELECT lt.artwork_url FROM tracks lt WHERE lt.ext_key = a.ext_key LIMIT 1)
    ELSE COALESCE((SELECT lt.artwork_url FROM tracks lt WHERE lt.online_id = a.song_id AND lt.subsong_idx = a.subsong_idx LIMIT 1),
                  (SELECT lt.artwork_url FROM tracks lt WHERE lt.online_id = a.song_id || '#' || a.subsong_idx LIMIT 1)) END),
  lower(COALESCE(NULLIF(m.format_ext, ''), '?')), '', m.collection, a.song_id, a.subsong_idx
FROM account_play_events a
LEFT JOIN account_track_meta m ON m.song_id = a.song_id AND m.subsong_idx = a.subsong_idx AND m.ext_key = a.ext_key
LEFT JOIN album_uuid aau ON aau.name = m.album)";

// Local plays count only before the account's first play once the account's history is
// merged: from then on the account holds them too.
const char* const kLocalCutoff =
    " AND (NOT EXISTS (SELECT 1 FROM account_play_events) OR e.played_at < (SELECT MIN(played_at) "
    "FROM "
    "account_play_events))";

// The limit repeats kCountedPlayMs and the WHERE of the local half; the three must stay equal. A
// play of unknown length counts. The parentheses keep the OR together when further conditions are
// added with AND.
const char* const kCountedLocal = "(e.played_ms IS NULL OR e.played_ms >= 10000)";

// Title and artwork of an account event fall back to a local row of the same song, read
// with LIMIT 1 so that several local copies never multiply the play.
QString accountFallback(const char* column) {
  // The enclosing query must supply g with song_id, subsong_idx and ext_key. Without an ext key a
  // local row is sought in two spellings: online_id '42' with subsong 3 first, then '42#3'.
  // COALESCE also moves on to the second when the first row found has NULL in the column.
  return QStringLiteral(
             "CASE WHEN g.ext_key != '' THEN (SELECT lt.%1 FROM tracks lt WHERE lt.ext_key = "
             "g.ext_key LIMIT 1) "
             "ELSE COALESCE((SELECT lt.%1 FROM tracks lt WHERE lt.online_id = g.song_id AND "
             "lt.subsong_idx = "
             "g.subsong_idx LIMIT 1), (SELECT lt.%1 FROM tracks lt WHERE lt.online_id = g.song_id "
             "|| '#' || "
             "g.subsong_idx LIMIT 1)) END")
      .arg(QLatin1String(column));
}

// Maps an album name to an id where the name is unambiguous, so that rows lacking an id join the
// album of those that have one.
QString albumUuidCte(bool merged) {
  QString uuid =
      "album_uuid AS MATERIALIZED (SELECT name, MIN(album_id) AS album_id FROM (SELECT meta_album "
      "AS name, album_id FROM tracks "
      "WHERE album_id IS NOT NULL AND album_id != '' AND meta_album IS NOT NULL AND meta_album != "
      "''";
  // This branch lands inside the subselect opened above, so ids from both sources are weighed
  // together before the grouping closes it.
  if (merged)
    uuid +=
        " UNION SELECT album AS name, album_id FROM account_track_meta WHERE album_id IS NOT NULL "
        "AND album_id != "
        "'' AND album IS NOT NULL AND album != ''";
  // A name seen with ids A and B gets no row, and its plays then fall back to the name itself as
  // album key. With a single distinct id left, MIN merely picks it.
  uuid += ") GROUP BY name HAVING COUNT(DISTINCT album_id) = 1)";
  return uuid;
}

// The result has no FROM: callers append their own. The order of the arguments is the order in
// which the reader receives them, as the enums in the header number them.
QString fold(const char* args) { return sqlvalue::foldSelect(QString::fromLatin1(args)); }
QString fold(const QString& args) { return sqlvalue::foldSelect(args); }

// Drops the milliseconds, since played_at holds whole seconds: a bound of 12:00:00.900 becomes
// 12:00:00.
qint64 secs(const QDateTime& d) { return d.toSecsSinceEpoch(); }

// The quotes belong to the SQL, as the result is pasted straight into a strftime call.
QString periodFormat(bool byDay) { return byDay ? "'%Y-%m-%d'" : "'%Y-%m'"; }

}  // namespace

// Ends after the WITH clause, so the caller must append the SELECT that reads ev.
QString statsEventsCte(bool merged) {
  QString ev = QString::fromLatin1(kLocalHalf);
  if (merged) {
    // Extends the WHERE that ends the local half. With the account's first play at 1000, a local
    // play at 999 stays and one at 1000 goes. The test for an empty account is needed because MIN
    // would then be NULL and the comparison would reject every local play.
    ev +=
        " AND ((SELECT COUNT(*) FROM account_play_events) = 0 OR e.played_at < (SELECT "
        "MIN(played_at) FROM "
        "account_play_events)) UNION ALL";
    ev += QString::fromLatin1(kAccountHalf);
  }
  return "      WITH " + albumUuidCte(merged) +
         ", ev(played_at, ms, backend, k, track_id, title, artist, album_key, "
         "album_name, artwork, format_ext, online_rest, collection, song_id, subsong_idx) AS (" +
         ev + ") ";
}

// Starting from 1=1 lets each bound be added with AND and keeps an open window a valid condition.
// The end is exclusive, so adjoining windows never share a play. Arguments come in the order from,
// to; a statement holding the condition twice needs them twice.
QPair<QString, Params> statsWindow(const StatsWindow& w) {
  QString cond = "1=1";
  Params p;
  // The comma puts the condition and its argument under the same if, so the two cannot get out of
  // step.
  if (w.from) cond += " AND e.played_at >= ?", p << secs(*w.from);
  if (w.to) cond += " AND e.played_at < ?", p << secs(*w.to);
  return {cond, p};
}

namespace stats::sql {

// Follows TrackColumn. The format is left as stored, unlike the account's, which is already
// normalised in SQL; the length is turned into milliseconds, 3.5 s giving 3500.
QString tracks() {
  return fold(
             "t.id, t.ext_key, t.online_id, t.file_path, t.entry_path, t.subsong_idx, t.artist, "
             "t.album_id, t.meta_album, t.artwork_url, t.format_ext, "
             "CAST(t.duration_s * 1000 AS INTEGER)") +
         " FROM tracks t";
}

QString trackRefs() { return fold("ref, track_id") + " FROM track_refs"; }

// Lowercases the bound format and gives '?' for NULL or an empty one, the same expression as in
// the event list.
QString formatOf() { return "SELECT lower(COALESCE(NULLIF(?, ''), '?'))"; }

// Must name each column that tracks() reads. The last is the stored duration_s, not the
// milliseconds computed from it.
const QStringList& describedTrackColumns() {
  static const QStringList columns = {"id",         "ext_key",     "online_id",  "file_path",
                                      "entry_path", "subsong_idx", "artist",     "album_id",
                                      "meta_album", "artwork_url", "format_ext", "duration_s"};
  return columns;
}

// Applies the same filter as the account branch of albumUuidCte, but leaves repeated and
// conflicting names in the result.
QString accountAlbumNames() {
  return fold("album, album_id") +
         " FROM account_track_meta WHERE album_id IS NOT NULL AND "
         "album_id != '' AND album IS NOT NULL AND album != ''";
}

// DISTINCT comes before the joins, so the metadata and the artwork fallback are looked up once per
// key, however many plays it has. Keys without metadata remain, with format '?' and collection
// 'local'.
QString accountKeys() {
  return fold(
             "g.song_id, g.subsong_idx, g.ext_key, CASE WHEN g.ext_key != '' THEN 'ext:' || "
             "g.ext_key ELSE 'song:' || g.song_id || '#' || g.subsong_idx END, m.artist, "
             "m.album_id, m.album, COALESCE(m.artwork_url, " +
             accountFallback("artwork_url") +
             "), lower(COALESCE(NULLIF(m.format_ext, ''), '?')), CASE WHEN m.collection IS NOT "
             "NULL AND m.collection != '' THEN m.collection ELSE 'local' END, "
             "CAST(m.duration_s * 1000 AS INTEGER)") +
         " FROM (SELECT DISTINCT song_id, subsong_idx, ext_key FROM account_play_events) g "
         "LEFT JOIN account_track_meta m ON m.song_id = g.song_id AND "
         "m.subsong_idx = g.subsong_idx AND m.ext_key = g.ext_key";
}

// Merging only adds the cutoff here, since the account's plays are a statement of their own; the
// window's arguments are therefore bound once either way.
QString localPlays(bool merged, const QString& windowCond) {
  return fold("e.track_ref, e.backend, e.played_at, e.played_ms") + " FROM play_events e WHERE " +
         kCountedLocal + (merged ? kLocalCutoff : "") + " AND " + windowCond;
}

QString trackTotals() {
  return fold("track_id, plays, known_ms, unknown, last_at") + " FROM play_totals";
}

QString engineTotals() { return fold("backend, plays, known_ms") + " FROM play_engine_totals"; }

// SQLite refuses to prepare a statement whose INDEXED BY names a missing or unusable index, so the
// index and this condition must change together.
QString playsOfUnknownLength() {
  // Few, on an index of their own that the planner would pass over for the wider one.
  return fold("track_id, backend") +
         " FROM play_events INDEXED BY idx_play_events_unknown_ms WHERE played_ms IS NULL";
}

QString hourTotals() { return fold("hour, plays") + " FROM play_hour_totals"; }

// The id arrives as bytes, and in SQLite a blob never equals a text, hence the CAST.
QString totalledPlaysOf() {
  return fold("e.backend, e.played_at, e.played_ms") +
         " FROM play_events e WHERE e.track_id = CAST(? AS TEXT) AND " + playTotalled("e.");
}

QString accountPlays(const QString& windowCond) {
  return fold("e.song_id, e.subsong_idx, e.ext_key, e.backend, e.played_at, e.played_ms") +
         " FROM account_play_events e WHERE " + windowCond;
}

// The eight columns must stay in the order of topTrackAccount, because the reader folds rows of
// both into the same slots. An online_id of '42#3' gives the song id '42'.
QString topTrackLocal() {
  return "SELECT t.id, COALESCE(t.title, t.file_path), t.artist, t.meta_album, t.artwork_url, "
         "lower(COALESCE(NULLIF(t.format_ext, ''), '?')), CASE WHEN t.online_id IS NULL THEN '' "
         "WHEN instr(t.online_id, '#') > 0 THEN substr(t.online_id, 1, instr(t.online_id, '#') - "
         "1) ELSE t.online_id END, t.subsong_idx FROM tracks t WHERE t.id = ?";
}

// Wrapping the three bound values as a one-row g gives the fallbacks the names they expect, and
// the left join answers a row even without metadata. The leading NULL stands where a local track
// has its id.
QString topTrackAccount() {
  return "SELECT NULL, COALESCE(m.title, " + accountFallback("title") +
         "), m.artist, m.album, COALESCE(m.artwork_url, " + accountFallback("artwork_url") +
         "), lower(COALESCE(NULLIF(m.format_ext, ''), '?')), g.song_id, g.subsong_idx FROM "
         "(SELECT ? AS song_id, ? AS subsong_idx, ? AS ext_key) g LEFT JOIN account_track_meta m "
         "ON m.song_id = g.song_id AND m.subsong_idx = g.subsong_idx AND m.ext_key = g.ext_key";
}

// Takes ten values: key, plays, then the eight folded columns. Where the local track exists its
// own columns win, the folded ones filling NULLs. Otherwise the id is made from the key, such as
// 'account:song:42#3', and a format of '?' turns back into NULL. New columns go after stat_plays
// or shift kTopTrackPlaysColumn.
QString topTrackRow() {
  return "SELECT COALESCE(t.id, 'account:' || g.k) AS id, COALESCE(t.file_path, '') AS file_path, "
         "COALESCE(t.entry_path, '') AS entry_path, "
         "COALESCE(t.subsong_idx, g.subsong_idx, 0) AS subsong_idx, "
         "COALESCE(t.title, g.title) AS title, COALESCE(t.artist, g.artist) AS artist, "
         "COALESCE(t.meta_album, g.album_name) AS meta_album, t.album_id AS album_id, "
         "t.position AS position, t.duration_s AS duration_s, t.subsong_count AS subsong_count, "
         "t.last_played_at AS last_played_at, "
         "COALESCE(t.format_ext, NULLIF(g.format_ext, '?')) AS format_ext, "
         "COALESCE(t.source, 'online') AS source, "
         "COALESCE(t.online_id, NULLIF(g.song_id, '')) AS online_id, "
         "COALESCE(t.artwork_url, g.artwork) AS artwork_url, "
         "COALESCE(t.is_favorite, 0) AS is_favorite, COALESCE(t.in_library, 0) AS in_library, "
         "COALESCE(t.play_count, 0) AS play_count, g.plays AS stat_plays "
         "FROM (SELECT ? AS k, ? AS plays, ? AS track_id, ? AS title, ? AS artist, "
         "? AS album_name, ? AS artwork, ? AS format_ext, ? AS song_id, ? AS subsong_idx) g "
         "LEFT JOIN tracks t ON t.id = g.track_id";
}

QString playInstants(bool merged, const QString& cond) {
  // Off the time index, a lookup per play: for the few plays of an hour. Through the
  // tracks: a row replaced by another of the same file leaves its ref behind.
  QString sql = QString(
                    "SELECT e.played_at AS played_at FROM play_events e WHERE EXISTS (SELECT 1 "
                    "FROM track_refs r JOIN tracks t ON t.id = r.track_id WHERE r.ref = "
                    "e.track_ref) AND ") +
                kCountedLocal + (merged ? kLocalCutoff : "") + " AND " + cond;
  // Both tables carry the alias e, so the same condition fits twice. UNION ALL matters: a plain
  // UNION would merge two plays of the same second into one.
  if (merged) sql += " UNION ALL SELECT e.played_at FROM account_play_events e WHERE " + cond;
  return sql;
}

// The fold has to run over both halves at once, so the union sits in a subselect.
QString instantRefsFolded(bool merged, const QString& cond) {
  QString sql = "SELECT e.played_at AS played_at, e.track_ref AS ref FROM play_events e WHERE " +
                QString(kCountedLocal) + (merged ? kLocalCutoff : "") + " AND " + cond;
  if (merged) sql += " UNION ALL SELECT e.played_at, -1 FROM account_play_events e WHERE " + cond;
  return fold("played_at, ref") + " FROM (" + sql + ")";
}

// The given query must expose played_at. An instant of 1700000000 falls on 2023-11-14 in UTC but
// on 2023-11-15 at UTC+2.
QString periodCounts(const QString& instants, bool byDay) {
  return "WITH pt AS (" + instants + ") SELECT strftime(" + periodFormat(byDay) +
         ", played_at, 'unixepoch', 'localtime') AS k, COUNT(*) AS n FROM pt GROUP BY 1";
}

// Uses the format of periodCounts, so that the labels of both add up under the same key.
QString periodOf(bool byDay) {
  return "SELECT strftime(" + periodFormat(byDay) + ", ?, 'unixepoch', 'localtime')";
}

}  // namespace stats::sql

}  // namespace localdb
