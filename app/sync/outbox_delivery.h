#pragma once
// Delivery of the outboxes during a synchronisation run: the library outbox (batches of at
// most 200 items, a row-by-row fall-back in up to 6 groups, every call paced 1.1 s apart
// across the process, stopped by a rate-limit pause), the plays of files outside the
// catalogue (batches of 500) and the catalogue plays the service did not take when they
// were made. A row leaves an outbox only once the service took it or refused it for good;
// a chunk that keeps failing is tried row by row, so one bad row cannot hold the others.
// A play sent before is first looked for in the account's history: when its answer was lost
// after it arrived, it leaves the outbox without being counted twice. UI thread.

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <optional>

#include "persistence/sqlite_db.h"
#include "sync/sync_context.h"

namespace outbox {

inline constexpr int kBatchSize = 200;
inline constexpr int kPasses = 4;
inline constexpr int kWorkers = 6;
inline constexpr qint64 kPaceMs = 1100;
inline constexpr int kExtPlayBatch = 500;
// Rows that failed this often are sent one by one rather than in a batch.
inline constexpr int kRowByRowAfter = 2;

// The parameters that deliver one library outbox row (also the item of a batch), or none
// for a row that names nothing (deleted without delivery).
std::optional<QJsonObject> rowParams(const localdb::Row& row);

QCoro::Task<void> drainLibraryOutbox(SyncContext& ctx);
QCoro::Task<void> drainExtPlays(SyncContext& ctx);
QCoro::Task<void> drainSongPlays(SyncContext& ctx);

// Waits for the process's next delivery slot (1.1 s after the one before).
QCoro::Task<void> pace(SyncContext& ctx);

}  // namespace outbox
