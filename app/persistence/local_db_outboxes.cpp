// LocalDb's asynchronous layer over the sync outboxes, which never notify (the SQL is in
// sync_outbox).
#include "persistence/local_db.h"

using namespace localdb;

// Passes reads and writes of the pending library changes and pending plays to the localdb
// functions, without touching listeners. Reading, deleting and raising the attempt count are
// separate requests, so the code that sends the rows decides which ids to delete or bump after a
// pending read. Two list-based writes return early on an empty list.
QCoro::Task<void> LocalDb::queueLibraryChange(LibraryChange change) {
  return call(localdb::queueLibraryChange, std::move(change));
}
QCoro::Task<std::optional<Row>> LocalDb::pendingChangeFor(QString itemType,
                                                          std::optional<QString> itemId,
                                                          qint64 subsong,
                                                          std::optional<QString> extKey) {
  // itemId and extKey may each be absent and go on as given; this layer does not insist on either.
  return call(localdb::pendingChangeFor, std::move(itemType), std::move(itemId), subsong,
              std::move(extKey));
}
QCoro::Task<qint64> LocalDb::pendingSyncCount() { return call(localdb::pendingSyncCount); }
QCoro::Task<Rows> LocalDb::pendingSyncChanges(int limit) {
  return call(localdb::pendingSyncChanges, limit);
}
QCoro::Task<void> LocalDb::deleteSyncChange(qint64 id) {
  return call(localdb::deleteSyncChange, id);
}
QCoro::Task<void> LocalDb::bumpSyncAttempts(qint64 id) {
  return call(localdb::bumpSyncAttempts, id);
}
QCoro::Task<void> LocalDb::queueExtPlay(QString extKey, std::optional<QString> extRef,
                                        qint64 durationMs, qint64 playedAtSecs,
                                        std::optional<qint64> playEventId,
                                        std::optional<QString> backend) {
  // The duration and the play time are neighbouring qint64 values, so swapping them would still
  // compile; keep this order.
  return call(localdb::queueExtPlay, std::move(extKey), std::move(extRef), durationMs, playedAtSecs,
              playEventId, std::move(backend));
}
QCoro::Task<Rows> LocalDb::pendingExtPlays(int limit) {
  return call(localdb::pendingExtPlays, limit);
}
QCoro::Task<void> LocalDb::deleteExtPlays(QList<qint64> ids) {
  // No ids means no request at all. The co_return makes this a coroutine, which cannot also use a
  // plain return, so the task from call is awaited below and not handed back.
  if (ids.isEmpty()) co_return;
  auto request = call(localdb::deleteExtPlays, ids);
  co_await request;
}
QCoro::Task<void> LocalDb::bumpExtPlayAttempts(QList<qint64> ids) {
  // Same early exit as in deleteExtPlays: an empty list never reaches the database.
  if (ids.isEmpty()) co_return;
  auto request = call(localdb::bumpExtPlayAttempts, ids);
  co_await request;
}
QCoro::Task<void> LocalDb::queueSongPlay(QString songId, qint64 durationMs, qint64 playedAtSecs,
                                         std::optional<qint64> playEventId,
                                         std::optional<QString> backend) {
  return call(localdb::queueSongPlay, std::move(songId), durationMs, playedAtSecs, playEventId,
              std::move(backend));
}
QCoro::Task<Rows> LocalDb::pendingSongPlays(int limit) {
  return call(localdb::pendingSongPlays, limit);
}
// Takes a single id where deleteExtPlays takes a list, so clearing three song plays needs three
// requests.
QCoro::Task<void> LocalDb::deleteSongPlay(qint64 id) { return call(localdb::deleteSongPlay, id); }
QCoro::Task<void> LocalDb::bumpSongPlayAttempts(qint64 id) {
  return call(localdb::bumpSongPlayAttempts, id);
}
