/*
 * Decodes artwork at a requested pixel size on worker threads and keeps the results in memory
 * under string keys. request() hands a source to start(), which decodes files and assets directly
 * and remote pictures once remoteBytes() has their bytes; a continuation on this object's thread
 * then stores the result and emits ready. load() waits on the same pending future. The maps have
 * no lock, so the methods belong on that thread. evict() raises a location's epoch, which keeps a
 * decode begun earlier from being stored.
 */
#include "player/artwork_images.h"

#include "player/artwork_cache.h"
#include "player/artwork_fetch.h"
#include "player/sound_platform.h"
#include "platform/worker_pools.h"

#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <algorithm>
#include <memory>

namespace {

constexpr qint64 kDefaultBudgetBytes = 32LL << 20;

// Decoding is CPU work: a few threads of their own, so that a screenful of covers decodes
// in parallel without taking every core from the audio producer.
QThreadPool& decodePool() {
  // Half the cores, held between 2 and 4: 6 cores give 3 threads, 16 give 4.
  static QThreadPool* pool =
      workerpools::create(std::clamp(QThread::idealThreadCount() / 2, 2, 4), 10'000);
  return *pool;
}


}  // namespace

ArtworkImages& ArtworkImages::instance() {
  static ArtworkImages* images = new ArtworkImages;  // lives for the process
  return *images;
}

ArtworkImages::ArtworkImages() {
  images_.setMaxCost(int(kDefaultBudgetBytes / 1024));
  connect(&ArtworkCache::instance(), &ArtworkCache::evicted, this, &ArtworkImages::evict);
}

void ArtworkImages::setBudgetBytes(qint64 bytes) {
  // The limit is in KiB and at least 1, so 500 bytes gives 1, not 0.
  images_.setMaxCost(int(std::max<qint64>(1, bytes / 1024)));
}

// The location comes last, after numeric fields alone, so a '|' inside it cannot make two keys
// alike. The file /a.png at 64x64 starts "1|64x64|".
QString ArtworkImages::keyOf(const ArtworkSource& source, QSize px, ArtworkScaling scaling) {
  return QStringLiteral("%1|%2x%3|%4|")
             .arg(int(source.kind))
             .arg(px.width())
             .arg(px.height())
             .arg(int(scaling)) +
         source.location;
}

std::optional<QImage> ArtworkImages::cached(const ArtworkSource& source, QSize px,
                                            ArtworkScaling scaling) const {
  const QString key = keyOf(source, px, scaling);
  if (failed_.contains(key)) return QImage();
  if (const QImage* img = images_.object(key)) return *img;
  return std::nullopt;
}

void ArtworkImages::request(const ArtworkSource& source, QSize px, ArtworkScaling scaling) {
  if (source.isNull()) return;
  const QString key = keyOf(source, px, scaling);
  if (failed_.contains(key) || images_.contains(key) || pending_.contains(key)) return;
  QFuture<QImage> decoding = start(source, px, scaling, key);
  // Its continuation may already have run (and stored the picture).
  if (!decoding.isFinished()) pending_.insert(key, decoding);
}

QCoro::Task<QImage> ArtworkImages::load(ArtworkSource source, QSize px, ArtworkScaling scaling) {
  if (source.isNull()) co_return QImage();
  if (auto img = cached(source, px, scaling)) co_return *img;
  request(source, px, scaling);
  const QString key = keyOf(source, px, scaling);
  if (!pending_.contains(key)) co_return cached(source, px, scaling).value_or(QImage());
  QFuture<QImage> pending = pending_.value(key);
  co_return co_await pending;
}

QFuture<QImage> ArtworkImages::start(const ArtworkSource& source, QSize px, ArtworkScaling scaling,
                                     const QString& key) {
  QFuture<QImage> decoded;
  const QString location = source.location;
  switch (source.kind) {
    case ArtworkSource::Kind::File:
      decoded = QtConcurrent::run(&decodePool(), [location, px, scaling] {
        return decodeArtworkFile(location, px, scaling);
      });
      break;
    case ArtworkSource::Kind::Asset:
      decoded = QtConcurrent::run(&decodePool(), [location, px, scaling] {
        return decodeArtworkBytes(placeholderBytes(location), px, scaling);
      });
      break;
    case ArtworkSource::Kind::Remote:
      decoded = remoteBytes(location).then(&decodePool(), [px, scaling](const QByteArray& bytes) {
        return bytes.isEmpty() ? QImage() : decodeArtworkBytes(bytes, px, scaling);
      });
      break;
    case ArtworkSource::Kind::None:
      return {};
  }
  keysByLocation_[location].insert(key);
  const quint64 epoch = locationEpoch_.value(location);
  return decoded.then(this, [this, key, location, epoch](const QImage& image) {
    // An eviction since start() has already removed this key's pending entry, and a newer request
    // may have put its own there, so neither that entry nor the store may be touched. ready and
    // the returned image still go out, so waiters get their answer.
    if (locationEpoch_.value(location) == epoch) {
      pending_.remove(key);
      store(key, location, image);
    }
    emit ready(key);
    return image;
  });
}

QFuture<QByteArray> ArtworkImages::remoteBytes(const QString& url) {
  // A future takes one continuation (a second replaces the first, whose decode is then
  // cancelled): each caller gets a future of its own, all answered by one fetch.
  auto promise = std::make_shared<QPromise<QByteArray>>();
  promise->start();
  // Read before fetching_[url] creates the entry. The promise joins the list before the fetch
  // starts, so even a fetch that ends at once answers it.
  const bool fetching = fetching_.contains(url);
  fetching_[url].append(promise);
  if (!fetching) fetchInto(url);
  return promise->future();
}

QCoro::Task<void> ArtworkImages::fetchInto(QString url) {
  QByteArray bytes;
  try {
    auto request = fetchArtwork(QUrl(url));
    const auto answer = co_await request;
    // An exception, no answer or another status leaves bytes empty; the decode then yields a null
    // image and store() marks the key failed until evict().
    if (answer && answer->status == 200) bytes = answer->body;
  } catch (...) {
  }
  for (const auto& promise : fetching_.take(url)) {
    promise->addResult(bytes);
    promise->finish();
  }
}

void ArtworkImages::store(const QString& key, const QString& location, const QImage& image) {
  if (image.isNull()) {
    failed_.insert(key);
    return;
  }
  // Asked for at sizes above its own, a picture decodes at its own size each time: one
  // copy of its pixels serves all those keys.
  QImage kept = image;
  for (const QString& other : keysByLocation_.value(location))
    if (const QImage* same = other != key ? images_.object(other) : nullptr;
        same && *same == image) {
      kept = *same;
      break;
    }
  // QCache owns the new QImage, which shares its pixels with kept. 300x300 at 4 bytes a pixel
  // costs 351; a tiny picture costs 1 rather than 0.
  images_.insert(key, new QImage(kept), int(std::max<qsizetype>(1, kept.sizeInBytes() / 1024)));
}

void ArtworkImages::dropUnshared(const ArtworkSource& source, QSize px, ArtworkScaling scaling) {
  const QString key = keyOf(source, px, scaling);
  // isDetached() is true when the cache entry is the sole holder of the pixels; a view's copy, or
  // another key sharing them through store(), keeps the picture.
  if (const QImage* img = images_.object(key); img && img->isDetached()) images_.remove(key);
}

void ArtworkImages::evict(const QString& location) {
  locationEpoch_[location] += 1;
  for (const QString& key : keysByLocation_.take(location)) {
    images_.remove(key);
    failed_.remove(key);
    pending_.remove(key);
  }
}
