#include "persistence/listening_stats.h"

#include <QDate>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <ctime>
#include <memory>
#include <sqlite3.h>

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
    " AND (NOT EXISTS (SELECT 1 FROM account_play_events) OR e.played_at < (SELECT MIN(played_at) FROM "
    "account_play_events))";

const char* const kCountedLocal = "(e.played_ms IS NULL OR e.played_ms >= 10000)";

const char* const kLocalKey = R"(CASE
    WHEN t.ext_key IS NOT NULL AND t.ext_key != '' THEN 'ext:' || t.ext_key
    WHEN instr(t.online_id, '#') > 0 THEN 'song:' || t.online_id
    WHEN t.online_id IS NOT NULL AND t.online_id != '' THEN 'song:' || t.online_id || '#' || t.subsong_idx
    ELSE 'file:' || t.file_path || '|' || t.entry_path || '|' || t.subsong_idx
  END)";

// Title and artwork of an account event fall back to a local row of the same song, read
// with LIMIT 1 so that several local copies never multiply the play.
QString accountFallback(const char* column) {
  return QStringLiteral(
             "CASE WHEN g.ext_key != '' THEN (SELECT lt.%1 FROM tracks lt WHERE lt.ext_key = g.ext_key LIMIT 1) "
             "ELSE COALESCE((SELECT lt.%1 FROM tracks lt WHERE lt.online_id = g.song_id AND lt.subsong_idx = "
             "g.subsong_idx LIMIT 1), (SELECT lt.%1 FROM tracks lt WHERE lt.online_id = g.song_id || '#' || "
             "g.subsong_idx LIMIT 1)) END")
      .arg(QLatin1String(column));
}

QString albumUuidCte(bool merged) {
  QString uuid =
      "album_uuid AS MATERIALIZED (SELECT name, MIN(album_id) AS album_id FROM (SELECT meta_album AS name, album_id FROM tracks "
      "WHERE album_id IS NOT NULL AND album_id != '' AND meta_album IS NOT NULL AND meta_album != ''";
  if (merged)
    uuid += " UNION SELECT album AS name, album_id FROM account_track_meta WHERE album_id IS NOT NULL AND album_id != "
            "'' AND album IS NOT NULL AND album != ''";
  uuid += ") GROUP BY name HAVING COUNT(DISTINCT album_id) = 1)";
  return uuid;
}

// The event list folded before anything is joined: one row per track (local plays) and
// per song or file key (account plays). Every descriptive column is a function of that key, so the per-key sums, counts
// and maxima give exactly what the same aggregate over single events gives, while the
// joins, string keys and fallbacks run once per key instead of once per play. Columns a
// query does not read are left NULL, so their expressions never run.
// Columns: n (plays), ms (summed), last_at, then the event list's own from backend on.
const QStringList kFoldColumns{"n",      "ms",         "last_at",    "backend",     "k",          "track_id",
                               "title",  "artist",     "album_key",  "album_name",  "artwork",    "format_ext",
                               "online_rest", "collection", "song_id", "subsong_idx"};

qint64 secs(const QDateTime& d) { return d.toSecsSinceEpoch(); }

// Running sums of two rows of a summary, as one aggregate over both would give them
// (SUM and MAX skip NULLs).
const char* const kMergeSums =
    " ON CONFLICT DO UPDATE SET n = n + excluded.n, nk = nk + excluded.nk, "
    "sk = CASE WHEN excluded.sk IS NULL THEN sk WHEN sk IS NULL THEN excluded.sk ELSE sk + excluded.sk END, "
    "last_at = CASE WHEN excluded.last_at IS NULL OR last_at >= excluded.last_at THEN last_at ELSE excluded.last_at END";

QString foldedEvents(bool merged, const QStringList& used);

// The folded event list of one window, shared by the queries of a statistics page, which
// would otherwise each read every play again: stats_ev (per track and account key) and
// stats_eb (per engine). TEMP tables of this connection, kept in memory, stamped with the
// window and the database state they were read from: a commit of any connection
// (data_version) or a change made on this one (total changes) rebuilds them on the next
// query, as does another window; a rolled-back transaction takes them along. A NULL
// engine is kept as '': the only query reading engines leaves both out.
void ensureSummary(sqlite3* db, const StatsWindow& w, bool merged) {
  const qint64 dataVersion = integer(queryValue(db, "PRAGMA data_version"));
  const QVariant from = w.from ? QVariant(secs(*w.from)) : QVariant();
  const QVariant to = w.to ? QVariant(secs(*w.to)) : QVariant();
  if (queryValue(db, "SELECT COUNT(*) FROM sqlite_temp_master WHERE type = 'table' AND name = 'stats_summary_key'")
              .toLongLong() > 0 &&
      integer(queryValue(db,
                         "SELECT COUNT(*) FROM temp.stats_summary_key WHERE data_version = ? AND changes = ? AND "
                         "from_s IS ? AND to_s IS ? AND merged = ?",
                         {dataVersion, qint64(sqlite3_total_changes64(db)), from, to, merged ? 1 : 0})) > 0)
    return;
  const auto build = [&] {
    exec(db, "DROP TABLE IF EXISTS temp.stats_summary_key");
    for (const char* table : {"stats_pl", "stats_pa", "stats_ev", "stats_eb"})
      exec(db, QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(QLatin1String(table)));
    const auto [cond, p] = statsWindow(w);
    exec(db, "CREATE TEMP TABLE stats_pl (track_id NOT NULL, backend NOT NULL, n, nk, sk, last_at, "
             "PRIMARY KEY (track_id, backend)) WITHOUT ROWID");
    // Grouped in the order of the covering index; NULL and '' engines meet on insert.
    exec(db,
         QString("INSERT INTO temp.stats_pl SELECT e.track_id, COALESCE(e.backend, ''), COUNT(*), COUNT(e.played_ms), "
                 "SUM(e.played_ms), MAX(e.played_at) FROM play_events e WHERE ") +
             kCountedLocal + (merged ? kLocalCutoff : "") + " AND " + cond + " GROUP BY e.track_id, e.backend" +
             kMergeSums,
         p);
    if (merged) {
      exec(db, "CREATE TEMP TABLE stats_pa (song_id NOT NULL, subsong_idx NOT NULL, ext_key NOT NULL, "
               "backend NOT NULL, n, nk, sk, last_at, PRIMARY KEY (song_id, subsong_idx, ext_key, backend)) "
               "WITHOUT ROWID");
      exec(db,
           "INSERT INTO temp.stats_pa SELECT e.song_id, e.subsong_idx, e.ext_key, COALESCE(e.backend, ''), COUNT(*), "
           "COUNT(e.played_ms), SUM(e.played_ms), MAX(e.played_at) FROM account_play_events e WHERE " +
               cond + " GROUP BY e.song_id, e.subsong_idx, e.ext_key, e.backend" + kMergeSums,
           p);
    }
    // The page's queries read the folded list itself: per key, and per engine for the
    // engines list (the only one grouped by engine). The per-play sums are then dropped.
    QStringList perKey = kFoldColumns;
    perKey.removeAll(QStringLiteral("backend"));
    exec(db, "CREATE TEMP TABLE stats_ev AS " + foldedEvents(merged, perKey) + "SELECT * FROM ev");
    // Summed into its few rows as they come: grouping by engine would sort every row. The
    // listened time is that of the folded list (a play without its own takes the track's).
    exec(db, "CREATE TEMP TABLE stats_eb (backend NOT NULL PRIMARY KEY, n, ms) WITHOUT ROWID");
    const char* const sumEngines = " ON CONFLICT DO UPDATE SET n = n + excluded.n, ms = ms + excluded.ms";
    exec(db,
         QString("INSERT INTO temp.stats_eb SELECT g.backend, g.n, COALESCE(g.sk, 0) + CASE WHEN g.n > g.nk THEN "
                 "(g.n - g.nk) * COALESCE((SELECT CAST(t.duration_s * 1000 AS INTEGER) FROM tracks t WHERE t.id = "
                 "g.track_id), 0) ELSE 0 END FROM temp.stats_pl g WHERE EXISTS (SELECT 1 FROM tracks t WHERE t.id = "
                 "g.track_id)") +
             sumEngines);
    if (merged)
      exec(db,
           QString("INSERT INTO temp.stats_eb SELECT g.backend, g.n, COALESCE(g.sk, 0) + CASE WHEN g.n > g.nk THEN "
                   "(g.n - g.nk) * COALESCE((SELECT CAST(m.duration_s * 1000 AS INTEGER) FROM account_track_meta m "
                   "WHERE m.song_id = g.song_id AND m.subsong_idx = g.subsong_idx AND m.ext_key = g.ext_key), 0) "
                   "ELSE 0 END FROM temp.stats_pa g WHERE true") +
               sumEngines);
    exec(db, "DROP TABLE temp.stats_pl");
    exec(db, "DROP TABLE IF EXISTS temp.stats_pa");
    // CREATE ... AS adds no changes of its own, so the stamp matches the count read here.
    exec(db,
         "CREATE TEMP TABLE stats_summary_key AS SELECT ? AS data_version, ? AS changes, ? AS from_s, ? AS to_s, "
         "? AS merged",
         {dataVersion, qint64(sqlite3_total_changes64(db)), from, to, merged ? 1 : 0});
  };
  // One snapshot for both halves.
  if (sqlite3_get_autocommit(db) == 0)
    build();
  else
    transaction(db, build, "BEGIN");
}

// The folded event list over the per-play sums ensureSummary builds first.
QString foldedEvents(bool merged, const QStringList& used) {
  const bool albums = used.contains("album_key");
  Q_ASSERT(!used.contains("backend"));  // engines are summed apart, see ensureSummary
  const QString aggregates =
      "SUM(g0.n) AS n, SUM(g0.nk) AS nk, SUM(g0.sk) AS sk, MAX(g0.last_at) AS last_at";
  const QStringList local{
      "g.n",
      "COALESCE(g.sk, 0) + (g.n - g.nk) * COALESCE(CAST(t.duration_s * 1000 AS INTEGER), 0)",
      "g.last_at",
      "g.backend",
      kLocalKey,
      "t.id",
      "COALESCE(t.title, t.file_path)",
      "t.artist",
      "COALESCE(t.album_id, lau.album_id, t.meta_album)",
      "t.meta_album",
      "t.artwork_url",
      "lower(COALESCE(NULLIF(t.format_ext, ''), '?'))",
      "CASE WHEN instr(t.file_path, '/online/') > 0 THEN substr(t.file_path, instr(t.file_path, '/online/') + 8) "
      "ELSE '' END",
      "NULL",
      "CASE WHEN t.online_id IS NULL THEN '' WHEN instr(t.online_id, '#') > 0 THEN substr(t.online_id, 1, "
      "instr(t.online_id, '#') - 1) ELSE t.online_id END",
      "t.subsong_idx"};
  const QStringList account{
      "g.n",
      "COALESCE(g.sk, 0) + (g.n - g.nk) * COALESCE(CAST(m.duration_s * 1000 AS INTEGER), 0)",
      "g.last_at",
      "g.backend",
      "CASE WHEN g.ext_key != '' THEN 'ext:' || g.ext_key ELSE 'song:' || g.song_id || '#' || g.subsong_idx END",
      "NULL",
      "COALESCE(m.title, " + accountFallback("title") + ")",
      "m.artist",
      "COALESCE(m.album_id, aau.album_id, m.album)",
      "m.album",
      "COALESCE(m.artwork_url, " + accountFallback("artwork_url") + ")",
      "lower(COALESCE(NULLIF(m.format_ext, ''), '?'))",
      "''",
      "m.collection",
      "g.song_id",
      "g.subsong_idx"};
  const auto select = [&](const QStringList& exprs) {
    QStringList out;
    for (qsizetype i = 0; i < kFoldColumns.size(); ++i)
      out << (used.contains(kFoldColumns[i]) ? exprs[i] : QStringLiteral("NULL"));
    return out.join(", ");
  };

  QString sql = "      WITH ";
  if (albums) sql += albumUuidCte(merged) + ", ";
  sql += "pl AS (SELECT g0.track_id AS track_id, NULL AS backend, " + aggregates +
         " FROM temp.stats_pl g0 GROUP BY g0.track_id)";
  if (merged)
    sql += ", pa AS (SELECT g0.song_id AS song_id, g0.subsong_idx AS subsong_idx, g0.ext_key AS ext_key, "
           "NULL AS backend, " + aggregates + " FROM temp.stats_pa g0 GROUP BY g0.song_id, g0.subsong_idx, g0.ext_key)";
  sql += ", ev(" + kFoldColumns.join(", ") + ") AS (SELECT " + select(local) +
         " FROM pl g JOIN tracks t ON t.id = g.track_id" +
         (albums ? " LEFT JOIN album_uuid lau ON lau.name = t.meta_album" : "");
  if (merged)
    sql += " UNION ALL SELECT " + select(account) +
           " FROM pa g LEFT JOIN account_track_meta m ON m.song_id = g.song_id AND m.subsong_idx = g.subsong_idx AND "
           "m.ext_key = g.ext_key" +
           (albums ? " LEFT JOIN album_uuid aau ON aau.name = m.album" : "");
  sql += ") ";
  return sql;
}

Rows runFolded(sqlite3* db, bool merged, const StatsWindow& w, const QStringList& used, const QString& tail,
               const Params& extra = {}) {
  ensureSummary(db, w, merged);
  const bool byBackend = used.contains("backend");
  Q_ASSERT(!byBackend || QSet<QString>(used.cbegin(), used.cend()).subtract({"n", "ms", "backend"}).isEmpty());
  return query(db, QStringLiteral("      WITH ev AS (SELECT * FROM temp.%1) ").arg(byBackend ? "stats_eb" : "stats_ev") + tail,
               extra);
}
}  // namespace

QString statsEventsCte(bool merged) {
  QString ev = QString::fromLatin1(kLocalHalf);
  if (merged) {
    ev += " AND ((SELECT COUNT(*) FROM account_play_events) = 0 OR e.played_at < (SELECT MIN(played_at) FROM "
          "account_play_events)) UNION ALL";
    ev += QString::fromLatin1(kAccountHalf);
  }
  return "      WITH " + albumUuidCte(merged) + ", ev(played_at, ms, backend, k, track_id, title, artist, album_key, "
         "album_name, artwork, format_ext, online_rest, collection, song_id, subsong_idx) AS (" + ev + ") ";
}

QPair<QString, Params> statsWindow(const StatsWindow& w) {
  QString cond = "1=1";
  Params p;
  if (w.from) cond += " AND e.played_at >= ?", p << secs(*w.from);
  if (w.to) cond += " AND e.played_at < ?", p << secs(*w.to);
  return {cond, p};
}

StatsOverview statsOverview(sqlite3* db, const StatsWindow& w, bool merged) {
  const Rows rows = runFolded(db, merged, w, {"n", "ms", "k", "artist", "album_key"},
                              "SELECT SUM(e.n) AS plays, COUNT(DISTINCT e.k) AS tracks, COUNT(DISTINCT NULLIF(e.artist, "
                              "'')) AS artists, COUNT(DISTINCT e.album_key) AS albums, SUM(e.ms) AS listened_ms FROM ev e");
  StatsOverview o;
  if (rows.isEmpty()) return o;
  const Row& r = rows.first();
  o.plays = integer(r.value("plays"));
  o.tracks = integer(r.value("tracks"));
  o.artists = integer(r.value("artists"));
  o.albums = integer(r.value("albums"));
  o.listenedMs = qint64(r.value("listened_ms").toDouble());
  return o;
}

QList<TrackStat> statsTopTracks(sqlite3* db, const StatsWindow& w, int limit, const std::optional<QString>& artist,
                                bool merged) {
  Params extra;
  QString filter = "1=1";
  if (artist) filter += " AND e.artist = ?", extra << *artist;
  extra << limit;
  const QString sql =
      ", agg AS (SELECT e.k AS k, SUM(e.n) AS plays, MAX(e.last_at) AS last_at, MAX(e.track_id) AS track_id, "
      "MAX(e.title) AS title, MAX(e.artist) AS artist, MAX(e.album_name) AS album_name, MAX(e.artwork) AS artwork, "
      "MAX(e.format_ext) AS format_ext, MAX(e.song_id) AS song_id, MAX(e.subsong_idx) AS subsong_idx FROM ev e WHERE " +
      filter +
      " GROUP BY e.k) "
      "SELECT COALESCE(t.id, 'account:' || g.k) AS id, COALESCE(t.file_path, '') AS file_path, "
      "COALESCE(t.entry_path, '') AS entry_path, COALESCE(t.subsong_idx, g.subsong_idx, 0) AS subsong_idx, "
      "COALESCE(t.title, g.title) AS title, COALESCE(t.artist, g.artist) AS artist, "
      "COALESCE(t.meta_album, g.album_name) AS meta_album, t.album_id AS album_id, t.position AS position, "
      "t.duration_s AS duration_s, t.subsong_count AS subsong_count, t.last_played_at AS last_played_at, "
      "COALESCE(t.format_ext, NULLIF(g.format_ext, '?')) AS format_ext, COALESCE(t.source, 'online') AS source, "
      "COALESCE(t.online_id, NULLIF(g.song_id, '')) AS online_id, COALESCE(t.artwork_url, g.artwork) AS artwork_url, "
      "COALESCE(t.is_favorite, 0) AS is_favorite, COALESCE(t.in_library, 0) AS in_library, "
      "COALESCE(t.play_count, 0) AS play_count, g.plays AS stat_plays "
      // The few top keys are picked before their track rows are joined (one row each).
      "FROM (SELECT * FROM agg ORDER BY plays DESC, last_at DESC LIMIT ?) g LEFT JOIN tracks t ON t.id = g.track_id "
      "ORDER BY g.plays DESC, g.last_at DESC";
  QList<TrackStat> out;
  for (const Row& r : runFolded(db, merged, w,
                                {"n", "last_at", "k", "track_id", "title", "artist", "album_name", "artwork",
                                 "format_ext", "song_id", "subsong_idx"},
                                sql, extra))
    out << TrackStat{TrackRecord::fromMap(r), integer(r.value("stat_plays"))};
  return out;
}

namespace {
QList<GroupStat> groups(const Rows& rows, bool withSubtitle) {
  QList<GroupStat> out;
  for (const Row& r : rows) {
    GroupStat g;
    g.key = text(r.value("k"));
    g.label = optText(r.value("label")).value_or(QStringLiteral("?"));
    if (withSubtitle) g.subtitle = optText(r.value("subtitle"));
    g.artworkUrl = optText(r.value("artwork"));
    g.plays = integer(r.value("plays"));
    g.tracks = integer(r.value("tracks"));
    out << g;
  }
  return out;
}

QList<KeyStat> keys(const Rows& rows) {
  QList<KeyStat> out;
  for (const Row& r : rows)
    out << KeyStat{optText(r.value("k")).value_or(QStringLiteral("?")), integer(r.value("plays")),
                   qint64(r.value("ms").toDouble())};
  return out;
}
}  // namespace

QList<GroupStat> statsTopAlbums(sqlite3* db, const StatsWindow& w, int limit, bool merged) {
  return groups(runFolded(db, merged, w, {"n", "last_at", "k", "artist", "album_key", "album_name", "artwork"},
                          "SELECT e.album_key AS k, MAX(e.album_name) AS label, MAX(e.artist) AS subtitle, MAX(e.artwork) "
                          "AS artwork, SUM(e.n) AS plays, COUNT(DISTINCT e.k) AS tracks FROM ev e WHERE e.album_name IS "
                          "NOT NULL AND e.album_name != '' GROUP BY e.album_key ORDER BY plays DESC, MAX(e.last_at) DESC "
                          "LIMIT ?",
                          {limit}),
                true);
}

QList<GroupStat> statsTopArtists(sqlite3* db, const StatsWindow& w, int limit, bool merged) {
  return groups(runFolded(db, merged, w, {"n", "last_at", "k", "artist", "artwork"},
                          "SELECT e.artist AS k, e.artist AS label, MAX(e.artwork) AS artwork, SUM(e.n) AS plays, "
                          "COUNT(DISTINCT e.k) AS tracks FROM ev e WHERE e.artist IS NOT NULL AND e.artist != '' "
                          "GROUP BY e.artist ORDER BY plays DESC, MAX(e.last_at) DESC LIMIT ?",
                          {limit}),
                false);
}

QList<KeyStat> statsTopEngines(sqlite3* db, const StatsWindow& w, bool merged) {
  return keys(runFolded(db, merged, w, {"n", "ms", "backend"},
                        "SELECT e.backend AS k, SUM(e.n) AS plays, SUM(e.ms) AS ms FROM ev e WHERE e.backend IS NOT NULL "
                        "AND e.backend != '' GROUP BY e.backend ORDER BY plays DESC LIMIT 5"));
}

QList<KeyStat> statsTopFormats(sqlite3* db, const StatsWindow& w, bool merged) {
  return keys(runFolded(db, merged, w, {"n", "ms", "format_ext"},
                        "SELECT e.format_ext AS k, SUM(e.n) AS plays, SUM(e.ms) AS ms FROM ev e GROUP BY e.format_ext "
                        "ORDER BY plays DESC LIMIT 5"));
}

QList<KeyStat> statsTopCollections(sqlite3* db, const StatsWindow& w, bool merged) {
  return keys(runFolded(db, merged, w, {"n", "ms", "collection", "online_rest"},
                        "SELECT CASE WHEN e.collection IS NOT NULL AND e.collection != '' THEN e.collection "
                        "WHEN e.online_rest = '' OR instr(e.online_rest, '/') = 0 THEN 'local' "
                        "ELSE substr(e.online_rest, 1, instr(e.online_rest, '/') - 1) END AS k, SUM(e.n) AS plays, "
                        "SUM(e.ms) AS ms FROM ev e GROUP BY 1 ORDER BY plays DESC LIMIT 5"));
}

namespace {
// Instants of the counted plays within the window (and the extra condition on
// e.played_at), as the event list has them.
QPair<QString, Params> playInstants(bool merged, const StatsWindow& w, const QString& extraCond = {},
                                    const Params& extra = {}) {
  auto [cond, p] = statsWindow(w);
  cond += extraCond;
  p += extra;
  // A semi-join: the set of track ids is built once instead of a lookup per play.
  QString sql = QString("SELECT e.played_at AS played_at FROM play_events e WHERE e.track_id IN (SELECT id FROM tracks) "
                        "AND ") +
                kCountedLocal + (merged ? kLocalCutoff : "") + " AND " + cond;
  if (merged) sql += " UNION ALL SELECT e.played_at FROM account_play_events e WHERE " + cond;
  return {sql, merged ? p + p : p};
}

// The local period of instant t as SQLite's 'localtime' modifier gives it, for the
// instants where that modifier is the C library's localtime_r (UTC years 1971 to 2037);
// none elsewhere. Returns the UTC offset too, so that callers can tell a clock change.
std::optional<QPair<qint64, QString>> localPeriod(qint64 t, bool byDay) {
  constexpr qint64 kFrom = 31536000, kTo = 2145916800;  // 1971-01-01, 2038-01-01 UTC
  if (t < kFrom || t >= kTo) return std::nullopt;
  const time_t tt = time_t(t);
  tm parts{};
  if (!localtime_r(&tt, &parts)) return std::nullopt;
  const qint64 local = t + parts.tm_gmtoff;
  const QDate d = QDate(1970, 1, 1).addDays(local >= 0 ? local / 86400 : -((-local + 86399) / 86400));
  QString label = QString::asprintf("%04d-%02d", d.year(), d.month());
  if (byDay) label += QString::asprintf("-%02d", d.day());
  return QPair<qint64, QString>{parts.tm_gmtoff, label};
}

// Plays per local period without formatting every play in SQL: whole instants are
// counted per UTC hour, and an hour takes the period of its first second when its last
// second has the same period and UTC offset. Hours holding a period boundary or a clock
// change, instants outside the years above and odd values are labelled by SQLite play by
// play, so the figures are exactly those of formatting each play.
struct HourCounts {
  QHash<qint64, qint64> hours;  // whole UTC hours since the epoch
  QList<QVariant> odd;          // instants that are not whole non-negative seconds
};

// Which connection a cached figure belongs to: a token in the connection's own TEMP
// schema, so a later connection that reuses a closed one's address never matches.
qint64 connectionToken(sqlite3* db) {
  if (integer(queryValue(db, "SELECT COUNT(*) FROM sqlite_temp_master WHERE type = 'table' AND name = "
                             "'stats_connection'")) == 0)
    exec(db, "CREATE TEMP TABLE stats_connection AS SELECT ? AS token",
         {qint64(QRandomGenerator::global()->generate64() >> 1)});
  return integer(queryValue(db, "SELECT token FROM temp.stats_connection"));
}

// Plays per hour of a window, kept while the database is unchanged: the timeline and
// the list of months of one page read the same plays. Few entries, small each.
std::shared_ptr<const HourCounts> hourCounts(sqlite3* db, bool merged, const StatsWindow& w) {
  struct Entry {
    sqlite3* db;
    qint64 token, dataVersion, changes;
    std::optional<qint64> from, to;
    bool merged;
    std::shared_ptr<const HourCounts> counts;
  };
  static QMutex mutex;
  static QList<Entry> cache;
  const Entry key{db,
                  connectionToken(db),
                  integer(queryValue(db, "PRAGMA data_version")),
                  qint64(sqlite3_total_changes64(db)),
                  w.from ? std::optional<qint64>(secs(*w.from)) : std::nullopt,
                  w.to ? std::optional<qint64>(secs(*w.to)) : std::nullopt,
                  merged,
                  {}};
  const auto same = [&](const Entry& e) {
    return e.db == key.db && e.token == key.token && e.dataVersion == key.dataVersion && e.changes == key.changes &&
           e.from == key.from && e.to == key.to && e.merged == key.merged;
  };
  {
    const QMutexLocker lock(&mutex);
    for (const Entry& e : cache)
      if (same(e)) return e.counts;
  }
  auto counts = std::make_shared<HourCounts>();
  const auto [sql, p] = playInstants(merged, w);
  Statement st(db, sql);
  st.bind(p);
  while (st.step()) {
    const QVariant v = st.column(0);
    if (v.typeId() == QMetaType::LongLong && v.toLongLong() >= 0)
      ++counts->hours[v.toLongLong() / 3600];
    else
      counts->odd << v;
  }
  Entry entry = key;
  entry.counts = counts;
  const QMutexLocker lock(&mutex);
  cache.prepend(entry);
  while (cache.size() > 4) cache.removeLast();
  return counts;
}

QMap<QString, qint64> countByPeriod(sqlite3* db, bool merged, const StatsWindow& w, bool byDay) {
  constexpr qint64 kHour = 3600;
  const QString fmt = byDay ? "'%Y-%m-%d'" : "'%Y-%m'";
  const auto counts = hourCounts(db, merged, w);
  const QHash<qint64, qint64>& hours = counts->hours;
  const QList<QVariant>& odd = counts->odd;
  QMap<QString, qint64> out;
  QList<qint64> split;
  for (auto it = hours.cbegin(); it != hours.cend(); ++it) {
    const auto first = localPeriod(it.key() * kHour, byDay);
    const auto last = localPeriod(it.key() * kHour + kHour - 1, byDay);
    if (first && last && *first == *last)
      out[first->second] += it.value();
    else
      split << it.key();
  }
  for (qint64 h : split) {
    const auto [exact, ep] =
        playInstants(merged, w, " AND e.played_at >= ? AND e.played_at < ?", {h * kHour, (h + 1) * kHour});
    for (const Row& r : query(db, "WITH pt AS (" + exact + ") SELECT strftime(" + fmt +
                                      ", played_at, 'unixepoch', 'localtime') AS k, COUNT(*) AS n FROM pt GROUP BY 1",
                              ep))
      if (const auto k = optText(r.value("k"))) out[*k] += integer(r.value("n"));
  }
  if (!odd.isEmpty()) {
    Statement st(db, "SELECT strftime(" + fmt + ", ?, 'unixepoch', 'localtime')");
    for (const QVariant& v : odd) {
      st.reset();
      st.bind({v});
      if (st.step())
        if (const auto k = optText(st.column(0))) ++out[*k];
    }
  }
  return out;
}
}  // namespace

QList<StatsPoint> statsTimeline(sqlite3* db, bool byMonth, const StatsWindow& w, bool merged) {
  QList<StatsPoint> out;
  const auto counts = countByPeriod(db, merged, w, !byMonth);
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) out << StatsPoint{it.key(), it.value()};
  return out;
}

QStringList statsMonths(sqlite3* db, bool merged) {
  QStringList out;
  const auto counts = countByPeriod(db, merged, {}, false);
  for (auto it = counts.cend(); it != counts.cbegin();) out << (--it).key();
  return out;
}

}  // namespace localdb
