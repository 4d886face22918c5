#include "persistence/stamped_cache.h"

#include <QRandomGenerator>
#include <sqlite3.h>

namespace localdb::stats {

namespace {
// A token in the connection's own TEMP schema, so that a later connection that reuses a
// closed one's address never matches its stamps.
qint64 connectionToken(sqlite3* db) {
  if (integer(queryValue(db,
                         "SELECT COUNT(*) FROM sqlite_temp_master WHERE type = 'table' AND name = "
                         "'stats_connection'")) == 0)
    exec(db, "CREATE TEMP TABLE stats_connection AS SELECT ? AS token",
         {qint64(QRandomGenerator::global()->generate64() >> 1)});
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

}  // namespace localdb::stats
