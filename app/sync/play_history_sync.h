#pragma once
// The account's side of listening: the mirror of the account's play timeline (every run),
// its play statistics applied to the local tracks (full runs; on a device without
// statistics yet, the account's history is first replayed into the local plays), the
// once-per-process marking of short local plays kept off the account, and the one-time
// marking of local plays already on the account. Each step catches and logs its own
// failures; its cursor is written only at its end. UI thread; the database work runs on
// LocalDb's worker, one page per request.

#include <QCoro/QCoroTask>
#include <optional>

#include "catalogue/library_records.h"
#include "persistence/sqlite_db.h"
#include "persistence/track_record.h"
#include "sync/sync_context.h"

namespace playhistory {

inline constexpr int kPageSize = 1000;

QCoro::Task<void> pullPlayHistoryMirror(SyncContext& ctx);
QCoro::Task<void> pullPlayStats(SyncContext& ctx);

// The local track a play or a statistic of the account stands for: the catalogue song and
// subsong, else the file its snapshot describes; none when neither resolves.
std::optional<TrackRecord> resolveTrack(sqlite3* db, const std::optional<QString>& songId,
                                        qint64 subsong, const std::optional<PlaylistExtRef>& ref);

}  // namespace playhistory
