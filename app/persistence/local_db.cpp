/*
 * Owns the SQLite connection of the app and the thread it lives on, and looks after the database
 * file: opening, recovery, reset, restore and backup. Work is passed to the worker through run,
 * and the coroutines resume with its result or its exception. The connection and the imports index
 * are touched on the worker, while open_ and the last error are updated by the code that waits for
 * it. Whatever swaps the file must close the connection first and open it again afterwards.
 * Listeners learn of changes through a signal that is normally held back briefly, so that bursts
 * collapse into one.
 */
#include "persistence/local_db.h"

#include "persistence/user_settings.h"
#include "platform/app_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

using namespace localdb;

namespace {
LocalDb* gLocalDb = nullptr;
QString appSupportDir() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// The running app's timer: a single-shot QTimer on the thread that made it.
class QtNotifyTimer final : public NotifyTimer {
public:
  QtNotifyTimer() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { fire_(); });
  }
  // The callback is stored before the countdown begins. Starting again replaces both the callback
  // and the remaining time.
  void start(int ms, std::function<void()> fire) override {
    fire_ = std::move(fire);
    timer_.start(ms);
  }
  void stop() override { timer_.stop(); }
  bool isActive() const override { return timer_.isActive(); }

private:
  QTimer timer_;
  std::function<void()> fire_;
};

}  // namespace

// Created on first use, on the calling thread. An object made directly with the constructor does
// not become the shared one.
LocalDb* LocalDb::instance() {
  if (!gLocalDb) gLocalDb = new LocalDb(defaultDatabasePath());
  return gLocalDb;
}

QString LocalDb::defaultDatabasePath() { return appSupportDir() + "/quaven_local.db"; }

LocalDb::LocalDb(QString path, MigrationEnv env, std::unique_ptr<NotifyTimer> notifyTimer,
                 QObject* parent)
    : QObject(parent),
      path_(std::move(path)),
      env_(std::move(env)),
      notifyTimer_(notifyTimer ? std::move(notifyTimer) : std::make_unique<QtNotifyTimer>()) {
  // Fills in the folder when the caller left it empty. The database itself is not opened until
  // openNow runs.
  if (env_.appSupportDir.isEmpty()) env_.appSupportDir = appSupportDir();
  // Has no parent because Qt refuses to move an object with a parent to another thread; it is
  // deleted when the thread finishes instead.
  worker_ = new QObject;
  worker_->moveToThread(&thread_);
  connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
  thread_.setObjectName("LocalDb");
  thread_.start();
}

LocalDb::~LocalDb() {
  // The connection belongs to the worker: close it there, then stop the thread.
  QMetaObject::invokeMethod(
      worker_, [this] { conn_.reset(); }, Qt::BlockingQueuedConnection);
  // Ends the event loop and waits for it, since a QThread must not be destroyed while still
  // running.
  thread_.quit();
  thread_.wait();
  if (gLocalDb == this) gLocalDb = nullptr;
}

void LocalDb::notifyListeners() {
  // The pending timer is not restarted, so steady writes cannot postpone the signal: it comes one
  // interval after the first change.
  if (notifyTimer_->isActive()) return;  // absorbed by the pending one
  notifyTimer_->start(kNotifyIntervalMs, [this] { emit changed(); });
}

void LocalDb::notifyListenersNow() {
  // Cancels the pending signal, which would otherwise announce the same change a second time.
  notifyTimer_->stop();
  emit changed();
}

QCoro::Task<void> LocalDb::openNow() {
  auto request = run([this](sqlite3*) {
    // An open connection is kept, so a repeated call does nothing.
    if (conn_) return;
    // SQLite creates the file but not the folders above it.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    conn_ = openDatabase(path_, env_);
  });
  co_await request;
  // Reached only if the worker succeeded: a failure to open is thrown from the co_await.
  open_ = true;
}

QCoro::Task<void> LocalDb::closeNow() {
  // The imports index lives as long as the file it was built for: a reset, restore or
  // recovery starts a fresh one.
  auto request = run([this](sqlite3*) {
    conn_.reset();
    importsIndex_.reset();
  });
  co_await request;
  open_ = false;
}

// The connection must be closed before this. The side files go too, because a journal left behind
// could be applied to the next database of the same name. Missing files are skipped; one that
// cannot be deleted throws.
void LocalDb::removeFiles(const QString& path) {
  for (const QString& p : {path, path + "-wal", path + "-shm", path + "-journal"})
    if (QFile::exists(p) && !QFile::remove(p)) throw DbError("cannot delete " + p);
}

void LocalDb::clearSyncCursors() {
  // Every cursor that lets the account refill what the database lost.
  UserSettings* s = UserSettings::instance();
  if (!s) {
    logLine(logPersistence(),
            "LocalDb: settings not loaded yet, sync cursors cleared once they are");
    // Remembers the debt for clearOwedSyncCursors, as the cursors would otherwise claim that the
    // emptied database already holds the account's data.
    syncCursorsOwed_ = true;
    return;
  }
  syncCursorsOwed_ = false;
  s->clearSyncCursors();
}

void LocalDb::clearOwedSyncCursors() {
  if (syncCursorsOwed_) clearSyncCursors();
}

// Answers true when a database is open, even if it is a fresh one that replaced a broken file.
// False comes with lastOpenError_ and openFailure_ set, except when the object was closed
// meanwhile.
QCoro::Task<bool> LocalDb::initialize() {
  try {
    co_await openNow();
    lastOpenError_.clear();
    openFailure_ = OpenFailure::none;
    logLine(logPersistence(), "LocalDb: opened successfully");
    co_return true;
  } catch (const DbClosedError&) {
    co_return false;  // destroyed while opening: nothing left to set aside or report into
  } catch (const DbError& e) {
    logLine(logPersistence(), QStringLiteral("LocalDb initialize ERROR: ") + e.what());
    // Only an error that marks the file itself as broken passes this test and goes on to the
    // replacement below.
    if (!isBrokenFileError(e)) {
      // Busy, newer schema, failing upgrade, I/O: the user's file stays untouched.
      lastOpenError_ = QString::fromUtf8(e.what());
      openFailure_ = dynamic_cast<const NewerSchemaError*>(&e) ? OpenFailure::newerVersion
                     : e.code() == 5 /* SQLITE_BUSY */       ? OpenFailure::inUse
                                                             : OpenFailure::other;
      open_ = false;
      co_return false;
    }
  } catch (const std::exception& e) {
    logLine(logPersistence(), QStringLiteral("LocalDb initialize ERROR: ") + e.what());
    lastOpenError_ = QString::fromUtf8(e.what());
    openFailure_ = OpenFailure::other;
    co_return false;
  }
  logLine(logPersistence(), "LocalDb: base illisible — on repart d'une base NEUVE");
  try {
    co_await closeNow();
    const QString aside = moveAside(path_);
    co_await openNow();
    // Waits until the new file is open: the cursors are given up once there is an empty database
    // to refill.
    clearSyncCursors();
    lastOpenError_.clear();
    openFailure_ = OpenFailure::none;
    logLine(logPersistence(), "LocalDb: base neuve ouverte, le compte la repeuplera");
    keptAside(aside);
    co_return true;
  } catch (const DbClosedError&) {
    co_return false;
  } catch (const std::exception& e) {
    logLine(logPersistence(),
            QStringLiteral("LocalDb: échec même sur une base neuve: ") + e.what());
    lastOpenError_ = QString::fromUtf8(e.what());
    openFailure_ = OpenFailure::other;
    co_return false;
  }
}

void LocalDb::keptAside(const QString& path) {
  // An empty path means that no file was kept, so there is nothing to announce.
  if (path.isEmpty()) return;
  logLine(logPersistence(), "LocalDb: damaged file kept as " + path);
  setAside_ = path;
  emit librarySetAside(path);
}

// True means that the database was left in place, which includes one that is not open; false means
// that it was found damaged, whether or not a new one could be opened.
QCoro::Task<bool> LocalDb::checkIntegrity() {
  if (!open_) co_return true;
  const QString path = path_;
  // Runs on the thread pool with its own copy of the path, so the worker stays free for queries
  // during a long check.
  DbRequest checked(QtConcurrent::run([path] { return integrityProblem(path); }), this);
  const std::optional<QString> problem = co_await checked;
  // open_ is read again because the database may have been closed during the wait.
  if (!problem || !open_) co_return true;
  logLine(logPersistence(), QStringLiteral("LocalDb: integrity check failed: ") + *problem);
  // One request: nothing else reaches the worker between the closing and the new file.
  auto replaced = run([this](sqlite3*) {
    conn_.reset();
    importsIndex_.reset();
    const QString aside = moveAside(path_);
    conn_ = openDatabase(path_, env_);
    return aside;
  });
  try {
    const QString aside = co_await replaced;
    clearSyncCursors();
    logLine(logPersistence(), "LocalDb: base neuve ouverte, le compte la repeuplera");
    keptAside(aside);
  } catch (const DbClosedError&) {
    throw;
  } catch (const std::exception& e) {
    logLine(logPersistence(),
            QStringLiteral("LocalDb: échec même sur une base neuve: ") + e.what());
    lastOpenError_ = QString::fromUtf8(e.what());
    openFailure_ = OpenFailure::other;
    open_ = false;
  }
  notifyListenersNow();
  co_return false;
}

// The cursors are cleared last, so the account fills the new empty file from the start.
QCoro::Task<void> LocalDb::resetDatabase() {
  co_await closeNow();
  removeFiles(path_);
  co_await openNow();
  clearSyncCursors();
  notifyListeners();
}

// The current database is kept under another name until the new one has opened, so a failed copy
// or open can be undone.
QCoro::Task<void> LocalDb::replaceDatabaseFromFile(QString source) {
  co_await closeNow();
  const QString keep = path_ + ".before-restore";
  // A leftover of an earlier restore has to go, since QFile::rename does not overwrite.
  removeFiles(keep);
  if (QFile::exists(path_) && !QFile::rename(path_, keep))
    throw DbError("cannot set the current database aside");
  // The write-ahead log can hold committed data that the main file lacks, so it has to travel with
  // it.
  for (const char* s : {"-wal", "-shm", "-journal"})
    if (QFile::exists(path_ + s)) QFile::rename(path_ + s, keep + s);
  try {
    if (!QFile::copy(source, path_)) throw DbError("cannot copy " + source);
    co_await openNow();
  } catch (const DbClosedError&) {
    throw;
  } catch (...) {
    // The restore failed: put the user's database back as it was.
    QMetaObject::invokeMethod(
        worker_, [this] { conn_.reset(); }, Qt::BlockingQueuedConnection);
    open_ = false;
    // Clears away a partial copy, which would block the rename below.
    removeFiles(path_);
    if (QFile::exists(keep)) QFile::rename(keep, path_);
    for (const char* s : {"-wal", "-shm", "-journal"})
      if (QFile::exists(keep + s)) QFile::rename(keep + s, path_ + s);
    bool reopened = false;
    // C++ does not allow co_await inside a catch handler, hence the blocking call, which also
    // keeps the reference to reopened valid.
    QMetaObject::invokeMethod(
        worker_,
        [this, &reopened] {
          // The exception is stopped here so that it does not escape into the worker's event loop;
          // reopened carries the outcome.
          try {
            conn_ = openDatabase(path_, env_);
            reopened = true;
          } catch (const std::exception& e) {
            logLine(logPersistence(),
                    QStringLiteral("LocalDb: cannot reopen the previous database: ") + e.what());
          }
        },
        Qt::BlockingQueuedConnection);
    open_ = reopened;
    // The caller gets the error of the restore, even when the previous database is open again.
    throw;
  }
  removeFiles(keep);
  notifyListeners();
}

// SQLite requires the destination to be missing or empty, and fails otherwise.
QCoro::Task<void> LocalDb::vacuumInto(QString destination) {
  if (!open_) co_await openNow();
  auto request = run([destination](sqlite3* db) { exec(db, "VACUUM INTO ?", {destination}); });
  co_await request;
}

// The text is taken by value, because a coroutine may outlive the caller's string.
QCoro::Task<Rows> LocalDb::rawQuery(QString sql) {
  auto request = run([sql](sqlite3* db) { return queryReadOnly(db, sql); });
  co_return co_await request;
}

qint64 LocalDb::nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

AppRoots LocalDb::appRoots() const {
  return {QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/documents",
          env_.appSupportDir};
}
