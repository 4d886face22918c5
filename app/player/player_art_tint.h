#pragma once
// PlayerArtTint: the player screen's artwork colours for the current track. On each track
// change it finds the track's picture (local file, embedded picture, downloaded cover; else
// the platform placeholder, then the remote picture, then the downloaded file, each
// recolouring only when the colour changes), asks ArtworkPalette for its tint and
// publishes it to PlayerTint. Tints and picture files are remembered per track for the run,
// so a track seen before is coloured at once. Answers for a track that is no longer
// current are dropped. Owned by the player screen; publishing stops (PlayerTint cleared)
// when it goes. UI thread.

#include "player/artwork_images.h"
#include "player/artwork_palette.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

// What the player controller says about the current track's artwork.
struct PlayerTrackArt {
  QString path;  // the loaded file; "" when nothing is loaded
  QString artworkUrl;
  QString album;
  QString albumDir;
  QString backend;
  QString platformLabel;
};

class PlayerArtTint : public QObject {
  Q_OBJECT
public:
  explicit PlayerArtTint(QObject* parent = nullptr);
  ~PlayerArtTint() override;

  // The controller changed; nothing happens while the file stays the same.
  void trackChanged(const PlayerTrackArt& track);

  const QString& currentPath() const { return currentPath_; }
  const std::optional<ArtworkTint>& tint() const { return tint_; }
  const std::optional<QString>& artPath() const { return artPath_; }

signals:
  void tintChanged();
  void currentPathChanged();

private:
  template <class> friend struct TestAccess;
  static void forgetMemos();

  QCoro::Task<void> resolveTint(PlayerTrackArt track);
  QCoro::Task<void> applyTint(QString path, ArtworkSource image, QString key);
  void setArtColor(const std::optional<ArtworkTint>& tint);

  QString currentPath_;
  std::optional<ArtworkTint> tint_;
  std::optional<QString> artPath_;
};
