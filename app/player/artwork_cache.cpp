/*
 * Finds, downloads and stores artwork pictures on disk and remembers which file answers which URL.
 * getPath tries the remembered paths, then the disk, and otherwise starts a download and returns
 * nothing; the caller learns the outcome from awaitDownload or the downloadEnded signal. Disk work
 * in the coroutines mostly goes to a small pool through lambdas that capture copies and touch no
 * member, so the tables are used only outside them. When a stored picture is replaced or removed,
 * evicted is emitted before the generation is raised, so listeners can drop the old image before
 * they ask again.
 */
#include "player/artwork_cache.h"

#include "catalogue/catalogue_timing.h"
#include "catalogue/reply_wait.h"
#include "persistence/artwork_cache_files.h"
#include "platform/app_log.h"
#include "platform/worker_pools.h"
#include "player/artwork_decode.h"
#include "player/artwork_fetch.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>

using namespace catalogue_net;

// Every awaited operation here is a named local first: gcc 12 destroys the temporaries of
// a co_await expression (a lambda and its captured strings) twice.

namespace {

// Pause between background downloads to one host, counted from the end of one to the start of the
// next and passed through catalogue_timing::scaled.
constexpr qint64 kHostGapMs = 1'500;
constexpr qint64 kListingReuseMs = 5'000;

// Disk work of the store: stats, listings, small writes. Two threads, so that a slow
// folder never holds up the rest and the store never crowds out the decoders.
QThreadPool& ioPool() {
  static QThreadPool* pool = workerpools::create(2, 10'000);
  return *pool;
}

template <typename F>
auto onIo(F&& f) {
  return QtConcurrent::run(&ioPool(), std::forward<F>(f));
}

// Writes a picture atomically (temporary file in the target's folder, then rename);
// refuses bytes that do not decode as an artwork picture (an error page, a body cut short
// where the format shows it, a picture too large to decode).
bool writePicture(const QString& target, const QByteArray& bytes) {
  // The small decode serves only as a test and its result is thrown away; the bytes are stored as
  // received, at full size.
  if (decodeArtworkBytes(bytes, QSize(64, 64), ArtworkScaling::Within).isNull()) return false;
  if (!QDir().mkpath(QFileInfo(target).absolutePath())) return false;
  QSaveFile out(target);
  // Without commit, QSaveFile discards its temporary file, so a failed or short write leaves an
  // existing picture as it was.
  return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

QByteArray httpDate(const QDateTime& t) {
  // The C locale keeps day and month names English on every system, and the conversion to UTC
  // makes the literal GMT true: 01:30 at UTC+2 becomes 23:30 of the day before.
  return QLocale::c()
      .toString(t.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
      .toLatin1();
}

// FNV-1a over the path's UTF-8 bytes: stable across runs and builds.
QString pathHash(const QString& path) {
  quint32 h = 2166136261u;
  for (const char c : path.toUtf8()) {
    // The cast keeps a signed char from being sign-extended: byte 0xC3 would otherwise flip the
    // upper 24 bits of the hash as well.
    h ^= quint8(c);
    h *= 16777619u;
  }
  // Padded to eight hex digits, so 0x1a2b becomes "00001a2b" and names keep one length.
  return QStringLiteral("%1").arg(h, 8, 16, QLatin1Char('0'));
}

}  // namespace

ArtworkCache::ArtworkCache()
    : cacheRoot_(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)),
      downloadsEnded_(std::make_shared<Completion>()) {}

ArtworkCache& ArtworkCache::instance() {
  static ArtworkCache* cache = new ArtworkCache;  // lives for the process
  return *cache;
}

void ArtworkCache::setCacheRoot(const QString& dir) { cacheRoot_ = dir; }

QString ArtworkCache::artworkFolder() const {
  return QDir(cacheRoot_).filePath(QStringLiteral("artwork"));
}

void ArtworkCache::bumpGeneration() {
  ++generation_;
  emit generationChanged(generation_);
}

// Checks that the remembered file still exists and forgets it if not, so a picture deleted from
// outside is looked for again instead of being handed out as a dead path.
std::optional<QString> ArtworkCache::localPathFor(const QString& url) {
  const auto it = resolved_.constFind(url);
  if (it == resolved_.constEnd()) return std::nullopt;
  if (QFileInfo(it.value()).isFile()) return it.value();
  resolved_.erase(it);
  return std::nullopt;
}

QCoro::Task<std::optional<QString>> ArtworkCache::getPath(QString url, QString album, bool priority,
                                                          QString albumDir, QString localFilePath) {
  try {
    if (auto known = localPathFor(url)) {
      // The stored picture is returned at once, while the check for a newer one runs on its own
      // and reports through evicted.
      if (priority) revalidate(url, *known);
      co_return known;
    }
    const QString target = targetPath(url, album, albumDir, localFilePath, cacheRoot_);
    auto lookup = onIo([target] { return findOnDisk(target); });
    const auto found = co_await lookup;
    if (found) {
      resolved_.insert(url, *found);
      if (priority) revalidate(url, *found);
      co_return found;
    }
    // Tested only after the disk lookup, so a URL that cannot be fetched can still be answered by
    // a file already stored.
    if (!isFetchableArtworkUrl(QUrl(url))) co_return std::nullopt;
    if (!inFlight_.contains(url)) {
      const quint64 ticket = nextTicket_++;
      // Entered before the download starts, so a second request for the same URL does not start
      // another and awaitDownload finds something to wait for.
      inFlight_.insert(url, ticket);
      runDownload(url, target, priority, ticket);
    } else if (priority && !refreshing_.contains(url)) {
      refreshing_.insert(url);
      runDownload(url, target, true, 0);
    }
  } catch (const std::exception& e) {
    logLine(logPlayer(), QStringLiteral("[artwork] lookup failed: ") + QString::fromUtf8(e.what()));
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ArtworkCache::awaitDownload(QString url, int timeoutMs) {
  QPointer<ArtworkCache> self(this);
  const qint64 deadline = catalogue_timing::nowMs() + timeoutMs;
  // The completion fires at the end of whichever download finishes first, so the loop checks its
  // own URL again and waits on with the time that is left. A negative timeoutMs sets no deadline.
  while (self && inFlight_.contains(url)) {
    const qint64 left = timeoutMs < 0 ? -1 : deadline - catalogue_timing::nowMs();
    if (timeoutMs >= 0 && left <= 0) break;
    // Not a signal wait: two downloads ending in one turn of the loop would resume it twice.
    TimedCompletionWait wait(downloadsEnded_, int(left));
    const bool ended = co_await wait;
    if (!ended) break;  // time-out
  }
  if (!self) co_return std::nullopt;
  // Asked after a time-out as well; a download that ended without a picture gives nothing here.
  co_return localPathFor(url);
}

QCoro::Task<void> ArtworkCache::runDownload(QString url, QString target, bool priority,
                                            quint64 ticket) {
  QPointer<ArtworkCache> self(this);
  std::shared_ptr<Completion> gate;
  try {
    const QUrl parsed(url);
    if (!priority) {
      // Background downloads to one host run one after another, 1.5 s apart.
      auto& newest = hostGates_[parsed.host()];
      auto previous = newest;
      gate = std::make_shared<Completion>();
      newest = gate;
      if (previous) {
        CompletionWait turn(previous);
        co_await turn;
      }
    }
    auto request = fetchArtwork(parsed);
    const auto answer = co_await request;
    if (self && answer && answer->status == 200 && !answer->body.isEmpty()) {
      const QByteArray body = answer->body;
      auto write = onIo([target, body] { return writePicture(target, body); });
      const bool written = co_await write;
      if (self && written) {
        // A listing taken before the write does not show the new file, so it must not be reused.
        dropListingOf(target);
        resolved_.insert(url, target);
      } else if (!written) {
        logLine(logPlayer(), QStringLiteral("[artwork] not a picture, not kept: ") + url);
      }
    }
  } catch (const std::exception& e) {
    logLine(logPlayer(),
            QStringLiteral("[artwork] download failed: ") + QString::fromUtf8(e.what()));
  }
  if (gate) {
    // Reached after a failure too, since the catch above falls through; otherwise the rest of the
    // host's queue would wait forever. The timer holds only the gate, so it opens even if the
    // cache object is gone.
    QTimer::singleShot(catalogue_timing::scaled(kHostGapMs), [gate] { gate->complete(); });
  }
  if (!self) co_return;
  if (ticket == 0)
    refreshing_.remove(url);
  else if (inFlight_.value(url) == ticket)
    inFlight_.remove(url);
  // The fresh completion is put in place before the old one fires, so a waiter that resumes and
  // loops waits on one that is still open.
  std::exchange(downloadsEnded_, std::make_shared<Completion>())->complete();
  emit downloadEnded(url);
}

QCoro::Task<void> ArtworkCache::revalidate(QString url, QString path) {
  if (!url.startsWith(QLatin1String("http")) || revalidated_.contains(url)) co_return;
  // Marked before the first await, so two priority requests close together send one query.
  revalidated_.insert(url);  // a failed attempt waits for the next run
  QPointer<ArtworkCache> self(this);
  try {
    const QUrl parsed(url);
    if (!isFetchableArtworkUrl(parsed)) co_return;
    auto stat = onIo([path]() -> std::optional<QDateTime> {
      const QFileInfo fi(path);
      if (!fi.isFile()) return std::nullopt;
      return fi.lastModified();
    });
    const auto modified = co_await stat;
    if (!modified) co_return;
    // The file's modification time goes with the request as the date of the copy held here. Any
    // status but 200, such as 304 for an unchanged picture, ends the check with the file kept.
    auto request = fetchArtwork(parsed, httpDate(*modified));
    const auto answer = co_await request;
    if (!self || !answer || answer->status != 200 || answer->body.isEmpty()) co_return;
    const QByteArray body = answer->body;
    auto replace = onIo([path, body] {
      QFile f(path);
      // A server may send the same bytes again with status 200; comparing them avoids a rewrite
      // and a needless eviction of the displayed image.
      if (f.open(QIODevice::ReadOnly) && f.size() == body.size() && f.readAll() == body)
        return false;
      return writePicture(path, body);
    });
    const bool changed = co_await replace;
    if (!self || !changed) co_return;
    emit evicted(path);
    emit evicted(url);
    bumpGeneration();
  } catch (const std::exception& e) {
    logLine(logPlayer(),
            QStringLiteral("[artwork] revalidation failed: ") + QString::fromUtf8(e.what()));
  }
}

QCoro::Task<QStringList> ArtworkCache::listDir(QString folder) {
  // Taken before the folder is read, so the age includes the reading time. A listing 4,999 ms old
  // is reused, one of 5,000 ms is read again.
  const qint64 now = catalogue_timing::nowMs();
  if (const auto it = listings_.constFind(folder);
      it != listings_.constEnd() && now - it->takenMs < kListingReuseMs)
    co_return it->files;
  auto listing = onIo([folder] { return listFolder(folder); });
  QStringList files = co_await listing;
  listings_.insert(folder, Listing{now, files});
  co_return files;
}

void ArtworkCache::dropListingOf(const QString& file) {
  listings_.remove(QFileInfo(file).absolutePath());
}

QCoro::Task<std::optional<QString>> ArtworkCache::findLocalArtwork(QString musicFile) {
  try {
    auto list = listDir(QFileInfo(musicFile).absolutePath());
    const QStringList listing = co_await list;
    co_return localArtworkFromListing(listing, musicFile);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<QString>> ArtworkCache::findEmbeddedArtwork(QString musicFile) {
  // The picture's type is not known here, so the name asked for ends in .jpg.
  const QString target = embeddedArtworkPath(musicFile, {});
  auto lookup = onIo([target] { return findOnDisk(target); });
  co_return co_await lookup;
}

QCoro::Task<std::optional<QString>> ArtworkCache::findFolderArtwork(QString folder) {
  try {
    const QFileInfo info(folder);
    const QString name = info.fileName();
    auto inside = listDir(info.absoluteFilePath());
    const QStringList listing = co_await inside;
    if (auto hit = folderArtworkFromListing(listing, name)) co_return hit;
    // A path ending in a slash has an empty file name, so there is nothing to match in the parent
    // folder. For "/music/Album" the parent "/music" is searched for a picture named after
    // "Album".
    if (name.isEmpty()) co_return std::nullopt;
    auto beside = listDir(info.absolutePath());
    const QStringList parent = co_await beside;
    co_return artNamed(parent, name);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

QCoro::Task<void> ArtworkCache::invalidate(QString url, QString album, QString localFilePath,
                                           QString albumDir) {
  if (url.isEmpty()) co_return;
  QPointer<ArtworkCache> self(this);
  const QString old = resolved_.take(url);
  // Lets the next getPath start a new download even if one is still running.
  inFlight_.remove(url);
  const QString target = targetPath(url, album, albumDir, localFilePath, cacheRoot_);
  auto removal = onIo([old, target, localFilePath] {
    QStringList found;
    if (!old.isEmpty()) found.append(old);
    if (auto t = findOnDisk(target)) found.append(*t);
    if (!localFilePath.isEmpty())
      if (auto s = findOnDisk(localFilePath + QStringLiteral(".jpg"))) found.append(*s);
    // The remembered path and the target are often the same file, which should be removed and
    // reported once.
    found.removeDuplicates();
    for (const QString& v : std::as_const(found))
      if (QFileInfo(v).isFile()) QFile::remove(v);
    return found;
  });
  const QStringList victims = co_await removal;
  if (!self) co_return;
  for (const QString& v : victims) emit evicted(v);
  if (url.startsWith(QLatin1String("http"))) emit evicted(url);
  // The removed files can lie in several folders, so all listings go.
  listings_.clear();
  bumpGeneration();
}

// Several URLs can point to the same picture, so the whole table is searched. The file itself is
// not touched.
void ArtworkCache::forgetLocalFile(const QString& imagePath) {
  dropListingOf(imagePath);
  for (auto it = resolved_.begin(); it != resolved_.end();)
    it = it.value() == imagePath ? resolved_.erase(it) : std::next(it);
  emit evicted(imagePath);
}

QCoro::Task<int> ArtworkCache::clearCache() {
  // Emptied before the files are removed, so a request made meanwhile looks at the disk rather
  // than at a remembered path.
  resolved_.clear();
  inFlight_.clear();
  refreshing_.clear();
  const QString root = cacheRoot_;
  auto removal = onIo([root] { return clearArtworkCacheFiles(root); });
  co_return co_await removal;
}

// The name depends only on the music file's path and the picture type, so the same file leads to
// the same picture in later runs. A mime without "png", an empty one included, gives jpg.
QString ArtworkCache::embeddedArtworkPath(const QString& musicFile, const QString& mime) const {
  const QString ext =
      mime.contains(QLatin1String("png")) ? QStringLiteral("png") : QStringLiteral("jpg");
  return QDir(artworkFolder())
      .filePath(QStringLiteral("embedded_") + pathHash(musicFile) + QLatin1Char('.') + ext);
}

QCoro::Task<std::optional<QString>> ArtworkCache::storeEmbeddedArtwork(QString musicFile,
                                                                       QByteArray bytes,
                                                                       QString mime) {
  if (bytes.isEmpty()) co_return std::nullopt;
  const QString target = embeddedArtworkPath(musicFile, mime);
  auto write = onIo([target, bytes]() -> std::optional<QString> {
    // An existing file is returned without writing. Otherwise the path is returned only if the
    // bytes decode and are stored, so a result always names a file that was there at that moment.
    if (QFileInfo(target).isFile() || writePicture(target, bytes)) return target;
    return std::nullopt;
  });
  co_return co_await write;
}
