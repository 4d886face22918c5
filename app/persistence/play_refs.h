#pragma once
// Integer references from the plays to their tracks, so that the statistics read a small
// integer per play off the time index and tally into a vector instead of hashing a
// track id per play. track_refs numbers every track id (AUTOINCREMENT: a number is never
// given to another id, so a play left pointing at a gone track matches nothing), and
// play_events.track_ref holds the number of its track_id. Triggers keep both in the same
// transaction as every write to tracks or plays, whoever writes: a play's ref is that of
// the track its track_id joins, or one no track holds.

#include "persistence/sqlite_db.h"

#include <QStringList>

namespace localdb {

// The table and the triggers; play_events must have its track_ref column.
const QStringList& playRefStatements();
// Numbers every track and refers every play to its track (a migration).
void fillPlayRefs(sqlite3* db);

}  // namespace localdb
