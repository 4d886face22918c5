/*
 * Sends locally queued changes and plays to the service and removes each row once its fate is
 * settled. Library changes go in batches where the service allows it, otherwise row by row through
 * a few paced workers; plays go through two separate drains. A row that fails for a passing reason
 * stays, usually with its attempt count raised, and that count steers later runs: it moves library
 * rows out of batches and makes play rows be checked against the account's history before they are
 * sent again.
 */
#include "sync/outbox_delivery.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <memory>
#include <vector>

#include "catalogue/json_read.h"
#include "catalogue/quaven_db.h"
#include "catalogue/search_result.h"
#include "persistence/local_db.h"
#include "sync/play_history_sync.h"
#include "sync/sync_clock.h"

using localdb::integer;
using localdb::optText;
using localdb::Row;
using localdb::Rows;
using localdb::text;

namespace outbox {

namespace {

bool isRateLimit(const QuavenRpcException& e) { return e.status() == 429 || e.isRateLimited(); }

// Gives nothing for a null or empty column, for text that does not parse and for JSON that is not
// an object, so a bad snapshot is left out and the change itself still goes.
std::optional<QJsonObject> decodedRef(const Row& row) {
  const std::optional<QString> ref = optText(row.value(QStringLiteral("ext_ref")));
  if (!ref || ref->isEmpty()) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(ref->toUtf8());
  return doc.isObject() ? std::optional<QJsonObject>(doc.object()) : std::nullopt;
}

struct RowFacts {
  qint64 id = 0;
  QString itemId, itemType;
  bool value = false;
  // Three states: unset means the row is about value, while true or false means it is about the
  // favourite flag and value is not sent.
  std::optional<bool> favourite;
  qint64 subsong = 0;
  QString extKey;
};

RowFacts factsOf(const Row& row) {
  RowFacts f;
  f.id = integer(row.value(QStringLiteral("id")));
  f.itemId = text(row.value(QStringLiteral("item_id")));
  f.itemType = optText(row.value(QStringLiteral("item_type"))).value_or(QStringLiteral("song"));
  if (f.itemType.isEmpty()) f.itemType = QStringLiteral("song");
  f.value = integer(row.value(QStringLiteral("value"))) == 1;
  const QVariant fav = row.value(QStringLiteral("favourite"));
  if (fav.isValid() && !fav.isNull()) f.favourite = integer(fav) == 1;
  f.subsong = integer(row.value(QStringLiteral("subsong_idx")));
  f.extKey = text(row.value(QStringLiteral("ext_key")));
  return f;
}

// The snapshot goes with an addition or a favourite set, never with a removal.
bool carriesRef(const RowFacts& f) { return f.value || f.favourite.value_or(false); }

// Rows with equal keys concern the same item and must stay in order. A NULL column becomes the
// word null, as in "song|abc|null|0".
QString groupKey(const Row& row) {
  const auto part = [&](const char* column) {
    const QVariant v = row.value(QLatin1String(column));
    return v.isValid() && !v.isNull() ? v.toString() : QStringLiteral("null");
  };
  return part("item_type") + QLatin1Char('|') + part("item_id") + QLatin1Char('|') +
         part("ext_key") + QLatin1Char('|') + part("subsong_idx");
}

// The row that met the limit is not touched here; the callback, if set, gets the number of changes
// still waiting.
QCoro::Task<void> rateLimitedNow(SyncContext& ctx) {
  auto counting = ctx.db->pendingSyncCount();
  const qint64 pending = co_await counting;
  if (ctx.onRateLimited) ctx.onRateLimited(pending);
}

QCoro::Task<void> deleteRow(SyncContext& ctx, qint64 id) {
  // Comes before the delete, so the row is removed only once this check has returned.
  ctx.ensureCurrent();
  auto deleting = ctx.db->deleteSyncChange(id);
  co_await deleting;
}

QCoro::Task<void> bumpRow(SyncContext& ctx, qint64 id) {
  auto bumping = ctx.db->bumpSyncAttempts(id);
  co_await bumping;
}

// A batch answer is trusted only when it is an object that accounts for every item sent:
// applied and rejected add up, and each rejection names one item of the batch.
std::optional<LibraryBatchResult> checkedBatchAnswer(const QJsonValue& answer, qsizetype sent) {
  if (!json_read::firstRow(answer).isObject()) return std::nullopt;
  const QJsonObject o = json_read::firstRow(answer).toObject();
  if (!o.value(QStringLiteral("applied")).isDouble()) return std::nullopt;
  const LibraryBatchResult r = LibraryBatchResult::fromAnswer(answer);
  QSet<qint64> seen;
  for (const LibraryBatchRejection& x : r.rejected) {
    // Without the duplicate test, two rejections of one item could make the sum below come out
    // right while another item went unmentioned.
    if (x.index < 0 || x.index >= sent || seen.contains(x.index)) return std::nullopt;
    seen.insert(x.index);
  }
  // With 3 items sent, 2 applied and 1 rejected is accepted; 2 applied and none rejected is not,
  // since one item's fate would be unknown.
  if (r.applied < 0 || r.applied + r.rejected.size() != sent) return std::nullopt;
  return r;
}

// Delivers the rows in batches; false when the service has no batch procedure (404).
QCoro::Task<bool> deliverBatch(SyncContext& ctx, Rows rows) {
  for (qsizetype start = 0; start < rows.size(); start += kBatchSize) {
    if (ctx.rateLimited()) co_return true;
    QJsonArray items;
    // Runs parallel to items: ids[i] is the row behind items[i]. Rejections name items by that
    // position, so both lists must be filled together.
    QList<qint64> ids;
    for (const Row& row : rows.mid(start, kBatchSize)) {
      const qint64 id = integer(row.value(QStringLiteral("id")));
      if (const auto params = rowParams(row)) {
        items.append(*params);
        ids.append(id);
      } else {
        // A row with neither item id nor external key names nothing that could be sent, so it is
        // removed instead of being read again on each pass.
        co_await deleteRow(ctx, id);
      }
    }
    if (items.isEmpty()) continue;
    co_await pace(ctx);
    std::optional<QJsonValue> answer;
    // The failure is stored and dealt with after the try block, because C++ does not allow
    // co_await inside a catch handler.
    std::exception_ptr failure;
    std::optional<QuavenRpcException> rpcError;
    try {
      // Named: the call holds its arguments by reference until it ends.
      QJsonObject p;
      p.insert(QStringLiteral("p_items"), items);
      const QString procedure = QStringLiteral("set_library_batch");
      auto call = QuavenDb::rpc(procedure, p);
      answer = co_await call;
    } catch (const QuavenRpcException& e) {
      rpcError = e;
      failure = std::current_exception();
    } catch (...) {
      failure = std::current_exception();
    }
    if (rpcError && rpcError->status() == 404) {
      // Remembered in the run state, so deliverRows stops trying batches; the false below makes it
      // send these rows singly.
      ctx.state->batch = SyncRunState::Batch::no;
      syncLog(QStringLiteral("[SyncService] set_library_batch absent (404): livraison unitaire"));
      co_return false;
    }
    // The rows keep their attempt counts, as being told to slow down says nothing against them.
    // Answering true avoids the row-by-row fallback, which would only add calls.
    if (rpcError && isRateLimit(*rpcError)) {
      co_await rateLimitedNow(ctx);
      co_return true;
    }
    std::optional<LibraryBatchResult> result;
    if (!failure) {
      result = checkedBatchAnswer(*answer, items.size());
      if (!result)
        syncLog(QStringLiteral("[SyncService] outbox lot kept: the answer does not account for "
                               "the %1 item(s) sent")
                    .arg(items.size()));
    } else {
      syncLog(QStringLiteral("[SyncService] outbox lot kept: ") + syncErrorText(failure));
    }
    if (!result) {
      // Nothing is known of the single items, so the whole batch is kept and counted as tried. At
      // kRowByRowAfter attempts deliverRows sends such rows alone, so one bad item cannot hold up
      // its neighbours for good.
      for (qint64 id : ids) co_await bumpRow(ctx, id);
      co_return true;  // later chunks wait for the next pass or run
    }
    QHash<qint64, QString> rejected;
    for (const LibraryBatchRejection& x : result->rejected) rejected.insert(x.index, x.code);
    int dropped = 0;
    for (qsizetype i = 0; i < ids.size(); ++i) {
      // An item not named as rejected was applied, and its row goes. A rejection with code 23514
      // is final, so that row goes too and counts as dropped; other rejections keep the row for
      // another try. With ids 7, 8, 9 and only index 1 rejected with 23514, all three rows go and
      // dropped is 1.
      if (!rejected.contains(i)) {
        co_await deleteRow(ctx, ids[i]);
      } else if (rejected.value(i) == QLatin1String("23514")) {
        co_await deleteRow(ctx, ids[i]);
        ++dropped;
      } else {
        co_await bumpRow(ctx, ids[i]);
      }
    }
    syncLog(QStringLiteral("[SyncService] outbox lot: %1 appliqué(s), %2 rejeté(s) dont %3 jeté(s)")
                .arg(result->applied)
                .arg(result->rejected.size())
                .arg(dropped));
  }
  ctx.state->batch = SyncRunState::Batch::yes;
  co_return true;
}

// Settles one row by itself: removed when delivered or finally refused, left as it is at the rate
// limit, and kept with one more attempt on other failures.
QCoro::Task<void> deliverOne(SyncContext& ctx, Row row) {
  const RowFacts f = factsOf(row);
  if (f.itemId.isEmpty() && f.extKey.isEmpty()) {
    co_await deleteRow(ctx, f.id);
    co_return;
  }
  LibraryWrite w;
  // A row about the favourite flag must not send value as well, the same choice rowParams makes
  // for batches.
  w.sendValue = !f.favourite.has_value();
  w.favourite = f.favourite;
  if (!f.itemId.isEmpty()) w.subsongIndex = f.subsong;
  if (!f.extKey.isEmpty()) w.extKey = f.extKey;
  if (carriesRef(f)) w.extRef = decodedRef(row);
  std::exception_ptr failure;
  std::optional<QuavenRpcException> rpcError;
  try {
    auto call = QuavenDb::setLibrary(f.itemId, f.itemType, f.value, w);
    co_await call;
  } catch (const QuavenRpcException& e) {
    rpcError = e;
    failure = std::current_exception();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    co_await deleteRow(ctx, f.id);
  } else if (rpcError && rpcError->code() == QLatin1String("23514")) {
    co_await deleteRow(ctx, f.id);
    syncLog(QStringLiteral("[SyncService] outbox %1 REFUSÉ par le serveur (%2): %3")
                .arg(f.id)
                .arg(rpcError->code(), rpcError->message()));
  } else if (rpcError && isRateLimit(*rpcError)) {
    co_await rateLimitedNow(ctx);
  } else {
    co_await bumpRow(ctx, f.id);
    syncLog(QStringLiteral("[SyncService] outbox %1 kept: %2").arg(f.id).arg(syncErrorText(failure)));
  }
}

// Groups of rows of one item, delivered in order by one worker each; up to kWorkers at once.
QCoro::Task<void> deliverSingles(SyncContext& ctx, Rows rows) {
  // Rows A1, B1, A2 become the groups [A1, A2] and [B1]; index maps a key to its group's position.
  // Different items may overtake each other, but rows of one item do not.
  QList<Rows> groups;
  QHash<QString, qsizetype> index;
  for (const Row& row : rows) {
    const QString key = groupKey(row);
    if (!index.contains(key)) {
      index.insert(key, groups.size());
      groups.append(Rows());
    }
    groups[index.value(key)].append(row);
  }
  struct Shared {
    qsizetype next = 0;
    std::exception_ptr failure;
  };
  auto shared = std::make_shared<Shared>();
  // Everything comes in as a parameter, not a capture: a coroutine keeps its parameters in its own
  // frame, whereas captures live in the lambda object. ctx is still a reference and must outlive
  // the workers.
  const auto worker = [](SyncContext& ctx, QList<Rows> groups,
                         std::shared_ptr<Shared> shared) -> QCoro::Task<void> {
    try {
      while (!shared->failure) {
        if (ctx.rateLimited() || shared->next >= groups.size()) co_return;
        // No wait lies between the bounds test and this increment, so two workers cannot pick the
        // same group.
        const Rows group = groups[shared->next++];
        for (const Row& row : group) {
          if (ctx.rateLimited() || shared->failure) co_return;
          co_await pace(ctx);
          co_await deliverOne(ctx, row);
        }
      }
    } catch (...) {
      // Only the first failure is kept; the other workers see it before their next row or group
      // and stop.
      if (!shared->failure) shared->failure = std::current_exception();
    }
  };
  const int n = int(std::min<qsizetype>(kWorkers, groups.size()));
  std::vector<QCoro::Task<void>> running;
  // QCoro tasks start when they are created, so the workers are already under way together before
  // the first is awaited.
  for (int i = 0; i < n; ++i) running.push_back(worker(ctx, groups, shared));
  // Every worker is awaited before the rethrow, since they all use ctx and the caller may let go
  // of it once this ends.
  for (QCoro::Task<void>& t : running) co_await t;
  if (shared->failure) std::rethrow_exception(shared->failure);
}

QCoro::Task<void> deliverRows(SyncContext& ctx, Rows rows) {
  Rows batched, single;
  for (const Row& row : rows) {
    const bool alone = ctx.state->batch == SyncRunState::Batch::no ||
                       integer(row.value(QStringLiteral("attempts"))) >= kRowByRowAfter;
    (alone ? single : batched).append(row);
  }
  // False means there is no batch procedure, so the batched rows join the single ones, ahead of
  // them. An empty list skips the call.
  if (!batched.isEmpty() && !co_await deliverBatch(ctx, batched)) single = batched + single;
  if (!single.isEmpty()) co_await deliverSingles(ctx, single);
}

QString isoOfSeconds(qint64 secs) {
  // UTC with its Z suffix, so the time does not depend on the device's zone: 0 gives
  // 1970-01-01T00:00:00Z.
  return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(Qt::ISODate);
}

// One play as the account's history gives it back: kind, what was played, the second.
QString songPlayKey(const QString& bareId, qint64 subsong, qint64 playedAt) {
  return QStringLiteral("song|%1|%2|%3").arg(bareId).arg(subsong).arg(playedAt);
}

// Builds the key from a local row's id, where the subsong follows a '#'. An id abc#2 played at
// 1700000000 gives "song|abc|2|1700000000"; without a '#' the subsong is 0. It must match the key
// built from the history's separate fields, or the play would be sent twice.
QString songPlayKey(const QString& songId, qint64 playedAt) {
  const QString id = playLogSongId(songId).value_or(songId);
  return songPlayKey(id.section(QLatin1Char('#'), 0, 0),
                     id.section(QLatin1Char('#'), 1).toLongLong(), playedAt);
}

QString extPlayKey(const QString& extKey, qint64 playedAt) {
  return QStringLiteral("ext|%1|%2").arg(extKey).arg(playedAt);
}

bool wasSentBefore(const Row& row) { return integer(row.value(QStringLiteral("attempts"))) > 0; }

// A play sent before may have arrived with its answer lost, and sending it again would count
// it twice: the keys of the account's plays since the earliest such row, with their counts.
// None (logged) when the history cannot be read: the rows wait for the next run.
QCoro::Task<std::optional<QHash<QString, int>>> playsOnAccount(Rows rows, QString what) {
  QHash<QString, int> out;
  std::optional<qint64> since;
  for (const Row& row : rows)
    if (wasSentBefore(row)) {
      const qint64 at = integer(row.value(QStringLiteral("played_at")));
      since = since ? std::min(*since, at) : at;
    }
  // With no row sent before there is nothing to compare, so the empty map is returned without
  // asking the service.
  if (!since) co_return out;
  std::exception_ptr failure;
  try {
    for (qint64 offset = 0;; offset += playhistory::kPageSize) {
      // Rows hold seconds and ServiceTime microseconds, hence the factor of a million.
      auto reading = QuavenDb::userPlayHistory(offset, ServiceTime{*since * 1'000'000});
      const QList<UserPlayEvent> page = co_await reading;
      for (const UserPlayEvent& e : page) {
        if (!e.playedAt) continue;
        // Whole seconds again: 5,900,000 µs becomes 5, as a local row would hold it. With the
        // fraction left in, the keys would not match.
        const qint64 at = e.playedAt->usSinceEpoch / 1'000'000;
        ++out[e.kind == QLatin1String("ext")
                  ? extPlayKey(e.extKey.value_or(QString()), at)
                  : songPlayKey(e.songId.value_or(QString()), e.subsongIndex, at)];
      }
      // A page that is not full is the last one; a history that exactly fills its pages costs one
      // more, empty read.
      if (page.size() < playhistory::kPageSize) break;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return out;
  syncLog(QStringLiteral("[SyncService] %1 kept: %2").arg(what, syncErrorText(failure)));
  co_return std::nullopt;
}

// Whether the row was sent before and its play is among those on the account (each one
// answers for one row).
bool alreadyArrived(const Row& row, const QString& key, QHash<QString, int>& onAccount) {
  if (!wasSentBefore(row) || onAccount.value(key) == 0) return false;
  // Uses up one play. If two retried rows share a key and the account has one such play, the first
  // counts as arrived and the second is sent.
  --onAccount[key];
  return true;
}

}  // namespace

// Gives one item of a batch, or nothing when the row has neither item id nor external key;
// deliverBatch then deletes the row.
std::optional<QJsonObject> rowParams(const Row& row) {
  const RowFacts f = factsOf(row);
  if (f.itemId.isEmpty() && f.extKey.isEmpty()) return std::nullopt;
  QJsonObject p;
  if (!f.itemId.isEmpty())
    p.insert(QStringLiteral("item_id"), catalogueSongId(f.itemId).value_or(f.itemId));
  p.insert(QStringLiteral("item_type"), f.itemType);
  // Either favourite or value is sent, not both, so setting a favourite leaves value unmentioned.
  if (f.favourite)
    p.insert(QStringLiteral("favourite"), *f.favourite);
  else
    p.insert(QStringLiteral("value"), f.value);
  if (!f.itemId.isEmpty()) p.insert(QStringLiteral("subsong_index"), f.subsong);
  if (!f.extKey.isEmpty()) p.insert(QStringLiteral("ext_key"), f.extKey);
  if (carriesRef(f))
    if (const auto ref = decodedRef(row)) p.insert(QStringLiteral("ext_ref"), *ref);
  return p;
}

QCoro::Task<void> pace(SyncContext& ctx) {
  // Read and moved on without a wait between: two workers never take the same slot.
  const qint64 slot = std::max(ctx.state->nextOutboxSlotMs, ctx.nowMs());
  ctx.state->nextOutboxSlotMs = slot + kPaceMs;
  co_await ctx.clock->sleepUntil(slot);
}

QCoro::Task<void> drainLibraryOutbox(SyncContext& ctx) {
  if (!syncHasToken()) co_return;
  // Each pass reads afresh, so kept rows can turn up again; the fixed number of passes stops them
  // from keeping the loop going.
  for (int pass = 0; pass < kPasses; ++pass) {
    if (ctx.rateLimited()) co_return;
    auto reading = ctx.db->pendingSyncChanges(kBatchSize);
    const Rows rows = co_await reading;
    if (rows.isEmpty()) co_return;
    co_await deliverRows(ctx, rows);
  }
}

QCoro::Task<void> drainExtPlays(SyncContext& ctx) {
  if (!syncHasToken()) co_return;
  for (;;) {
    auto reading = ctx.db->pendingExtPlays(kExtPlayBatch);
    const Rows rows = co_await reading;
    if (rows.isEmpty()) co_return;
    auto looking = playsOnAccount(rows, QStringLiteral("ext plays"));
    std::optional<QHash<QString, int>> onAccount = co_await looking;
    // Without the history a retried play cannot be told from a new one, so nothing of this batch
    // is sent.
    if (!onAccount) co_return;
    QJsonArray events;
    QList<qint64> ids, playIds, arrivedIds, arrivedPlayIds;
    for (const Row& row : rows) {
      const std::optional<qint64> play = localdb::optInt(row.value(QStringLiteral("play_event_id")));
      // Rows whose play is already on the account go to the arrived lists and are not sent; the
      // rest become events, with ids holding their rows.
      if (alreadyArrived(row,
                         extPlayKey(text(row.value(QStringLiteral("ext_key"))),
                                    integer(row.value(QStringLiteral("played_at")))),
                         *onAccount)) {
        arrivedIds.append(integer(row.value(QStringLiteral("id"))));
        if (play) arrivedPlayIds.append(*play);
        continue;
      }
      QJsonObject e;
      e.insert(QStringLiteral("ext_key"), text(row.value(QStringLiteral("ext_key"))));
      e.insert(QStringLiteral("duration_ms"), integer(row.value(QStringLiteral("duration_ms"))));
      if (const auto backend = optText(row.value(QStringLiteral("backend"))))
        e.insert(QStringLiteral("backend"), *backend);
      e.insert(QStringLiteral("played_at"),
               isoOfSeconds(integer(row.value(QStringLiteral("played_at")))));
      if (const auto ref = optText(row.value(QStringLiteral("ext_ref")))) {
        const QJsonDocument doc = QJsonDocument::fromJson(ref->toUtf8());
        // Text that is not valid JSON is left out, and the play goes without it.
        if (!doc.isNull()) e.insert(QStringLiteral("ext_ref"), doc.isObject()
                                                                   ? QJsonValue(doc.object())
                                                                   : QJsonValue(doc.array()));
      }
      events.append(e);
      ids.append(integer(row.value(QStringLiteral("id"))));
      if (play) playIds.append(*play);
    }
    // Settled before the call below, so a failure there cannot leave these rows behind or raise
    // their attempts.
    if (!arrivedIds.isEmpty()) {
      ctx.ensureCurrent();
      auto settling = ctx.db->deleteExtPlays(arrivedIds);
      co_await settling;
      auto marking = ctx.db->markPlayEventsPushed(arrivedPlayIds);
      co_await marking;
      syncLog(QStringLiteral("[SyncService] %1 ext play(s) already on the account").arg(arrivedIds.size()));
    }
    std::exception_ptr failure;
    try {
      // When every row had already arrived there is nothing to send, and the loop goes on to the
      // next batch.
      if (!events.isEmpty()) {
        auto call = QuavenDb::logPlaysExt(events);
        co_await call;
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      // The raised count matters beyond statistics: wasSentBefore reads it, and the next run then
      // looks for these plays on the account in case only the answer was lost.
      auto bumping = ctx.db->bumpExtPlayAttempts(ids);
      co_await bumping;
      syncLog(QStringLiteral("[SyncService] ext plays kept (%1): %2")
                  .arg(ids.size())
                  .arg(syncErrorText(failure)));
      co_return;
    }
    ctx.ensureCurrent();
    auto deleting = ctx.db->deleteExtPlays(ids);
    co_await deleting;
    auto marking = ctx.db->markPlayEventsPushed(playIds);
    co_await marking;
    // A short batch was the last. After a full one the rows just handled are deleted, so the next
    // read brings new ones.
    if (rows.size() < kExtPlayBatch) co_return;
  }
}

// Sends plays one call at a time. A refused play is removed and the loop goes on; another failure
// stops the run, with only the failing row's attempts raised.
QCoro::Task<void> drainSongPlays(SyncContext& ctx) {
  if (!syncHasToken()) co_return;
  auto reading = ctx.db->pendingSongPlays();
  const Rows rows = co_await reading;
  // Read once for all rows; alreadyArrived takes plays out of the map as the loop goes.
  auto looking = playsOnAccount(rows, QStringLiteral("song plays"));
  std::optional<QHash<QString, int>> onAccount = co_await looking;
  if (!onAccount) co_return;
  int sent = 0;
  for (const Row& row : rows) {
    const qint64 id = integer(row.value(QStringLiteral("id")));
    const QString songId = text(row.value(QStringLiteral("song_id")));
    const std::optional<qint64> playId = localdb::optInt(row.value(QStringLiteral("play_event_id")));
    QJsonObject p;
    p.insert(QStringLiteral("p_song_id"), playLogSongId(songId).value_or(songId));
    p.insert(QStringLiteral("p_duration_ms"), integer(row.value(QStringLiteral("duration_ms"))));
    if (const auto backend = optText(row.value(QStringLiteral("backend")));
        backend && !backend->isEmpty())
      p.insert(QStringLiteral("p_backend"), *backend);
    // When it was played, for a service that keeps it; one that does not takes the play now.
    p.insert(QStringLiteral("p_played_at"),
             isoOfSeconds(integer(row.value(QStringLiteral("played_at")))));
    const bool arrived = alreadyArrived(
        row, songPlayKey(songId, integer(row.value(QStringLiteral("played_at")))), *onAccount);
    std::exception_ptr failure;
    std::optional<QuavenRpcException> rpcError;
    try {
      const QString procedure = QStringLiteral("log_play");
      const QStringList optional{QStringLiteral("p_played_at")};
      if (!arrived) {
        auto call = QuavenDb::rpcOptional(procedure, p, optional);
        co_await call;
      }
    } catch (const QuavenRpcException& e) {
      rpcError = e;
      failure = std::current_exception();
    } catch (...) {
      failure = std::current_exception();
    }
    // Final refusals are code 23514 and 4xx answers other than 401, 408 and rate limits. So a 422
    // drops the play, while a 401, a 429, a 503 without that code or a failure of another kind
    // keeps it for later.
    const bool refused = rpcError && !isRateLimit(*rpcError) &&
                         (rpcError->code() == QLatin1String("23514") ||
                          (rpcError->status() >= 400 && rpcError->status() < 500 &&
                           rpcError->status() != 401 && rpcError->status() != 408));
    if (failure && !refused) {
      auto bumping = ctx.db->bumpSongPlayAttempts(id);
      co_await bumping;
      syncLog(QStringLiteral("[SyncService] song plays kept (%1): %2")
                  .arg(rows.size() - sent)
                  .arg(syncErrorText(failure)));
      co_return;
    }
    ctx.ensureCurrent();
    auto deleting = ctx.db->deleteSongPlay(id);
    co_await deleting;
    // A play found on the account is marked pushed just like one sent now; a refused one is marked
    // off the account, so it does not pass for delivered.
    if (playId) {
      if (refused) {
        auto marking = ctx.db->markPlayEventOffAccount(*playId);
        co_await marking;
      } else {
        auto marking = ctx.db->markPlayEventsPushed({*playId});
        co_await marking;
      }
    }
    if (refused)
      syncLog(QStringLiteral("[SyncService] song play %1 refused: %2").arg(id).arg(syncErrorText(failure)));
    else if (arrived)
      syncLog(QStringLiteral("[SyncService] song play %1 already on the account").arg(id));
    else
      ++sent;
  }
  if (sent > 0) syncLog(QStringLiteral("[SyncService] %1 song play(s) delivered").arg(sent));
}

}  // namespace outbox
