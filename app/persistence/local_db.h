#pragma once
// LocalDb: the library database ("quaven_local.db" in the application-support folder).
// It owns one worker thread that owns the sqlite3 connection; every operation is a
// request to that thread answering a future (QCoro tasks here). The object itself lives
// on the UI thread, where it coalesces change notifications (changed()).
// The SQL lives in plain functions, one file per table family, that tests call on a
// connection directly; this class is the thin asynchronous layer over them (call()), its
// operations in one file per family (local_db_tracks.cpp, local_db_playlists.cpp, ...).
// It may be destroyed with requests in flight: the worker still answers them, but an await
// of one then throws DbClosedError, so no operation resumes against the dead object.

#include "persistence/db_request.h"
#include "persistence/favourites_list.h"
#include "persistence/format_caches.h"
#include "persistence/library_items.h"
#include "persistence/listening_stats.h"
#include "persistence/local_files.h"
#include "persistence/local_db_schema.h"
#include "persistence/orphan_purge.h"
#include "persistence/playlist_entries.h"
#include "persistence/playlists.h"
#include "persistence/pm_playlists.h"
#include "persistence/play_history.h"
#include "persistence/sync_outbox.h"
#include "persistence/track_queries.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <functional>
#include <memory>

// The one-shot timer behind LocalDb's coalesced notifications; tests give their own and
// fire it by hand.
class NotifyTimer {
public:
  virtual ~NotifyTimer() = default;
  // Calls fire once, ms from now, unless stopped first.
  virtual void start(int ms, std::function<void()> fire) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
};

class LocalDb : public QObject {
  Q_OBJECT
public:
  static constexpr int kNotifyIntervalMs = 120;

  static LocalDb* instance();  // created on first use, default path
  // path: the database file; env: what the upgrade needs (defaults from standard paths);
  // notifyTimer: a QTimer on this thread when none is given.
  explicit LocalDb(QString path, localdb::MigrationEnv env = {},
                   std::unique_ptr<NotifyTimer> notifyTimer = nullptr, QObject* parent = nullptr);
  ~LocalDb() override;

  static QString defaultDatabasePath();
  QString databaseFilePath() const { return path_; }

  // Start-up opening. Never throws: false when no connection could be made; then
  // lastOpenError() says why and every later operation fails with an error. The file is
  // only moved aside (never deleted) when it is not a database or is corrupt.
  QCoro::Task<bool> initialize();
  // Called before initialize(), job runs on the worker ahead of the opening: work the file
  // must wait for (the data reset may delete it), with no round trip through this thread.
  QFuture<void> runBeforeOpening(std::function<void()> job) {
    return run([job = std::move(job)](sqlite3*) { job(); });
  }
  QString lastOpenError() const { return lastOpenError_; }
  // Why the database is not open, in the terms a screen words for the user.
  enum class OpenFailure { none, newerVersion, inUse, other };
  OpenFailure openFailure() const { return openFailure_; }
  // Where the last unreadable or damaged file of this run was set aside (empty: none was).
  QString setAsidePath() const { return setAside_; }
  // Started after a successful opening, off this thread and beside the working connection:
  // SQLite's quick check of the whole file. A file that fails it is handled as an unreadable
  // one (moved aside, never deleted; a fresh database; the sync cursors cleared so that the
  // account refills it) and listeners are told at once. True when the file passed, or when
  // the check could not run.
  QCoro::Task<bool> checkIntegrity();
  // Start-up may open the database while the settings are still loading: a recovery in
  // that window owes the settings their sync-cursor reset, paid here once they are loaded.
  void clearOwedSyncCursors();
  bool isOpen() const { return open_; }

  QCoro::Task<void> resetDatabase();
  // Keeps the current file until the replacement has opened; on failure it is put back.
  QCoro::Task<void> replaceDatabaseFromFile(QString source);
  QCoro::Task<void> vacuumInto(QString destination);
  QCoro::Task<localdb::Rows> rawQuery(QString sql);

  void notifyListeners();  // coalesced: at most one per 120 ms, first request arms it
  void notifyListenersNow();
  void notifyBatchChanged() { notifyListeners(); }

  // A request to the worker: f(sqlite3*) runs there; its result or exception comes back,
  // when awaited only while this object lives (DbRequest).
  template <typename F>
  auto run(F f) -> localdb::DbRequest<std::invoke_result_t<F, sqlite3*>> {
    using R = std::invoke_result_t<F, sqlite3*>;
    auto promise = std::make_shared<QPromise<R>>();
    localdb::DbRequest<R> future(promise->future(), this);
    promise->start();
    QMetaObject::invokeMethod(
        worker_,
        [this, promise, f = std::move(f)]() mutable {
          try {
            if constexpr (std::is_void_v<R>)
              f(conn_.get());
            else
              promise->addResult(f(conn_.get()));
          } catch (...) {
            promise->setException(std::current_exception());
          }
          promise->finish();
        },
        Qt::QueuedConnection);
    return future;
  }

  // A table family's function on the worker: fn(db, args...) with copies of args; its
  // result or exception comes back. Inside a coroutine, await it as a named local: gcc 12
  // never destroys the argument copies of a call made inside a co_await expression.
  template <typename Fn, typename... Args>
  auto call(Fn fn, Args... args)
      -> QCoro::Task<std::invoke_result_t<Fn, sqlite3*, const Args&...>> {
    return awaited(run([fn, ... args = std::move(args)](sqlite3* db) { return fn(db, args...); }));
  }

  // Runs f(db) inside one transaction; notifies (coalesced) after a commit.
  template <typename F>
  auto runBatchWrites(F f) -> QCoro::Task<std::invoke_result_t<F, sqlite3*>> {
    using R = std::invoke_result_t<F, sqlite3*>;
    // The request is a named local: gcc 12 destroys lambda temporaries inside a
    // co_await expression twice.
    if constexpr (std::is_void_v<R>) {
      auto request = run(
          [f = std::move(f)](sqlite3* db) mutable { localdb::transaction(db, [&] { f(db); }); });
      co_await request;
      notifyListeners();
    } else {
      auto request = run([f = std::move(f)](sqlite3* db) mutable {
        return localdb::transaction(db, [&] { return f(db); });
      });
      R r = co_await request;
      notifyListeners();
      co_return r;
    }
  }

  // ---- tracks ----
  QCoro::Task<QString> upsertTrack(localdb::UpsertTrack t);
  QCoro::Task<std::optional<TrackRecord>> getTrackById(QString id);
  QCoro::Task<std::optional<TrackRecord>> getTrackByOnlineId(QString onlineId);
  QCoro::Task<std::optional<TrackRecord>> trackOfSongFile(QString songId, QString fileName);
  QCoro::Task<std::optional<TrackRecord>> trackByOnlineIdAndSubsong(QString onlineId,
                                                                    qint64 subsong);
  QCoro::Task<QList<TrackRecord>> getTracksForFile(QString filePath);
  QCoro::Task<QHash<QString, QList<TrackRecord>>> getTracksForFiles(QStringList paths);
  QCoro::Task<QList<TrackRecord>> getTracksForAlbum(
      QString albumName, std::optional<QString> albumId,
      std::optional<QString> nearFilePath = std::nullopt);
  QCoro::Task<QList<TrackRecord>> tracksForAlbum(QString albumName, std::optional<QString> albumId);
  QCoro::Task<void> backfillTrackIdentity(QString filePath, std::optional<QString> albumId,
                                          std::optional<QString> artist,
                                          std::optional<QString> artworkUrl);
  QCoro::Task<void> setTrackArtwork(QString artworkUrl, QString entryPath, QString filePath,
                                    qint64 subsongIdx);
  QCoro::Task<void> setTrackExtKey(QString id, QString extKey);
  QCoro::Task<void> setTrackOrigin(QString id, std::optional<QString> collection,
                                   std::optional<QString> platform, std::optional<qint64> year);
  QCoro::Task<void> setTrackPlayStats(qint64 lastPlayedAt, qint64 playCount, QString id);
  QCoro::Task<void> setFavorite(QString trackId, bool favourite);
  QCoro::Task<std::optional<bool>> trackIsFavourite(QString trackId);

  // ---- library ----
  QCoro::Task<void> addToLibrary(localdb::AddToLibrary a, bool notify = true);
  QCoro::Task<void> removeFromLibrary(QString type, QString refId, bool notify = true);
  QCoro::Task<void> removeArtistFromLibrary(QString name, std::optional<QString> artistId);
  QCoro::Task<void> setLibraryItemFavorite(QString type, QString refId, bool favourite,
                                           localdb::FavouriteDetails details = {});
  QCoro::Task<void> setLibraryFavorite(localdb::SubsongFavourite f);
  QCoro::Task<void> clearAllFavorites();
  QCoro::Task<std::optional<QString>> libraryRefIdForSong(QString songId, qint64 subsong);
  QCoro::Task<std::optional<QString>> libraryExtKeyOf(QString refId);
  QCoro::Task<QList<LibraryItem>> getLibraryItems(std::optional<QString> type = std::nullopt,
                                                  std::optional<QString> folderId = std::nullopt,
                                                  bool scoped = false,
                                                  std::optional<int> limit = std::nullopt,
                                                  int offset = 0);
  QCoro::Task<std::optional<LibraryItem>> getLibraryAlbum(QString nameOrRef);
  QCoro::Task<bool> isInLibrary(QString type, QString refId);
  QCoro::Task<bool> isAlbumInLibrary(QString refId, std::optional<QString> albumId);
  QCoro::Task<bool> isArtistInLibrary(QString name, std::optional<QString> artistId);
  QCoro::Task<bool> isTrackInLibraryAnySubsong(QString bareRef);
  QCoro::Task<bool> isLibraryFavorite(QString type, QString refId);
  QCoro::Task<bool> isAlbumFavorite(QString refId, std::optional<QString> albumId);
  QCoro::Task<bool> isTrackFavoriteAnySubsong(QString bareRef);
  QCoro::Task<std::optional<bool>> libraryItemFavourite(QString refId);
  QCoro::Task<LibraryOverview> libraryOverview();

  // ---- history ----
  // playedAt: when the play started (seconds since the epoch); now when not given.
  QCoro::Task<qint64> recordPlay(QString trackId, QString backend,
                                 std::optional<qint64> playedAt = std::nullopt);
  QCoro::Task<void> setPlayEventDuration(qint64 playId, qint64 playedMs);
  QCoro::Task<void> insertPlayEventRaw(qint64 playedAt, std::optional<qint64> playedMs,
                                       QString trackId);
  QCoro::Task<void> markPlayEventsPushed(QList<qint64> ids);
  QCoro::Task<void> markPlayEventOffAccount(qint64 id);
  QCoro::Task<int> markLocalPlaysPushedBefore(qint64 instant);
  QCoro::Task<int> markShortPlaysOffAccount(qint64 instant);
  QCoro::Task<int> upsertAccountPlayEvents(QList<localdb::AccountPlayEvent> events);
  QCoro::Task<std::optional<qint64>> accountPlayHistoryStart();
  QCoro::Task<bool> hasAccountPlayEvents();
  QCoro::Task<void> clearAccountPlayHistory();
  QCoro::Task<void> clearHistory();
  QCoro::Task<void> upsertAccountTrackMeta(localdb::AccountTrackMeta m);
  QCoro::Task<QList<QPair<QString, qint64>>> unnamedAccountSongs(int maxCount);
  QCoro::Task<QSet<QString>> catalogueTrackKeys();
  QCoro::Task<void> upsertRecentAlbum(localdb::RecentAlbumPlay p);
  QCoro::Task<QList<RecentEntry>> getRecentEntries();

  // ---- local files ----
  QCoro::Task<QList<QPair<QString, TrackRecord>>> getDownloadedTracks();
  QCoro::Task<qint64> countDownloadedTracks();
  QCoro::Task<QList<QPair<QString, TrackRecord>>> getLocalImports();
  QCoro::Task<qint64> countLocalImports();
  QCoro::Task<QHash<QString, QStringList>> filePathsForLocalAlbums(QSet<QString> names);
  QCoro::Task<QStringList> filePathsForOnlineIdPrefix(QString prefix);
  QCoro::Task<QStringList> albumCachedFilePaths(std::optional<QString> albumId,
                                                std::optional<QString> name);
  QCoro::Task<QHash<QString, QString>> albumNamesById();
  QCoro::Task<bool> hasLocalAlbum(QString name);
  QCoro::Task<bool> hasLocalAlbumByName(QString name);
  QCoro::Task<QString> expectedPathFor(QString fileName, std::optional<QString> relPath);
  QCoro::Task<int> deleteEntriesUnderPath(QString path, bool keepUserState = false,
                                          bool notify = true);
  QCoro::Task<void> rewriteLocalPathPrefix(QString oldPath, QString root, bool isDirectory,
                                           QString newPath);
  QCoro::Task<void> pruneMissingDuplicates(QString onlineId, qint64 subsong, QString keepPath);
  QCoro::Task<void> markAlbumMaterialised(QString albumId, qint64 trackCount);
  QCoro::Task<bool> isAlbumMaterialised(QString albumId);
  QCoro::Task<void> clearAlbumMaterialised();
  QCoro::Task<int> pruneStaleAlbumMaterialised();
  QCoro::Task<std::optional<QString>> getDownloadSourceUrl(QString onlineId);
  QCoro::Task<void> setDownloadSourceUrl(QString onlineId, QString url);
  QCoro::Task<void> clearDownloadSourceUrl(QString onlineId);

  // ---- playlists and folders ----
  QCoro::Task<QString> createPlaylist(QString name, std::optional<QString> folderId = std::nullopt);
  QCoro::Task<void> renamePlaylist(QString id, QString name);
  QCoro::Task<void> deletePlaylist(QString id);
  QCoro::Task<std::optional<UserPlaylist>> playlistById(QString id);
  QCoro::Task<std::optional<UserPlaylist>> playlistByServerId(QString serverId);
  QCoro::Task<QList<UserPlaylist>> getPlaylists();
  QCoro::Task<QList<UserPlaylist>> getPlaylistsFiltered(localdb::PlaylistFilter filter = {});
  QCoro::Task<std::optional<QPair<std::optional<QString>, QString>>> getPlaylistArtworkSource(
      QString id);
  QCoro::Task<void> setPlaylistServerLink(QString id, std::optional<QString> serverId,
                                          std::optional<qint64> serverUpdatedAtUs = std::nullopt);
  QCoro::Task<void> setPlaylistPushedState(QString id, qint64 pushedCount, qint64 pushedAtSecs);
  QCoro::Task<void> movePlaylistToFolder(QString id, std::optional<QString> folderId,
                                         std::optional<qint64> changedAt = std::nullopt);
  QCoro::Task<void> setLibraryItemFolder(QString refId, std::optional<QString> folderId,
                                         std::optional<qint64> changedAt = std::nullopt);
  QCoro::Task<QList<PlaylistFolder>> getAllPlaylistFolders();
  QCoro::Task<QList<PlaylistFolder>> getPlaylistFolders(std::optional<QString> parentId);
  QCoro::Task<QString> createPlaylistFolder(QString name, std::optional<QString> parentId);
  QCoro::Task<void> upsertPlaylistFolder(QString id, QString name, std::optional<QString> parentId);
  QCoro::Task<void> renamePlaylistFolder(QString id, QString name);
  QCoro::Task<void> deletePlaylistFolderRecursive(QString id);
  QCoro::Task<QPair<qint64, qint64>> countFolderContents(QString id);

  // ---- playlist entries ----
  QCoro::Task<QList<PlaylistEntry>> getPlaylistEntryRefs(QString playlistId);
  QCoro::Task<localdb::PlaylistEntriesPage> getPlaylistEntriesPage(QString playlistId, int limit);
  QCoro::Task<std::optional<TrackRecord>> resolvePlaylistEntry(QVariantMap snapshot);
  QCoro::Task<void> appendPlaylistEntries(QString playlistId, QList<PlaylistEntry> entries);
  QCoro::Task<void> addTracksToPlaylists(QStringList playlistIds, QStringList trackIds,
                                         bool skipExisting);
  QCoro::Task<qint64> countTracksAlreadyInPlaylists(QStringList playlistIds, QStringList trackIds);
  QCoro::Task<void> removePlaylistEntries(QString playlistId, QList<qint64> entryIds);
  QCoro::Task<void> clearPlaylistEntries(QString playlistId);
  QCoro::Task<void> setPlaylistEntryOrder(QString playlistId, QList<qint64> entryIds);
  QCoro::Task<void> bindPlaylistEntry(qint64 entryId, TrackRecord track);

  // ---- outboxes (no notifications) ----
  QCoro::Task<void> queueLibraryChange(localdb::LibraryChange change);
  QCoro::Task<std::optional<localdb::Row>> pendingChangeFor(QString itemType,
                                                            std::optional<QString> itemId,
                                                            qint64 subsong,
                                                            std::optional<QString> extKey);
  QCoro::Task<qint64> pendingSyncCount();
  QCoro::Task<localdb::Rows> pendingSyncChanges(int limit = 200);
  QCoro::Task<void> deleteSyncChange(qint64 id);
  QCoro::Task<void> bumpSyncAttempts(qint64 id);
  QCoro::Task<void> queueExtPlay(QString extKey, std::optional<QString> extRef, qint64 durationMs,
                                 qint64 playedAtSecs, std::optional<qint64> playEventId,
                                 std::optional<QString> backend);
  QCoro::Task<localdb::Rows> pendingExtPlays(int limit = 500);
  QCoro::Task<void> deleteExtPlays(QList<qint64> ids);
  QCoro::Task<void> bumpExtPlayAttempts(QList<qint64> ids);
  QCoro::Task<void> queueSongPlay(QString songId, qint64 durationMs, qint64 playedAtSecs,
                                  std::optional<qint64> playEventId,
                                  std::optional<QString> backend);
  QCoro::Task<localdb::Rows> pendingSongPlays(int limit = 200);
  QCoro::Task<void> deleteSongPlay(qint64 id);
  QCoro::Task<void> bumpSongPlayAttempts(qint64 id);

  // ---- statistics ----
  QCoro::Task<StatsOverview> statsOverview(localdb::StatsWindow w, bool merged);
  QCoro::Task<QList<TrackStat>> statsTopTracks(localdb::StatsWindow w, int limit,
                                               std::optional<QString> artist = std::nullopt,
                                               bool merged = false);
  QCoro::Task<QList<GroupStat>> statsTopAlbums(localdb::StatsWindow w, int limit, bool merged);
  QCoro::Task<QList<GroupStat>> statsTopArtists(localdb::StatsWindow w, int limit, bool merged);
  QCoro::Task<QList<KeyStat>> statsTopEngines(localdb::StatsWindow w, bool merged);
  QCoro::Task<QList<KeyStat>> statsTopFormats(localdb::StatsWindow w, bool merged);
  QCoro::Task<QList<KeyStat>> statsTopCollections(localdb::StatsWindow w, bool merged);
  QCoro::Task<QList<StatsPoint>> statsTimeline(bool byMonth, localdb::StatsWindow w, bool merged);
  QCoro::Task<QStringList> statsMonths(bool merged);

  // ---- favourites list ----
  // The probe runs on the calling thread (it may ask the audio engine).
  QCoro::Task<QList<TrackRecord>> getFavorites(localdb::SubsongProbe probeSubsongCount = {});
  QCoro::Task<std::optional<QString>> getFavoritesArtworkUrl();

  // ---- projectM preset playlists ----
  QCoro::Task<QList<PmPlaylist>> pmPlaylists();
  QCoro::Task<QList<PmPlaylistItem>> pmPlaylistItems(QString playlistId);
  QCoro::Task<QString> createPmPlaylist(QString name,
                                        std::optional<QString> serverId = std::nullopt);
  QCoro::Task<void> renamePmPlaylist(QString playlistId, QString name);
  QCoro::Task<void> deletePmPlaylist(QString playlistId);
  // False when the path was in the playlist already (nothing written).
  // The preset's path, id and name go in their own fields: name them ({.path = ..., .name = ...}).
  QCoro::Task<bool> addPmPlaylistItem(QString playlistId, localdb::PmPresetRef preset);
  QCoro::Task<void> removePmPlaylistItem(QString playlistId, qint64 itemId);
  QCoro::Task<void> reorderPmPlaylistItem(QString playlistId, int from, int to);
  QCoro::Task<void> setPmPlaylistItems(QString playlistId, QList<localdb::PmPresetRef> items);
  QCoro::Task<std::optional<QString>> pmPlaylistIdForServer(QString serverId);
  QCoro::Task<QStringList> pmPlaylistPathsUnder(QString prefix);
  QCoro::Task<void> repathPmPreset(QString oldPath, QString newPath);
  QCoro::Task<void> cachePmPresetIds(QHash<QString, QString> ids);  // does not notify
  QCoro::Task<void> forgetPmPresetId(QString path);                  // does not notify
  QCoro::Task<std::optional<QString>> pmPathForPresetId(QString presetId);
  QCoro::Task<QHash<QString, QString>> pmPresetIdsForPaths(QStringList paths);

  // ---- format metadata caches (no notifications) ----
  QCoro::Task<std::optional<UadeInfo>> getUadeCache(QString md5);
  QCoro::Task<void> upsertUadeCache(QString md5, UadeInfo info);
  QCoro::Task<std::optional<QList<SidSubsongCache>>> getSidInfoCache(QString md5);
  QCoro::Task<std::optional<SidSubsongCache>> getSidGlobalStilCache(QString md5);
  QCoro::Task<void> upsertSidInfoCache(QString md5, QList<SidSubsongCache> subsongs,
                                       std::optional<SidSubsongCache> global = std::nullopt);
  QCoro::Task<std::optional<SapInfoCache>> getSapInfoCache(QString md5);
  QCoro::Task<void> upsertSapInfoCache(QString md5, SapInfoCache info);
  QCoro::Task<void> updateSidTrackMeta(QString filePath, qint64 subsongIdx,
                                       localdb::SidTrackMeta meta);

  // ---- housekeeping ----
  QCoro::Task<int> purgeOrphanEntries();
  QCoro::Task<QList<localdb::MissingLibraryEntry>> missingLocalLibraryEntries(
      bool includeMissingImports);
  QCoro::Task<void> clearMetadataCache();

signals:
  void changed();
  // An unreadable or damaged library file was set aside at path and a new one started.
  void librarySetAside(QString path);

private:
  template <typename R>
  static QCoro::Task<R> awaited(localdb::DbRequest<R> request) {
    co_return co_await request;
  }
  // The request's result, once a coalesced notification is on its way.
  template <typename R>
  QCoro::Task<R> notifying(QCoro::Task<R> request) {
    if constexpr (std::is_void_v<R>) {
      co_await request;
      notifyListeners();
    } else {
      R r = co_await request;
      notifyListeners();
      co_return r;
    }
  }
  static qint64 nowSeconds();

  QCoro::Task<void> openNow();
  QCoro::Task<void> closeNow();
  void clearSyncCursors();
  void keptAside(const QString& path);
  static void removeFiles(const QString& path);
  localdb::AppRoots appRoots() const;

  QString path_;
  localdb::MigrationEnv env_;
  QThread thread_;
  QObject* worker_ = nullptr;  // lives on thread_, deleted with it
  localdb::Connection conn_;   // touched on thread_ only
  std::unique_ptr<NotifyTimer> notifyTimer_;
  bool open_ = false;
  bool syncCursorsOwed_ = false;
  QString lastOpenError_;
  OpenFailure openFailure_ = OpenFailure::none;
  QString setAside_;
  std::shared_ptr<localdb::ImportsIndex> importsIndex_;  // used on thread_ only
};
