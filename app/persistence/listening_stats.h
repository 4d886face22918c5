#pragma once
// Listening statistics over one event list that merges the local plays (play_events +
// tracks) and, when asked, the account's mirrored history (account_play_events +
// account_track_meta). statsEventsCte is that list as SQL (listening_stats_sql); the
// queries fold it in one pass over the plays into a summary per window (stats_summary),
// kept for the process while the database is unchanged (stamped_cache), so the queries
// of a page read every play once.
// Plain functions over a connection; LocalDb runs them on its worker.
//
// The window is given as instants, not numbers, so a caller cannot mix milliseconds
// with the seconds that played_at holds.

#include "persistence/sqlite_db.h"
#include "persistence/track_record.h"

#include <QDateTime>
#include <optional>

struct TrackStat {
  TrackRecord track;
  qint64 plays = 0;
};
struct GroupStat {
  QString key, label;
  std::optional<QString> subtitle, artworkUrl;
  qint64 plays = 0, tracks = 0;
};
struct KeyStat {
  QString key;
  qint64 plays = 0, ms = 0;
};
struct StatsPoint {
  QString period;
  qint64 plays = 0;
  bool operator==(const StatsPoint&) const = default;
};
struct StatsOverview {
  qint64 plays = 0, tracks = 0, artists = 0, albums = 0, listenedMs = 0;
  bool operator==(const StatsOverview&) const = default;
};

namespace localdb {

inline constexpr qint64 kCountedPlayMs = 10000;

struct StatsWindow {
  std::optional<QDateTime> from;  // inclusive
  std::optional<QDateTime> to;    // exclusive
};

QString statsEventsCte(bool merged);
// (condition, arguments) over e.played_at in seconds.
QPair<QString, Params> statsWindow(const StatsWindow& w);

StatsOverview statsOverview(sqlite3* db, const StatsWindow& w, bool merged);
QList<TrackStat> statsTopTracks(sqlite3* db, const StatsWindow& w, int limit,
                                const std::optional<QString>& artist = std::nullopt,
                                bool merged = false);
QList<GroupStat> statsTopAlbums(sqlite3* db, const StatsWindow& w, int limit, bool merged);
QList<GroupStat> statsTopArtists(sqlite3* db, const StatsWindow& w, int limit, bool merged);
QList<KeyStat> statsTopEngines(sqlite3* db, const StatsWindow& w, bool merged);
QList<KeyStat> statsTopFormats(sqlite3* db, const StatsWindow& w, bool merged);
QList<KeyStat> statsTopCollections(sqlite3* db, const StatsWindow& w, bool merged);
QList<StatsPoint> statsTimeline(sqlite3* db, bool byMonth, const StatsWindow& w, bool merged);
QStringList statsMonths(sqlite3* db, bool merged);

}  // namespace localdb
