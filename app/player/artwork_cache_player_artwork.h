#pragma once
// ArtworkCachePlayerArtwork: the player core's artwork service answered by the one
// ArtworkCache and the platform placeholder pictures. Stateless; the store's operations
// run on the UI thread, the placeholder ones on any thread.

#include "playback/player_services.h"

class ArtworkCachePlayerArtwork final : public PlayerArtwork {
public:
  std::optional<QString> cachedPathFor(QString url) override;
  QCoro::Task<std::optional<QString>> fetch(QString url, QString album, QString albumDir,
                                            QString localFilePath, int timeoutMs) override;
  QCoro::Task<std::optional<QString>> findLocal(QString musicFile) override;
  QCoro::Task<std::optional<QString>> findEmbedded(QString musicFile) override;
  QCoro::Task<std::optional<QString>> storeEmbedded(QString musicFile, QByteArray bytes,
                                                    QString mime) override;
  QString placeholderAssetFor(QString backend, QString path, QString platformName) override;
  QHash<QString, QString> writePlaceholderFiles(QString folder, QString* error) override;
};
