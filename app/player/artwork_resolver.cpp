/*
 * Decides which picture stands for an artwork reference and keeps that answer current. Setting a
 * reference or a change of the store's generation starts a resolve, which settles at once when the
 * answer is known and otherwise continues in a coroutine. Each resolve takes a new serial number,
 * and a coroutine checks it after every wait before touching the object. Results pass through
 * settle, which compares the shown source before and after.
 */
#include "player/artwork_resolver.h"

#include "player/artwork_cache.h"
#include "player/sound_platform.h"

#include <QFileInfo>
#include <QPointer>

QString placeholderKey(const QString& assetPath) {
  return QStringLiteral("placeholder:") + assetPath;
}

bool artworkKeyIsRealCover(const QString& key) {
  return !key.startsWith(QLatin1String("placeholder:"));
}

QString placeholderAssetFor(const ArtworkRef& ref) {
  // The first name present decides: file name, then music file, then address.
  const QString& path = !ref.fileName.isEmpty()        ? ref.fileName
                        : !ref.localFilePath.isEmpty() ? ref.localFilePath
                                                       : ref.url;
  return platformAssetFor(ref.backend, path, ref.platformName);
}

QString reportKeyOf(const ArtworkSource& source) {
  return source.kind == ArtworkSource::Kind::Asset ? placeholderKey(source.location)
                                                   : source.location;
}

std::optional<QString> immediateArtworkPath(const ArtworkRef& ref) {
  if (ref.url.isEmpty()) return std::nullopt;
  if (!isRemoteArtworkUrl(ref.url))
    return QFileInfo(ref.url).isFile() ? std::optional<QString>(ref.url) : std::nullopt;
  return ArtworkCache::instance().localPathFor(ref.url);
}

// Takes the reference by value, since it is read again after the waits.
QCoro::Task<std::optional<QString>> resolveArtworkPath(ArtworkRef ref) {
  auto& cache = ArtworkCache::instance();
  if (!ref.url.isEmpty()) {
    // A local address that does not exist ends here; the music file's own pictures are not tried.
    if (!isRemoteArtworkUrl(ref.url))
      co_return QFileInfo(ref.url).isFile() ? std::optional<QString>(ref.url) : std::nullopt;
    auto lookup = cache.getPath(ref.url, ref.album, ref.priority, ref.albumDir, ref.localFilePath);
    if (auto path = co_await lookup) co_return path;
    auto download = cache.awaitDownload(ref.url);
    co_return co_await download;
  }
  if (ref.localFilePath.isEmpty()) co_return std::nullopt;
  auto local = cache.findLocalArtwork(ref.localFilePath);
  if (auto path = co_await local) co_return path;
  auto embedded = cache.findEmbeddedArtwork(ref.localFilePath);
  co_return co_await embedded;
}

ArtworkResolver::ArtworkResolver(QObject* parent)
    : QObject(parent), generationSeen_(ArtworkCache::instance().generation()) {
  connect(&ArtworkCache::instance(), &ArtworkCache::generationChanged, this, [this](int g) {
    if (g == generationSeen_) return;
    generationSeen_ = g;
    resolve(false);
  });
}

void ArtworkResolver::setRef(const ArtworkRef& ref) {
  // Only these two fields start a new lookup; the others can at most change the placeholder. A
  // serial of 0 means nothing was resolved yet, so even an empty first reference goes through
  // resolve.
  const bool changed = ref.url != ref_.url || ref.localFilePath != ref_.localFilePath;
  // Taken before ref_ changes, because shown() depends on it.
  const ArtworkSource before = shown();
  ref_ = ref;
  if (changed || serial_ == 0)
    resolve(true);
  else if (shown() != before)
    emit shownChanged();  // another placeholder
}

ArtworkSource ArtworkResolver::placeholder() const {
  return ArtworkSource::asset(placeholderAssetFor(ref_));
}

ArtworkSource ArtworkResolver::shown() const {
  if (shownPath_) return ArtworkSource::file(*shownPath_);
  if (looking_) return {};
  if (isRemoteArtworkUrl(ref_.url)) return ArtworkSource::remote(ref_.url);
  return placeholder();
}

// The path and the looking flag change together, so views are never told of a state between the
// two.
void ArtworkResolver::settle(std::optional<QString> path, bool looking) {
  const ArtworkSource before = shown();
  shownPath_ = std::move(path);
  looking_ = looking;
  if (shown() != before) emit shownChanged();
}

void ArtworkResolver::resolve(bool refChanged) {
  // Outdates every running coroutine, also when this call returns early below.
  const quint64 serial = ++serial_;
  const std::optional<QString> kept = refChanged ? std::nullopt : shownPath_;
  if (!ref_.url.isEmpty() && !isRemoteArtworkUrl(ref_.url)) {
    settle(immediateArtworkPath(ref_), false);  // a local image address: nothing else is asked
    return;
  }
  if (ref_.url.isEmpty() && ref_.localFilePath.isEmpty()) {
    settle(std::nullopt, false);
    return;
  }
  if (auto now = immediateArtworkPath(ref_)) {
    settle(now, false);
    if (!ref_.priority) return;  // a priority view still asks the store, to revalidate
  } else {
    settle(kept, true);  // keeps the current picture while looking after a generation change
  }
  resolveAsync(serial);
}

QCoro::Task<void> ArtworkResolver::resolveAsync(quint64 serial) {
  // The resolver may be destroyed during a wait, so self is tested before the member serial_ is
  // read.
  QPointer<ArtworkResolver> self(this);
  const ArtworkRef ref = ref_;
  auto& cache = ArtworkCache::instance();
  try {
    if (isRemoteArtworkUrl(ref.url)) {
      auto lookup =
          cache.getPath(ref.url, ref.album, ref.priority, ref.albumDir, ref.localFilePath);
      auto path = co_await lookup;
      if (!self || serial != serial_) co_return;
      settle(path, false);  // none: the remote picture is shown while the file downloads
      if (path) co_return;
      auto download = cache.awaitDownload(ref.url);
      path = co_await download;
      // Without a downloaded file nothing is settled again, and the remote picture stays shown.
      if (!self || serial != serial_ || !path) co_return;
      settle(path, false);
    } else {
      // resolve has already handled local and empty addresses, so only the music file's pictures
      // are looked for here.
      auto lookup = resolveArtworkPath(ref);
      const auto path = co_await lookup;
      if (!self || serial != serial_) co_return;
      settle(path, false);
    }
  } catch (const std::exception&) {
    // Ends the looking state, so the view falls back to the remote picture or placeholder; an
    // outdated run leaves the newer one's state alone.
    if (self && serial == serial_) settle(std::nullopt, false);
  }
}
