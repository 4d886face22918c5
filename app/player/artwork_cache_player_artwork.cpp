/*
 * Passes the player core's artwork requests on to the process-wide ArtworkCache, and its
 * placeholder requests to free functions of the sound platform code. The lookups hand back the
 * cache's own answer or task unchanged. Only fetch chains two cache calls: a lookup, then a wait
 * for the download that lookup may have started.
 */
#include "player/artwork_cache_player_artwork.h"

#include "player/artwork_cache.h"
#include "player/sound_platform.h"

// Every awaited task is a named local first (see artwork_cache.cpp).

std::optional<QString> ArtworkCachePlayerArtwork::cachedPathFor(QString url) {
  return ArtworkCache::instance().localPathFor(url);
}

QCoro::Task<std::optional<QString>> ArtworkCachePlayerArtwork::fetch(QString url, QString album,
                                                                     QString albumDir,
                                                                     QString localFilePath,
                                                                     int timeoutMs) {
  ArtworkCache& cache = ArtworkCache::instance();
  auto known = cache.getPath(url, album, true, albumDir, localFilePath);
  if (std::optional<QString> path = co_await std::move(known)) co_return path;
  // No path yet means getPath may have put a download in flight for this address, so the order
  // matters: waiting first could find nothing to wait for.
  auto landed = cache.awaitDownload(url, timeoutMs);
  co_return co_await std::move(landed);
}

QCoro::Task<std::optional<QString>> ArtworkCachePlayerArtwork::findLocal(QString musicFile) {
  return ArtworkCache::instance().findLocalArtwork(std::move(musicFile));
}

QCoro::Task<std::optional<QString>> ArtworkCachePlayerArtwork::findEmbedded(QString musicFile) {
  return ArtworkCache::instance().findEmbeddedArtwork(std::move(musicFile));
}

QCoro::Task<std::optional<QString>> ArtworkCachePlayerArtwork::storeEmbedded(QString musicFile,
                                                                             QByteArray bytes,
                                                                             QString mime) {
  return ArtworkCache::instance().storeEmbeddedArtwork(std::move(musicFile), std::move(bytes),
                                                       std::move(mime));
}

QString ArtworkCachePlayerArtwork::placeholderAssetFor(QString backend, QString path,
                                                       QString platformName) {
  return ::platformAssetFor(backend, path, platformName);
}

QHash<QString, QString> ArtworkCachePlayerArtwork::writePlaceholderFiles(QString folder,
                                                                         QString* error) {
  // The leading :: is needed: inside the class the plain name finds this two-argument member, not
  // the free function.
  PlaceholderFiles files = ::writePlaceholderFiles(folder);
  // Written on success too, so text the caller left there does not survive; null skips it.
  if (error) *error = files.error;
  return files.byAsset;
}
