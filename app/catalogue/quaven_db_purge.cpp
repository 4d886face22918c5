// Source refresh, replacement and purge: a stale copy is replaced by the song's current
// row, and a purge removes what a download left behind. Every delete checks its target:
// files only inside the online library (or the imports, for the user's deletes), folder
// sweeps only of album and archive folders.
#include "catalogue/utf8_literal.h"
#include "catalogue/quaven_db.h"
#include "catalogue/file_names.h"

#include "catalogue/off_thread.h"
#include "persistence/library_identity.h"
#include "persistence/local_db.h"
#include "platform/folder_removal.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

using catalogue::L;

using catalogue::present;
namespace {

// Drops a track or query suffix in either order: "abc#3" and "abc?x#3" both give "abc".
QString plainSongId(const QString& id) {
  return id.section(QLatin1Char('#'), 0, 0).section(QLatin1Char('?'), 0, 0);
}

void appendUnique(QStringList& list, const QString& p) {
  if (!p.isEmpty() && !list.contains(p)) list << p;
}

// Removes a file found inside the online library; false when there was none to remove.
bool removeDownloadedFile(const QString& path) {
  if (!catalogue::isFile(path) || !QuavenDb::isInsideRoot(path, QuavenDb::onlineLibraryDir()))
    return false;
  return QFile::remove(path);
}

}  // namespace

// Guards every recursive wipe by depth below the library root, so the folder names themselves
// aren't checked against the catalogue.
bool QuavenDb::isPurgeableAlbumFolder(const QString& dir) {
  const QString root = onlineLibraryDir();
  if (!isInsideRoot(dir, root)) return false;
  const QString rel = QDir(QDir::cleanPath(root)).relativeFilePath(QDir::cleanPath(dir));
  const QStringList parts = rel.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // The archive cache is refused at any depth, since albums share it. By the size test, one level
  // (a whole collection) and three levels (an artist's platform folder) are refused too, as they
  // may hold other albums or songs.
  if (parts.isEmpty() || parts.first() == kArchiveCacheFolder) return false;
  // collection/album, collection/album id; collection/artist/platform/album or stem.
  return parts.size() == 2 || parts.size() >= 4;
}

// Wider than the online library: files under the imports and local roots may go as well, when
// those roots are set. It tests only the location, not whether the file exists.
bool QuavenDb::isDeletableDownload(const QString& path) {
  if (isInsideRoot(path, onlineLibraryDir())) return true;
  const LibraryRoots& roots = libraryRoots();
  for (const auto& root : {roots.importsRoot, roots.localRoot})
    if (present(root) && isInsideRoot(path, *root)) return true;
  return false;
}

// ---------------------------------------------------------------- refresh and replacement

QCoro::Task<std::optional<SearchResult>> QuavenDb::refreshSongSource(SearchResult row,
                                                                     QString failedUrl) {
  // Looks the song up again after a failed download and returns its current row only if that
  // offers another source. An error is logged and gives the same empty result as "nothing new".
  try {
    const QString id = plainSongId(row.songId);
    if (id.isEmpty()) co_return std::nullopt;
    const auto ctx = co_await getSongContext(id);
    if (!ctx) co_return std::nullopt;
    const SearchResult& fresh = ctx->song;
    // The mirror is compared with the old row's, the download address with the one that just
    // failed. If the failed address was U1 and the catalogue still gives U1 and the same mirror,
    // nothing is returned and the caller doesn't repeat the same download.
    const bool mirrorChanged = present(fresh.mirrorUrl) && fresh.mirrorUrl != row.mirrorUrl;
    const bool dlChanged = present(fresh.downloadUrl) && *fresh.downloadUrl != failedUrl;
    if (!mirrorChanged && !dlChanged) co_return std::nullopt;
    log(QStringLiteral("[QuavenDb] %1 source refreshed after download failure (mirror %2 \u2192 "
                       "%3, dl %4 \u2192 %5)")
            .arg(id, row.mirrorUrl.value_or(L("null")), fresh.mirrorUrl.value_or(L("null")),
                 row.downloadUrl.value_or(L("null")), fresh.downloadUrl.value_or(L("null"))));
    co_return fresh;
  } catch (const std::exception& e) {
    log(L("[QuavenDb] refreshSongSource error: ") + QString::fromUtf8(e.what()));
  }
  co_return std::nullopt;
}

// Asks the catalogue whether a song that can't be played now has another file. If so, the old
// files are purged and the new row is returned for a retry; an empty result means there is nothing
// to retry.
QCoro::Task<std::optional<SearchResult>> QuavenDb::resolveReplacement(
    FormatUnsupportedException failure, SearchResult row) {
  try {
    const QString songId = failure.songId().value_or(QString());
    if (songId.isEmpty()) co_return std::nullopt;
    const auto ctx = co_await getSongContext(songId);
    if (!ctx || !present(ctx->song.downloadUrl)) co_return std::nullopt;
    const SearchResult replacement = ctx->song;
    const QString url = *replacement.downloadUrl;
    std::optional<QString> oldUrl = failure.url();
    // When the failure carries no address, the one the library recorded for the download is
    // compared. If neither is known, the catalogue's address counts as new.
    if (!oldUrl) oldUrl = co_await library()->getDownloadSourceUrl(songId);
    // The same address would bring the same file, so this returns before the purge and the files
    // on disk stay.
    if (oldUrl && *oldUrl == url) co_return std::nullopt;
    // Must finish before the row is returned, or the retry could find the old copy on disk and use
    // it.
    co_await purgeSongDownload(row, replacement, songId);
    log(QStringLiteral("[QuavenDb] %1 replaced server-side (was: %2) \u2014 retrying with %3")
            .arg(songId, failure.url().value_or(L("null")), url));
    co_return replacement;
  } catch (const std::exception& e) {
    log(L("[QuavenDb] resolveReplacement error: ") + QString::fromUtf8(e.what()));
  }
  co_return std::nullopt;
}

// ---------------------------------------------------------------- purges

QCoro::Task<void> QuavenDb::purgeSongDownload(SearchResult first, SearchResult second,
                                              QString songId) {
  // Declared outside the try so that the closing log line can still be written after a failure;
  // the count then stays 0.
  int count = 0;
  try {
    std::optional<TrackRecord> track;
    // A failed lookup costs only the recorded path; the paths computed from the rows are still
    // purged.
    try {
      track = co_await library()->getTrackByOnlineId(songId);
    } catch (const std::exception&) {
    }
    const QString keep = localPath(second);
    QStringList candidates;
    if (track) appendUnique(candidates, track->filePath);
    appendUnique(candidates, localPath(first));
    appendUnique(candidates, keep);
    // The row folder is swept only when it is the song's own album or archive folder: a
    // song without album lies beside the artist's other songs.
    const QString dir = artworkDirForResult(first);
    const bool sweep = isPurgeableAlbumFolder(dir);
    auto job1 = [candidates, dir, sweep, keep] {
      int n = 0;
      for (const QString& p : candidates)
        if (removeDownloadedFile(p)) ++n;
      // Without a sweep, only the listed paths are removed and the neighbours in the folder stay.
      if (!sweep) return n;
      QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                      QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString p = it.next();
        if (it.fileName().startsWith(QLatin1String("artwork.")) || p == keep) continue;
        if (QFile::remove(p)) ++n;
      }
      return n;
    };
    count = co_await offThread(std::move(job1));
  } catch (const std::exception& e) {
    log(L("[QuavenDb] _purgeSongDownload error: ") + QString::fromUtf8(e.what()));
  }
  log(QStringLiteral("[QuavenDb] purged %1 stale file(s) for %2").arg(count).arg(songId));
}

// Clears the old copy in a fixed order: cached artwork, then files and their companions, then
// library entries, and last the recorded source address. Lookups that fail only shorten the list
// of paths.
QCoro::Task<void> QuavenDb::purgeBeforeRedownload(SearchResult row, std::optional<QString> oldPath,
                                                  std::optional<QString> artworkUrl) {
  QStringList candidates;
  if (oldPath) appendUnique(candidates, *oldPath);
  try {
    appendUnique(candidates, localPath(row));
  } catch (const std::exception&) {
  }
  const QString id = catalogueSongId(row.songId).value_or(row.songId);
  if (!id.isEmpty()) {
    try {
      if (const auto track = co_await library()->getTrackByOnlineId(id))
        appendUnique(candidates, track->filePath);
    } catch (const std::exception&) {
    }
  }
  // Read at each use: the root may go while a purge waits.
  if (PurgeHooks::current()) {
    const QString dir = artworkDirForResult(row);
    const QString album = row.album.value_or(QString());
    QStringList addresses;
    if (present(row.artworkUrl)) appendUnique(addresses, *row.artworkUrl);
    if (present(artworkUrl)) appendUnique(addresses, *artworkUrl);
    // Each path is paired with each address: two paths and two addresses make four calls.
    for (const QString& p : candidates)
      for (const QString& address : addresses)
        if (PurgeHooks* hooks = PurgeHooks::current())
          co_await hooks->invalidateArtwork(address, album, p, dir);
  }
  const QString root = onlineLibraryDir();
  for (const QString& p : candidates) {
    // A path outside the library roots keeps its file.
    if (catalogue::isFile(p) && isDeletableDownload(p)) QFile::remove(p);
    PurgeHooks* hooks = PurgeHooks::current();
    // Companions are cleaned only inside the online library; files beside an imported track are
    // left alone.
    if (isInsideRoot(p, root) && hooks) {
      const QString folder = QFileInfo(p).absolutePath();
      const QString name = QFileInfo(p).fileName();
      co_await hooks->cleanCompanionsAfterDelete(folder, name, root);
    }
    // Runs whether or not a file was there, so entries for a file that had already vanished go
    // too.
    co_await library()->deleteEntriesUnderPath(p, true, false);
  }
  // The address belongs to the copy just removed; if left, resolveReplacement could compare a
  // later failure with it.
  if (!id.isEmpty()) co_await library()->clearDownloadSourceUrl(id);
  library()->notifyListenersNow();
}

QCoro::Task<void> QuavenDb::purgeAlbumDirBeforeRedownload(QString dir) {
  QStringList dirs;
  dirs << dir;
  co_await wipeAlbumDirs(dirs, false, true);
}

// Empties each folder but leaves the folder itself. One that isn't an album folder is logged and
// skipped, and the remaining ones are still wiped.
QCoro::Task<void> QuavenDb::wipeAlbumDirs(QStringList dirs, bool keepArtwork, bool keepUserState) {
  for (const QString& dir : dirs) {
    log(L("[QuavenDb] wiping album copy: ") + dir);
    if (!isPurgeableAlbumFolder(dir)) {
      log(L("[QuavenDb] refused to wipe a folder that is no album copy: ") + dir);
      continue;
    }
    auto job2 = [dir, keepArtwork] {
      QStringList files;
      for (const QFileInfo& e : QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                        QDir::System | QDir::NoDotAndDotDot)) {
        if (keepArtwork && e.fileName().startsWith(QLatin1String("artwork."))) continue;
        // A link to a folder goes to the branch below, which removes the link and not the content
        // it points to.
        if (e.isDir() && !e.isSymLink()) {
          QDir(e.filePath()).removeRecursively();
        } else {
          // Lists the files directly in dir, before they are removed, for the hooks to forget.
          // With keepArtwork set the list stays empty and the hooks are told nothing.
          if (!keepArtwork && e.isFile()) files << e.filePath();
          QFile::remove(e.filePath());
        }
      }
      return files;
    };
    const QStringList forgotten = co_await offThread(std::move(job2));
    if (PurgeHooks* hooks = PurgeHooks::current())
      for (const QString& f : forgotten) hooks->forgetLocalFile(f);
    co_await library()->deleteEntriesUnderPath(dir, keepUserState);
  }
  PurgeHooks* hooks = PurgeHooks::current();
  // Once for the whole call, after the last folder, however many were wiped.
  if (!keepArtwork && hooks) hooks->bumpArtworkGeneration();
}

// ---------------------------------------------------------------- deletes

QCoro::Task<void> QuavenDb::deleteLocalTrack(QString path) {
  // A direct delete reports a refusal as an exception, where the purges above skip the path.
  if (!isDeletableDownload(path))
    throw UnsafeTargetError(L("refused to delete a file outside the library folders: ") + path);
  // A file already gone is no error, and its entries are still removed. If the removal fails, the
  // throw comes first, so the library keeps its entry for a file that is still there.
  if (catalogue::isFile(path) && !QFile::remove(path))
    throw CatalogueError(L("cannot delete ") + path);
  co_await library()->deleteEntriesUnderPath(path);
}

QCoro::Task<void> QuavenDb::deleteLocalAlbumDir(QString dir) {
  // Folders under the imports or local root may be deleted at any depth. Those in the online
  // library must pass the album test, so a whole collection is refused.
  const bool imported = !isInsideRoot(dir, onlineLibraryDir()) && isDeletableDownload(dir);
  if (!imported && !isPurgeableAlbumFolder(dir))
    throw UnsafeTargetError(L("refused to delete a folder that is no album: ") + dir);
  if (QFileInfo(dir).isDir()) {
    auto job3 = [dir] { return QDir(dir).removeRecursively(); };
    const bool removed = co_await offThread(std::move(job3));
    // Thrown before the entries are deleted, so a folder that couldn't be removed completely keeps
    // them.
    if (!removed) throw CatalogueError(L("cannot delete ") + dir);
  }
  co_await library()->deleteEntriesUnderPath(dir);
}

QCoro::Task<void> QuavenDb::deleteOnlineLibrary() {
  const QString root = onlineLibraryDir();
  const QFileInfo fi(root);
  // isDir() follows links, so a link whose target is gone is no folder; the second test lets it
  // through to be removed as well.
  if (!fi.isDir() && !fi.isSymLink()) co_return;
  // A link in the folder's place goes itself: listing through it would empty whatever it
  // points to, outside the application's folders.
  auto job4 = [root] {
    // The job reports failure as false and the error is thrown after the wait, with the folder's
    // path in it.
    try {
      removeFolderTree(root);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  const bool removed = co_await offThread(std::move(job4));
  if (!removed) throw CatalogueError(L("cannot delete ") + root);
}

// Returns the number of files and their total size in bytes. Artwork and hidden files are counted
// with the audio, and a missing folder gives 0 and 0.
QCoro::Task<QPair<qint64, qint64>> QuavenDb::localAudioFootprint() {
  const QString root = baseDir() + L("/online");
  auto job5 = [root] {
    QPair<qint64, qint64> out{0, 0};
    if (!QFileInfo(root).isDir()) return out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      it.next();
      ++out.first;
      out.second += std::max<qint64>(0, it.fileInfo().size());
    }
    return out;
  };
  co_return co_await offThread(std::move(job5));
}

// Checks the cheapest evidence first: the member file that the first subsong refers to, then the
// row's own path, and last a search for extracted audio.
QCoro::Task<bool> QuavenDb::isContainerDownloaded(SearchResult row) {
  const QString path = localPath(row);
  const QString folder = QFileInfo(path).absolutePath();
  // When the first subsong has a file, that file alone decides; if it is missing, the answer is
  // false even if the container itself is there.
  if (!row.subsongs.isEmpty() && present(row.subsongs.first().file)) {
    const QString member =
        folder + QLatin1Char('/') + fileSegments(*row.subsongs.first().file).join(QLatin1Char('/'));
    co_return catalogue::isFile(member);
  }
  if (catalogue::isFile(path)) co_return true;
  const QString format = row.formatExt;
  const std::optional<QString> stem = archiveStem(row);
  // The copies captured here let the search run on another thread without touching the row.
  auto scan = [=] { return findExtractedAudio(folder, format, stem).has_value(); };
  co_return co_await offThread(std::move(scan));
}
