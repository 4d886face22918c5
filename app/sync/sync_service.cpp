/*
 * Decides when the account is synchronised and runs the steps in order, one run at a time. Poll
 * ticks, kicks, nudges and retries all end in syncNow, which lets one run through and notes later
 * requests in rerun_. runBody sends the outboxes before it pulls, and records success or failure
 * for the timers to go by. An account change raises the epoch, waits for the current run to end,
 * rewrites the local links and then lets runs start again.
 */
#include "sync/sync_service.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QPointer>

#include "catalogue/quaven_db.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "sync/account_meta.h"
#include "sync/account_rebind.h"
#include "sync/library_purge.h"
#include "sync/library_pull.h"
#include "sync/outbox_delivery.h"
#include "sync/play_history_sync.h"
#include "sync/playlist_sync.h"
#include "sync/sync_clock.h"

namespace {
SyncService* gInstance = nullptr;
// True while gInstance was created by instance(); a service given to setInstance stays its giver's
// to delete.
bool gOwned = false;

}  // namespace

SyncService* SyncService::instance() {
  if (!gInstance) {
    gInstance = new SyncService(LocalDb::instance(), &SyncClock::system());
    gOwned = true;
  }
  return gInstance;
}

SyncService* SyncService::existing() { return gInstance; }

void SyncService::nudgeIfStarted(qint64 delayMs) {
  if (gInstance) gInstance->nudge(delayMs);
}

void SyncService::setInstance(SyncService* service) {
  // The destructor clears gInstance when it points to the dying object, so the new pointer has to
  // be stored after the delete.
  if (gOwned) delete gInstance;
  gInstance = service;
  gOwned = false;
}

SyncService::SyncService(LocalDb* db, SyncClock* clock, QObject* parent)
    : QObject(parent), db_(db), clock_(clock) {
  state_.startSecond = clock_->nowMs() / 1000;
}

// The timers' callbacks capture this, so they must not outlive the object.
SyncService::~SyncService() {
  cancelTimer(pollTimer_);
  cancelTimer(nudgeTimer_);
  cancelTimer(retryTimer_);
  if (gInstance == this) gInstance = nullptr;
}

// Handles start at 1, so 0 stands for no timer; resetting the caller's field makes a second call
// do nothing.
void SyncService::cancelTimer(quint64& handle) {
  if (handle) clock_->cancel(handle);
  handle = 0;
}

void SyncService::fireAndForget(QCoro::Task<void> task) {
  // The task runs on by itself; it never throws (every run catches its failures).
  Q_UNUSED(task);
}

bool SyncService::rateLimited() const {
  return state_.rateLimitedUntilMs && clock_->nowMs() < *state_.rateLimitedUntilMs;
}

// ---------------------------------------------------------------- scheduling

void SyncService::startPolling() {
  // A pending handle means polling is already on, so repeated calls do not add a second rhythm.
  if (pollTimer_) return;
  pollTimer_ = clock_->schedule(kPollMs, [this] {
    pollTimer_ = 0;
    startPolling();  // the next tick first: a tick that starts a run keeps the rhythm
    pollTick();
  });
}

void SyncService::stopPolling() { cancelTimer(pollTimer_); }

// Does nothing until the account is known to have an e-mail address. lastSync_ moves on success
// alone, so a failed run does not hold back the next tick. The run is full when none has succeeded
// yet or the last full one is more than kFullEveryMs old, and light otherwise.
void SyncService::pollTick() {
  const UserSettings* us = UserSettings::instance();
  if (!us || !us->accountHasEmailKnown() || !us->accountHasEmail()) return;
  if (running_) return;
  const qint64 now = clock_->nowMs();
  if (lastSync_ && now - *lastSync_ < kMinGapMs) return;
  const bool full = !lastFullSync_ || now - *lastFullSync_ > kFullEveryMs;
  fireAndForget(syncNow(!full));
}

void SyncService::kick() { fireAndForget(kickThrottled()); }

// Within kKickQuietMs of the last successful run, a kick goes on only if the outbox holds
// something to send; outside that time it starts a full run without looking. An unreadable outbox
// drops the kick and leaves the work to the other timers.
QCoro::Task<void> SyncService::kickThrottled() {
  if (lastSync_ && clock_->nowMs() - *lastSync_ < kKickQuietMs) {
    std::exception_ptr failure;
    try {
      auto counting = db_->pendingSyncCount();
      if (co_await counting == 0) co_return;
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      syncLog(QStringLiteral("[SyncService] kick: outbox unreadable: ") + syncErrorText(failure));
      co_return;
    }
  }
  co_await syncNow(false);
}

void SyncService::nudge(qint64 delayMs) {
  // Each nudge replaces the one before, so a burst of changes ends in one run, delayMs after the
  // last of them.
  cancelTimer(nudgeTimer_);
  nudgeDue_ = clock_->nowMs() + delayMs;
  nudgeTimer_ = clock_->schedule(delayMs, [this] {
    nudgeTimer_ = 0;
    nudgeDue_.reset();
    fireAndForget(syncNow(false));
  });
}

void SyncService::scheduleRetry() {
  cancelTimer(retryTimer_);
  // failures_ has already been raised by the caller: the first failure waits kRetryBaseMs, the
  // third has k = 2 and waits four times that. The shift stops growing at k = 5, and kRetryMaxMs
  // caps the result.
  const int k = std::clamp(failures_ - 1, 0, 5);
  const qint64 delay = std::clamp<qint64>(kRetryBaseMs << k, kRetryBaseMs, kRetryMaxMs);
  syncLog(QStringLiteral("[SyncService] retry in %1s").arg(delay / 1000));
  retryDue_ = clock_->nowMs() + delay;
  retryTimer_ = clock_->schedule(delay, [this] {
    retryTimer_ = 0;
    retryDue_.reset();
    fireAndForget(syncNow(false));
  });
}

void SyncService::onRateLimited(qint64 pending) {
  // Further refusals during the pause must not push its end back, so the first one fixes it.
  if (rateLimited()) return;
  state_.rateLimitedUntilMs = clock_->nowMs() + kPauseMs;
  syncLog(QStringLiteral("[SyncService] serveur saturé (429): drain suspendu 65 s, %1 geste(s) en "
                         "attente")
              .arg(pending));
  cancelTimer(retryTimer_);
  // One second past the end of the pause, so that rateLimited() is false again when this run
  // reaches the deliveries.
  const qint64 delay = kPauseMs + 1000;
  retryDue_ = clock_->nowMs() + delay;
  retryTimer_ = clock_->schedule(delay, [this] {
    retryTimer_ = 0;
    retryDue_.reset();
    fireAndForget(syncNow(false));
  });
}

// ---------------------------------------------------------------- runs

QCoro::Task<void> SyncService::syncNow(bool light) {
  UserSettings* us = co_await UserSettings::whenAccountLoaded();
  if (!us || !us->hasAuthToken()) co_return;
  // The check and the setting of running_ have no await between them, so two callers resumed one
  // after the other cannot both start a run.
  if (running_ || suspended_ > 0) {
    rerun_ = true;
    co_return;
  }
  running_ = true;
  // suspendForAccountChange waits on this promise for the run to end.
  runEnded_ = std::make_shared<QPromise<void>>();
  runEnded_->start();
  emit changed();
  // The service can be destroyed while the run is awaited; self tells whether the members may
  // still be touched.
  QPointer<SyncService> self(this);
  bool failedOrFull = !light;
  try {
    co_await runBody(light);
  } catch (const SyncCancelled&) {
    syncLog(QStringLiteral("[SyncService] run cancelled: the account changed"));
    if (self) rerun_ = true;
  } catch (...) {
    // runBody records its own failures; this is the database or the settings going away.
    if (self) {
      lastError_ = syncErrorText(std::current_exception());
      ++failures_;
      failedOrFull = true;
      scheduleRetry();
    }
  }
  if (!self) co_return;
  // runBody returns normally after a failure it has recorded, so a failed light run is recognised
  // by these fields.
  if (lastError_ && failures_ > 0) failedOrFull = true;
  running_ = false;
  // running_ is already false and the promise taken out of the field before it finishes, so a
  // waiter in suspendForAccountChange wakes to find its loop condition false.
  const auto ended = std::exchange(runEnded_, nullptr);
  emit changed();
  if (ended) ended->finish();
  // A request noted during the run is served here after a full or failed run. During an account
  // change it stays noted, and resumeAfterAccountChange picks it up.
  if (failedOrFull && rerun_ && suspended_ == 0) {
    rerun_ = false;
    co_await syncNow(false);
  }
}

QCoro::Task<void> SyncService::runBody(bool light) {
  UserSettings* us = UserSettings::instance();
  SyncContext ctx;
  ctx.db = db_;
  ctx.clock = clock_;
  ctx.state = &state_;
  // Taken once at the start: a later suspendForAccountChange raises the state's epoch, the two
  // differ, and ensureCurrent() throws.
  ctx.epoch = state_.accountEpoch;
  ctx.onRateLimited = [this](qint64 pending) { onRateLimited(pending); };
  std::exception_ptr failure;
  try {
    if (!state_.deviceTouched) {
      // Marked before the call, so a failed attempt is not repeated in this process.
      state_.deviceTouched = true;
      fireAndForget(QuavenDb::touchDevice());
    }
    if (!us->accountHasEmailKnown()) {
      auto reading = QuavenDb::getAccount();
      const std::optional<QuavenAccount> account = co_await reading;
      if (account) {
        // The account may have changed during the read, and the old one's answer must not be
        // stored for the new one.
        ctx.ensureCurrent();
        us->setAccountHasEmail(account->email && !account->email->isEmpty());
      }
    }
    // Local changes go out first, in light and full runs alike, so that the pulls below read an
    // account that already has what could be delivered.
    co_await outbox::drainLibraryOutbox(ctx);
    co_await outbox::drainExtPlays(ctx);
    co_await outbox::drainSongPlays(ctx);
    if (light) {
      co_await PlaylistSync::pull(db_, false, us->playlistCursor(), &ctx);
      co_await librarypull::pullLibrary(ctx);
      co_await playhistory::pullPlayHistoryMirror(ctx);
      ctx.ensureCurrent();
      // A light run leaves lastFullSync_ alone, so it never delays the next full one.
      lastSync_ = clock_->nowMs();
      lastError_.reset();
      failures_ = 0;
      co_return;
    }
    // Pushing comes before the reconciling pull, which leaves playlists with unpushed edits as
    // they are. The failure of a single push is logged there and does not end the run.
    co_await PlaylistSync::pushAll(db_);
    // Every full run reads the whole list of the account's playlists: a playlist deleted on
    // another device is gone here after the next full run, not half a day later. The list
    // is short, and the tracks of a playlist are read only when it changed.
    co_await PlaylistSync::pull(db_, true, us->playlistCursor(), &ctx);
    co_await PlaylistSync::syncLibraryPlaylists(db_);
    co_await librarypull::pullLibrary(ctx);
    co_await playhistory::pullPlayStats(ctx);
    co_await playhistory::pullPlayHistoryMirror(ctx);
    co_await accountmeta::nameAccountTracks(ctx);
    auto reading = QuavenDb::getUserState();
    // syncOrganisation further down merges against this snapshot, taken before the two favourites
    // steps.
    const QMap<QString, UserStateEntry> userState = co_await reading;
    co_await accountmeta::purgeFavouritesBlob(ctx);
    co_await accountmeta::healAlbumFavourites(ctx);
    co_await PlaylistSync::syncOrganisation(db_, userState);
    ctx.ensureCurrent();
    lastSync_ = lastFullSync_ = clock_->nowMs();
    lastError_.reset();
    failures_ = 0;
    cancelTimer(retryTimer_);
    retryDue_.reset();
    co_return;
  } catch (const SyncCancelled&) {
    // A cancelled run is no failure: it passes to syncNow without raising failures_ or starting a
    // back-off.
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  lastError_ = syncErrorText(failure);
  ++failures_;
  scheduleRetry();
  syncLog(QStringLiteral("[SyncService] run failed (attempt %1): %2").arg(failures_).arg(*lastError_));
}

// ---------------------------------------------------------------- account changes

QCoro::Task<void> SyncService::suspendForAccountChange() {
  // A counter, since account changes can overlap: runs stay blocked until each suspension has been
  // matched by a resume.
  ++suspended_;
  ++state_.accountEpoch;  // the running run stops at its next write
  // The poll and retry timers may stay armed, because a syncNow they start while suspended merely
  // sets rerun_.
  cancelTimer(nudgeTimer_);
  nudgeDue_.reset();
  emit changed();
  while (running_ && runEnded_) {
    QFuture<void> ended = runEnded_->future();
    co_await ended;
  }
}

void SyncService::resumeAfterAccountChange() {
  if (suspended_ == 0) return;
  // With two suspensions open, the first resume brings the count to 1 and stops here; the second
  // reaches 0 and releases the noted request.
  if (--suspended_ > 0) return;
  emit changed();
  if (rerun_) {
    rerun_ = false;
    fireAndForget(syncNow(false));
  }
}

// Detaches the local data from the old account while no run is active, then keeps, drops or
// publishes it as action says. Returns the count publish() gives, and 0 for the other actions or
// when the service was destroyed during the wait.
QCoro::Task<int> SyncService::rebindLocalDataToCurrentAccount(LocalDataAction action) {
  QPointer<SyncService> self(this);
  co_await suspendForAccountChange();
  if (!self) co_return 0;
  int queued = 0;
  std::exception_ptr failure;
  try {
    // The cursors mark how far the old account was read and mean nothing for the new one.
    if (UserSettings* us = UserSettings::instance()) us->clearSyncCursors();
    auto clearing = db_->clearAccountPlayHistory();
    co_await clearing;
    // The old account's server ids must go, or the playlists would pass for synced copies on the
    // new account.
    auto unlinking = db_->runBatchWrites([](sqlite3* c) {
      for (const UserPlaylist& p : localdb::getPlaylists(c))
        if (p.isSynced()) localdb::setPlaylistServerLink(c, p.id, std::nullopt);
    });
    co_await unlinking;
    switch (action) {
      // The limit is the current second plus one, so that an item added within this very second
      // still lies below it: added at 1000, limit 1001.
      case LocalDataAction::keepUnpublished:
        // Everything here now stays out of the new account's reconciliations.
        // Compared with the items' added_at, which the library writes on the system clock.
        librarypull::setKeptUnpublishedBefore(QDateTime::currentSecsSinceEpoch() + 1);
        syncLog(QStringLiteral("[SyncService] local data kept, unpublished (signed out)"));
        break;
      case LocalDataAction::drop: {
        // The changes still queued were the old account's: the user chose to drop them.
        auto dropping = db_->runBatchWrites([](sqlite3* c) {
          // Counts library items and playlists for the log; the outbox rows deleted below are not
          // included.
          int n = 0;
          for (const LibraryItem& i : localdb::getLibraryItems(c)) {
            localdb::removeFromLibrary(c, i.type, i.refId);
            ++n;
          }
          for (const UserPlaylist& p : localdb::getPlaylists(c)) {
            localdb::deletePlaylist(c, p.id);
            ++n;
          }
          // Running last, this also removes whatever the deletions above may have put in the
          // outbox.
          localdb::exec(c, "DELETE FROM sync_outbox");
          return n;
        });
        const int n = co_await dropping;
        librarypull::setKeptUnpublishedBefore(std::nullopt);
        syncLog(QStringLiteral("[SyncService] clean switch: %1 local account item(s) dropped; the "
                               "joined account will fill them back in")
                    .arg(n));
        break;
      }
      case LocalDataAction::publish:
        // The limit of an earlier sign-out is lifted before publishing, since the items it held
        // back are now meant for the account.
        librarypull::setKeptUnpublishedBefore(std::nullopt);
        queued = co_await publish();
        break;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Resumes on failure too, before the rethrow; otherwise suspended_ would stay raised and no run
  // could start again.
  if (self) resumeAfterAccountChange();
  if (failure) std::rethrow_exception(failure);
  co_return queued;
}

// Pulls the account's playlists first, so that a copy with the same entries is linked to the local
// playlist instead of being created twice. A failed pull is logged and the queuing goes on without
// it.
QCoro::Task<int> SyncService::publish() {
  std::exception_ptr failure;
  try {
    co_await PlaylistSync::pull(db_);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) syncLog(QStringLiteral("[SyncService] adoption pull failed: ") + syncErrorText(failure));
  // The library is queued within one transaction; the roots are worked out here and moved into the
  // job.
  auto queuing = db_->run([roots = localdb::standardAppRoots()](sqlite3* c) {
    return localdb::transaction(c, [&] { return publishLibrary(c, roots); });
  });
  co_return co_await queuing;
}

QCoro::Task<int> SyncService::purgeMissingLocalLibraryEntries(std::function<void(QString)> onStage) {
  QCoro::Task<UserSettings*> loading = UserSettings::whenAccountLoaded();
  co_await std::move(loading);
  librarypurge::PurgeServices services;
  // The account's keys come with a full run of this synchroniser.
  QPointer<SyncService> self(this);
  services.syncNow = [self]() -> QCoro::Task<void> {
    // The purge may call this after the service is gone, and then there is nothing to run. syncNow
    // itself returns early without a token, and while another run or an account change is under
    // way it just notes the request.
    if (!self) co_return;
    QCoro::Task<void> run = self->syncNow(false);
    co_await std::move(run);
  };
  QCoro::Task<int> purging = librarypurge::purgeMissingLocalLibraryEntries(
      *db_, [onStage](const QString& stage) { if (onStage) onStage(stage); }, std::move(services));
  co_return co_await std::move(purging);
}

QCoro::Task<void> SyncService::recordLibraryChange(QString itemId, QString itemType, bool value,
                                                   std::optional<bool> favourite,
                                                   qint64 subsongIdx) {
  const auto [id, sub] = catalogueSongRef(itemId, subsongIdx);
  localdb::LibraryChange c;
  // An id that catalogueSongRef does not resolve is queued as it came, together with the subsong
  // number the call returned.
  c.itemId = id.value_or(itemId);
  c.itemType = itemType;
  c.value = value;
  c.favourite = favourite;
  c.subsongIdx = sub;
  auto queuing = db_->queueLibraryChange(c);
  co_await queuing;
  // Nudged once the change is stored, so that the run it starts finds the row in the outbox.
  nudge(kNudgeLibraryMs);
}
