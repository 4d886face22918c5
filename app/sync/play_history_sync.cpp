/*
 * Fetches the account's plays and play statistics, turns them into local rows and hands those to
 * the database. Both public pulls share one shape: read a cursor from the settings, ask for what
 * is new since it, write the rows, then move the cursor to the newest time seen, so a pull that
 * fails begins again from the old cursor. Cancellation passes through to the caller, while other
 * exceptions end in a log line. The history replay and the statistics find their local track
 * through the same resolver.
 */
#include "sync/play_history_sync.h"

#include <QDateTime>

#include "catalogue/quaven_db.h"
#include "persistence/local_db.h"
#include "persistence/play_history.h"
#include "persistence/playlist_entries.h"
#include "persistence/track_queries.h"
#include "persistence/user_settings.h"

namespace playhistory {

namespace {

// Divides whole numbers, so the fraction of a second is dropped: 5999999 µs gives 5 s.
qint64 secondsOf(const ServiceTime& t) { return (t.usSinceEpoch / 1000) / 1000; }

std::optional<ServiceTime> timeOf(const std::optional<QDateTime>& t) {
  if (!t) return std::nullopt;
  return ServiceTime{t->toMSecsSinceEpoch() * 1000};
}

// Cursors go to the settings in milliseconds, rounded down: 1234567 µs is kept as 1234 ms, and
// timeOf gives it back as 1234000 µs, not later than the row it came from.
QDateTime dateTimeOf(const ServiceTime& t) {
  return QDateTime::fromMSecsSinceEpoch(t.usSinceEpoch / 1000, Qt::UTC);
}

void keepNewest(std::optional<ServiceTime>& newest, const std::optional<ServiceTime>& t) {
  if (t && (!newest || newest->usSinceEpoch < t->usSinceEpoch)) newest = t;
}

std::optional<qint64> positive(qint64 ms) {
  return ms > 0 ? std::optional<qint64>(ms) : std::nullopt;
}

// Copies the plays whose track resolves into the local plays; how many resolved.
QCoro::Task<int> copyPlays(SyncContext& ctx, QList<UserPlayEvent> events) {
  auto writing = ctx.db->runBatchWrites([events, roots = localdb::standardAppRoots()](sqlite3* db) {
    int n = 0;
    for (const UserPlayEvent& e : events) {
      if (!e.playedAt) continue;
      const auto t = resolveTrack(db, e.songId, e.subsongIndex, e.extRef);
      if (!t) continue;
      localdb::insertPlayEventRaw(db, secondsOf(*e.playedAt), positive(e.playedMs), t->id);
      ++n;
    }
    return n;
  });
  co_return co_await writing;
}

QCoro::Task<int> replayExtHistory(SyncContext& ctx) {
  auto reading = QuavenDb::userExtPlayHistory();
  const QList<ExtPlayEvent> events = co_await reading;
  QList<UserPlayEvent> plays;
  for (const ExtPlayEvent& e : events) {
    if (!e.extRef || !e.playedAt) continue;
    // No song id is set, so resolveTrack goes by the file reference; the event's durationMs is
    // taken as the time played.
    UserPlayEvent p;
    p.kind = QStringLiteral("ext");
    p.extRef = e.extRef;
    p.playedAt = e.playedAt;
    p.playedMs = e.durationMs;
    plays.append(p);
  }
  co_return co_await copyPlays(ctx, plays);
}

// Reads the unified history from its beginning and turns to the history of files outside the
// catalogue when that throws. The exception is kept and dealt with after the try block, because
// C++ does not allow co_await inside a catch handler.
QCoro::Task<void> replayPlayHistory(SyncContext& ctx) {
  int count = 0;
  std::exception_ptr failure;
  try {
    for (qint64 offset = 0;; offset += kPageSize) {
      auto reading = QuavenDb::userPlayHistory(offset);
      const QList<UserPlayEvent> page = co_await reading;
      count += co_await copyPlays(ctx, page);
      // A short page is the last one; 2000 events take three reads, the third one empty.
      if (page.size() < kPageSize) break;
    }
  } catch (const SyncCancelled&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    syncLog(QStringLiteral("[SyncService] unified history unavailable (%1), falling back to ext only")
                .arg(syncErrorText(failure)));
    count += co_await replayExtHistory(ctx);
  }
  if (count > 0) syncLog(QStringLiteral("[SyncService] history replayed: %1 events").arg(count));
}

}  // namespace

std::optional<TrackRecord> resolveTrack(sqlite3* db, const std::optional<QString>& songId,
                                        qint64 subsong, const std::optional<PlaylistExtRef>& ref) {
  // A non-empty song id decides alone: when it matches no local track the result is none, and the
  // reference is not tried.
  if (songId && !songId->isEmpty()) return localdb::trackByOnlineIdAndSubsong(db, *songId, subsong);
  if (!ref) return std::nullopt;
  // Song id and absolute path stay null, so the match rests on what the reference holds, its own
  // subsong number included; the subsong argument plays no part here.
  const QVariantMap entry{
      {QStringLiteral("song_id"), QVariant()},
      {QStringLiteral("file_path"), QVariant()},
      {QStringLiteral("rel_path"), ref->relPath ? QVariant(*ref->relPath) : QVariant()},
      {QStringLiteral("file_name"), ref->fileName},
      {QStringLiteral("entry_path"), ref->entryPath},
      {QStringLiteral("subsong_idx"), ref->subsongIdx}};
  return localdb::resolvePlaylistEntry(db, entry, localdb::ResolveEnv{localdb::standardAppRoots()});
}

QCoro::Task<void> pullPlayHistoryMirror(SyncContext& ctx) {
  if (!syncHasToken()) co_return;
  UserSettings* settings = UserSettings::instance();
  std::exception_ptr failure;
  try {
    const std::optional<ServiceTime> since = timeOf(settings->playHistoryCursor());
    std::optional<ServiceTime> newest = since;
    int total = 0;
    for (qint64 offset = 0;; offset += kPageSize) {
      auto reading = QuavenDb::userPlayHistory(offset, since);
      const QList<UserPlayEvent> page = co_await reading;
      QList<localdb::AccountPlayEvent> rows;
      for (const UserPlayEvent& e : page) {
        if (!e.playedAt) continue;
        localdb::AccountPlayEvent r;
        r.kind = e.kind.isEmpty() ? QStringLiteral("song") : e.kind;
        r.songId = e.songId.value_or(QString());
        r.subsongIdx = e.subsongIndex;
        r.extKey = e.extKey.value_or(QString());
        r.playedAt = secondsOf(*e.playedAt);
        r.playedMs = positive(e.playedMs);
        r.backend = e.backend;
        rows.append(r);
        keepNewest(newest, e.playedAt);
      }
      auto writing = ctx.db->upsertAccountPlayEvents(rows);
      total += co_await writing;
      if (page.size() < kPageSize) break;
    }
    // Reached only after the last page is stored. A failure on page three leaves the old cursor,
    // and the next run asks for all three pages again.
    if (newest && newest != since) {
      ctx.ensureCurrent();
      settings->setPlayHistoryCursor(dateTimeOf(*newest));
    }
    if (total > 0)
      syncLog(QStringLiteral("[SyncService] account timeline: +%1 events (cursor %2)")
                  .arg(total)
                  .arg(newest ? newest->toIso() : QStringLiteral("none")));
    if (!ctx.state->shortPlaysMarked) {
      // Set before the await, so the marking is tried once for this state object even if it
      // throws.
      ctx.state->shortPlaysMarked = true;
      auto marking = ctx.db->markShortPlaysOffAccount(ctx.state->startSecond);
      if (const int n = co_await marking; n > 0)
        syncLog(QStringLiteral("[SyncService] %1 short plays marked off-account").arg(n));
    }
    if (!settings->playHistoryBackfilled()) {
      auto starting = ctx.db->accountPlayHistoryStart();
      // When the mirror gives no start there is nothing to compare with, so the flag stays off and
      // a later run tries again. The flag is set after the marking, so a marking that failed is
      // repeated too.
      if (const std::optional<qint64> start = co_await starting) {
        ctx.ensureCurrent();
        auto marking = ctx.db->markLocalPlaysPushedBefore(*start);
        const int n = co_await marking;
        settings->setPlayHistoryBackfilled(true);
        syncLog(QStringLiteral("[SyncService] pushed backfill: %1 local events").arg(n));
      }
    }
  } catch (const SyncCancelled&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure)
    syncLog(QStringLiteral("[SyncService] account timeline pull failed: ") +
            syncErrorText(failure));
}

QCoro::Task<void> pullPlayStats(SyncContext& ctx) {
  if (!syncHasToken()) co_return;
  UserSettings* settings = UserSettings::instance();
  std::exception_ptr failure;
  try {
    const std::optional<ServiceTime> cursor = timeOf(settings->playStatsCursor());
    // The replay comes before the statistics, so the account's own counts are written last.
    if (!cursor) co_await replayPlayHistory(ctx);
    auto reading = QuavenDb::userPlayStats(cursor);
    const QList<UserPlayStat> stats = co_await reading;
    std::optional<ServiceTime> newest = cursor;
    for (const UserPlayStat& s : stats) keepNewest(newest, s.lastPlayedAt);
    auto applying = ctx.db->runBatchWrites([stats](sqlite3* db) {
      int applied = 0;
      for (const UserPlayStat& s : stats) {
        if (!s.lastPlayedAt) continue;
        const auto t = resolveTrack(db, s.songId, s.subsongIndex, s.extRef);
        if (!t) continue;
        localdb::setTrackPlayStats(db, secondsOf(*s.lastPlayedAt), s.playCount, t->id);
        ++applied;
      }
      return applied;
    });
    const int applied = co_await applying;
    // With no newer time in the answer, newest still equals the cursor and the settings are left
    // alone.
    if (newest && newest != cursor) {
      ctx.ensureCurrent();
      settings->setPlayStatsCursor(dateTimeOf(*newest));
    }
    if (!stats.isEmpty())
      syncLog(QStringLiteral("[SyncService] play stats: %1 rows, %2 applied (cursor %3)")
                  .arg(stats.size())
                  .arg(applied)
                  .arg(newest ? newest->toIso() : QStringLiteral("none")));
  } catch (const SyncCancelled&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure)
    syncLog(QStringLiteral("[SyncService] play stats pull failed: ") + syncErrorText(failure));
}

}  // namespace playhistory
