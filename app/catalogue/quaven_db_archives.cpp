// The shared archive fetch: one transfer per archive in flight, verified against the size
// the catalogue promises, kept ten minutes in a cache folder; and the per-folder locks
// under which every unpacking into the online library runs.
#include "catalogue/utf8_literal.h"
#include "catalogue/quaven_db.h"

#include "catalogue/catalogue_timing.h"
#include "catalogue/reply_wait.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

using namespace catalogue_net;
using catalogue::L;

namespace {

constexpr qint64 kCacheLifetimeMs = 10 * 60 * 1000;
constexpr qint64 kHeadWaitMs = 12'000;

// A fetch that others may join: its cache path once done, or its failure.
struct ArchivePending {
  // Held by shared pointer, so a joiner can go on waiting on it after the entry has left the map.
  std::shared_ptr<Completion> done = std::make_shared<Completion>();
  std::optional<QString> path;
  std::exception_ptr error;
};

// State shared by all fetches and folder locks of the process. The first two maps are keyed by
// archiveKeyForUrl, dirLocks by folderKey. Nothing here locks the maps, so they rely on callers
// sharing one thread and on no suspension between a lookup and the insert that depends on it.
struct ArchiveState {
  QHash<QString, std::shared_ptr<ArchivePending>> inflight;
  QHash<QString, qint64> realSize;
  QHash<QString, std::shared_ptr<Completion>> dirLocks;
};

ArchiveState& as() {
  static ArchiveState s;
  return s;
}

QString lastSegment(const QString& url) {
  const QUrl u(url);
  // For a valid URL the query is left out, so "set.zip?x=1" ends in "set.zip". Text that does not
  // parse is split as it stands.
  const QString path = u.isValid() ? u.path() : url;
  return path.section(QLatin1Char('/'), -1);
}

// The extension of the URL's path as a path library gives it ("" for none), dot included;
// only characters that are safe in a file name are kept.
QString urlExtension(const QString& url) {
  const QString seg = lastSegment(url);
  const int dot = seg.lastIndexOf(QLatin1Char('.'));
  // A leading dot marks a hidden name, not an extension: ".zip" gives "", while "set.tar.gz" gives
  // ".gz".
  if (dot <= 0) return QString();
  static const QRegularExpression safe(QStringLiteral("^\\.[A-Za-z0-9_-]{1,16}$"));
  const QString ext = seg.mid(dot);
  return safe.match(ext).hasMatch() ? ext : QString();
}

qint64 ageMs(const QFileInfo& fi) {
  return QDateTime::currentMSecsSinceEpoch() - fi.lastModified().toMSecsSinceEpoch();
}

// Cleaning the path lets "a/b/" and "a//b" share one lock.
QString folderKey(const QString& dir) { return QDir::cleanPath(dir); }

}  // namespace

// ---------------------------------------------------------------- keys and cache files

QString QuavenDb::archiveKeyForUrl(const QString& url) {
  // Drops the rcb parameter, so URLs that differ only in it share one cache file, one remembered
  // size and one running fetch. "x.zip?a=1&rcb=7" becomes "x.zip?a=1", and "x.zip?rcb=7" becomes
  // "x.zip".
  const int q = url.indexOf(QLatin1Char('?'));
  if (q < 0) return url;
  QStringList kept;
  for (const QString& part : url.mid(q + 1).split(QLatin1Char('&')))
    if (!part.startsWith(QLatin1String("rcb="))) kept << part;
  if (kept.isEmpty()) return url.left(q);
  return url.left(q) + QLatin1Char('?') + kept.join(QLatin1Char('&'));
}

QString QuavenDb::archiveCacheDir() {
  const QString dir = onlineLibraryDir() + QLatin1Char('/') + kArchiveCacheFolder;
  QDir().mkpath(dir);
  return dir;
}

QString QuavenDb::archiveCacheName(const QString& key, const QString& url) {
  // The hash gives a fixed-length name free of URL characters; the extension is kept from the URL.
  return QString::fromLatin1(
             QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex()) +
         urlExtension(url);
}

QString QuavenDb::archiveCachePath(const QString& key, const QString& url) {
  return archiveCacheDir() + QLatin1Char('/') + archiveCacheName(key, url);
}

std::optional<QString> QuavenDb::archiveCacheRead(const QString& key, const QString& url) {
  try {
    const QString path = archiveCachePath(key, url);
    const QFileInfo fi(path);
    if (!fi.isFile()) return std::nullopt;
    // Age counts from the file's modification time and a read does not extend it. An expired file
    // is removed at once and reported as a miss.
    if (ageMs(fi) > kCacheLifetimeMs) {
      QFile::remove(path);
      return std::nullopt;
    }
    return path;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void QuavenDb::archiveCacheDrop(const QString& key, const QString& url) {
  try {
    QFile::remove(archiveCachePath(key, url));
  } catch (const std::exception&) {
  }
}

void QuavenDb::sweepArchiveCache() {
  try {
    // Builds the path itself instead of calling archiveCacheDir, which would create the folder.
    // Transfers write their temporary files here too, so old leftovers are swept along with the
    // cached archives.
    const QString dir = onlineLibraryDir() + QLatin1Char('/') + kArchiveCacheFolder;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
      const QFileInfo fi(it.next());
      if (!fi.isSymLink() && ageMs(fi) > kCacheLifetimeMs) QFile::remove(fi.filePath());
    }
  } catch (const std::exception&) {
  }
}

void QuavenDb::purgeArchiveCache() {
  try {
    QDir dir(onlineLibraryDir() + QLatin1Char('/') + kArchiveCacheFolder);
    if (dir.exists()) dir.removeRecursively();
  } catch (const std::exception&) {
  }
}

// ---------------------------------------------------------------- sizes

QCoro::Task<qint64> QuavenDb::remoteSize(QString url) {
  // Returns -1 for every way of not knowing the size: a disallowed URL, a timeout, a status
  // outside 200 to 299, a missing or malformed length, or an exception. Callers treat anything not
  // above zero as unknown and go on without it.
  const QUrl parsed(url);
  if (!isAllowedDownloadUrl(parsed)) co_return -1;
  try {
    ReplyPtr reply = httpTransport().send(HttpRequest{HttpMethod::Head, parsed, {}, {}});
    const ReplyEvent e =
        co_await ReplyWait(reply.get(), catalogue_timing::scaled(kHeadWaitMs), true);
    if (e == ReplyEvent::Timeout) co_return -1;
    const int status = reply->status().value_or(0);
    if (status < 200 || status > 299) co_return -1;
    bool ok = false;
    const qint64 n = reply->rawHeader("content-length").trimmed().toLongLong(&ok);
    co_return ok ? n : -1;
  } catch (const std::exception&) {
    co_return -1;
  }
}

void QuavenDb::rememberArchiveSize(const QString& key, qint64 realSize, qint64 catalogueSize,
                                   const QString& label) {
  if (realSize <= 0) return;
  // Replaces the catalogue's figure in later calls of fetchArchiveVerified. If the catalogue says
  // 1000 and the cache-busted body has 1200 bytes, the next fetch expects 1200 and does not
  // refetch over the same mismatch.
  as().realSize.insert(key, realSize);
  if (catalogueSize > 0 && catalogueSize != realSize)
    log(QStringLiteral(
            "[fetch] %1: still %2 bytes after busting \u2014 catalogue file_size (%3) is "
            "stale, remembered for this session")
            .arg(label)
            .arg(realSize)
            .arg(catalogueSize));
}

// ---------------------------------------------------------------- fetching

QCoro::Task<FetchedFile> QuavenDb::fetchArchiveVerified(std::optional<QString> mirror, QString url,
                                                        qint64 capMs, qint64 expectedSize,
                                                        QString label) {
  // Taken before the first suspension, for every transfer of this fetch.
  const auto token =
      DownloadCancelToken::current() ? DownloadCancelToken::current() : ambientCancel();
  const QString key = archiveKeyForUrl(url);
  // A size learned earlier in the session outranks the one the caller passes.
  const qint64 want = as().realSize.value(key, expectedSize);
  FetchLimits limits;
  limits.capMs = capMs;
  limits.maxBytes = kArchiveMaxBytes;
  limits.tempDir = archiveCacheDir();
  limits.tempSuffix = urlExtension(url);
  // Fetches from the URL itself, without the mirror, and accepts whatever size arrives. That ends
  // the chain: a second mismatch is remembered, not retried.
  auto busted = [&]() -> QCoro::Task<FetchedFile> {
    FetchedFile f = co_await token->run(
        [&] { return fetchBytesMirror(std::nullopt, cacheBusted(url), label, limits); });
    rememberArchiveSize(key, f.size(), expectedSize, label);
    co_return f;
  };
  if (want > 0) {
    // Asks the mirror first, since the transfer would try it, and the URL itself only if the
    // mirror gives no usable size.
    qint64 head = mirror && !mirror->isEmpty() ? co_await remoteSize(*mirror) : -1;
    if (head <= 0) head = co_await remoteSize(url);
    if (head > 0 && head != want) {
      log(QStringLiteral("[fetch] %1: HEAD says %2, expected %3 \u2014 skipping the stale copy, "
                         "fetching cache-busted")
              .arg(label)
              .arg(head)
              .arg(want));
      co_return co_await busted();
    }
  }
  FetchedFile f = co_await token->run([&] { return fetchBytesMirror(mirror, url, label, limits); });
  // Needed even after the size request, which may have learned nothing. With 1000 expected and 900
  // received, the body is dropped and fetched once more.
  if (want > 0 && f.size() != want) {
    log(QStringLiteral("[fetch] %1: %2 bytes but expected %3 \u2014 stale CDN copy, refetching "
                       "cache-busted")
            .arg(label)
            .arg(f.size())
            .arg(want));
    co_return co_await busted();
  }
  co_return f;
}

QCoro::Task<ArchiveCopy> QuavenDb::fetchArchiveShared(std::optional<QString> mirror, QString url,
                                                      bool bustCache, qint64 expectedSize,
                                                      QString label, qint64 capMs) {
  const auto token =
      DownloadCancelToken::current() ? DownloadCancelToken::current() : ambientCancel();
  const QString key = archiveKeyForUrl(url);
  sweepArchiveCache();
  if (bustCache) {
    // A forced fetch forgets both the learned size and the cached file, so neither can influence
    // the new copy.
    as().realSize.remove(key);
    archiveCacheDrop(key, url);
  } else {
    if (const auto cached = archiveCacheRead(key, url)) {
      const qint64 size = QFileInfo(*cached).size();
      log(QStringLiteral("[archive] %1: reusing the copy already fetched (%2 bytes) \u2014 %3")
              .arg(label)
              .arg(size)
              .arg(key));
      co_return ArchiveCopy{*cached, size, std::nullopt};
    }
    if (const auto running = as().inflight.value(key)) {
      log(QStringLiteral("[archive] %1: joining the fetch already in flight").arg(label));
      co_await CompletionWait(running->done);
      // Joiners fail with the same exception as the fetch they waited for. If it succeeded but its
      // file is gone by now, they fall through and fetch for themselves.
      if (running->error) std::rethrow_exception(running->error);
      if (running->path && QFileInfo(*running->path).isFile())
        co_return ArchiveCopy{*running->path, QFileInfo(*running->path).size(), std::nullopt};
    }
  }
  // No suspension lies between finding no running fetch and this insert, so a second caller cannot
  // slip in and start its own transfer.
  auto mine = std::make_shared<ArchivePending>();
  as().inflight.insert(key, mine);
  // Call it after path or error is set, because completing wakes the joiners that read them. The
  // entry is removed only if it is still this one: a forced fetch of the same key may have
  // replaced it.
  auto finish = [&] {
    if (as().inflight.value(key) == mine) as().inflight.remove(key);
    mine->done->complete();
  };
  // Named: a coroutine lambda must outlive its frame's use of the captures.
  auto fetch = [&]() -> QCoro::Task<FetchedFile> {
    if (bustCache) {
      FetchLimits limits;
      limits.capMs = capMs;
      limits.maxBytes = kArchiveMaxBytes;
      limits.tempDir = archiveCacheDir();
      limits.tempSuffix = urlExtension(url);
      FetchedFile f = co_await fetchBytesMirror(std::nullopt, cacheBusted(url), label, limits);
      rememberArchiveSize(key, f.size(), expectedSize, label);
      co_return f;
    }
    co_return co_await fetchArchiveVerified(mirror, url, capMs, expectedSize, label);
  };
  std::optional<FetchedFile> body;
  try {
    body = co_await token->run(fetch);
  } catch (...) {
    mine->error = std::current_exception();
    // Without this, joiners would wait for a completion that never comes, and later callers would
    // join the dead entry.
    finish();
    throw;
  }
  const qint64 size = body->size();
  ArchiveCopy copy;
  copy.size = size;
  try {
    const QString path = archiveCachePath(key, url);
    // Not synced: the cache lives for this run only (purged at every start).
    body->commitTo(path, onlineLibraryDir(), false);
    // Set only once the file is in the cache, so a joiner never gets a path that is still being
    // written.
    copy.path = path;
    mine->path = path;
  } catch (const std::exception&) {
    // The caller still unpacks its own copy; joiners have nothing to read.
    copy.path = body->path();
    // Moving the body into the copy ties the fetched file to the caller's object, which has to
    // outlive the use of its path.
    copy.uncached = std::move(body);
    mine->error = std::make_exception_ptr(CatalogueError(L("archive cache unavailable")));
  }
  finish();
  co_return copy;
}

// ---------------------------------------------------------------- folder locks

FolderLockGuard::FolderLockGuard(QString key, std::shared_ptr<void> mine)
    : key_(std::move(key)), mine_(std::move(mine)) {}

FolderLockGuard::~FolderLockGuard() {
  // The guard keeps its completion as a void pointer, so this cast must name the type lockFolder
  // created. The map entry goes only if no later caller has queued: when B waits behind A, the
  // entry is already B's and stays.
  auto done = std::static_pointer_cast<Completion>(mine_);
  auto& locks = as().dirLocks;
  if (locks.value(key_) == done) locks.remove(key_);
  done->complete();  // always normally: a failed job never fails the next one
}

// Locks form a chain in which each caller waits for the one before it, so they are granted in
// order of arrival. The lock is not reentrant: asking again for a folder while holding its guard
// waits on oneself forever.
QCoro::Task<std::shared_ptr<FolderLockGuard>> QuavenDb::lockFolder(QString dir) {
  const QString key = folderKey(dir);
  auto previous = as().dirLocks.value(key);
  auto mine = std::make_shared<Completion>();
  as().dirLocks.insert(key, mine);  // before waiting: the next caller queues behind this one
  if (previous) co_await CompletionWait(previous);
  co_return std::make_shared<FolderLockGuard>(key, mine);
}

// True while a job holds the folder or others queue for it, since the entry disappears with the
// last guard.
bool QuavenDb::folderLockHeld(const QString& dir) { return as().dirLocks.contains(folderKey(dir)); }
