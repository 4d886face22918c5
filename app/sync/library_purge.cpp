/*
 * Finds the library entries whose file this device cannot play, asks the account to drop those
 * this device added, then deletes the whole list from the local library in one batch. A scan on
 * the database worker makes the list; when an entry in it has no stored account key and both a
 * token and a synchroniser are at hand, a pull from the beginning runs and the scan is repeated.
 * The pull and the account call run under a time limit, and neither their failure nor their
 * lateness stops the local deletion.
 */
#include "sync/library_purge.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <memory>

#include "catalogue/quaven_db.h"
#include "persistence/library_identity.h"
#include "persistence/library_items.h"
#include "persistence/local_db.h"
#include "persistence/local_files.h"
#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "sync/account_rebind.h"
#include "sync/library_outbox.h"

namespace librarypurge {

namespace {

constexpr int kSyncLimitMs = 45'000;
constexpr int kPurgeLimitMs = 120'000;

// Awaits work for at most ms: true when it ended in time. A failure is logged under `what`
// and counts as ended; work that runs late goes on in the background.
QCoro::Task<bool> boundedRun(std::function<QCoro::Task<void>()> work, int ms, QString what) {
  // The timer and the work race to settle one promise. Both hold it through shared pointers,
  // because whichever comes second may run after this coroutine has returned.
  auto promise = std::make_shared<QPromise<bool>>();
  promise->start();
  auto settled = std::make_shared<bool>(false);
  const auto settle = [promise, settled](bool inTime) {
    // The first caller wins: exchange returns the earlier value, so a timer firing after the work
    // ended, or work ending after the timer, adds no second result to a finished promise.
    if (std::exchange(*settled, true)) return;
    promise->addResult(inTime);
    promise->finish();
  };
  QTimer::singleShot(ms, QCoreApplication::instance(), [settle] { settle(false); });
  // Work, settler and label are parameters rather than captures: a coroutine keeps its parameters
  // in its own frame, while captures would die with this temporary lambda, before late work had
  // ended.
  [](std::function<QCoro::Task<void>()> work, auto settle, QString what) -> QCoro::Task<void> {
    try {
      QCoro::Task<void> running = work();
      co_await std::move(running);
    } catch (const std::exception& e) {
      logLine(logSync(), what + QString::fromUtf8(e.what()));
    }
    // Reached after a logged failure too, so the waiter does not sit out the whole limit for work
    // that has already thrown.
    settle(true);
  }(std::move(work), settle, what);
  QFuture<bool> done = promise->future();
  co_return co_await done;
}

bool tokenHeld(const PurgeServices& services) {
  if (services.hasToken) return services.hasToken();
  const UserSettings* s = UserSettings::instance();
  return s && s->hasAuthToken();
}

}  // namespace

bool cameFromThisDevice(const QString& refId) {
  // The reference may carry a subsong beside its path. Only the path counts here, cleaned so that
  // ".." steps are resolved before it is compared with a root.
  const QString path = QDir::cleanPath(splitLibraryRefId(refId).path);
  if (!libraryRefIsPath(path)) return false;
  const localdb::AppRoots roots = localdb::standardAppRoots();
  QStringList own = {roots.documentsDir, roots.appSupportDir};
  const LibraryRoots& lib = libraryRoots();
  for (const auto& r : {lib.importsRoot, lib.localRoot, lib.onlineRoot, lib.archivesRoot})
    if (r && !r->isEmpty()) own << *r;
  // One matching root is enough. An empty root is passed over, as it names no folder.
  for (const QString& root : own)
    if (!root.isEmpty() && localdb::pathIsWithin(path, QDir::cleanPath(root))) return true;
  return false;
}

QStringList accountKeysOf(const localdb::MissingLibraryEntry& entry) {
  if (entry.extKey && !entry.extKey->isEmpty()) return {*entry.extKey};
  const LibraryRefParts parts = splitLibraryRefId(entry.refId);
  const QString fileName = parts.path.section(QLatin1Char('/'), -1);
  // A reference without a subsong stands for the whole file, and the key computation is told so.
  const bool whole = !parts.subsong.has_value();
  QStringList keys = {
      libraryoutbox::localLibraryKey(fileName, entry.subsongIdx, std::nullopt, QString(), whole)};
  // A file below the app's folders gets two candidate keys, by name alone and with its relative
  // path, since nothing here tells which one the account holds.
  const std::optional<QString> rel = localdb::relPathOf(localdb::standardAppRoots(), parts.path);
  if (rel && !rel->isEmpty())
    keys << libraryoutbox::localLibraryKey(fileName, entry.subsongIdx, rel, QString(), whole);
  return keys;
}

QCoro::Task<int> purgeMissingLocalLibraryEntries(LocalDb& db, StageFn onStage,
                                                 PurgeServices services) {
  QElapsedTimer clock;
  clock.start();
  const auto stage = [&](const QString& name) {
    logLine(logSync(), QStringLiteral("[SyncService] nettoyage: %1 (+%2 ms)")
                           .arg(name)
                           .arg(clock.elapsed()));
    if (onStage) onStage(name);
  };
  const UserSettings* s = UserSettings::instance();
  // Anonymous only once the settings know that the account has no email; a state not yet known
  // counts as not anonymous.
  const bool anonymous = s && s->accountHasEmailKnown() && !s->accountHasEmail();
  const bool token = tokenHeld(services);

  // Files on a drive that is not mounted are away, not gone: never candidates.
  const auto candidates = [&db, anonymous] {
    return db.run([anonymous](sqlite3* c) { return purgeCandidates(c, anonymous); });
  };
  stage(QStringLiteral("scan"));
  QFuture<QList<localdb::MissingLibraryEntry>> listing = candidates();
  QList<localdb::MissingLibraryEntry> entries = co_await listing;
  logLine(logSync(),
          QStringLiteral("[SyncService] nettoyage: %1 entrée(s) visée(s)").arg(entries.size()));

  const auto keyless = [&] {
    for (const auto& e : entries)
      if (!e.extKey || e.extKey->isEmpty()) return true;
    return false;
  };
  if (token && services.syncNow && keyless()) {
    // Without a cursor the pull starts over. A row still lacking its key may belong to an item
    // older than the cursor, which a pull from there would not bring again.
    if (UserSettings* us = UserSettings::instance()) us->setLibraryCursor(std::nullopt);
    stage(QStringLiteral("sync"));
    QCoro::Task<bool> pulling = boundedRun(
        services.syncNow, kSyncLimitMs,
        QStringLiteral("[SyncService] pull préalable au nettoyage échoué: "));
    const bool inTime = co_await std::move(pulling);
    if (!inTime)
      logLine(logSync(), QStringLiteral("[SyncService] nettoyage: sync trop longue, on continue "
                                        "avec les clés recalculées"));
    // The pull may have changed the rows, so the first list is replaced rather than added to.
    stage(QStringLiteral("scan"));
    QFuture<QList<localdb::MissingLibraryEntry>> again = candidates();
    entries = co_await again;
  }
  if (entries.isEmpty()) co_return 0;

  // Only what this device added leaves the account.
  QStringList keys;
  for (const auto& e : entries) {
    if (!cameFromThisDevice(e.refId)) continue;
    for (const QString& k : accountKeysOf(e))
      if (!keys.contains(k)) keys << k;
  }
  if (token && !keys.isEmpty()) {
    stage(QStringLiteral("purge"));
    auto purge = services.purgeAccount
                     ? services.purgeAccount
                     : [](QStringList k) { return QuavenDb::purgeExtLibrary(std::move(k)); };
    // boundedRun takes work without a result, so the account's answer is awaited and dropped here.
    // The keys are copied because a call that outlasts its limit goes on after this function has
    // ended.
    std::function<QCoro::Task<void>()> call = [purge, keys]() -> QCoro::Task<void> {
      QCoro::Task<qint64> asked = purge(keys);
      co_await std::move(asked);
    };
    QCoro::Task<bool> purging =
        boundedRun(std::move(call), kPurgeLimitMs, QStringLiteral("[SyncService] purge ext échouée: "));
    const bool inTime = co_await std::move(purging);
    if (!inTime) logLine(logSync(), QStringLiteral("[SyncService] purge ext échouée: délai dépassé"));
  }

  // Entries from other devices are in this list too: the filter above only chose the keys sent to
  // the account.
  stage(QStringLiteral("delete"));
  QStringList refs;
  for (const auto& e : entries) refs << e.refId;
  auto removal = db.runBatchWrites([refs](sqlite3* c) {
    for (const QString& ref : refs) localdb::removeFromLibrary(c, QStringLiteral("track"), ref);
  });
  co_await std::move(removal);
  // Done after the batch has been awaited, so that presence is not read again from rows about to
  // go.
  LibraryPresence::shared().invalidate();
  stage(QStringLiteral("done"));
  co_return int(entries.size());
}

}  // namespace librarypurge
