#pragma once
// SyncService: the account synchroniser, one per process. It decides when a run happens (a
// 20 s poll while the account has an e-mail, kicks, nudges after local changes, back-off
// retries, the end of a rate-limit pause) and runs it: the outboxes first, then what
// changed on the account (playlists, library, play history and statistics, account-wide
// state). It also rebinds the local data to another account and purges the library
// entries of files that are gone.
//
// A change of account (sign-in, sign-out, a new anonymous account) first suspends the
// synchroniser: runs stop starting, the running one is cancelled at its next write and
// waited for, so that no run writes a cursor or drops an outbox row of the old account
// after the new one took over. Observable (changed()); UI thread; time comes from an
// injected SyncClock.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPromise>
#include <functional>
#include <memory>
#include <optional>

#include "sync/sync_context.h"

class LocalDb;
class SyncClock;

enum class LocalDataAction { publish, keepUnpublished, drop };

class SyncService : public QObject {
  Q_OBJECT
public:
  static constexpr qint64 kPollMs = 20000;
  static constexpr qint64 kMinGapMs = 10000;
  static constexpr qint64 kFullEveryMs = 120000;
  static constexpr qint64 kKickQuietMs = 60000;
  static constexpr qint64 kRetryBaseMs = 30000;
  static constexpr qint64 kRetryMaxMs = 900000;
  static constexpr qint64 kPauseMs = 65000;
  static constexpr qint64 kNudgeLibraryMs = 3000;
  static constexpr qint64 kNudgeExtPlayMs = 30000;
  static constexpr qint64 kNudgeAccountMs = 8000;

  // The process's synchroniser over the library database and the system clock, created on
  // first use; existing() is null until then (callers below the shell nudge only a
  // synchroniser the shell started).
  static SyncService* instance();
  static SyncService* existing();
  // Tests: the instance to hand out (not owned); null forgets it.
  static void setInstance(SyncService* service);
  // A nudge of the process's synchroniser, when the shell started one.
  static void nudgeIfStarted(qint64 delayMs = kNudgeLibraryMs);

  SyncService(LocalDb* db, SyncClock* clock, QObject* parent = nullptr);
  ~SyncService() override;

  // One run (and the rerun it triggers); never throws: a failure is recorded and retried.
  QCoro::Task<void> syncNow(bool light = false);
  void startPolling();
  void stopPolling();
  bool isPolling() const { return pollTimer_ != 0; }
  void kick();
  void nudge(qint64 delayMs);

  bool isRunning() const { return running_; }
  std::optional<qint64> lastSyncMs() const { return lastSync_; }
  std::optional<qint64> lastFullSyncMs() const { return lastFullSync_; }
  std::optional<QString> lastError() const { return lastError_; }
  int failureCount() const { return failures_; }
  bool rerunPending() const { return rerun_; }
  std::optional<qint64> retryDueMs() const { return retryDue_; }
  std::optional<qint64> nudgeDueMs() const { return nudgeDue_; }
  bool rateLimited() const;
  SyncRunState& state() { return state_; }
  SyncClock* clock() const { return clock_; }
  LocalDb* db() const { return db_; }

  // ---- account changes ----
  // Stops runs from starting and cancels the running one; done once no run is in progress.
  QCoro::Task<void> suspendForAccountChange();
  // Lets runs start again after a suspension that ended without a rebinding.
  void resumeAfterAccountChange();
  bool isSuspended() const { return suspended_ > 0; }
  // Forgets what tied the local data to the previous account, then publishes, keeps or drops
  // it; the number of library items queued for the new account. Suspends the synchroniser
  // while it works (inside a caller's suspension, that one still holds afterwards).
  QCoro::Task<int> rebindLocalDataToCurrentAccount(LocalDataAction action = LocalDataAction::publish);
  // Removes the library entries of local files that are gone (from the account first, by
  // their keys; see librarypurge), with a full run of this synchroniser as its sync stage;
  // the number removed. Stages: "scan", ["sync", "scan"], ["purge"], "delete", "done".
  QCoro::Task<int> purgeMissingLocalLibraryEntries(std::function<void(QString)> onStage = {});

  // ---- recording ----
  // Queues the change of a catalogue item and nudges a run 3 s later.
  QCoro::Task<void> recordLibraryChange(QString itemId, QString itemType, bool value,
                                        std::optional<bool> favourite = std::nullopt,
                                        qint64 subsongIdx = 0);

  // Starts the 65 s pause of deliveries after a rate-limit answer (pending: rows waiting in
  // the library outbox); nothing while a pause runs. Called by the deliveries.
  void onRateLimited(qint64 pending);

signals:
  void changed();

private:
  QCoro::Task<void> runBody(bool light);
  void scheduleRetry();
  void pollTick();
  QCoro::Task<void> kickThrottled();
  void cancelTimer(quint64& handle);
  void fireAndForget(QCoro::Task<void> task);
  QCoro::Task<int> publish();

  LocalDb* db_;
  SyncClock* clock_;
  SyncRunState state_;
  bool running_ = false;
  bool rerun_ = false;
  int suspended_ = 0;
  quint64 pollTimer_ = 0, nudgeTimer_ = 0, retryTimer_ = 0;
  std::optional<qint64> nudgeDue_, retryDue_;
  std::optional<qint64> lastSync_, lastFullSync_;
  std::optional<QString> lastError_;
  int failures_ = 0;
  // Resolved when the running run ends (for a suspension waiting on it).
  std::shared_ptr<QPromise<void>> runEnded_;
};
