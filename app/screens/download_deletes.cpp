/*
 * Decides which paths on disk a delete or wipe may touch, and carries out the delete of a single
 * file. Two routes lead to an answer: a file is tested by its place under the online library's
 * root, a folder by comparing it with the layout folder computed from catalogue rows. Layout or
 * root lookups that throw end as an empty result, so a refusal and a failed lookup look the same
 * to callers. The delete coroutine repeats the file test itself before it acts.
 */
#include "screens/download_deletes.h"

#include "catalogue/off_thread.h"
#include "catalogue/quaven_db.h"
#include "platform/app_log.h"
#include "sync/local_file_host.h"

#include <QDir>
#include <QFileInfo>

namespace downloads {

namespace {

// The row's folder in the online library, or none when the layout refuses the row.
std::optional<QString> layoutFolderOf(const SearchResult& row) {
  try {
    return QDir::cleanPath(QuavenDb::artworkDirForResult(row));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A path that does not exist resolves to an empty string and so counts as outside. The slash added
// before the prefix test keeps siblings apart: with folder /lib/Disc, /lib/Disc/a.mod matches but
// /lib/Disc2/a.mod does not.
bool sameOrInside(const QString& path, const QString& folder) {
  if (path.isEmpty() || folder.isEmpty()) return false;
  // Links resolved on both sides: a link inside the album that leads elsewhere is neither.
  const QString p = QFileInfo(path).canonicalFilePath();
  const QString f = QFileInfo(folder).canonicalFilePath();
  if (p.isEmpty() || f.isEmpty()) return false;
  return p == f || p.startsWith(f + QLatin1Char('/'));
}

}  // namespace

std::optional<QString> ownDownloadedFile(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  const QFileInfo info(path);
  if (!info.isFile()) return std::nullopt;
  QString root;
  try {
    root = QuavenDb::onlineLibraryDir();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!QuavenDb::isInsideRoot(path, root)) return std::nullopt;
  return path;
}

std::optional<QString> ownAlbumFolder(const QString& found, const QList<SearchResult>& albumRows) {
  if (found.isEmpty() || !QFileInfo(found).isDir()) return std::nullopt;
  QStringList tried;
  for (const SearchResult& row : albumRows) {
    const std::optional<QString> folder = layoutFolderOf(row);
    // Rows laid out in the same folder cost one disk check between them.
    if (!folder || tried.contains(*folder)) continue;
    tried << *folder;
    if (!QuavenDb::isPurgeableAlbumFolder(*folder)) continue;
    if (sameOrInside(found, *folder)) return folder;
  }
  return std::nullopt;
}

std::optional<QString> albumFolderToWipe(const SearchResult& row) {
  const std::optional<QString> folder = layoutFolderOf(row);
  if (!folder || !QuavenDb::isPurgeableAlbumFolder(*folder)) return std::nullopt;
  return folder;
}

QCoro::Task<bool> deleteOwnDownloadedFile(LocalFileHost* host, QString path) {
  // Checked again at the moment of deleting: what lies at the path may have changed.
  std::function<std::optional<QString>()> check = [path] { return ownDownloadedFile(path); };
  const std::optional<QString> own = co_await offThread(std::move(check));
  if (!own) co_return false;
  try {
    if (host) {
      // The player's release is awaited in full before the delete starts.
      auto letGo = host->releaseTrack(*own);
      co_await std::move(letGo);
    }
    auto deleting = QuavenDb::deleteLocalTrack(*own);
    co_await std::move(deleting);
    co_return true;
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[downloads] delete: ") + QString::fromUtf8(e.what()));
    co_return false;
  }
}

}  // namespace downloads
