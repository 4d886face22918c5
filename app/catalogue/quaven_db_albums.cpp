// Album archives: an album served as one archive is fetched once and unpacked into its
// folder by the extraction worker's album rules, and its rows come back in the order of the
// album's own playlist. An album served as a RAR body is an RSN set the engine plays whole:
// it is stored as it came and each catalogue row becomes a subsong of it.
#include "catalogue/utf8_literal.h"
#include "catalogue/quaven_db.h"
#include "catalogue/file_names.h"

#include "catalogue/catalogue_timing.h"
#include "catalogue/m3u_playlists.h"
#include "catalogue/off_thread.h"
#include "catalogue/status_guard.h"
#include "persistence/local_db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>

using catalogue::L;

using catalogue::baseOf;
using catalogue::present;
namespace {

// The first bytes of a RAR archive ("Rar!").
bool isRarBody(const QString& path) {
  // A file that cannot be opened or is shorter than four bytes compares unequal, so it goes on to
  // the ordinary unpacking.
  QFile f(path);
  return f.open(QIODevice::ReadOnly) && f.read(4) == "Rar!";
}

// Copies the fetched body to target unless a file is there, in one piece (a copy beside it
// renamed into place without replacing).
void keepWhole(const QString& body, const QString& target) {
  if (QFileInfo::exists(target)) return;
  const QString dir = QFileInfo(target).absolutePath();
  QDir().mkpath(dir);
  QFile in(body);
  if (!in.open(QIODevice::ReadOnly)) throw CatalogueError(L("cannot read ") + body);
  // The temporary file sits in the target's own folder so that the final rename stays on one file
  // system and the target never appears half written.
  QTemporaryFile out(dir + L("/_tmp_rsn_XXXXXX"));
  if (!out.open()) throw CatalogueError(L("cannot write ") + target + L(": ") + out.errorString());
  QByteArray chunk;
  // Copies in pieces of 1 MiB, which keeps a large set out of memory. A short write throws, and
  // the temporary file is then removed by its destructor.
  while (!(chunk = in.read(1 << 20)).isEmpty())
    if (out.write(chunk) != chunk.size())
      throw CatalogueError(L("cannot write ") + target + L(": ") + out.errorString());
  if (!out.flush()) throw CatalogueError(L("cannot write ") + target + L(": ") + out.errorString());
  out.close();
  // QTemporaryFile does not overwrite on rename, so a target that appeared meanwhile stays.
  // Auto-removal is turned off only after a successful rename; otherwise the destructor would
  // delete the file just put in place.
  if (out.rename(target)) out.setAutoRemove(false);
}

// The rows of an RSN set: each keeps its identity and becomes a subsong of the set, numbered
// by the catalogue's track order, else by what the library stored, else by its row index.
QCoro::Task<QList<SearchResult>> rsnResults(QString zipUrl, QString rsnPath,
                                            QList<SearchResult> rows,
                                            std::optional<QString> albumId, qint64 size) {
  const SearchResult first = rows.first();
  // The caller's album id wins; failing that, the first row that has one supplies it for all the
  // subsongs.
  std::optional<QString> id = present(albumId) ? albumId : std::nullopt;
  for (const SearchResult& r : rows)
    if (!id && present(r.albumId)) id = r.albumId;
  const QString setName = QuavenDb::sanitize(first.album.value_or(L("album"))) + L(".rsn");
  const std::optional<QString> artist =
      first.artistNames.isEmpty() ? std::nullopt : std::optional<QString>(first.artistNames[0]);

  // Maps a song id to its subsong number. It is filled only after browse has returned, so a failed
  // call leaves it empty and the library is asked next.
  QHash<QString, qint64> numbers;
  try {
    CatalogueFilters filters;
    filters.albumName = first.album;
    if (!first.collection.isEmpty()) filters.collection = first.collection;
    filters.sortBy = L("position");
    const QList<SearchResult> order = co_await QuavenDb::browse(500, filters);
    // The first occurrence of a song sets its number, and repeats still use up an index: a, a, b
    // gives a = 0 and b = 2.
    for (qsizetype i = 0; i < order.size(); ++i)
      if (!numbers.contains(order[i].songId)) numbers.insert(order[i].songId, i);
  } catch (const std::exception&) {
  }
  if (numbers.isEmpty()) {
    try {
      const QList<TrackRecord> stored = co_await QuavenDb::library()->getTracksForFile(rsnPath);
      for (const TrackRecord& t : stored)
        if (present(t.onlineId)) numbers.insert(*t.onlineId, t.subsongIdx);
    } catch (const std::exception&) {
    }
  }

  QList<SearchResult> out;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const SearchResult& r = rows[i];
    // Starts from a blank row, so whatever is not copied below keeps its default. File name,
    // format, size and download URL describe the whole set, not the single song.
    SearchResult n;
    n.songId = r.songId;
    n.collection = r.collection;
    n.title = r.title;
    n.album = r.album;
    n.year = r.year;
    n.artistNames = r.artistNames;
    n.totalCount = r.totalCount;
    n.platform = r.platform;
    n.rating = r.rating;
    n.artworkUrl = r.artworkUrl;
    n.trackPosition = r.trackPosition;
    n.filename = setName;
    n.albumId = id;
    n.formatExt = L("rsn");
    n.downloadUrl = zipUrl;
    n.fileSize = size;
    n.subsongIdx = numbers.value(r.songId, i);
    out << n;
  }
  // Writes one library row per subsong, all with the same file path and told apart by subsongIdx.
  // These rows are what the fallback above reads back when the catalogue gives no order.
  for (const SearchResult& n : out) {
    localdb::UpsertTrack t;
    t.filePath = rsnPath;
    t.title = present(n.title) ? *n.title : setName;
    t.artist = artist;
    t.metaAlbum = n.album.value_or(L("album"));
    t.formatExt = L("rsn");
    t.subsongIdx = n.subsongIdx;
    t.source = L("online");
    t.onlineId = n.songId;
    t.albumId = n.albumId;
    t.artworkUrl = n.artworkUrl;
    t.collectionSlug = n.collection;
    t.platformName = n.platform;
    t.year = n.year;
    co_await QuavenDb::library()->upsertTrack(t);
  }
  co_return out;
}

QCoro::Task<std::optional<QList<SearchResult>>> rsnFromDisk(QString zipUrl, QString rsnPath,
                                                            QList<SearchResult> rows,
                                                            std::optional<QString> albumId) {
  // Takes the size from the stored file, since no transfer took place that could report it.
  const qint64 size = QFileInfo(rsnPath).size();
  co_return co_await rsnResults(zipUrl, rsnPath, rows, albumId, size);
}

QCoro::Task<std::optional<QList<SearchResult>>> downloadAndExtractZipImpl(
    QString zipUrl, QList<SearchResult> rows, std::optional<QString> mirror,
    std::optional<QString> albumId, bool force) {
  const auto token = QuavenDb::currentCancel();
  const SearchResult first = rows.first();
  const QString rsn = QuavenDb::rsnLocalPath(first);
  // A set already on disk is answered without taking the folder lock or fetching the archive; its
  // rows are still rebuilt and stored again.
  if (!force && QFileInfo(rsn).isFile()) {
    QuavenDb::log(L("[album] rsn cached, no fetch: ") + rsn);
    co_return co_await rsnFromDisk(zipUrl, rsn, rows, albumId);
  }
  QuavenDb::log(QStringLiteral("[album] rsn probe MISS: %1 (first=%2 albumId=%3)")
                    .arg(rsn, first.songId, first.albumId.value_or(L("null"))));
  // The album's folder itself: a first row named inside a sub-folder ("Disk 1/...") must not
  // make that sub-folder the place every member is unpacked into.
  const QString dir = QuavenDb::artworkDirForResult(first);
  const auto lock = co_await QuavenDb::lockFolder(dir);
  // Checked again under the lock, because the job that held it before may have stored this very
  // set while this one waited.
  if (!force && QFileInfo(rsn).isFile()) co_return co_await rsnFromDisk(zipUrl, rsn, rows, albumId);
  // The wipe runs under the lock and before the fetch, so no other job holding the same lock can
  // be unpacking into this folder. The set's folder is added when it differs from the album's.
  if (force) {
    QStringList dirs{dir};
    if (const QString rsnDir = QFileInfo(rsn).absolutePath(); rsnDir != dir) dirs << rsnDir;
    co_await QuavenDb::wipeAlbumDirs(dirs, false, true);
  }
  QDir().mkpath(dir);
  const QString label =
      (present(first.album) ? *first.album : zipUrl.section(QLatin1Char('/'), -1)) + L(" (album)");
  // A forced download passes no mirror, so the archive comes from its own URL.
  const std::optional<QString> via = force ? std::nullopt : mirror;
  // This copy must stay alive until the unpacking ends: when the cache could not take the file, it
  // holds the fetched body that body's path points to.
  ArchiveCopy copy = co_await token->run([&] {
    return QuavenDb::fetchArchiveShared(via, zipUrl, force, first.fileSize, label, 10 * 60 * 1000);
  });
  const QString body = copy.path;
  auto probe = [body] { return isRarBody(body); };
  if (co_await offThread(std::move(probe))) {
    auto store = [body, rsn] {
      keepWhole(body, rsn);
      return QFileInfo(rsn).size();
    };
    const qint64 size = co_await offThread(std::move(store));
    co_return co_await rsnResults(zipUrl, rsn, rows, albumId, size);
  }
  const auto limit =
      std::chrono::milliseconds(catalogue_timing::scaled(archives::kExtractDeadline.count()));
  auto unpack = [body, dir, limit] { return archives::unpackAlbum(body, dir, limit); };
  const archives::AlbumUnpack got = co_await offThread(std::move(unpack));
  if (got.code != 0)
    throw CatalogueError(QStringLiteral("Album archive extraction failed (rc=%1): %2 \u2014 %3")
                             .arg(got.code)
                             .arg(got.error, zipUrl));
  // The members are already unpacked here, but without a playlist there is no order to apply, so
  // the caller gets none instead of rows.
  if (!got.playlist) co_return std::nullopt;
  co_return QuavenDb::applyM3uOrder(m3u::decodeText(*got.playlist), rows);
}

}  // namespace

QString QuavenDb::rsnLocalPath(const SearchResult& row) {
  const QString path = baseDir() + QLatin1Char('/') + dirSegments(row).join(QLatin1Char('/')) +
                       QLatin1Char('/') + safeSegment(row.album.value_or(L("album"))) + L(".rsn");
  // The segments come from catalogue text, so the finished path is checked against the library
  // root before it is handed out.
  ensureInsideRoot(path, onlineLibraryDir());
  return path;
}

QCoro::Task<std::optional<QList<SearchResult>>> QuavenDb::downloadAndExtractZip(
    QString zipUrl, QList<SearchResult> rows, std::optional<QString> mirror,
    std::optional<QString> albumId, bool force) {
  // Guards the calls of first() here and in the implementation, which need at least one row.
  if (rows.isEmpty()) co_return std::nullopt;
  const QString label = present(rows.first().album) ? *rows.first().album : zipUrl;
  auto work = downloadAndExtractZipImpl(zipUrl, rows, mirror, albumId, force);
  co_return co_await underDownloadStatus(label, std::move(work));
}

QList<SearchResult> QuavenDb::applyM3uOrder(const QString& text, const QList<SearchResult>& rows) {
  // Maps lower-cased names to row indexes in two passes. Base names go in first and the earliest
  // row keeps a shared one; full names then overwrite them. With rows "Disk 1/a.spc" and "a.spc",
  // the playlist line "a.spc" therefore finds the second row, not the first.
  QHash<QString, qsizetype> byName;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const QString key =
        baseOf(QString(rows[i].filename).replace(QLatin1Char('\\'), QLatin1Char('/'))).toLower();
    if (!byName.contains(key)) byName.insert(key, i);
  }
  for (qsizetype i = 0; i < rows.size(); ++i) byName.insert(rows[i].filename.toLower(), i);
  QList<SearchResult> out;
  QList<bool> taken(rows.size(), false);
  for (const QString& raw : text.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    // Blank lines and lines starting with # (playlist comments and directives) name no file.
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const QString want = QString(line).replace(QLatin1Char('\\'), QLatin1Char('/')).toLower();
    auto hit = byName.constFind(want);
    // A playlist may write a path that the rows lack, so a line that fails as a whole is tried
    // again by its base name.
    if (hit == byName.constEnd()) hit = byName.constFind(baseOf(want));
    // A row is placed once, at its first mention. For rows a, b, c and a playlist c, a, c the
    // result is c, a, b.
    if (hit == byName.constEnd() || taken[*hit]) continue;
    taken[*hit] = true;
    out << rows[*hit];
  }
  // Rows the playlist does not mention follow in their old order, so the result has as many rows
  // as the input.
  for (qsizetype i = 0; i < rows.size(); ++i)
    if (!taken[i]) out << rows[i];
  return out;
}
