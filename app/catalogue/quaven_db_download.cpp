// Song file download: one catalogue row into the path of a playable file in the online
// library. A copy on disk is reused, a download of the same source in flight is joined, a
// recorded override outranks a stale row, a changed source purges the old copy; otherwise
// the file is fetched directly, taken from its archive or from its album's archive.
#include "catalogue/utf8_literal.h"
#include "catalogue/quaven_db.h"
#include "catalogue/file_names.h"

#include "catalogue/off_thread.h"

#include "catalogue/reply_wait.h"
#include "persistence/local_db.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>
#include <zlib.h>

using namespace catalogue_net;
using catalogue::L;

using catalogue::present;
namespace {

struct PathPending {
  std::shared_ptr<Completion> done = std::make_shared<Completion>();
};

QHash<QString, std::shared_ptr<PathPending>>& inflight() {
  static QHash<QString, std::shared_ptr<PathPending>> m;
  return m;
}

LocalDb* gLibraryOverride = nullptr;

// An empty file is no copy of a song (an earlier build stored empty answers): fetched again.
bool holdsCopy(const QString& p) { return catalogue::isFile(p) && QFileInfo(p).size() > 0; }

// The extension of a URL's text taken as a path: after the last dot of the last segment,
// any query included, lower-cased.
QString urlTextExtension(const QString& url) {
  const QString seg = url.section(QLatin1Char('/'), -1);
  const int dot = seg.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : seg.mid(dot + 1).toLower();
}

// Inflates a gzip body into `out` (already created), writing at most `cap` bytes. False on
// a broken stream or a body that inflates beyond the cap; any thread.
bool inflateGzip(const QString& in, const QString& out, qint64 cap) {
  QFile src(in), dst(out);
  if (!src.open(QIODevice::ReadOnly) || !dst.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
  std::vector<unsigned char> inBuf(1 << 16), outBuf(1 << 16);
  qint64 written = 0;
  int rc = Z_OK;
  bool ok = true;
  while (ok && rc != Z_STREAM_END) {
    const qint64 n = src.read(reinterpret_cast<char*>(inBuf.data()), qint64(inBuf.size()));
    if (n <= 0) {
      ok = false;  // the stream ended before its end marker
      break;
    }
    z.next_in = inBuf.data();
    z.avail_in = uInt(n);
    while (z.avail_in > 0 && rc != Z_STREAM_END) {
      z.next_out = outBuf.data();
      z.avail_out = uInt(outBuf.size());
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) {
        ok = false;
        break;
      }
      const qint64 produced = qint64(outBuf.size()) - z.avail_out;
      written += produced;
      if (written > cap ||
          dst.write(reinterpret_cast<const char*>(outBuf.data()), produced) != produced) {
        ok = false;
        break;
      }
    }
  }
  inflateEnd(&z);
  return ok && rc == Z_STREAM_END;
}

}  // namespace

LocalDb* QuavenDb::library() { return gLibraryOverride ? gLibraryOverride : LocalDb::instance(); }

void QuavenDb::setLibrary(LocalDb* db) { gLibraryOverride = db; }

// ---------------------------------------------------------------- overrides and sources

bool QuavenDb::isOverrideUrl(const std::optional<QString>& url) {
  return url && url->contains(QLatin1String("/overrides/"));
}

bool QuavenDb::rowLooksStaleAgainstOverride(const std::optional<QString>& url,
                                            const QString& fileName) {
  if (!present(url) || isOverrideUrl(url)) return false;
  const QString beforeQuery = url->section(QLatin1Char('?'), 0, 0);
  const QString ext = beforeQuery.mid(beforeQuery.lastIndexOf(QLatin1Char('.')) + 1).toLower();
  if (!isArchiveExtension(ext)) return false;
  const int dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString fileExt = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
  return !fileExt.isEmpty() && !isArchiveExtension(fileExt);
}

QCoro::Task<SearchResult> QuavenDb::preferRecordedOverride(SearchResult row) {
  if (row.songId.isEmpty() || !rowLooksStaleAgainstOverride(row.downloadUrl, row.filename))
    co_return row;
  try {
    const auto recorded = co_await library()->getDownloadSourceUrl(row.songId);
    if (!isOverrideUrl(recorded)) co_return row;
    log(QStringLiteral("[QuavenDb] %1: ligne p\u00e9rim\u00e9e (%2) \u2014 l'override fait "
                       "autorit\u00e9 (%3)")
            .arg(row.songId, row.downloadUrl.value_or(QString()), *recorded));
    row.downloadUrl = recorded;
    row.mirrorUrl = recorded;
    row.fileSize = 0;  // the stale row's size is not the corrected copy's
  } catch (const std::exception&) {
  }
  co_return row;
}

QCoro::Task<void> QuavenDb::purgeIfSourceUrlChanged(SearchResult row) {
  if (!present(row.downloadUrl)) co_return;
  try {
    const auto recorded = co_await library()->getDownloadSourceUrl(row.songId);
    if (!recorded || *recorded == *row.downloadUrl) co_return;
    if (isOverrideUrl(recorded) && !isOverrideUrl(row.downloadUrl)) {
      log(QStringLiteral("[QuavenDb] %1: url d'origine ignor\u00e9e, l'override reste la source")
              .arg(row.songId));
      co_return;
    }
    log(QStringLiteral("[QuavenDb] source url changed for %1 (was: %2)")
            .arg(row.songId, *recorded));
    co_await purgeSongDownload(row, row, row.songId);
  } catch (const std::exception& e) {
    log(L("[QuavenDb] _purgeIfSourceUrlChanged error: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<void> QuavenDb::verifySourceInBackground(SearchResult row) {
  if (row.songId.isEmpty() || !present(row.downloadUrl)) co_return;
  try {
    co_await purgeIfSourceUrlChanged(row);
    co_await library()->setDownloadSourceUrl(row.songId, *row.downloadUrl);
  } catch (const std::exception& e) {
    log(L("[QuavenDb] _verifySourceInBackground error: ") + QString::fromUtf8(e.what()));
  }
}

// ---------------------------------------------------------------- the entry point

namespace {

// The download with its status and source bookkeeping.
QCoro::Task<QString> wrappedDownload(SearchResult row, bool force) {
  try {
    const QString p = co_await QuavenDb::downloadToLibraryImpl(row, force);
    QuavenDb::downloadStatus().set(std::nullopt);
    if (!row.songId.isEmpty() && present(row.downloadUrl)) {
      try {
        co_await QuavenDb::library()->setDownloadSourceUrl(row.songId, *row.downloadUrl);
      } catch (const std::exception& e) {
        QuavenDb::log(L("[QuavenDb] source record failed: ") + QString::fromUtf8(e.what()));
      }
    }
    co_return p;
  } catch (const DownloadCancelledException&) {
    QuavenDb::downloadStatus().set(std::nullopt);
    throw;
  } catch (const FormatUnsupportedException&) {
    QuavenDb::downloadStatus().set(std::nullopt);
    throw;
  } catch (const std::exception& e) {
    QuavenDb::statusFail(row.displayTitle(), QString::fromUtf8(e.what()));
    throw;
  }
}

}  // namespace

QCoro::Task<QString> QuavenDb::downloadToLibrary(SearchResult row, bool force) {
  const auto token = QuavenDb::currentCancel();
  row = co_await preferRecordedOverride(row);
  const std::optional<QString> own = ownLocalFile(row);
  if (!force && own) {
    downloadStatus().set(std::nullopt);
    verifySourceInBackground(row);
    co_return *own;
  }
  if (!row.songId.isEmpty() && present(row.downloadUrl)) co_await purgeIfSourceUrlChanged(row);
  const QString path = own ? *own : localPath(row);
  if (!force && holdsCopy(path))
    co_return co_await token->run([&] { return wrappedDownload(row, force); });
  const QString key = present(row.downloadUrl) ? *row.downloadUrl : path;
  if (!force) {
    if (const auto running = inflight().value(key)) {
      co_await CompletionWait(running->done);
      co_return co_await token->run([&] { return wrappedDownload(row, force); });
    }
  }
  auto mine = std::make_shared<PathPending>();
  inflight().insert(key, mine);
  std::exception_ptr failure;
  QString result;
  try {
    result = co_await token->run([&] { return wrappedDownload(row, force); });
  } catch (...) {
    failure = std::current_exception();
  }
  if (inflight().value(key) == mine) inflight().remove(key);
  mine->done->complete();
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

QCoro::Task<QString> QuavenDb::downloadToLibraryImpl(SearchResult row, bool force) {
  const auto token = QuavenDb::currentCancel();
  if (const auto own = ownLocalFile(row); !force && own) co_return *own;
  const QString path = localPath(row);
  if (!force && holdsCopy(path)) {
    co_await ensureAuxFiles(row, path);
    co_return path;
  }
  if (!force && !row.songId.isEmpty()) {
    std::optional<TrackRecord> stored;
    try {
      // A multi-song file played from another list is stored under another id of the song.
      stored = co_await library()->trackOfSongFile(row.songId, row.filename);
    } catch (const std::exception&) {
    }
    if (stored && !stored->filePath.isEmpty() && stored->filePath != path &&
        holdsCopy(stored->filePath)) {
      log(QStringLiteral("[QuavenDb] %1: reusing %2 (computed path moved to %3)")
              .arg(row.songId, stored->filePath, path));
      co_await ensureAuxFiles(row, stored->filePath);
      co_return stored->filePath;
    }
  }

  if (present(row.downloadUrl)) {
    if (isArchiveExtension(urlTextExtension(*row.downloadUrl)))
      co_return co_await token->run([&] { return downloadAndExtractSingle(row, force); });

    const std::optional<QString> mirror = force ? std::nullopt : row.mirrorUrl;
    const QString url = force ? cacheBusted(*row.downloadUrl) : *row.downloadUrl;
    const QString root = onlineLibraryDir();
    ensureInsideRoot(path, root);
    const QString dir = QFileInfo(path).absolutePath();
    QDir().mkpath(dir);
    FetchLimits limits;
    limits.maxBytes = kSongFileMaxBytes;
    limits.tempDir = dir;  // same file system: the final rename is atomic
    FetchedFile body = co_await token->run(
        [&] { return fetchBytesMirror(mirror, url, row.displayTitle(), limits); });
    const QByteArray head = body.head(512);
    if (looksLikeHtml(head)) throw DownloadHttpException(404, *row.downloadUrl);
    if (body.size() == 0 || body.size() < row.fileSize)
      throw IncompleteBodyError(QStringLiteral("%1: %2 bytes received, the catalogue names %3")
                                    .arg(url)
                                    .arg(body.size())
                                    .arg(row.fileSize));
    const QString ext = QFileInfo(path).suffix().toLower();
    const bool gzipName =
        ext == QLatin1String("gz") || ext == QLatin1String("vgz") || ext == QLatin1String("tgz");
    if (gzipName && head.size() > 2 && static_cast<unsigned char>(head[0]) == 0x1f &&
        static_cast<unsigned char>(head[1]) == 0x8b) {
      auto out = std::make_unique<QTemporaryFile>(dir + L("/.quaven-inflate-XXXXXX"));
      if (out->open()) {
        out->close();
        const QString in = body.path(), outPath = out->fileName();
        // A stream that is broken or inflates beyond the cap is kept as it came.
        auto job1 = [=] { return inflateGzip(in, outPath, kSongFileMaxBytes); };
        if (co_await offThread(std::move(job1))) body = FetchedFile(std::move(out));
      }
    }
    FetchedFile* committing = &body;
    auto job2 = [committing, path, root] { committing->commitTo(path, root); };
    co_await offThread(std::move(job2));
    co_await ensureAuxFiles(row, path);
    co_return path;
  }

  if (!present(row.album))
    throw CatalogueError(L("No download URL and no album for ") + row.filename);

  log(QStringLiteral("[album] branch for %1 \"%2\" (album \"%3\" / %4, albumId=%5)")
          .arg(row.songId, row.displayTitle(), *row.album, row.collection,
               row.albumId.value_or(L("null"))));
  const std::optional<QString> coll =
      row.collection.isEmpty() ? std::nullopt : std::optional<QString>(row.collection);
  const QList<AlbumDetails> details = co_await fetchAlbumDetails(row.album, coll);
  const std::optional<QString> zip = details.isEmpty() ? std::nullopt : details.first().zipUrl;
  const std::optional<QString> zipMirror =
      details.isEmpty() ? std::nullopt : details.first().mirrorZipUrl;
  if (!present(zip)) throw CatalogueError(L("No zip URL for album ") + *row.album);
  CatalogueFilters filters;
  filters.albumName = row.album;
  filters.collection = coll;
  filters.sortBy = L("position");
  QList<SearchResult> rows = co_await browse(500, filters);
  if (rows.isEmpty()) rows = {row};
  co_await token->run(
      [&] { return downloadAndExtractZip(*zip, rows, zipMirror, std::nullopt, force); });
  if (const QString rsn = rsnLocalPath(rows.first()); catalogue::isFile(rsn)) co_return rsn;
  if (catalogue::isFile(path)) co_return path;
  // The album's track list names the song, its archive does not hold it.
  log(L("[album] File not found after zip extraction: ") + path);
  const QString id = row.songId.section(QLatin1Char('#'), 0, 0);
  throw ArchiveEntryMissingException(row.filename, *zip,
                                     id.isEmpty() ? std::nullopt : std::optional<QString>(id),
                                     row.subsongIdx);
}
