/*
 * Chooses the picture for each list row and answers a paint without waiting. image() keeps one Row
 * per reference; when no file is known at once, resolveRow() looks for it in the background and
 * changes the row. decoded() takes pictures from ArtworkImages and notes in waiting_ the keys not
 * there yet. Row changes and awaited keys both lead through changedSoon() to updated, after which
 * image() must be asked again.
 */
#include "player/artwork_list_images.h"

#include "player/artwork_cache.h"

#include <QPointer>
#include <QTimer>

namespace {
// The null character keeps neighbouring fields apart, so "ab","c" and "a","bc" differ. References
// that differ only in priority share a row.
QString rowId(const ArtworkRef& r) {
  return QStringList{r.url,      r.localFilePath, r.album,  r.albumDir,
                     r.fileName, r.platformName,  r.backend}
      .join(QChar(0));
}
}  // namespace

ArtworkListImages::ArtworkListImages(QObject* parent)
    : QObject(parent), coalesce_(new QTimer(this)) {
  coalesce_->setSingleShot(true);
  coalesce_->setInterval(16);
  connect(coalesce_, &QTimer::timeout, this, &ArtworkListImages::updated);
  connect(&ArtworkImages::instance(), &ArtworkImages::ready, this, [this](const QString& key) {
    if (waiting_.remove(key)) changedSoon();
  });
  connect(&ArtworkCache::instance(), &ArtworkCache::generationChanged, this, [this] {
    ++epoch_;
    rows_.clear();
    changedSoon();
  });
}

void ArtworkListImages::changedSoon() {
  // A running timer is not restarted, so steady changes cannot put the signal off: changes at 0, 5
  // and 12 ms give one updated at about 16.
  if (!coalesce_->isActive()) coalesce_->start();
}

QImage ArtworkListImages::image(const ArtworkRef& ref, QSize px) {
  const QString id = rowId(ref);
  auto it = rows_.find(id);
  if (it == rows_.end()) {
    Row row;
    row.placeholder = ArtworkSource::asset(placeholderAssetFor(ref));
    bool lookUp = false;
    if (auto now = immediateArtworkPath(ref))
      row.shown = ArtworkSource::file(*now);
    else if (ref.url.isEmpty() ? ref.localFilePath.isEmpty() : !isRemoteArtworkUrl(ref.url))
      row.shown = row.placeholder;  // nothing to look up, or a local image that is gone
    else
      lookUp = true;
    it = rows_.insert(id, row);
    // After the row is in place: a lookup may answer before it returns.
    if (lookUp) resolveRow(id, ref, epoch_);
    it = rows_.find(id);
  }
  const Row& row = it.value();
  if (row.shown.isNull()) return {};  // still looking: nothing rather than a wrong picture
  if (row.shown != row.placeholder) {
    // Asked here before decoded(), whose null image would not tell a failed decode from one still
    // under way.
    const auto state = ArtworkImages::instance().cached(row.shown, px);
    if (!state) return decoded(row.shown, px);  // decoding: nothing yet
    if (!state->isNull()) return *state;
  }
  return decoded(row.placeholder, px);  // no picture, or it failed to decode
}

QImage ArtworkListImages::decoded(const ArtworkSource& source, QSize px) {
  auto& images = ArtworkImages::instance();
  if (auto img = images.cached(source, px)) return *img;
  // Noted before the request, as ready may be emitted inside it. The key must carry Cover, the
  // scaling request() defaults to, or it would not match.
  waiting_.insert(ArtworkImages::keyOf(source, px, ArtworkScaling::Cover));
  images.request(source, px);
  return {};
}

QCoro::Task<void> ArtworkListImages::resolveRow(QString id, ArtworkRef ref, quint64 epoch) {
  // The list may be gone or epoch_ changed after a co_await, so self is tested first and the epoch
  // next; rows are found again by id.
  QPointer<ArtworkListImages> self(this);
  auto& cache = ArtworkCache::instance();
  std::optional<QString> path;
  try {
    if (isRemoteArtworkUrl(ref.url)) {
      auto lookup =
          cache.getPath(ref.url, ref.album, ref.priority, ref.albumDir, ref.localFilePath);
      path = co_await lookup;
      if (!self || epoch != epoch_) co_return;
      if (!path) {
        // The remote picture is shown while the file downloads.
        if (auto it = rows_.find(id); it != rows_.end()) it->shown = ArtworkSource::remote(ref.url);
        changedSoon();
        auto download = cache.awaitDownload(ref.url);
        path = co_await download;
        if (!self || epoch != epoch_ || !path) co_return;
      }
    } else {
      auto lookup = resolveArtworkPath(ref);
      path = co_await lookup;
      if (!self || epoch != epoch_) co_return;
    }
  } catch (const std::exception&) {
    if (!self || epoch != epoch_) co_return;
  }
  if (auto it = rows_.find(id); it != rows_.end())
    it->shown = path ? ArtworkSource::file(*path) : it->placeholder;
  changedSoon();
}
