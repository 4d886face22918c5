/*
 * Turns the album page's requests into calls on QuavenDb, its library database, a worker or the
 * download queue. Queries that need the raw database travel as a lambda given to library()->run,
 * with their inputs copied in because they execute on another thread. Downloads take two paths:
 * the awaited methods hand their result back to the caller, while queued jobs go to
 * DownloadManager and are carried out by runAlbumJob or runFileJob, which notify the library's
 * listeners once the download has succeeded. The coroutines take their arguments by value, so
 * these live in the coroutine frame for as long as a call is awaited.
 */
#include "screens/album_services.h"

#include "catalogue/download_manager.h"
#include "catalogue/off_thread.h"
#include "catalogue/quaven_db.h"
#include "persistence/library_items.h"
#include "persistence/local_db.h"
#include "persistence/local_files.h"
#include "persistence/sync_outbox.h"
#include "persistence/track_queries.h"
#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "sync/sync_service.h"

#include <QFileInfo>

namespace {

// False for a directory as well as for a missing file, so a path that names only a folder never
// counts as a cached track.
bool isFile(const QString& p) { return !p.isEmpty() && QFileInfo(p).isFile(); }

// Where the library would keep the row's file; empty when the layout refuses it.
QString layoutPathOf(const SearchResult& row) {
  // An exception becomes an empty path, which isFile rejects and layoutFolder turns into nullopt,
  // so neither caller needs a handler of its own.
  try {
    return QuavenDb::localPath(row);
  } catch (const std::exception&) {
    return {};
  }
}

void logJobFailure(const QString& what, const std::exception& e) {
  logLine(logScreens(), QStringLiteral("[album] ") + what + QStringLiteral(" failed: ") +
                            QString::fromUtf8(e.what()));
}

// Takes the job by value: the copy sits in the coroutine frame, so the rows and URLs outlast both
// the page and the queue's lambda. The kind picks the call, and with it the fields that matter:
// rows for Psf, containerRow for Container, the URLs, rows and album id for Zip.
QCoro::Task<void> runAlbumJob(AlbumDownloadJob job) {
  try {
    switch (job.kind) {
      case AlbumDownloadJob::Kind::Psf: {
        auto fetching = QuavenDb::downloadPsfAlbum(job.rows, job.force);
        co_await std::move(fetching);
        break;
      }
      case AlbumDownloadJob::Kind::Container: {
        auto fetching = QuavenDb::expandContainerAlbum(job.containerRow, job.force);
        co_await std::move(fetching);
        break;
      }
      case AlbumDownloadJob::Kind::Zip: {
        auto fetching = QuavenDb::downloadAndExtractZip(job.zipUrl, job.rows, job.mirrorZipUrl,
                                                        job.albumId, job.force);
        co_await std::move(fetching);
        break;
      }
    }
  } catch (const std::exception& e) {
    // Logged here, where the title is known, then rethrown so that whoever awaits the task still
    // sees the failure. The rethrow also skips the notification below.
    logJobFailure(QStringLiteral("album download of ") + job.title, e);
    throw;
  }
  // The pages showing the album learn of its files through the database's notification.
  QuavenDb::library()->notifyListeners();
}

// A failed download leaves through the task without a log line from here, and without the
// notification, since no file has arrived to show.
QCoro::Task<void> runFileJob(FileDownloadJob job) {
  auto fetching = QuavenDb::downloadToLibrary(job.row, job.force);
  co_await std::move(fetching);
  QuavenDb::library()->notifyListeners();
}

}  // namespace

QCoro::Task<QList<AlbumDetails>> CatalogueAlbumServices::fetchAlbumDetails(AlbumRef a) {
  auto asking = QuavenDb::fetchAlbumDetails(a.name, a.collection, a.albumId, a.platform);
  co_return co_await std::move(asking);
}

QCoro::Task<QList<SearchResult>> CatalogueAlbumServices::albumTracks(AlbumRef a, int limit,
                                                                     int offset) {
  // An album id names the album by itself; the name, collection and platform are needed only when
  // there is none. Both branches sort by position, so that successive offsets continue the same
  // track order: with a limit of 50, offset 50 starts at the 51st track.
  if (a.albumId) {
    auto asking = QuavenDb::albumTracks(*a.albumId, limit, offset, QStringLiteral("position"));
    co_return co_await std::move(asking);
  }
  CatalogueFilters f;
  f.albumName = a.name;
  f.collection = a.collection;
  f.platform = a.platform;
  f.sortBy = QStringLiteral("position");
  f.offset = offset;
  auto asking = QuavenDb::browse(limit, f);
  co_return co_await std::move(asking);
}

QCoro::Task<std::optional<SongContext>> CatalogueAlbumServices::songContext(QString songId) {
  auto asking = QuavenDb::getSongContext(songId);
  co_return co_await std::move(asking);
}

QCoro::Task<bool> CatalogueAlbumServices::isContainerDownloaded(SearchResult row) {
  auto asking = QuavenDb::isContainerDownloaded(row);
  co_return co_await std::move(asking);
}

std::optional<QString> CatalogueAlbumServices::layoutFolder(const SearchResult& row) {
  const QString path = layoutPathOf(row);
  if (path.isEmpty()) return std::nullopt;
  // Drops the file name and keeps the folder: a row placed at /music/set/01.spc gives /music/set.
  // The folder need not exist, as only the path is worked out.
  return QFileInfo(path).absolutePath();
}

QCoro::Task<bool> CatalogueAlbumServices::isPsfAlbumDownloaded(QList<SearchResult> rows) {
  auto asking = QuavenDb::isPsfAlbumDownloaded(rows);
  co_return co_await std::move(asking);
}

QCoro::Task<QList<SearchResult>> CatalogueAlbumServices::downloadPsfAlbum(QList<SearchResult> rows,
                                                                          bool force) {
  auto fetching = QuavenDb::downloadPsfAlbum(rows, force);
  co_return co_await std::move(fetching);
}

QCoro::Task<QList<SearchResult>> CatalogueAlbumServices::expandContainerAlbum(SearchResult row,
                                                                              bool force) {
  auto fetching = QuavenDb::expandContainerAlbum(row, force);
  co_return co_await std::move(fetching);
}

QCoro::Task<std::optional<QList<SearchResult>>> CatalogueAlbumServices::downloadAndExtractZip(
    QString zipUrl, QList<SearchResult> rows, std::optional<QString> mirror,
    std::optional<QString> albumId, bool force) {
  auto fetching = QuavenDb::downloadAndExtractZip(zipUrl, rows, mirror, albumId, force);
  co_return co_await std::move(fetching);
}

QCoro::Task<void> CatalogueAlbumServices::purgeAlbumFolder(QString folder) {
  auto purging = QuavenDb::purgeAlbumDirBeforeRedownload(folder);
  co_await std::move(purging);
}

QCoro::Task<void> CatalogueAlbumServices::materializeAlbumTracks(QString albumName,
                                                                 QList<SearchResult> rows,
                                                                 std::optional<QString> albumId) {
  auto writing = QuavenDb::materializeAlbumTracks(albumName, rows, albumId);
  co_await std::move(writing);
}

bool CatalogueAlbumServices::isOffline(std::exception_ptr error) {
  return QuavenDb::isOffline(error);
}

QCoro::Task<QList<TrackRecord>> CatalogueAlbumServices::tracksForAlbum(
    QString name, std::optional<QString> albumId) {
  auto reading = QuavenDb::library()->tracksForAlbum(name, albumId);
  co_return co_await std::move(reading);
}

QCoro::Task<QList<TrackRecord>> CatalogueAlbumServices::getTracksForAlbum(
    QString name, std::optional<QString> albumId) {
  auto reading = QuavenDb::library()->getTracksForAlbum(name, albumId);
  co_return co_await std::move(reading);
}

QCoro::Task<QList<bool>> CatalogueAlbumServices::trackFilesCached(QList<SearchResult> rows) {
  // One request: the database and the disk are read on the database's worker.
  auto checking = QuavenDb::library()->run([rows](sqlite3* db) {
    // The answer holds one flag per row at the row's own index, so a row that is not found must
    // still append false. The three places are tried from the most direct to the derived one, and
    // each is skipped once an earlier one has hit.
    QList<bool> out;
    out.reserve(rows.size());
    for (const SearchResult& row : rows) {
      bool cached = row.localPath && isFile(*row.localPath);
      // A database record alone is not enough: its file may have been removed since, so the disk
      // is asked too. Rows without a song id cannot be looked up this way.
      if (!cached && !row.songId.isEmpty()) {
        if (const auto t = localdb::getTrackByOnlineId(db, row.songId)) cached = isFile(t->filePath);
      }
      // The layout path is considered only for a row that has a download URL. An empty path from a
      // refused layout counts as not cached.
      if (!cached && row.downloadUrl) cached = isFile(layoutPathOf(row));
      out.append(cached);
    }
    return out;
  });
  co_return co_await std::move(checking);
}

QCoro::Task<bool> CatalogueAlbumServices::albumCached(SearchResult row,
                                                      std::optional<QString> zipUrl,
                                                      std::optional<QString> albumId,
                                                      QString albumName) {
  // The row's own album name comes first; the page's name stands in when the row has none or an
  // empty one.
  const std::optional<QString> name =
      row.album && !row.album->isEmpty() ? row.album : std::optional<QString>(albumName);
  // Compared in lower case, so a URL ending in .RSN is recognised too.
  const bool rsn = zipUrl && zipUrl->toLower().endsWith(QLatin1String(".rsn"));
  auto checking = QuavenDb::library()->run([row, rsn, albumId, name](sqlite3* db) {
    // An RSN set is looked for at its own path first, which can settle the matter without a query.
    // If it is not there, the files known to the database are still tried.
    if (rsn && isFile(QuavenDb::rsnLocalPath(row))) return true;
    // The first file found settles it, so true means that some of the album is on disk, not that
    // every track is.
    for (const QString& p : localdb::albumCachedFilePaths(db, albumId, name))
      if (isFile(p)) return true;
    return false;
  });
  co_return co_await std::move(checking);
}

QCoro::Task<QHash<QString, qint64>> CatalogueAlbumServices::fileSizes(QStringList paths) {
  // Captures the list by value because it runs away from the calling thread, possibly after the
  // caller's list is gone.
  std::function<QHash<QString, qint64>()> stat = [paths] {
    QHash<QString, qint64> out;
    for (const QString& p : paths) {
      const QFileInfo info(p);
      // An empty file is kept with size 0, so a caller can tell it from a missing one, which has
      // no key. A path listed twice yields one entry.
      if (info.isFile()) out.insert(p, info.size());
    }
    return out;
  };
  co_return co_await offThread(std::move(stat));
}

QCoro::Task<QSet<QString>> CatalogueAlbumServices::favouriteSongs(QStringList songIds) {
  auto reading = QuavenDb::library()->run([songIds](sqlite3* db) {
    QSet<QString> out;
    // Empty ids are skipped, and an id already found is not queried again when several subsongs
    // share it.
    for (const QString& id : songIds)
      if (!id.isEmpty() && !out.contains(id) && localdb::isTrackFavoriteAnySubsong(db, id))
        out.insert(id);
    return out;
  });
  co_return co_await std::move(reading);
}

QCoro::Task<bool> CatalogueAlbumServices::isAlbumFavourite(QString refId,
                                                           std::optional<QString> albumId) {
  auto reading = QuavenDb::library()->isAlbumFavorite(refId, albumId);
  co_return co_await std::move(reading);
}

QCoro::Task<void> CatalogueAlbumServices::setAlbumFavourite(QString refId, bool favourite,
                                                            localdb::FavouriteDetails details) {
  auto writing =
      QuavenDb::library()->setLibraryItemFavorite(QStringLiteral("album"), refId, favourite, details);
  co_await std::move(writing);
}

QCoro::Task<void> CatalogueAlbumServices::recordAlbumFavourite(QString albumId, bool favourite) {
  // Both value and favourite carry the new state, so removing a favourite is queued as a change of
  // its own, with both false.
  localdb::LibraryChange change;
  change.itemId = albumId;
  change.itemType = QStringLiteral("album");
  change.value = favourite;
  change.favourite = favourite;
  auto queueing = QuavenDb::library()->queueLibraryChange(change);
  co_await std::move(queueing);
  // Kicked only after the queueing has been awaited, so that the sync can find the change. With no
  // service in existence there is nothing to kick.
  if (SyncService* sync = SyncService::existing()) sync->kick();
}

QCoro::Task<bool> CatalogueAlbumServices::hasAuthToken() {
  // Waiting for the account to load keeps an early call from answering no merely because the
  // settings were not read yet. Null settings count as no token.
  auto loading = UserSettings::whenAccountLoaded();
  const UserSettings* s = co_await std::move(loading);
  co_return s && s->hasAuthToken();
}

void CatalogueAlbumServices::enqueueAlbum(AlbumDownloadJob job) {
  const QString title = job.title, key = job.key;
  const std::optional<QString> art = job.artworkUrl;
  // The lambda owns a copy of the job and refers to no member, so it can run after this call has
  // returned. Each run passes a fresh copy to the coroutine, which leaves the lambda's job intact.
  DownloadManager::instance().enqueue(
      title, [job]() { return runAlbumJob(job); }, key, art);
}

void CatalogueAlbumServices::enqueueFile(FileDownloadJob job) {
  const QString title = job.title, key = job.key;
  // The row's picture stands for the job in the download queue.
  const std::optional<QString> art = job.row.artworkUrl;
  DownloadManager::instance().enqueue(title, [job]() { return runFileJob(job); }, key, art);
}
