#include "persistence/listening_stats.h"

namespace localdb {

namespace {
// The text after a separator, or the whole text / '' when it is absent.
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

qint64 secs(const QDateTime& d) { return d.toSecsSinceEpoch(); }

Rows run(sqlite3* db, bool merged, const QString& tail, const Params& p) {
  return query(db, statsEventsCte(merged) + tail, p);
}
}  // namespace

QString statsEventsCte(bool merged) {
  QString uuid =
      "album_uuid AS MATERIALIZED (SELECT name, MIN(album_id) AS album_id FROM (SELECT meta_album AS name, album_id FROM tracks "
      "WHERE album_id IS NOT NULL AND album_id != '' AND meta_album IS NOT NULL AND meta_album != ''";
  if (merged)
    uuid += " UNION SELECT album AS name, album_id FROM account_track_meta WHERE album_id IS NOT NULL AND album_id != "
            "'' AND album IS NOT NULL AND album != ''";
  uuid += ") GROUP BY name HAVING COUNT(DISTINCT album_id) = 1)";
  QString ev = QString::fromLatin1(kLocalHalf);
  if (merged) {
    ev += " AND ((SELECT COUNT(*) FROM account_play_events) = 0 OR e.played_at < (SELECT MIN(played_at) FROM "
          "account_play_events)) UNION ALL";
    ev += QString::fromLatin1(kAccountHalf);
  }
  return "      WITH " + uuid + ", ev(played_at, ms, backend, k, track_id, title, artist, album_key, album_name, "
         "artwork, format_ext, online_rest, collection, song_id, subsong_idx) AS (" + ev + ") ";
}

QPair<QString, Params> statsWindow(const StatsWindow& w) {
  QString cond = "1=1";
  Params p;
  if (w.from) cond += " AND e.played_at >= ?", p << secs(*w.from);
  if (w.to) cond += " AND e.played_at < ?", p << secs(*w.to);
  return {cond, p};
}

StatsOverview statsOverview(sqlite3* db, const StatsWindow& w, bool merged) {
  const auto [cond, p] = statsWindow(w);
  const Rows rows = run(db, merged,
                        "SELECT COUNT(*) AS plays, COUNT(DISTINCT e.k) AS tracks, COUNT(DISTINCT NULLIF(e.artist, '')) "
                        "AS artists, COUNT(DISTINCT e.album_key) AS albums, SUM(e.ms) AS listened_ms FROM ev e WHERE " +
                            cond,
                        p);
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
  auto [cond, p] = statsWindow(w);
  if (artist) cond += " AND e.artist = ?", p << *artist;
  p << limit;
  const QString sql =
      ", agg AS (SELECT e.k AS k, COUNT(*) AS plays, MAX(e.played_at) AS last_at, MAX(e.track_id) AS track_id, "
      "MAX(e.title) AS title, MAX(e.artist) AS artist, MAX(e.album_name) AS album_name, MAX(e.artwork) AS artwork, "
      "MAX(e.format_ext) AS format_ext, MAX(e.song_id) AS song_id, MAX(e.subsong_idx) AS subsong_idx FROM ev e WHERE " +
      cond +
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
      "FROM agg g LEFT JOIN tracks t ON t.id = g.track_id ORDER BY g.plays DESC, g.last_at DESC LIMIT ?";
  QList<TrackStat> out;
  for (const Row& r : run(db, merged, sql, p)) out << TrackStat{TrackRecord::fromMap(r), integer(r.value("stat_plays"))};
  return out;
}

namespace {
QList<GroupStat> groups(sqlite3* db, bool merged, const QString& sql, const Params& p, bool withSubtitle) {
  QList<GroupStat> out;
  for (const Row& r : run(db, merged, sql, p)) {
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

QList<KeyStat> keys(sqlite3* db, bool merged, const QString& sql, const Params& p) {
  QList<KeyStat> out;
  for (const Row& r : run(db, merged, sql, p))
    out << KeyStat{optText(r.value("k")).value_or(QStringLiteral("?")), integer(r.value("plays")),
                   qint64(r.value("ms").toDouble())};
  return out;
}
}  // namespace

QList<GroupStat> statsTopAlbums(sqlite3* db, const StatsWindow& w, int limit, bool merged) {
  auto [cond, p] = statsWindow(w);
  p << limit;
  return groups(db, merged,
                "SELECT e.album_key AS k, MAX(e.album_name) AS label, MAX(e.artist) AS subtitle, MAX(e.artwork) AS "
                "artwork, COUNT(*) AS plays, COUNT(DISTINCT e.k) AS tracks FROM ev e WHERE " +
                    cond +
                    " AND e.album_name IS NOT NULL AND e.album_name != '' GROUP BY e.album_key ORDER BY plays DESC, "
                    "MAX(e.played_at) DESC LIMIT ?",
                p, true);
}

QList<GroupStat> statsTopArtists(sqlite3* db, const StatsWindow& w, int limit, bool merged) {
  auto [cond, p] = statsWindow(w);
  p << limit;
  return groups(db, merged,
                "SELECT e.artist AS k, e.artist AS label, MAX(e.artwork) AS artwork, COUNT(*) AS plays, "
                "COUNT(DISTINCT e.k) AS tracks FROM ev e WHERE " +
                    cond +
                    " AND e.artist IS NOT NULL AND e.artist != '' GROUP BY e.artist ORDER BY plays DESC, "
                    "MAX(e.played_at) DESC LIMIT ?",
                p, false);
}

QList<KeyStat> statsTopEngines(sqlite3* db, const StatsWindow& w, bool merged) {
  const auto [cond, p] = statsWindow(w);
  return keys(db, merged,
              "SELECT e.backend AS k, COUNT(*) AS plays, SUM(e.ms) AS ms FROM ev e WHERE " + cond +
                  " AND e.backend IS NOT NULL AND e.backend != '' GROUP BY e.backend ORDER BY plays DESC LIMIT 5",
              p);
}

QList<KeyStat> statsTopFormats(sqlite3* db, const StatsWindow& w, bool merged) {
  const auto [cond, p] = statsWindow(w);
  return keys(db, merged,
              "SELECT e.format_ext AS k, COUNT(*) AS plays, SUM(e.ms) AS ms FROM ev e WHERE " + cond +
                  " GROUP BY e.format_ext ORDER BY plays DESC LIMIT 5",
              p);
}

QList<KeyStat> statsTopCollections(sqlite3* db, const StatsWindow& w, bool merged) {
  const auto [cond, p] = statsWindow(w);
  return keys(db, merged,
              "SELECT CASE WHEN e.collection IS NOT NULL AND e.collection != '' THEN e.collection "
              "WHEN e.online_rest = '' OR instr(e.online_rest, '/') = 0 THEN 'local' "
              "ELSE substr(e.online_rest, 1, instr(e.online_rest, '/') - 1) END AS k, COUNT(*) AS plays, "
              "SUM(e.ms) AS ms FROM ev e WHERE " +
                  cond + " GROUP BY 1 ORDER BY plays DESC LIMIT 5",
              p);
}

QList<StatsPoint> statsTimeline(sqlite3* db, bool byMonth, const StatsWindow& w, bool merged) {
  const auto [cond, p] = statsWindow(w);
  const QString fmt = byMonth ? "%Y-%m" : "%Y-%m-%d";
  QList<StatsPoint> out;
  for (const Row& r : run(db, merged,
                          "SELECT strftime('" + fmt + "', e.played_at, 'unixepoch', 'localtime') AS k, COUNT(*) AS n "
                          "FROM ev e WHERE " + cond + " GROUP BY 1 ORDER BY 1",
                          p))
    if (const auto k = optText(r.value("k"))) out << StatsPoint{*k, integer(r.value("n"))};
  return out;
}

QStringList statsMonths(sqlite3* db, bool merged) {
  QStringList out;
  for (const Row& r : run(db, merged,
                          "SELECT DISTINCT strftime('%Y-%m', e.played_at, 'unixepoch', 'localtime') AS m FROM ev e "
                          "ORDER BY m DESC",
                          {}))
    if (const auto m = optText(r.value("m"))) out << *m;
  return out;
}

}  // namespace localdb
