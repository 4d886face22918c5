/*
 * Erases the local data of an older library once, and runs a one-time clean-up of stale rows and
 * caches. Both are guarded by small marker files holding a version text, which readMarker
 * classifies and writeMarker replaces before the guarded work starts. maybeResetLocalData decides
 * from the marker and the library's schema version, and leaves its answer in gWiped.
 * takeAutoCleanupTicket reads that flag to skip a clean-up right after an erasure, so the reset
 * must have finished before runAutoCleanup starts.
 */
#include "persistence/data_reset.h"

#include "persistence/artwork_cache_files.h"
#include "persistence/library_identity.h"
#include "persistence/local_db.h"
#include "persistence/preference_store.h"
#include "persistence/sqlite_db.h"
#include "persistence/user_settings.h"
#include "platform/app_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <optional>

namespace datareset {

namespace {
// One plain flag for the process, not atomic: the clean-up reads it from a pool thread.
bool gWiped = false;

// The caller's log when it gave one (tests read the lines), else the app's.
void report(const std::function<void(const QString&)>& log, const QString& line) {
  if (log)
    log(line);
  else
    logLine(logPersistence(), line);
}

// For the erasing code, absent and other (another version or other content) mean the work is due,
// while done and unreadable both mean hands off.
enum class Marker { absent, done, other, unreadable };

Marker readMarker(const QString& supportDir, const QString& name, const QString& expected) {
  const QFileInfo dir(supportDir);
  // A missing support folder is a fresh installation; one we cannot look into is not.
  if (!dir.exists()) return Marker::absent;
  // Without search permission on the folder, the marker would look absent, and an absent marker
  // allows erasing.
  if (!dir.isDir() || !dir.isExecutable()) return Marker::unreadable;
  const QString path = QDir(supportDir).filePath(name);
  const QFileInfo fi(path);
  // exists() follows links, so a dangling link looks missing; the second test keeps it from
  // counting as absent, and the failed open then makes it unreadable.
  if (!fi.exists() && !fi.isSymLink()) return Marker::absent;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return Marker::unreadable;
  const QByteArray content = f.read(64);
  // A failed read also gives empty bytes; only the error state tells it from an empty marker,
  // which counts as other.
  if (f.error() != QFileDevice::NoError) return Marker::unreadable;
  // Trimmed, so "3" followed by a newline still matches "3", while "2" gives other.
  return QString::fromUtf8(content).trimmed() == expected ? Marker::done : Marker::other;
}

// The schema version of the library at path; none when it cannot be read.
std::optional<int> librarySchemaVersion(const QString& path) {
  try {
    localdb::Connection c = localdb::openConnection(path, false);
    return localdb::userVersion(c.get());
  } catch (const std::exception&) {
    // No version means that maybeResetLocalData keeps the library.
    return std::nullopt;
  }
}

// Answers the error text, or nothing on success, so a result that tests true is a failure.
// QSaveFile writes beside the target and renames on commit, so a marker is never half written;
// commit also reports an earlier failed write.
std::optional<QString> writeMarker(const QString& supportDir, const QString& name,
                                   const QString& value) {
  if (!QDir().mkpath(supportDir)) return QStringLiteral("cannot create ") + supportDir;
  QSaveFile f(QDir(supportDir).filePath(name));
  if (!f.open(QIODevice::WriteOnly)) return f.errorString();
  f.write(value.toUtf8());
  if (!f.commit()) return f.errorString();
  return std::nullopt;
}
}  // namespace

bool resetPending(const QString& supportDir) {
  return readMarker(supportDir, ".data_reset", QString::fromLatin1(kResetVersion)) != Marker::done;
}

bool wipedThisRun() { return gWiped; }
void WipedThisRun::set(bool wiped) { gWiped = wiped; }

bool maybeResetLocalData(const QString& supportDir, PreferenceStore& prefs,
                         const ResetHooks& hooks) {
  const QString version = QString::fromLatin1(kResetVersion);
  const Marker marker = readMarker(supportDir, ".data_reset", version);
  if (marker == Marker::done) return false;
  if (marker == Marker::unreadable) {
    report(hooks.log, "[data-reset] marker unreadable, nothing erased");
    return false;
  }
  const QDir support(supportDir);
  const QString db = support.filePath("quaven_local.db");
  const bool haveDb = QFileInfo::exists(db);
  const std::optional<int> schema = haveDb ? librarySchemaVersion(db) : std::nullopt;
  // Schema 76 is erased, 77 is kept. Without a library, or with one whose version cannot be read,
  // schema is empty and the flag is false.
  gWiped = schema && *schema < kResetSchemaVersion;
  if (gWiped)
    report(hooks.log, "[data-reset] version " + version +
                          " — effacement des données locales (le compte est conservé)");
  else if (!haveDb)
    report(hooks.log, "[data-reset] version " + version + " — première installation, rien à effacer");
  else
    report(hooks.log, QStringLiteral("[data-reset] version %1 — bibliothèque au schéma %2, rien "
                                     "n'est effacé")
                          .arg(version, schema ? QString::number(*schema) : QStringLiteral("?")));
  if (const auto err = writeMarker(supportDir, ".data_reset", version)) {
    report(hooks.log, "[data-reset] ÉCHEC de l'écriture de l'estampille: " + *err);
    // Nothing has been deleted yet; the flag is taken back so that the clean-up does not believe
    // in an erasure.
    gWiped = false;
    return false;
  }
  // Nothing older to erase: what is there stays, the preferences too.
  if (!gWiped) return prefs.keys().isEmpty();
  // Deletes one item relative to the support folder. A missing item is fine, and a failure is
  // logged without stopping the rest. A dangling link still counts as present and is removed.
  const auto remove = [&](const QString& rel, bool folder) {
    const QString path = support.filePath(rel);
    const QFileInfo fi(path);
    if (!fi.exists() && !fi.isSymLink()) return;
    // A link is removed itself, never followed.
    const bool ok = folder && fi.isDir() && !fi.isSymLink() ? QDir(path).removeRecursively()
                                                            : QFile::remove(path);
    if (!ok) report(hooks.log, "[data-reset] " + path + ": cannot delete");
  };
  remove("quaven_local.db", false);
  // SQLite's side files belong to the erased database; left behind, they could be taken for those
  // of a new one with the same name.
  for (const char* s : {"-wal", "-shm", "-journal"})
    remove(QStringLiteral("quaven_local.db") + s, false);
  remove("queue_state.json", false);
  remove("loading.flag", false);
  remove("media_art", true);
  remove("quaven_data/soundfonts", true);
  // Only these sub-folders are deleted; other content of the projectm folder is not touched here.
  for (const char* s : {"packs", "packtex", "single", "user"})
    remove(QStringLiteral("quaven_data/projectm/") + s, true);
  if (hooks.deleteOnlineLibrary) {
    try {
      hooks.deleteOnlineLibrary();
    } catch (const std::exception& e) {
      report(hooks.log, "[data-reset] online/: " + QString::fromUtf8(e.what()));
    }
  }
  try {
    // Read before clear() and written back after it, so the account id survives; an empty one is
    // not written.
    const QVariant userId = prefs.value("user.id");
    prefs.clear();
    if (userId.isValid() && !userId.toString().isEmpty())
      prefs.setValue("user.id", userId.toString());
  } catch (const std::exception& e) {
    report(hooks.log, "[data-reset] préférences: " + QString::fromUtf8(e.what()));
  }
  return true;
}

bool takeAutoCleanupTicket(const QString& supportDir,
                           const std::function<void(const QString&)>& log) {
  const Marker marker =
      readMarker(supportDir, ".auto_cleanup", QString::fromLatin1(kCleanupVersion));
  // When the marker cannot be read or written the clean-up is refused, as it would otherwise run
  // again at every start.
  if (marker == Marker::done || marker == Marker::unreadable) return false;
  if (writeMarker(supportDir, ".auto_cleanup", QString::fromLatin1(kCleanupVersion))) return false;
  // Checked after the marker is written, so a reset uses up the ticket and the next start does not
  // clean either.
  if (gWiped) {
    report(log,
           "[auto-cleanup] v1 — sauté: les données viennent d'être remises à zéro, il n'y a rien "
           "à nettoyer");
    return false;
  }
  report(log, "[auto-cleanup] v1 — nettoyage automatique de la base locale et des caches");
  return true;
}

QCoro::Task<int> removeMissingLocalLibraryEntries(LocalDb& db, bool includeMissingImports,
                                                  StageFn onStage) {
  if (onStage) onStage(QStringLiteral("scan"));
  const QList<localdb::MissingLibraryEntry> missing =
      co_await db.missingLocalLibraryEntries(includeMissingImports);
  if (onStage) onStage(QStringLiteral("purge"));
  // Entries are removed one after another, and the listeners are told once at the end, after the
  // shared presence data is invalidated. With nothing missing, neither happens, though all three
  // stages are still reported.
  for (const localdb::MissingLibraryEntry& e : missing)
    co_await db.removeFromLibrary(QStringLiteral("track"), e.refId, false);
  if (!missing.isEmpty()) {
    LibraryPresence::shared().invalidate();
    db.notifyListenersNow();
  }
  if (onStage) onStage(QStringLiteral("done"));
  co_return int(missing.size());
}

QCoro::Task<LocalCleanupResult> runLocalCleanup(LocalDb& db, LocalCleanupServices services,
                                                StageFn onStage) {
  // An exception from any step ends the run there, and the steps after it are not done.
  LocalCleanupResult r;
  r.orphanRows = co_await db.purgeOrphanEntries();
  if (services.purgeMissing) {
    r.unplayableEntries = co_await services.purgeMissing(onStage);
  } else {
    // Imports count as unplayable only when no other device of the account can hold them.
    const UserSettings* s = UserSettings::instance();
    // Both must hold: the e-mail state is known and there is none. With no settings instance or an
    // unknown state, imports with missing files stay in the library.
    const bool noEmail = s && s->accountHasEmailKnown() && !s->accountHasEmail();
    r.unplayableEntries = co_await removeMissingLocalLibraryEntries(db, noEmail, onStage);
  }
  if (services.clearArtworkCache) {
    r.cachedArtworks = co_await services.clearArtworkCache();
  } else {
    const QString cacheRoot = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // Deleting many files is disk work, so a pool thread does it, with its own copy of the path.
    auto removal = QtConcurrent::run([cacheRoot] { return clearArtworkCacheFiles(cacheRoot); });
    r.cachedArtworks = co_await removal;
  }
  co_await db.clearMetadataCache();
  co_return r;
}

// db is held by reference across every await, so it must outlive the run. log is called from a
// pool thread for the ticket and from the coroutine for the outcome, so it has to cope with both.
QCoro::Task<void> runAutoCleanup(QString supportDir, LocalDb& db, LocalCleanupServices services,
                                 std::function<void(const QString&)> log) {
  try {
    // The ticket is a synced file write, kept off the thread that started the clean-up.
    auto ticket =
        QtConcurrent::run([supportDir, log] { return takeAutoCleanupTicket(supportDir, log); });
    if (!co_await ticket) co_return;
    const LocalCleanupResult r = co_await runLocalCleanup(db, std::move(services));
    report(log, QStringLiteral("[auto-cleanup] terminé — ") + QString::number(r.orphanRows) +
                    QStringLiteral(" ligne(s) orpheline(s), ") +
                    QString::number(r.unplayableEntries) +
                    QStringLiteral(" entrée(s) injouable(s), ") +
                    QString::number(r.cachedArtworks) + QStringLiteral(" pochette(s) en cache"));
  } catch (const std::exception& e) {
    report(log, QStringLiteral("[auto-cleanup] échec (sans conséquence): ") +
                    QString::fromUtf8(e.what()));
  } catch (...) {
    // Catches what does not derive from std::exception, so that nothing escapes from this
    // background task.
    report(log, QStringLiteral("[auto-cleanup] échec (sans conséquence): unknown error"));
  }
}

}  // namespace datareset
