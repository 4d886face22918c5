// LocalDb's asynchronous layer over the play history, the account's mirrored history and
// the recent albums (the SQL is in play_history).
#include "persistence/local_db.h"

using namespace localdb;

QCoro::Task<qint64> LocalDb::recordPlay(QString trackId, QString backend,
                                        std::optional<qint64> playedAt) {
  // A plain function, not a coroutine: it hands back the task it is given, so the parameters can
  // be moved into the call. A playedAt from the caller wins over the clock; nowSeconds() is
  // evaluated in both cases, as value_or takes its argument by value.
  return notifying(call(localdb::recordPlay, std::move(trackId), std::move(backend),
                        playedAt.value_or(nowSeconds())));
}
QCoro::Task<void> LocalDb::setPlayEventDuration(qint64 playId, qint64 playedMs) {
  // The task goes back without the notifying wrapper that recordPlay uses for the insert itself.
  return call(localdb::setPlayEventDuration, playId, playedMs);
}
QCoro::Task<void> LocalDb::insertPlayEventRaw(qint64 playedAt, std::optional<qint64> playedMs,
                                              QString trackId) {
  auto request = call(localdb::insertPlayEventRaw, playedAt, playedMs, trackId);
  co_await request;
}
QCoro::Task<void> LocalDb::markPlayEventsPushed(QList<qint64> ids) {
  return call(localdb::markPlayEventsPushed, std::move(ids));
}
QCoro::Task<void> LocalDb::markPlayEventOffAccount(qint64 id) {
  return call(localdb::markPlayEventOffAccount, id);
}
QCoro::Task<int> LocalDb::markLocalPlaysPushedBefore(qint64 instant) {
  auto request = call(localdb::markLocalPlaysPushedBefore, instant);
  const int n = co_await request;
  // Zero means there is nothing to show again, so listeners are told only for a positive count.
  // The count has to be awaited first, which is why this method is a coroutine while its
  // neighbours just pass the task on.
  if (n > 0) notifyListeners();
  co_return n;
}
QCoro::Task<int> LocalDb::markShortPlaysOffAccount(qint64 instant) {
  auto request = call(localdb::markShortPlaysOffAccount, instant);
  const int n = co_await request;
  if (n > 0) notifyListeners();
  co_return n;
}
QCoro::Task<int> LocalDb::upsertAccountPlayEvents(QList<AccountPlayEvent> events) {
  auto request = call(localdb::upsertAccountPlayEvents, events);
  const int n = co_await request;
  // The caller gets n in either case, but an upsert that reports 0 wakes no listener, so a
  // repeated sync with no news stays quiet.
  if (n > 0) notifyListeners();
  co_return n;
}
QCoro::Task<std::optional<qint64>> LocalDb::accountPlayHistoryStart() {
  return call(localdb::accountPlayHistoryStart);
}
QCoro::Task<bool> LocalDb::hasAccountPlayEvents() { return call(localdb::hasAccountPlayEvents); }
QCoro::Task<void> LocalDb::clearAccountPlayHistory() {
  return notifying(call(localdb::clearAccountPlayHistory));
}
QCoro::Task<void> LocalDb::clearHistory() { return call(localdb::clearHistory); }
QCoro::Task<void> LocalDb::upsertAccountTrackMeta(AccountTrackMeta m) {
  return call(localdb::upsertAccountTrackMeta, std::move(m));
}
QCoro::Task<QList<QPair<QString, qint64>>> LocalDb::unnamedAccountSongs(int maxCount) {
  return call(localdb::unnamedAccountSongs, maxCount);
}
QCoro::Task<QSet<QString>> LocalDb::catalogueTrackKeys() {
  return call(localdb::catalogueTrackKeys);
}
QCoro::Task<void> LocalDb::upsertRecentAlbum(RecentAlbumPlay p) {
  // The stamp is read while the arguments are built, so it dates the call and not the later run of
  // the SQL.
  return call(localdb::upsertRecentAlbum, std::move(p), nowSeconds());
}
QCoro::Task<QList<RecentEntry>> LocalDb::getRecentEntries() {
  return call(localdb::getRecentEntries);
}
