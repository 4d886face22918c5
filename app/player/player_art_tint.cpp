/*
 * Finds the current track's artwork file and tint, and publishes the tint through PlayerTint. A
 * track change first shows what the memos hold, then resolveTint looks the artwork up again and
 * hands each image it finds to applyTint. Both are coroutines that may finish after the track has
 * changed or the object is gone, so they check a QPointer and currentPath_ before touching
 * members.
 */
#include "player/player_art_tint.h"

#include "player/artwork_cache.h"
#include "player/artwork_resolver.h"
#include "player/player_tint.h"
#include "player/sound_platform.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QtConcurrent>

namespace {

// Per track file, for the run.
QHash<QString, std::optional<QString>>& artPathMemo() {
  static QHash<QString, std::optional<QString>> m;
  return m;
}
QHash<QString, std::optional<ArtworkTint>>& artColorMemo() {
  static QHash<QString, std::optional<ArtworkTint>> m;
  return m;
}

bool isRemote(const QString& url) { return url.startsWith(QLatin1String("http")); }

}  // namespace

PlayerArtTint::PlayerArtTint(QObject* parent) : QObject(parent) {}

PlayerArtTint::~PlayerArtTint() { PlayerTint::clear(); }

void PlayerArtTint::forgetMemos() {
  artPathMemo().clear();
  artColorMemo().clear();
}

void PlayerArtTint::trackChanged(const PlayerTrackArt& track) {
  if (track.path == currentPath_) return;
  currentPath_ = track.path;
  emit currentPathChanged();
  artPath_ = artPathMemo().value(track.path);
  setArtColor(artColorMemo().value(track.path));
  if (!track.path.isEmpty()) resolveTint(track);
}

// Takes the track by value, since the coroutine runs on after trackChanged has returned and its
// reference may have died.
QCoro::Task<void> PlayerArtTint::resolveTint(PlayerTrackArt track) {
  QPointer<PlayerArtTint> self(this);
  const QString path = track.path;
  const QString url = track.artworkUrl;
  std::optional<QString> file;
  try {
    auto& cache = ArtworkCache::instance();
    if (!url.isEmpty() && !isRemote(url)) {
      // The file check runs on a pool thread, so a slow disk does not hold up the caller.
      auto stat = QtConcurrent::run(
          [url] { return QFileInfo(url).isFile() ? std::optional<QString>(url) : std::nullopt; });
      file = co_await stat;
    } else if (url.isEmpty()) {
      auto local = cache.findLocalArtwork(path);
      file = co_await local;
      if (!file) {
        auto embedded = cache.findEmbeddedArtwork(path);
        file = co_await embedded;
      }
    } else {
      auto lookup = cache.getPath(url, track.album, true, track.albumDir, path);
      file = co_await lookup;
    }
  } catch (const std::exception&) {
    file.reset();
  }
  if (!self) co_return;
  artPathMemo().insert(path, file);
  // A late answer for an earlier track still enters the memo, but must not replace the current
  // track's path.
  if (path == currentPath_) artPath_ = file;
  if (file) {
    auto apply = applyTint(path, ArtworkSource::file(*file), *file);
    co_await apply;
    co_return;
  }
  // Without a file the placeholder's tint comes first; a remote url then refines it twice, from
  // the url and from the finished download.
  const QString asset = platformAssetFor(track.backend, path, track.platformLabel);
  auto fromPlaceholder = applyTint(path, ArtworkSource::asset(asset), placeholderKey(asset));
  co_await fromPlaceholder;
  if (!self || !isRemote(url)) co_return;
  auto fromRemote = applyTint(path, ArtworkSource::remote(url), url);
  co_await fromRemote;
  if (!self) co_return;
  auto download = ArtworkCache::instance().awaitDownload(url);
  const auto landed = co_await download;
  if (!self || !landed) co_return;
  auto fromFile = applyTint(path, ArtworkSource::file(*landed), *landed);
  co_await fromFile;
}

QCoro::Task<void> PlayerArtTint::applyTint(QString path, ArtworkSource image, QString key) {
  QPointer<PlayerArtTint> self(this);
  auto extraction = ArtworkPalette::tint(image, key);
  const auto tint = co_await extraction;
  // The user may have skipped on during the extraction; a tint for another track is dropped and
  // not memoised.
  if (!self || path != currentPath_) co_return;
  artColorMemo().insert(path, tint);
  if (tint != tint_) setArtColor(tint);
}

void PlayerArtTint::setArtColor(const std::optional<ArtworkTint>& tint) {
  tint_ = tint;
  // Published before the signal, so that a slot reading PlayerTint finds the new colours; no tint
  // publishes two empty values.
  PlayerTint::publish(tint ? std::optional<QColor>(tint->primary) : std::nullopt,
                      tint ? tint->accent : std::nullopt);
  emit tintChanged();
}
