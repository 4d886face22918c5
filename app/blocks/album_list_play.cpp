/*
 * Turns an album's rows into rows the queue can take, ending in one of three ways: expanded
 * subsongs, the rows of an unpacked archive, or the rows as given. An exception from the container
 * path reaches the caller. Failures in the details request or the archive are logged and fall
 * through to the unchanged rows.
 */
#include "blocks/album_list_play.h"

#include <QFileInfo>

#include "catalogue/off_thread.h"
#include "catalogue/quaven_db.h"
#include "platform/app_log.h"

QCoro::Task<QList<SearchResult>> albumRowsReadyToPlay(QList<SearchResult> rows, QString album,
                                                      QString collection,
                                                      std::optional<QString> platform) {
  if (rows.isEmpty()) co_return rows;
  if (rows.size() == 1 && QuavenDb::isContainerRow(rows.first())) {
    auto expanding = QuavenDb::expandContainerAlbum(rows.first());
    co_return co_await std::move(expanding);
  }
  std::optional<AlbumDetails> details;
  try {
    auto asking = QuavenDb::fetchAlbumDetails(album, collection, std::nullopt, platform);
    const QList<AlbumDetails> found = co_await std::move(asking);
    if (!found.isEmpty()) details = found.first();
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[album] details for list play: ") +
                              QString::fromUtf8(e.what()));
  }
  // A failed or empty details request also ends here, since details then holds nothing.
  if (!details || !details->zipUrl || details->zipUrl->isEmpty()) co_return rows;
  const SearchResult first = rows.first();
  // Checks the disk for the first row only; if localPath throws, the file counts as missing and
  // the download is tried.
  std::function<bool()> present = [first] {
    try {
      return QFileInfo(QuavenDb::localPath(first)).isFile();
    } catch (const std::exception&) {
      return false;
    }
  };
  if (co_await offThread(std::move(present))) co_return rows;
  try {
    auto fetching = QuavenDb::downloadAndExtractZip(*details->zipUrl, rows, details->mirrorZipUrl);
    const std::optional<QList<SearchResult>> got = co_await std::move(fetching);
    // An absent or empty result falls through to the rows as they came.
    if (got && !got->isEmpty()) co_return *got;
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[album] archive for list play: ") +
                              QString::fromUtf8(e.what()));
  }
  co_return rows;
}
