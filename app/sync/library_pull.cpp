/*
 * Runs one pull of the account's library. pullLibrary reads the outbox count, the cursor and the
 * audit flags to choose between a delta and a full pull, reconciles removals when due, fetches
 * songs and albums, and applies them in batches on the database worker. One SongPass travels
 * through these steps, collecting dates, mint candidates and logs. Songs come before minting
 * because they supply its candidates. The cursor is written near the end, so an exception on the
 * way leaves it where it was and the next pull starts from the same point.
 */
#include "sync/library_pull.h"

#include <QDateTime>
#include <memory>

#include "catalogue/quaven_db.h"
#include "persistence/local_db.h"
#include "persistence/track_queries.h"
#include "persistence/user_settings.h"
#include "sync/library_apply.h"
#include "sync/sync_clock.h"

using libraryapply::MintCandidate;
using libraryapply::SongPass;

namespace librarypull {

namespace {

// A clock that differs from the service's by less than this is taken as right: the service
// dates its answers in whole seconds.
constexpr qint64 kSkewThresholdMs = 5000;

// The offset is added to local times by arbitrate. It is rounded to the nearest second, away from
// zero at the half: 5600 ms gives 6, 5400 ms gives 5 and -5600 ms gives -6. An unknown offset
// counts as 0.
qint64 clockOffsetSecs() {
  const std::optional<qint64> offset = QuavenDb::serverClockOffsetMs();
  if (!offset || std::abs(*offset) < kSkewThresholdMs) return 0;
  return (*offset + (*offset > 0 ? 500 : -500)) / 1000;
}

std::optional<ServiceTime> timeOf(const std::optional<QDateTime>& t) {
  if (!t) return std::nullopt;
  return ServiceTime{t->toMSecsSinceEpoch() * 1000};
}

// A cursor is stored to the millisecond (the service's "since" is inclusive, so the rows of
// that millisecond come again, which applying twice leaves as they are).
QDateTime dateTimeOf(const ServiceTime& t) {
  return QDateTime::fromMSecsSinceEpoch(t.usSinceEpoch / 1000, Qt::UTC);
}

bool earlier(const ServiceTime& a, const ServiceTime& b) { return a.usSinceEpoch < b.usSinceEpoch; }

// Clearing matters because the next batch starts from a copy of the pass and would write the same
// lines again.
void flushLogs(QStringList& logs) {
  for (const QString& line : logs) syncLog(line);
  logs.clear();
}

// Applies the songs in chunks, each one transaction on the worker. The list is the
// account's whole library: the worker reads it in place and the last chunk takes it along,
// so that freeing 20,000 songs never holds the UI thread.
QCoro::Task<void> applySongs(SyncContext& ctx, QList<UserLibrarySong> songs, SongPass& pass) {
  const localdb::AppRoots roots = localdb::standardAppRoots();
  // One index serves all chunks, so it is not built again for each transaction.
  auto imports = std::make_shared<localdb::ImportsIndex>(roots.importsFolder());
  const qsizetype total = songs.size();
  auto all = std::make_shared<const QList<UserLibrarySong>>(std::move(songs));
  for (qsizetype start = 0; start < total; start += kApplyChunk) {
    ctx.ensureCurrent();
    const qsizetype count = std::min<qsizetype>(kApplyChunk, total - start);
    // The worker fills a shared copy, which is copied back after the wait. The copy starts from
    // the current pass, so the mint budget and the newest date run across chunks; if the write
    // throws, pass keeps its earlier state.
    auto state = std::make_shared<SongPass>(pass);
    // Earlier chunks share the list. The last one moves this function's reference into the
    // worker's closure.
    auto held = start + count < total ? all : std::move(all);
    auto writing =
        ctx.db->runBatchWrites([roots, imports, held = std::move(held), start, count,
                                state](sqlite3* db) {
          libraryapply::applySongs(db, roots, *imports,
                                   std::span(held->constData() + start, count), *state);
        });
    co_await writing;
    pass = *state;
    flushLogs(pass.logs);
  }
}

// The track row of an account song, from its catalogue row.
localdb::UpsertTrack trackRowOf(const SearchResult& row, qint64 subsong, const QString& onlineId) {
  localdb::UpsertTrack u;
  u.filePath = row.localPath.value_or(QuavenDb::localPath(row));
  u.title = row.displayTitle();
  // An empty label leaves the artist unset instead of storing an empty name.
  if (const QString artist = row.artistLabel(); !artist.isEmpty()) u.artist = artist;
  u.metaAlbum = row.album;
  u.formatExt = row.formatExt;
  u.subsongIdx = subsong;
  u.position = row.trackPosition;
  // Milliseconds become fractional seconds: 90500 gives 90.5.
  if (row.durationMs) u.durationS = double(*row.durationMs) / 1000.0;
  u.subsongCount = row.subsongCount;
  u.source = QStringLiteral("online");
  u.onlineId = onlineId;
  u.albumId = row.albumId;
  u.collectionSlug = row.collection;
  u.platformName = row.platform;
  u.artworkUrl = row.artworkUrl;
  return u;
}

// Fetches the song's context, narrows it to the requested member and writes its track row. A
// failure is logged and returned as false, so one song cannot stop the rest.
QCoro::Task<bool> mintViaContext(SyncContext& ctx, QString songId, qint64 subsong) {
  std::exception_ptr failure;
  try {
    auto asking = QuavenDb::getSongContext(songId);
    const std::optional<SongContext> context = co_await asking;
    if (!context) co_return false;
    const SearchResult row = QuavenDb::narrowedToMember(context->song, songId);
    // A missing count is taken as one subsong. Indexes start at 0, so with a count of 3 the values
    // 0 to 2 pass and 3 is refused; subsong 0 passes whatever the count.
    const qint64 count = row.subsongCount.value_or(1);
    if (subsong > 0 && subsong >= count) {
      syncLog(QStringLiteral("[SyncService] mint skipped: %1 has %2 subsong(s), asked for #%3")
                  .arg(songId)
                  .arg(count)
                  .arg(subsong));
      co_return false;
    }
    auto writing = ctx.db->upsertTrack(trackRowOf(row, subsong, row.songId));
    co_await writing;
    co_return true;
  } catch (...) {
    failure = std::current_exception();
  }
  syncLog(QStringLiteral("[SyncService] mint %1 failed: %2").arg(songId, syncErrorText(failure)));
  co_return false;
}

// Writes the row from an entry already fetched, without another request. The online id carries the
// requested subsong, so song x with subsong 2 is stored as x#2, while the row's subsong index is
// the entry's own.
QCoro::Task<bool> mintFromEntry(SyncContext& ctx, QString songId, qint64 subsong,
                                SearchResult entry) {
  std::exception_ptr failure;
  try {
    const QString onlineId =
        catalogueSongId(songId).value_or(songId) + QLatin1Char('#') + QString::number(subsong);
    auto writing = ctx.db->upsertTrack(trackRowOf(entry, entry.subsongIdx, onlineId));
    co_await writing;
    co_return true;
  } catch (...) {
    failure = std::current_exception();
  }
  syncLog(QStringLiteral("[SyncService] mint(entry) %1#%2 failed: %3")
              .arg(songId)
              .arg(subsong)
              .arg(syncErrorText(failure)));
  co_return false;
}

// Creates track rows for the candidates gathered while applying songs. Those with a subsong above
// 0 are looked up in one request; the rest, and those for which no entry came back, are fetched
// one by one through their context.
QCoro::Task<void> mint(SyncContext& ctx, SongPass& pass) {
  const QList<MintCandidate> candidates = pass.candidates;
  if (candidates.isEmpty()) co_return;
  QList<SongEntryRef> ranked;
  for (const MintCandidate& c : candidates)
    if (c.subsong > 0) ranked.append({c.songId, c.subsong});
  QList<std::optional<SearchResult>> entries;
  if (!ranked.isEmpty()) {
    auto asking = QuavenDb::getSongEntries(ranked);
    entries = co_await asking;
  }
  int minted = 0;
  // Indexes entries, which follows ranked and not candidates, so it advances for subsongs above 0
  // alone. For a/0, b/2, c/0, d/1, entry 0 belongs to b and entry 1 to d. Reading past the end
  // gives an empty value, which leads to the context lookup.
  qsizetype next = 0;
  for (const MintCandidate& c : candidates) {
    std::optional<SearchResult> entry;
    if (c.subsong > 0) entry = entries.value(next++);
    // Stands outside the two mint functions, whose catch-all would turn an exception from it into
    // a failed mint.
    ctx.ensureCurrent();
    const bool ok = entry ? co_await mintFromEntry(ctx, c.songId, c.subsong, *entry)
                          : co_await mintViaContext(ctx, c.songId, c.subsong);
    minted += ok ? 1 : 0;
  }
  syncLog(QStringLiteral("[SyncService] mint: %1/%2 (%3 par rang)")
              .arg(minted)
              .arg(candidates.size())
              .arg(ranked.size()));
  // When nothing could be minted, the cursor is held at the oldest candidate so that the next pull
  // brings them all back. Candidates dated 50 and 30 with heldAt at 40 move it to 30. A single
  // success is enough to skip this.
  if (minted == 0) {
    ServiceTime earliest = candidates.first().updatedAt;
    for (const MintCandidate& c : candidates)
      if (earlier(c.updatedAt, earliest)) earliest = c.updatedAt;
    if (!pass.heldAt || earlier(earliest, *pass.heldAt)) pass.heldAt = earliest;
  }
}

// Sends the title-shaped keys to the account's purge; false when that failed.
QCoro::Task<bool> purgeFabricatedKeys(SyncContext& ctx) {
  // Having nothing to send counts as success, which lets the ext-library audit be marked as done.
  if (ctx.state->fabricatedKeys.isEmpty()) co_return true;
  const QStringList keys(ctx.state->fabricatedKeys.begin(), ctx.state->fabricatedKeys.end());
  ctx.state->fabricatedKeys.clear();
  std::exception_ptr failure;
  try {
    auto purging = QuavenDb::purgeExtLibrary(keys);
    const qint64 n = co_await purging;
    syncLog(QStringLiteral("[SyncService] purged %1 fabricated ext favourite(s) of %2 sent")
                .arg(n)
                .arg(keys.size()));
    co_return true;
  } catch (...) {
    failure = std::current_exception();
  }
  syncLog(QStringLiteral("[SyncService] ext purge kept for later: ") + syncErrorText(failure));
  co_return false;
}

}  // namespace

// Empty when the settings are unavailable or the key is not set; reconcileRemovals then spares no
// item by its age. The isSet test keeps a stored 0 distinct from no value.
std::optional<qint64> keptUnpublishedBefore() {
  const UserSettings* us = UserSettings::instance();
  if (!us || !us->isSet(kKeptUnpublishedKey)) return std::nullopt;
  return us->intValue(kKeptUnpublishedKey, 0);
}

void setKeptUnpublishedBefore(std::optional<qint64> seconds) {
  UserSettings* us = UserSettings::instance();
  if (!us) return;
  if (seconds)
    us->setValue(kKeptUnpublishedKey, *seconds, false);
  else
    us->removeValue(kKeptUnpublishedKey, false);
}

QCoro::Task<void> pullLibrary(SyncContext& ctx) {
  UserSettings* settings = UserSettings::instance();
  auto counting = ctx.db->pendingSyncCount();
  // Read once, and the whole pull relies on it: it allows removals, the reconciliation and two of
  // the audits.
  const bool outboxEmpty = co_await counting == 0;
  const std::optional<ServiceTime> cursor = timeOf(settings->libraryCursor());
  const std::optional<QDateTime> reconciledAt = settings->libraryReconciledAt();
  const bool driftAudit = outboxEmpty && !settings->libraryDriftAudited();
  const bool mintAudit = outboxEmpty && !settings->libraryMintAudited();
  const bool extAudit = !settings->extLibraryAudited();
  // Needs an empty outbox, because an addition still queued here is not yet in the account's
  // listing and would be removed as gone. It then runs for a pending drift or mint audit, without
  // a cursor or an earlier reconciliation, or once the last one is older than kReconcileEveryMs.
  const bool reconcile =
      outboxEmpty && (driftAudit || mintAudit || !cursor || !reconciledAt ||
                      ctx.nowMs() - reconciledAt->toMSecsSinceEpoch() > kReconcileEveryMs);
  // Kept apart from cursor because an audit or detected drift resets it to ask for the whole
  // library, while the test above still depends on the stored cursor.
  std::optional<ServiceTime> since = cursor;
  if (extAudit) {
    syncLog(QStringLiteral("[SyncService] one-shot ext-library audit: pulling uncapped"));
    since.reset();
  }
  if (driftAudit) {
    syncLog(QStringLiteral("[SyncService] one-shot library drift audit: pulling uncapped"));
    since.reset();
  }
  if (mintAudit) {
    syncLog(QStringLiteral("[SyncService] one-shot mint audit: pulling uncapped"));
    since.reset();
  }

  SongPass pass;
  pass.outboxEmpty = outboxEmpty;
  pass.clockOffsetSecs = clockOffsetSecs();
  if (reconcile) {
    auto listing = QuavenDb::userLibraryIds();
    QList<LibraryIdRow> ids = co_await listing;
    // The listing's dates count towards the new cursor, including those of rows the calls below do
    // not fetch, such as playlists.
    for (const LibraryIdRow& r : ids)
      if (r.updatedAt && (!pass.newest || earlier(*pass.newest, *r.updatedAt)))
        pass.newest = r.updatedAt;
    if (ids.isEmpty())
      syncLog(QStringLiteral("[SyncService] empty account snapshot — removals skipped"));
    ctx.ensureCurrent();
    const localdb::AppRoots roots = localdb::standardAppRoots();
    const std::optional<qint64> keptBefore = keptUnpublishedBefore();
    // The worker takes the listing along and frees it there.
    auto reconciling = ctx.db->run([roots, ids = std::move(ids), keptBefore](sqlite3* db) {
      // The removals are one transaction. The drift test follows on the same connection, so it
      // sees the library as the removals left it.
      const int removed = localdb::transaction(
          db, [&] { return libraryapply::reconcileRemovals(db, roots, ids, keptBefore); });
      return qMakePair(removed, libraryapply::accountHasWhatWeLack(db, ids));
    });
    const auto [removed, drift] = co_await reconciling;
    if (removed > 0) {
      syncLog(QStringLiteral("[SyncService] %1 library item(s) removed elsewhere").arg(removed));
      ctx.db->notifyListeners();
    }
    if (drift) {
      syncLog(QStringLiteral("[SyncService] library drift detected — pulling uncapped"));
      since.reset();
    }
    ctx.ensureCurrent();
    settings->setLibraryReconciledAt(QDateTime::fromMSecsSinceEpoch(ctx.nowMs()));
  }

  auto songsCall = QuavenDb::userSongs(since);
  QList<UserLibrarySong> songs = co_await songsCall;
  const qsizetype songCount = songs.size();
  auto albumsCall = QuavenDb::userAlbums(since);
  const QList<UserLibraryAlbum> albums = co_await albumsCall;

  auto applying = applySongs(ctx, std::move(songs), pass);
  co_await applying;
  co_await mint(ctx, pass);
  // Checked again because the waits above leave time for the context to change before the next
  // write.
  ctx.ensureCurrent();
  {
    auto state = std::make_shared<SongPass>(pass);
    auto writing = ctx.db->runBatchWrites(
        [albums, state](sqlite3* db) { libraryapply::applyAlbums(db, albums, *state); });
    co_await writing;
    pass = *state;
    flushLogs(pass.logs);
  }
  // The keys join a set in the shared state, so a key met twice is sent once.
  for (const QString& key : pass.fabricatedKeys) ctx.state->fabricatedKeys.insert(key);
  const bool purged = co_await purgeFabricatedKeys(ctx);
  ctx.ensureCurrent();
  // A failed purge leaves this audit pending, so the next pull is uncapped again and finds the
  // title-shaped keys anew.
  if (extAudit && purged) settings->setExtLibraryAudited();
  // The flags are set after songs and albums have been applied; an exception before this point
  // makes the audits run again.
  if (driftAudit) settings->setLibraryDriftAudited();
  if (mintAudit) settings->setLibraryMintAudited();

  std::optional<ServiceTime> next = pass.newest;
  // The cursor steps back to heldAt unless that is later than the newest date. With newest at 900
  // and heldAt at 700 it becomes 700, and the songs left without a track row come again in the
  // next pull.
  if (pass.heldAt && (!pass.newest || !earlier(*pass.newest, *pass.heldAt))) {
    next = pass.heldAt;
    syncLog(QStringLiteral("[SyncService] mint budget spent — cursor held at ") +
            pass.heldAt->toIso());
  }
  // When no row carried a date, the stored cursor stays as it is.
  if (next) settings->setLibraryCursor(dateTimeOf(*next));
  // For the log alone: without a new cursor it shows the one this pull started from, or "none"
  // after an uncapped pull.
  const std::optional<ServiceTime> shown = next ? next : since;
  syncLog(QStringLiteral("[SyncService] library pulled: %1 songs, %2 albums (%3%4delta, cursor %5)")
              .arg(songCount)
              .arg(albums.size())
              .arg(extAudit ? QStringLiteral("audit+") : QString(),
                   reconcile ? QStringLiteral("full+") : QString(),
                   shown ? shown->toIso() : QStringLiteral("none")));
}

}  // namespace librarypull
