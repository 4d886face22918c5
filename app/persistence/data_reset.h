#pragma once
// The one-time data reset and the automatic clean-up, each guarded by a marker file in
// the application-support folder. Plain functions run on the UI thread: the reset before
// the library database is opened, the ticket after the settings are loaded; the clean-up
// (also the settings page's manual one) awaits LocalDb's worker and its services.
//
// A marker that exists but cannot be read counts as done, and the reset writes its
// marker before it deletes anything: a broken marker can never wipe data at every start.
// Only a library that an older build wrote (its schema version says so) is erased: one of
// this reset's schema or later, or one whose version cannot be read, is kept whole with the
// preferences beside it, whatever the marker (a library copied from another computer comes
// without its marker).

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

class LocalDb;
class PreferenceStore;

template <class> struct TestAccess;

namespace datareset {

inline constexpr const char* kResetVersion = "3";
inline constexpr const char* kCleanupVersion = "1";
// The schema of the first build that carries this reset: its libraries have had it.
inline constexpr int kResetSchemaVersion = 77;

struct ResetHooks {
  std::function<void()> deleteOnlineLibrary;  // the catalogue downloads folder; may throw
  std::function<void(const QString&)> log;    // default: stderr
};

// Whether maybeResetLocalData has work to do (a marker read, no write): false once this
// version's reset is done.
bool resetPending(const QString& supportDir);
// True when the preferences are fresh afterwards (erased by the reset, or none yet), so
// that their one-time migrations have nothing to do.
bool maybeResetLocalData(const QString& supportDir, PreferenceStore& prefs,
                         const ResetHooks& hooks = {});
// Whether the last reset of this process erased an existing database.
bool wipedThisRun();
// Where the process keeps that answer; only a test sets it directly.
class WipedThisRun {
  template <class> friend struct ::TestAccess;
  static void set(bool wiped);
};
// True when the automatic clean-up must run now; the ticket is taken either way.
bool takeAutoCleanupTicket(const QString& supportDir,
                           const std::function<void(const QString&)>& log = {});

using StageFn = std::function<void(const QString&)>;

// The clean-up steps that belong to other parts of the application; an empty one falls
// back to its local-only form (see runLocalCleanup).
struct LocalCleanupServices {
  // Removes the library entries whose files cannot be played any more; answers how many.
  std::function<QCoro::Task<int>(StageFn onStage)> purgeMissing;
  // Empties the artwork cache; answers how many artworks went.
  std::function<QCoro::Task<int>()> clearArtworkCache;
};

struct LocalCleanupResult {
  int orphanRows = 0;
  int unplayableEntries = 0;
  int cachedArtworks = 0;
  bool operator==(const LocalCleanupResult&) const = default;
};

// Orphan rows, unplayable library entries, the artwork cache, then the metadata caches,
// each awaited in order. Without services: the entries listed by LocalDb are removed
// from the local library only (imports with a vanished file when the account is known
// to have no e-mail), and the files of <cache folder>/artwork are deleted.
// Errors propagate.
QCoro::Task<LocalCleanupResult> runLocalCleanup(LocalDb& db, LocalCleanupServices services = {},
                                                StageFn onStage = {});

// The local half of the purge of missing library entries; answers the entries removed.
QCoro::Task<int> removeMissingLocalLibraryEntries(LocalDb& db, bool includeMissingImports,
                                                  StageFn onStage = {});

// Start-up's background run: takes the ticket and, when granted, cleans up and logs the
// outcome. Never throws.
QCoro::Task<void> runAutoCleanup(QString supportDir, LocalDb& db,
                                 LocalCleanupServices services = {},
                                 std::function<void(const QString&)> log = {});

}  // namespace datareset
