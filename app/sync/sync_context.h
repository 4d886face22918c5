#pragma once
// What the steps of one synchronisation run share: the library database, the clock, the
// synchroniser's in-memory state (delivery pacing, the rate-limit pause, batch support,
// once-per-process marks) and the account epoch the run started under. A step that is about
// to write what ties local data to the account (a cursor, an audit flag) or to drop an
// outbox row asks ensureCurrent() first: a rebinding of the account since the run began
// cancels the run there. UI thread.

#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

class LocalDb;
class SyncClock;
class UserSettings;

// The run was overtaken by a change of account; nothing more of it may be written.
class SyncCancelled : public std::exception {
public:
  const char* what() const noexcept override { return "sync run cancelled: the account changed"; }
};

// State of the synchroniser that lives as long as the process.
struct SyncRunState {
  enum class Batch { undetermined, yes, no };

  // Deliveries of the library outbox.
  qint64 nextOutboxSlotMs = 0;
  std::optional<qint64> rateLimitedUntilMs;
  Batch batch = Batch::undetermined;

  // Once per process.
  bool deviceTouched = false;
  bool shortPlaysMarked = false;
  bool accountMetaBackfilled = false;
  qint64 startSecond = 0;
  QSet<QString> pairsTried;      // "<song id>#<subsong>" resolved by context
  QSet<QString> fabricatedKeys;  // title-shaped local-file keys waiting for their purge

  // Raised by every rebinding of the account.
  quint64 accountEpoch = 0;
};

struct SyncContext {
  LocalDb* db = nullptr;
  SyncClock* clock = nullptr;
  SyncRunState* state = nullptr;
  quint64 epoch = 0;  // the account epoch the run started under
  // Starts the pause of deliveries (pending: rows still in the library outbox).
  std::function<void(qint64 pending)> onRateLimited;

  bool rateLimited() const;
  bool current() const;
  void ensureCurrent() const;  // throws SyncCancelled
  qint64 nowMs() const;
  qint64 nowSeconds() const { return nowMs() / 1000; }
};

// One line of the synchroniser's developer log.
void syncLog(const QString& line);
// The text of a caught failure.
QString syncErrorText(std::exception_ptr failure);
// Whether the account token is stored (after the account was read from the keyring).
bool syncHasToken();
