#include "persistence/local_db.h"

#include "persistence/user_settings.h"
#include "platform/app_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

using namespace localdb;

namespace {
LocalDb* gInstance = nullptr;
qint64 nowSeconds() { return QDateTime::currentMSecsSinceEpoch() / 1000; }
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

LocalDb* LocalDb::instance() {
  if (!gInstance) gInstance = new LocalDb(defaultDatabasePath());
  return gInstance;
}

QString LocalDb::defaultDatabasePath() { return appSupportDir() + "/quaven_local.db"; }

LocalDb::LocalDb(QString path, MigrationEnv env, std::unique_ptr<NotifyTimer> notifyTimer,
                 QObject* parent)
    : QObject(parent),
      path_(std::move(path)),
      env_(std::move(env)),
      notifyTimer_(notifyTimer ? std::move(notifyTimer) : std::make_unique<QtNotifyTimer>()) {
  if (env_.appSupportDir.isEmpty()) env_.appSupportDir = appSupportDir();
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
  thread_.quit();
  thread_.wait();
  if (gInstance == this) gInstance = nullptr;
}

void LocalDb::notifyListeners() {
  if (notifyTimer_->isActive()) return;  // absorbed by the pending one
  notifyTimer_->start(kNotifyIntervalMs, [this] { emit changed(); });
}

void LocalDb::notifyListenersNow() {
  notifyTimer_->stop();
  emit changed();
}

QCoro::Task<void> LocalDb::openNow() {
  auto request = run([this](sqlite3*) {
    if (conn_) return;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    conn_ = openDatabase(path_, env_);
  });
  co_await request;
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
    syncCursorsOwed_ = true;
    return;
  }
  syncCursorsOwed_ = false;
  s->clearSyncCursors();
}

void LocalDb::clearOwedSyncCursors() {
  if (syncCursorsOwed_) clearSyncCursors();
}

QCoro::Task<bool> LocalDb::initialize() {
  try {
    co_await openNow();
    lastOpenError_.clear();
    logLine(logPersistence(), "LocalDb: opened successfully");
    co_return true;
  } catch (const DbError& e) {
    logLine(logPersistence(), QStringLiteral("LocalDb initialize ERROR: ") + e.what());
    if (!isBrokenFileError(e)) {
      // Busy, newer schema, failing upgrade, I/O: the user's file stays untouched.
      lastOpenError_ =
          e.code() == 5 /* SQLITE_BUSY */
              ? QStringLiteral("The library database is in use by another running Quaven.")
              : QString::fromUtf8(e.what());
      open_ = false;
      co_return false;
    }
  } catch (const std::exception& e) {
    logLine(logPersistence(), QStringLiteral("LocalDb initialize ERROR: ") + e.what());
    lastOpenError_ = QString::fromUtf8(e.what());
    co_return false;
  }
  logLine(logPersistence(), "LocalDb: base illisible — on repart d'une base NEUVE");
  try {
    co_await closeNow();
    const QString aside = moveAside(path_);
    if (!aside.isEmpty()) logLine(logPersistence(), "LocalDb: unreadable file kept as " + aside);
    co_await openNow();
    clearSyncCursors();
    lastOpenError_.clear();
    logLine(logPersistence(), "LocalDb: base neuve ouverte, le compte la repeuplera");
    co_return true;
  } catch (const std::exception& e) {
    logLine(logPersistence(),
            QStringLiteral("LocalDb: échec même sur une base neuve: ") + e.what());
    lastOpenError_ = QString::fromUtf8(e.what());
    co_return false;
  }
}

QCoro::Task<void> LocalDb::resetDatabase() {
  co_await closeNow();
  removeFiles(path_);
  co_await openNow();
  clearSyncCursors();
  notifyListeners();
}

QCoro::Task<void> LocalDb::replaceDatabaseFromFile(QString source) {
  co_await closeNow();
  const QString keep = path_ + ".before-restore";
  removeFiles(keep);
  if (QFile::exists(path_) && !QFile::rename(path_, keep))
    throw DbError("cannot set the current database aside");
  for (const char* s : {"-wal", "-shm", "-journal"})
    if (QFile::exists(path_ + s)) QFile::rename(path_ + s, keep + s);
  try {
    if (!QFile::copy(source, path_)) throw DbError("cannot copy " + source);
    co_await openNow();
  } catch (...) {
    // The restore failed: put the user's database back as it was.
    QMetaObject::invokeMethod(
        worker_, [this] { conn_.reset(); }, Qt::BlockingQueuedConnection);
    open_ = false;
    removeFiles(path_);
    if (QFile::exists(keep)) QFile::rename(keep, path_);
    for (const char* s : {"-wal", "-shm", "-journal"})
      if (QFile::exists(keep + s)) QFile::rename(keep + s, path_ + s);
    bool reopened = false;
    QMetaObject::invokeMethod(
        worker_,
        [this, &reopened] {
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
    throw;
  }
  removeFiles(keep);
  notifyListeners();
}

QCoro::Task<void> LocalDb::vacuumInto(QString destination) {
  if (!open_) co_await openNow();
  auto request = run([destination](sqlite3* db) { exec(db, "VACUUM INTO ?", {destination}); });
  co_await request;
}

QCoro::Task<Rows> LocalDb::rawQuery(QString sql) {
  auto request = run([sql](sqlite3* db) { return queryReadOnly(db, sql); });
  co_return co_await request;
}

// ---------------------------------------------------------------- tracks
// Each request is a named local before co_await: gcc 12 destroys lambda temporaries
// inside a co_await expression twice.

QCoro::Task<QString> LocalDb::upsertTrack(UpsertTrack t) {
  auto request = run([t](sqlite3* db) { return localdb::upsertTrack(db, t); });
  co_return co_await request;
}
QCoro::Task<std::optional<TrackRecord>> LocalDb::getTrackById(QString id) {
  auto request = run([id](sqlite3* db) { return localdb::getTrackById(db, id); });
  co_return co_await request;
}
QCoro::Task<std::optional<TrackRecord>> LocalDb::getTrackByOnlineId(QString onlineId) {
  auto request = run([onlineId](sqlite3* db) { return localdb::getTrackByOnlineId(db, onlineId); });
  co_return co_await request;
}
QCoro::Task<std::optional<TrackRecord>> LocalDb::trackByOnlineIdAndSubsong(QString onlineId,
                                                                           qint64 subsong) {
  auto request = run([onlineId, subsong](sqlite3* db) {
    return localdb::trackByOnlineIdAndSubsong(db, onlineId, subsong);
  });
  co_return co_await request;
}
QCoro::Task<QList<TrackRecord>> LocalDb::getTracksForFile(QString filePath) {
  auto request = run([filePath](sqlite3* db) { return localdb::getTracksForFile(db, filePath); });
  co_return co_await request;
}
QCoro::Task<QHash<QString, QList<TrackRecord>>> LocalDb::getTracksForFiles(QStringList paths) {
  auto request = run([paths](sqlite3* db) { return localdb::getTracksForFiles(db, paths); });
  co_return co_await request;
}
QCoro::Task<QList<TrackRecord>> LocalDb::getTracksForAlbum(QString albumName,
                                                           std::optional<QString> albumId,
                                                           std::optional<QString> nearFilePath) {
  auto request = run([=](sqlite3* db) {
    return localdb::getTracksForAlbum(db, albumName, albumId, nearFilePath);
  });
  co_return co_await request;
}
QCoro::Task<QList<TrackRecord>> LocalDb::tracksForAlbum(QString albumName,
                                                        std::optional<QString> albumId) {
  auto request = run([=](sqlite3* db) { return localdb::tracksForAlbum(db, albumName, albumId); });
  co_return co_await request;
}
QCoro::Task<void> LocalDb::backfillTrackIdentity(QString filePath, std::optional<QString> albumId,
                                                 std::optional<QString> artist,
                                                 std::optional<QString> artworkUrl) {
  auto request = run([=](sqlite3* db) {
    return localdb::backfillTrackIdentity(db, filePath, albumId, artist, artworkUrl);
  });
  const bool wrote = co_await request;
  if (wrote) notifyListeners();
}
QCoro::Task<void> LocalDb::setTrackArtwork(QString artworkUrl, QString entryPath, QString filePath,
                                           qint64 subsongIdx) {
  auto request = run([=](sqlite3* db) {
    localdb::setTrackArtwork(db, artworkUrl, entryPath, filePath, subsongIdx);
  });
  co_await request;
  notifyListeners();
}
QCoro::Task<void> LocalDb::setTrackExtKey(QString id, QString extKey) {
  auto request = run([=](sqlite3* db) { localdb::setTrackExtKey(db, id, extKey); });
  co_await request;
}
QCoro::Task<void> LocalDb::setTrackOrigin(QString id, std::optional<QString> collection,
                                          std::optional<QString> platform,
                                          std::optional<qint64> year) {
  auto request =
      run([=](sqlite3* db) { localdb::setTrackOrigin(db, id, collection, platform, year); });
  co_await request;
}
QCoro::Task<void> LocalDb::setTrackPlayStats(qint64 lastPlayedAt, qint64 playCount, QString id) {
  auto request =
      run([=](sqlite3* db) { localdb::setTrackPlayStats(db, lastPlayedAt, playCount, id); });
  co_await request;
}
QCoro::Task<void> LocalDb::setFavorite(QString trackId, bool favourite) {
  auto request = run([=](sqlite3* db) { localdb::setFavorite(db, trackId, favourite); });
  co_await request;
  notifyListenersNow();
}
QCoro::Task<std::optional<bool>> LocalDb::trackIsFavourite(QString trackId) {
  auto request = run([=](sqlite3* db) { return localdb::trackIsFavourite(db, trackId); });
  co_return co_await request;
}

// ---------------------------------------------------------------- library

QCoro::Task<void> LocalDb::addToLibrary(AddToLibrary a, bool notify) {
  auto request = run([a](sqlite3* db) { return localdb::addToLibrary(db, a); });
  const bool changedSomething = co_await request;
  if (changedSomething && notify) notifyListeners();
}
QCoro::Task<void> LocalDb::removeFromLibrary(QString type, QString refId, bool notify) {
  auto request = run([=](sqlite3* db) { return localdb::removeFromLibrary(db, type, refId); });
  const bool removed = co_await request;
  if (removed && notify) notifyListenersNow();
}
QCoro::Task<void> LocalDb::removeArtistFromLibrary(QString name, std::optional<QString> artistId) {
  auto request =
      run([=](sqlite3* db) { return localdb::removeArtistFromLibrary(db, name, artistId); });
  co_await request;
  notifyListeners();
}
QCoro::Task<void> LocalDb::setLibraryItemFavorite(QString type, QString refId, bool favourite,
                                                  FavouriteDetails details) {
  auto request = run([=](sqlite3* db) {
    return localdb::setLibraryItemFavorite(db, type, refId, favourite, details);
  });
  const bool wrote = co_await request;
  if (wrote) notifyListeners();
}
QCoro::Task<void> LocalDb::setLibraryFavorite(SubsongFavourite f) {
  auto request = run([f](sqlite3* db) { return localdb::setLibraryFavorite(db, f); });
  const bool wrote = co_await request;
  if (f.favourite) {
    if (wrote) notifyListeners();
  } else {
    notifyListenersNow();
  }
}
QCoro::Task<void> LocalDb::clearAllFavorites() {
  auto request = run([](sqlite3* db) { localdb::clearAllFavorites(db); });
  co_await request;
  notifyListeners();
}
QCoro::Task<std::optional<QString>> LocalDb::libraryRefIdForSong(QString songId, qint64 subsong) {
  auto request =
      run([=](sqlite3* db) { return localdb::libraryRefIdForSong(db, songId, subsong); });
  co_return co_await request;
}
QCoro::Task<std::optional<QString>> LocalDb::libraryExtKeyOf(QString refId) {
  auto request = run([=](sqlite3* db) { return localdb::libraryExtKeyOf(db, refId); });
  co_return co_await request;
}
QCoro::Task<QList<LibraryItem>> LocalDb::getLibraryItems(std::optional<QString> type,
                                                         std::optional<QString> folderId,
                                                         bool scoped, std::optional<int> limit,
                                                         int offset) {
  auto request = run([=](sqlite3* db) {
    return localdb::getLibraryItems(db, type, folderId, scoped, limit, offset);
  });
  co_return co_await request;
}
QCoro::Task<std::optional<LibraryItem>> LocalDb::getLibraryAlbum(QString nameOrRef) {
  auto request = run([=](sqlite3* db) { return localdb::getLibraryAlbum(db, nameOrRef); });
  co_return co_await request;
}
QCoro::Task<bool> LocalDb::isInLibrary(QString type, QString refId) {
  auto request = run([=](sqlite3* db) { return localdb::isInLibrary(db, type, refId); });
  co_return co_await request;
}
QCoro::Task<bool> LocalDb::isAlbumInLibrary(QString refId, std::optional<QString> albumId) {
  auto request = run([=](sqlite3* db) { return localdb::isAlbumInLibrary(db, refId, albumId); });
  co_return co_await request;
}
QCoro::Task<bool> LocalDb::isArtistInLibrary(QString name, std::optional<QString> artistId) {
  auto request = run([=](sqlite3* db) { return localdb::isArtistInLibrary(db, name, artistId); });
  co_return co_await request;
}
QCoro::Task<bool> LocalDb::isTrackInLibraryAnySubsong(QString bareRef) {
  auto request = run([=](sqlite3* db) { return localdb::isTrackInLibraryAnySubsong(db, bareRef); });
  co_return co_await request;
}
QCoro::Task<bool> LocalDb::isLibraryFavorite(QString type, QString refId) {
  auto request = run([=](sqlite3* db) { return localdb::isLibraryFavorite(db, type, refId); });
  co_return co_await request;
}
QCoro::Task<bool> LocalDb::isAlbumFavorite(QString refId, std::optional<QString> albumId) {
  auto request = run([=](sqlite3* db) { return localdb::isAlbumFavorite(db, refId, albumId); });
  co_return co_await request;
}
QCoro::Task<bool> LocalDb::isTrackFavoriteAnySubsong(QString bareRef) {
  auto request = run([=](sqlite3* db) { return localdb::isTrackFavoriteAnySubsong(db, bareRef); });
  co_return co_await request;
}
QCoro::Task<std::optional<bool>> LocalDb::libraryItemFavourite(QString refId) {
  auto request = run([=](sqlite3* db) { return localdb::libraryItemFavourite(db, refId); });
  co_return co_await request;
}
QCoro::Task<LibraryOverview> LocalDb::libraryOverview() {
  auto request = run([](sqlite3* db) { return localdb::libraryOverview(db); });
  co_return co_await request;
}

// ---------------------------------------------------------------- history

QCoro::Task<qint64> LocalDb::recordPlay(QString trackId, QString backend) {
  auto request =
      run([=](sqlite3* db) { return localdb::recordPlay(db, trackId, backend, nowSeconds()); });
  const qint64 id = co_await request;
  notifyListeners();
  co_return id;
}
QCoro::Task<void> LocalDb::setPlayEventDuration(qint64 playId, qint64 playedMs) {
  auto request = run([=](sqlite3* db) { localdb::setPlayEventDuration(db, playId, playedMs); });
  co_await request;
}
QCoro::Task<void> LocalDb::insertPlayEventRaw(qint64 playedAt, std::optional<qint64> playedMs,
                                              QString trackId) {
  auto request = run(
      [=](sqlite3* db) { return localdb::insertPlayEventRaw(db, playedAt, playedMs, trackId); });
  co_await request;
}
QCoro::Task<void> LocalDb::markPlayEventsPushed(QList<qint64> ids) {
  auto request = run([=](sqlite3* db) { localdb::markPlayEventsPushed(db, ids); });
  co_await request;
}
QCoro::Task<void> LocalDb::markPlayEventOffAccount(qint64 id) {
  auto request = run([=](sqlite3* db) { localdb::markPlayEventOffAccount(db, id); });
  co_await request;
}
QCoro::Task<int> LocalDb::markLocalPlaysPushedBefore(qint64 instant) {
  auto request = run([=](sqlite3* db) { return localdb::markLocalPlaysPushedBefore(db, instant); });
  const int n = co_await request;
  if (n > 0) notifyListeners();
  co_return n;
}
QCoro::Task<int> LocalDb::markShortPlaysOffAccount(qint64 instant) {
  auto request = run([=](sqlite3* db) { return localdb::markShortPlaysOffAccount(db, instant); });
  const int n = co_await request;
  if (n > 0) notifyListeners();
  co_return n;
}
QCoro::Task<int> LocalDb::upsertAccountPlayEvents(QList<AccountPlayEvent> events) {
  auto request = run([=](sqlite3* db) { return localdb::upsertAccountPlayEvents(db, events); });
  const int n = co_await request;
  if (n > 0) notifyListeners();
  co_return n;
}
QCoro::Task<std::optional<qint64>> LocalDb::accountPlayHistoryStart() {
  auto request = run([](sqlite3* db) { return localdb::accountPlayHistoryStart(db); });
  co_return co_await request;
}
QCoro::Task<bool> LocalDb::hasAccountPlayEvents() {
  auto request = run([](sqlite3* db) { return localdb::hasAccountPlayEvents(db); });
  co_return co_await request;
}
QCoro::Task<void> LocalDb::clearAccountPlayHistory() {
  auto request = run([](sqlite3* db) { localdb::clearAccountPlayHistory(db); });
  co_await request;
  notifyListeners();
}
QCoro::Task<void> LocalDb::clearHistory() {
  auto request = run([](sqlite3* db) { localdb::clearHistory(db); });
  co_await request;
}
QCoro::Task<void> LocalDb::upsertAccountTrackMeta(AccountTrackMeta m) {
  auto request = run([m](sqlite3* db) { localdb::upsertAccountTrackMeta(db, m); });
  co_await request;
}
QCoro::Task<QList<QPair<QString, qint64>>> LocalDb::unnamedAccountSongs(int maxCount) {
  auto request = run([=](sqlite3* db) { return localdb::unnamedAccountSongs(db, maxCount); });
  co_return co_await request;
}
QCoro::Task<QSet<QString>> LocalDb::catalogueTrackKeys() {
  auto request = run([](sqlite3* db) { return localdb::catalogueTrackKeys(db); });
  co_return co_await request;
}
QCoro::Task<void> LocalDb::upsertRecentAlbum(RecentAlbumPlay p) {
  auto request = run([p](sqlite3* db) { localdb::upsertRecentAlbum(db, p, nowSeconds()); });
  co_await request;
}
QCoro::Task<QList<RecentEntry>> LocalDb::getRecentEntries() {
  auto request = run([](sqlite3* db) { return localdb::getRecentEntries(db); });
  co_return co_await request;
}
