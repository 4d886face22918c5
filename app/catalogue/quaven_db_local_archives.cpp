// Opened archives: a member whose cache folder was cleared is rebuilt from the archive of
// its key in the opened-files folder. Also the album check before an album queue starts.
#include "catalogue/utf8_literal.h"
#include "catalogue/quaven_db.h"

#include "catalogue/off_thread.h"
#include "persistence/local_db.h"
#include "catalogue/local_archives.h"

#include <QDir>
#include <QFileInfo>

using catalogue::L;

namespace {

// Empty until setOpenedFilesDir is called; until then no archive is found and
// reExtractForMissingLocalPath returns false.
QString gOpenedFilesDir;

}  // namespace

void QuavenDb::setOpenedFilesDir(const QString& dir) { gOpenedFilesDir = dir; }

QCoro::Task<std::optional<QString>> QuavenDb::openedArchiveForCacheKey(QString key) {
  // A copy, so the job on the worker thread does not read the global while another thread may set
  // it.
  const QString dir = gOpenedFilesDir;
  if (dir.isEmpty() || !QFileInfo(dir).isDir()) co_return std::nullopt;
  auto job3 = [dir, key]() -> std::optional<QString> {
    for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::Files | QDir::NoSymLinks)) {
      if (!archives::isArchiveExt(fi.suffix().toLower())) continue;
      // The search goes from file to key: each archive's key is computed until one matches.
      // Subfolders and symlinks are not searched.
      if (localarchives::cacheKey(fi.filePath()) == key) return fi.filePath();
    }
    return std::nullopt;
  };
  co_return co_await offThread(std::move(job3));
}

QCoro::Task<bool> QuavenDb::reExtractForMissingLocalPath(QString path) {
  try {
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The key is the folder right below "local_archives": /c/local_archives/ab12/tune.sid gives
    // parts "c", "local_archives", "ab12", "tune.sid", so at is 1 and the key "ab12". A path that
    // ends at that folder has no key.
    const qsizetype at = parts.indexOf(QLatin1String("local_archives"));
    if (at < 0 || at + 1 >= parts.size()) co_return false;
    const auto archive = co_await openedArchiveForCacheKey(parts[at + 1]);
    if (!archive) co_return false;
    const QString found = *archive;
    auto job = [found, path] {
      // Unpacking alone proves nothing about this member, so success is judged by whether the
      // wanted path is a file afterwards.
      localarchives::extractAgain(found);
      return QFileInfo(path).isFile();
    };
    co_return co_await offThread(std::move(job));
  } catch (const std::exception&) {
    co_return false;
  }
}

QCoro::Task<QList<SearchResult>> QuavenDb::ensureAlbumExtracted(QList<SearchResult> rows) {
  if (rows.isEmpty()) co_return rows;
  try {
    // A single row with subsongs is expanded before the album tests, which need two or more rows
    // to reach the zip download.
    if (rows.size() == 1 && !rows.first().subsongs.isEmpty())
      co_return co_await expandContainerAlbum(rows.first());
    const SearchResult& first = rows.first();
    for (const SearchResult& r : rows)
      if (r.album != first.album || r.collection != first.collection) co_return rows;
    if (isPsfArchiveAlbum(rows)) co_return co_await downloadPsfAlbum(rows);
    if (rows.size() < 2) co_return rows;
    if (!first.album || first.album->isEmpty()) co_return rows;
    // The first row's file stands for the whole album: if it is on disk, nothing is fetched, even
    // when later files are absent.
    if (QFileInfo(localPath(first)).isFile()) co_return rows;
    const std::optional<QString> coll =
        first.collection.isEmpty() ? std::nullopt : std::optional<QString>(first.collection);
    const QList<AlbumDetails> details =
        co_await fetchAlbumDetails(first.album, coll, std::nullopt, first.platform);
    if (details.isEmpty() || !details.first().zipUrl || details.first().zipUrl->isEmpty())
      co_return rows;
    const auto got =
        co_await downloadAndExtractZip(*details.first().zipUrl, rows, details.first().mirrorZipUrl);
    co_return got ? *got : rows;
  } catch (const DownloadCancelledException&) {
    // Has to come before the general handler, since the first matching one wins. A cancel thus
    // reaches the caller, while other failures are logged and give the rows back unchanged.
    throw;
  } catch (const std::exception& e) {
    log(L("[QuavenDb] ensureAlbumExtracted: ") + QString::fromUtf8(e.what()));
  }
  co_return rows;
}

QCoro::Task<qint64> QuavenDb::archiveSubsongIndex(qint64 current, QString path, QString onlineId) {
  // Only .rsn files with an online id are looked up in the library. An unknown track or a failed
  // lookup keeps the index passed in.
  if (onlineId.isEmpty() || !path.toLower().endsWith(QLatin1String(".rsn"))) co_return current;
  try {
    if (const auto track = co_await library()->getTrackByOnlineId(onlineId))
      co_return track->subsongIdx;
  } catch (const std::exception&) {
  }
  co_return current;
}
