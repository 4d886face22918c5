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

VizArtworkFeed::Finder VizArtworkFeed::storeFinder() {
  Finder f;
  f.remote = [](VizTrackArt art) -> QCoro::Task<std::optional<QString>> {
    co_return co_await ArtworkCache::instance().getPath(art.artworkUrl, art.album, true,
                                                        art.albumDir);
  };
  f.local = [](QString file) -> QCoro::Task<std::optional<QString>> {
    co_return co_await ArtworkCache::instance().findLocalArtwork(file);
  };
  return f;
}

QList<VizArtworkFeed::Frame> VizArtworkFeed::decodeFrames(const QString& path) {
  QList<Frame> out;
  if (!isAcceptableImageFile(path)) return out;
  QImageReader reader(path);
  reader.setAutoTransform(true);
  QSize size = reader.size();
  if (size.isValid() && (size.width() > kMaxSide || size.height() > kMaxSide)) {
    size.scale(kMaxSide, kMaxSide, Qt::KeepAspectRatio);
    reader.setScaledSize(size);
  }
  while (out.size() < kMaxFrames) {
    QImage img = reader.read();
    if (img.isNull()) break;
    out << Frame{img.convertToFormat(QImage::Format_RGBA8888), reader.nextImageDelay()};
    if (!reader.supportsAnimation() || reader.imageCount() == 1 || !reader.canRead()) break;
  }
  return out;
}

VizArtworkFeed::VizArtworkFeed(QuavenAudio& audio, Finder finder, QObject* parent)
    : QObject(parent), audio_(audio), finder_(std::move(finder)) {
  animTimer_.setSingleShot(true);
  connect(&animTimer_, &QTimer::timeout, this, &VizArtworkFeed::stepAnimation);
}

VizArtworkFeed::~VizArtworkFeed() = default;

void VizArtworkFeed::setTrack(const VizTrackArt& art) {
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
  QPointer<VizArtworkFeed> self(this);
  const VizTrackArt art = art_;
  const QString key = art.key();
  loading_ = true;
  animTimer_.stop();
  frames_.clear();
  try {
    std::optional<QString> path;
    if (!art.artworkUrl.isEmpty() && finder_.remote) path = co_await finder_.remote(art);
    if (!self) co_return;
    if (!path && !art.localFilePath.isEmpty() && finder_.local)
      path = co_await finder_.local(art.localFilePath);
    if (!self) co_return;
    if (artKey_ == key) {
      if (!path) {
        audio_.vizClearArtwork();
        // The store may be downloading it: wait for that download once per track.
        if (!art.artworkUrl.isEmpty() && waitedKey_ != key) {
          waitedKey_ = key;
          waitingUrl_ = art.artworkUrl;
        }
      } else {
        const QString file = *path;
        QList<Frame> frames = co_await QtConcurrent::run([file] { return decodeFrames(file); });
        if (!self) co_return;
        if (artKey_ == key) {
          if (frames.isEmpty()) {
            audio_.vizClearArtwork();
          } else {
            frames_ = std::move(frames);
            frameIndex_ = 0;
            upload(frames_.first());
            if (frames_.size() > 1) animTimer_.start(std::max(20, frames_.first().delayMs));
          }
        }
      }
    }
  } catch (const std::exception& e) {
    if (!self) co_return;
    logLine(logVisualizers(),
            QStringLiteral("[viz] artwork load failed: %1").arg(QString::fromUtf8(e.what())));
    audio_.vizClearArtwork();
  }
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
  for (int y = 0; y < img.height(); ++y)
    bytes.append(reinterpret_cast<const char*>(img.constScanLine(y)), img.width() * 4);
  audio_.vizSetArtwork(bytes, img.width(), img.height(), opacity_);
  ++uploads_;
}

void VizArtworkFeed::stepAnimation() {
  if (frames_.size() < 2) return;
  frameIndex_ = (frameIndex_ + 1) % int(frames_.size());
  upload(frames_[frameIndex_]);
  animTimer_.start(std::max(20, frames_[frameIndex_].delayMs));
}
