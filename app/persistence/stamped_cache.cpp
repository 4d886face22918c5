#include "persistence/stamped_cache.h"

#include "persistence/listening_stats_sql.h"

#include <QRandomGenerator>
#include <sqlite3.h>

namespace localdb::stats {

namespace {
// A token in the connection's own TEMP schema, so that a later connection that reuses a
// closed one's address never matches its stamps; beside it, the count of this connection's
// writes to the tracks' described columns. The table and its triggers are made together:
// a trigger without its table would fail every write to the tracks.
qint64 connectionToken(sqlite3* db) {
  const qint64 objects = integer(
      queryValue(db,
                 "SELECT COUNT(*) FROM sqlite_temp_master WHERE (type = 'table' AND name = "
                 "'stats_connection') OR (type = 'trigger' AND name IN ('stats_tracks_insert', "
                 "'stats_tracks_delete', 'stats_tracks_update'))"));
  if (objects != 4) {
    QStringList changed;
    for (const QString& c : stats::sql::describedTrackColumns())
      changed << QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(c);
    const QString counts = QStringLiteral(
        " ON main.tracks%1 BEGIN UPDATE stats_connection SET writes = writes + 1; END");
    // Triggers go with a dropped tracks table, and writes may then have gone uncounted:
    // all is made afresh, under a new token.
    transaction(
        db,
        [&] {
          for (const char* t : {"insert", "delete", "update"})
            exec(db, QStringLiteral("DROP TRIGGER IF EXISTS temp.stats_tracks_") + t);
          exec(db, "DROP TABLE IF EXISTS temp.stats_connection");
          exec(db, "CREATE TEMP TABLE stats_connection (token INTEGER, writes INTEGER)");
          exec(db, "INSERT INTO temp.stats_connection VALUES (?, 0)",
               {qint64(QRandomGenerator::global()->generate64() >> 1)});
          exec(db, "CREATE TEMP TRIGGER stats_tracks_insert AFTER INSERT" + counts.arg(""));
          exec(db, "CREATE TEMP TRIGGER stats_tracks_delete AFTER DELETE" + counts.arg(""));
          exec(db, "CREATE TEMP TRIGGER stats_tracks_update AFTER UPDATE OF " +
                       stats::sql::describedTrackColumns().join(QStringLiteral(", ")) +
                       counts.arg(" WHEN " + changed.join(QStringLiteral(" OR "))));
        },
        "BEGIN");
  }
  return integer(queryValue(db, "SELECT token FROM temp.stats_connection"));
}
}  // namespace

Stamp Stamp::of(sqlite3* db, const StatsWindow& w, bool merged) {
  Stamp s;
  s.db = db;
  s.token = connectionToken(db);
  s.dataVersion = integer(queryValue(db, "PRAGMA data_version"));
  s.changes = qint64(sqlite3_total_changes64(db));
  if (w.from) s.from = w.from->toSecsSinceEpoch();
  if (w.to) s.to = w.to->toSecsSinceEpoch();
  s.merged = merged;
  return s;
}

bool mayKeep(sqlite3* db) { return sqlite3_get_autocommit(db) != 0; }

TracksState tracksState(sqlite3* db) {
  TracksState s;
  s.token = connectionToken(db);
  s.dataVersion = integer(queryValue(db, "PRAGMA data_version"));
  s.writes = integer(queryValue(db, "SELECT writes FROM temp.stats_connection"));
  return s;
}

}  // namespace localdb::stats
