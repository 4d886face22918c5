/*
 * Builds the SQL that keeps three summary tables in step with play_events, and refills them from
 * the plays on request. One condition, playTotalled, decides which plays count: it guards the
 * triggers and filters the refill, so both work on the same set. An insert adds a play, a delete
 * takes it off, and an update does both, each half tested against its own version of the row. add,
 * remove and fillPlayTotals express the same arithmetic, so a change to one needs the others
 * changed with it.
 */
#include "persistence/play_totals.h"

namespace localdb {

namespace {

// A play the totals can hold exactly; `p` is the row's prefix ("NEW.", "e.", "").
// The bound on a length keeps sums of millions of plays inside 64 bits.
QString plain(const QString& p) {
  // Yields true or false, never NULL: a NULL instant already fails its typeof test and a NULL
  // length has its own branch. NOT (plain) therefore catches each row that plain rejects. At the
  // upper bound, about 92 million plays fit into a signed 64-bit sum.
  return QStringLiteral(
             "typeof(%1track_id) = 'text' AND typeof(%1played_at) = 'integer' AND %1played_at >= 0 "
             "AND (%1played_ms IS NULL OR (typeof(%1played_ms) = 'integer' AND %1played_ms <= "
             "100000000000)) AND typeof(%1backend) IN ('text', 'null')")
      .arg(p);
}

QString add(const QString& r) {
  // Two plays of one track, one of 60000 ms and one of unknown length, give plays 2, known_ms
  // 60000, unknown 1. A NULL or empty backend fails the != '' test and gets no engine row. The
  // hour is an integer division: instant 7250 falls into hour 2.
  return QStringLiteral(
             "INSERT INTO play_totals (track_id, plays, known_ms, unknown, last_at) VALUES "
             "(%1track_id, 1, COALESCE(%1played_ms, 0), %1played_ms IS NULL, %1played_at) "
             "ON CONFLICT (track_id) DO UPDATE SET plays = plays + 1, known_ms = known_ms + "
             "excluded.known_ms, unknown = unknown + excluded.unknown, "
             "last_at = MAX(last_at, excluded.last_at); "
             "INSERT INTO play_engine_totals (backend, plays, known_ms) SELECT %1backend, 1, "
             "COALESCE(%1played_ms, 0) WHERE %1backend != '' ON CONFLICT (backend) DO UPDATE SET "
             "plays = plays + 1, known_ms = known_ms + excluded.known_ms; "
             "INSERT INTO play_hour_totals (hour, plays) VALUES (%1played_at / 3600, 1) "
             "ON CONFLICT (hour) DO UPDATE SET plays = plays + 1;")
      .arg(r);
}

// The last instant is looked up again only when the play removed held it.
QString remove(const QString& r) {
  // Runs after the write, so the subquery no longer sees the old play but does see its updated
  // version. With no play left it yields NULL, which last_at has to accept until the next
  // statement deletes the row.
  return QStringLiteral(
             "UPDATE play_totals SET plays = plays - 1, known_ms = known_ms - "
             "COALESCE(%1played_ms, "
             "0), unknown = unknown - (%1played_ms IS NULL), last_at = CASE WHEN last_at > "
             "%1played_at THEN last_at ELSE (SELECT MAX(e.played_at) FROM play_events e WHERE "
             "e.track_id = %1track_id AND %2) END WHERE track_id = %1track_id; "
             "DELETE FROM play_totals WHERE track_id = %1track_id AND plays <= 0; "
             "UPDATE play_engine_totals SET plays = plays - 1, known_ms = known_ms - "
             "COALESCE(%1played_ms, 0) WHERE backend = %1backend; "
             "DELETE FROM play_engine_totals WHERE backend = %1backend AND plays <= 0; "
             "UPDATE play_hour_totals SET plays = plays - 1 WHERE hour = %1played_at / 3600; "
             "DELETE FROM play_hour_totals WHERE hour = %1played_at / 3600 AND plays <= 0;")
      .arg(r, playTotalled(QStringLiteral("e.")));
}

QString trigger(const char* name, const char* event, const QString& row, const QString& body) {
  // IF NOT EXISTS keeps a trigger the database already has: changed body text takes effect only
  // once the old trigger is dropped.
  return QStringLiteral(
             "CREATE TRIGGER IF NOT EXISTS %1 AFTER %2 ON play_events WHEN %3 BEGIN %4 END")
      .arg(QLatin1String(name), QLatin1String(event), playTotalled(row), body);
}

// Just the columns the totals are computed from, so a write to track_ref alone does not fire the
// update triggers.
const char* const kWrites = "UPDATE OF track_id, played_at, played_ms, backend";

}  // namespace

QString playTotalled(const QString& a) {
  // 9999 ms is left out; 10000 ms and an unknown length are in. A play that grows from 5000 to
  // 15000 ms fires only the NEW trigger and is added; one whose unknown length becomes 4000 fires
  // only the OLD one and is taken off.
  return "(" + a + "played_ms IS NULL OR " + a + "played_ms >= 10000) AND " + plain(a);
}

const QStringList& playTotalsStatements() {
  // The two update triggers reach the same figures in either order. The index of odd plays must
  // keep the same condition as the query in playTotalsCoverAll, or SQLite cannot use it there.
  static const QStringList list = {
      "CREATE TABLE IF NOT EXISTS play_totals (track_id TEXT PRIMARY KEY, plays INTEGER NOT NULL, "
      "known_ms INTEGER NOT NULL, unknown INTEGER NOT NULL, last_at INTEGER) WITHOUT "
      "ROWID",
      "CREATE TABLE IF NOT EXISTS play_engine_totals (backend TEXT PRIMARY KEY, plays INTEGER NOT "
      "NULL, known_ms INTEGER NOT NULL) WITHOUT ROWID",
      "CREATE TABLE IF NOT EXISTS play_hour_totals (hour INTEGER PRIMARY KEY, plays INTEGER NOT "
      "NULL)",
      // An engine's listened time takes the track's length for these: read with the tracks.
      "CREATE INDEX IF NOT EXISTS idx_play_events_unknown_ms ON play_events(track_id, backend) "
      "WHERE played_ms IS NULL",
      "CREATE INDEX IF NOT EXISTS idx_play_events_odd ON play_events(id) WHERE NOT (" +
          plain(QString()) + ")",
      trigger("trg_play_totals_insert", "INSERT", "NEW.", add("NEW.")),
      trigger("trg_play_totals_delete", "DELETE", "OLD.", remove("OLD.")),
      trigger("trg_play_totals_update_old", kWrites, "OLD.", remove("OLD.")),
      trigger("trg_play_totals_update_new", kWrites, "NEW.", add("NEW.")),
  };
  return list;
}

void fillPlayTotals(sqlite3* db) {
  const QString counted = playTotalled(QStringLiteral("e."));
  // Emptying and refilling share one transaction, so other connections do not see empty or
  // half-filled totals.
  transaction(db, [&] {
    for (const char* table : {"play_totals", "play_engine_totals", "play_hour_totals"})
      exec(db, QStringLiteral("DELETE FROM ") + table);
    exec(db,
         "INSERT INTO play_totals (track_id, plays, known_ms, unknown, last_at) SELECT e.track_id, "
         "COUNT(*), SUM(COALESCE(e.played_ms, 0)), SUM(e.played_ms IS NULL), MAX(e.played_at) "
         "FROM play_events e WHERE " +
             counted + " GROUP BY e.track_id");
    exec(db,
         "INSERT INTO play_engine_totals (backend, plays, known_ms) SELECT e.backend, COUNT(*), "
         "SUM(COALESCE(e.played_ms, 0)) FROM play_events e WHERE " +
             counted + " AND e.backend != '' GROUP BY e.backend");
    exec(db,
         "INSERT INTO play_hour_totals (hour, plays) SELECT e.played_at / 3600, COUNT(*) FROM "
         "play_events e WHERE " +
             counted + " GROUP BY 1");
  });
}

bool playTotalsCoverAll(sqlite3* db) {
  // A plain play under ten seconds is not odd: it passes this test although the totals leave it
  // out.
  return !queryValue(db, "SELECT 1 FROM play_events WHERE NOT (" + plain(QString()) + ") LIMIT 1")
              .isValid();
}

}  // namespace localdb
