/*
 * Finds, decodes and uploads a track's picture, then steps its frames if it has several. One load
 * runs at a time: setTrack() during a load only replaces the wanted key, and load() compares that
 * key after its waits and starts over when it differs. If no path was found for a track with an
 * address, the feed remembers the address, and downloadEnded() starts the load again.
 */
#include "visualizers/viz_artwork_feed.h"

#include "engine/quaven_audio.h"
#include "platform/app_log.h"
#include "player/artwork_cache.h"
#include "player/artwork_decode.h"

#include <QCoro/QCoroFuture>
#include <QImageReader>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {
// The store's lookups never let an exception into the feed's coroutine: a failure reads as
// "no picture".
QCoro::Task<std::optional<QString>> guarded(QCoro::Task<std::optional<QString>> task) {
  try {
    std::optional<QString> found = co_await task;
    co_return found;
  } catch (const std::exception& e) {
    logLine(logVisualizers(),
            QStringLiteral("[viz] artwork lookup failed: %1").arg(QString::fromUtf8(e.what())));
    co_return std::nullopt;
  }
}
}  // namespace

VizArtworkFeed::Finder VizArtworkFeed::storeFinder() {
  Finder f;
  f.remote = [](const VizTrackArt& art) {
    return guarded(ArtworkCache::instance().getPath(art.artworkUrl, art.album, true, art.albumDir));
  };
  f.local = [](const QString& file) {
    return guarded(ArtworkCache::instance().findLocalArtwork(file));
  };
  return f;
}

QList<VizArtworkFeed::Frame> VizArtworkFeed::decodeFrames(const QString& path) {
  QList<Frame> out;
  if (!isAcceptableImageFile(path)) return out;
  QImageReader reader(path);
  reader.setAutoTransform(true);
  QSize size = reader.size();
  // The scaled size is set before the first read, so decoding already delivers the smaller frame:
  // 2048 by 1024 becomes 1024 by 512.
  if (size.isValid() && (size.width() > kMaxSide || size.height() > kMaxSide)) {
    size.scale(kMaxSide, kMaxSide, Qt::KeepAspectRatio);
    reader.setScaledSize(size);
  }
  while (out.size() < kMaxFrames) {
    QImage img = reader.read();
    if (img.isNull()) break;
    out << Frame{img.convertToFormat(QImage::Format_RGBA8888), reader.nextImageDelay()};
    // A still picture leaves after one read; an animation goes on until nothing more can be read
    // or the frame limit is reached.
    if (!reader.supportsAnimation() || reader.imageCount() == 1 || !reader.canRead()) break;
  }
  return out;
}

VizArtworkFeed::VizArtworkFeed(QuavenAudio& audio, Finder finder, QObject* parent)
    : QObject(parent), audio_(audio), finder_(std::move(finder)) {
  // Single shot, because frames have their own delays: stepAnimation() starts the timer anew each
  // time.
  animTimer_.setSingleShot(true);
  connect(&animTimer_, &QTimer::timeout, this, &VizArtworkFeed::stepAnimation);
}

VizArtworkFeed::~VizArtworkFeed() = default;

void VizArtworkFeed::setTrack(const VizTrackArt& art) {
  // The key holds the address and the file path, so a change of album or folder alone does not
  // reload.
  if (art.key() == artKey_ && !artKey_.isEmpty()) return;
  art_ = art;
  artKey_ = art.key();
  waitingUrl_.clear();
  if (loading_) return;  // the running load sees the new key when it ends
  load();
}

void VizArtworkFeed::downloadEnded(const QString& url) {
  if (waitingUrl_.isEmpty() || url != waitingUrl_) return;
  waitingUrl_.clear();
  if (!loading_) load();
}

QCoro::Task<void> VizArtworkFeed::load() {
  // The feed may be destroyed while the coroutine is suspended, so self is checked before members
  // are touched again.
  QPointer<VizArtworkFeed> self(this);
  // A copy, since setTrack() can replace art_ during a wait.
  const VizTrackArt art = art_;
  const QString key = art.key();
  loading_ = true;
  animTimer_.stop();
  frames_.clear();
  std::optional<QString> path;
  // Each task is named before it is awaited: g++ 12 destroys a temporary awaited task twice.
  if (!art.artworkUrl.isEmpty() && finder_.remote) {
    auto task = finder_.remote(art);
    path = co_await task;
  }
  if (!self) co_return;
  if (!path && !art.localFilePath.isEmpty() && finder_.local) {
    auto task = finder_.local(art.localFilePath);
    path = co_await task;
  }
  if (!self) co_return;
  QList<Frame> frames;
  // A picture for a track that is no longer wanted is not decoded.
  if (path && artKey_ == key) {
    const QString file = *path;
    // The worker gets its own copy of the path and touches no member.
    QFuture<QList<Frame>> decoding = QtConcurrent::run([file] { return decodeFrames(file); });
    frames = co_await decoding;
    if (!self) co_return;
  }
  if (artKey_ == key) {
    if (!frames.isEmpty()) {
      frames_ = std::move(frames);
      frameIndex_ = 0;
      upload(frames_.first());
      if (frames_.size() > 1) animTimer_.start(std::max(20, frames_.first().delayMs));
    } else {
      audio_.vizClearArtwork();
      // The store may be downloading it: wait for that download, once per track.
      if (!path && !art.artworkUrl.isEmpty() && waitedKey_ != key) {
        // waitedKey_ outlasts the wait, so a second miss for this track does not wait again.
        waitedKey_ = key;
        waitingUrl_ = art.artworkUrl;
      }
    }
  }
  // Cleared before a restart; loadFinished is emitted only by a load whose key is still current.
  loading_ = false;
  if (artKey_ != key) {
    load();
    co_return;
  }
  emit loadFinished();
}

void VizArtworkFeed::upload(const Frame& f) {
  const QImage& img = f.image;
  QByteArray bytes;
  bytes.reserve(img.width() * img.height() * 4);
  // Copying width * 4 bytes per row packs the rows tightly, whatever the image's stride.
  for (int y = 0; y < img.height(); ++y)
    bytes.append(reinterpret_cast<const char*>(img.constScanLine(y)), img.width() * 4);
  // The opacity goes along with the picture, so a new value from setOpacity() takes effect here at
  // the next upload.
  audio_.vizSetArtwork(bytes, img.width(), img.height(), opacity_);
  ++uploads_;
}

void VizArtworkFeed::stepAnimation() {
  if (frames_.size() < 2) return;
  frameIndex_ = (frameIndex_ + 1) % int(frames_.size());
  upload(frames_[frameIndex_]);
  animTimer_.start(std::max(20, frames_[frameIndex_].delayMs));
}
