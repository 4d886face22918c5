#pragma once
// Running totals of the counted local plays, so that the statistics of all time read one
// row per track, engine and hour instead of every play: play_totals (per track id: plays,
// known listened ms, plays of unknown length, the last instant), play_engine_totals (per
// named engine) and play_hour_totals (per UTC hour). Triggers on play_events keep them in
// the same transaction as every write, whoever writes (recording, import, a cascade from a
// deleted track, clearing the history), so they are never stale.
//
// Only plain plays are totalled: text track id, whole non-negative instant, a length that
// is unknown or a sane integer, a text engine. Any other row makes the statistics fold the
// plays themselves (playTotalsCoverAll), so odd rows never change a figure.
// The totals know nothing of the tracks table: the reader joins them with it, so a play
// whose track row is gone, and a track's length read as a play's fallback, stay exact.

#include "persistence/sqlite_db.h"

#include <QStringList>

namespace localdb {

// Tables, the index of the plays of unknown length, and the triggers.
const QStringList& playTotalsStatements();
// Recomputes the totals from the plays (a migration, or a repair).
void fillPlayTotals(sqlite3* db);
// Whether the totals hold every counted local play: no play is odd.
bool playTotalsCoverAll(sqlite3* db);
// The condition under which a play of alias a is totalled.
QString playTotalled(const QString& a);

}  // namespace localdb
