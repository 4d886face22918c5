/*
 * Takes a snapshot of the controller's track fields into a new ArtworkRef on each call.
 */
#include "player/current_track_art.h"

#include "playback/player_controller.h"

ArtworkRef currentTrackArtwork(const PlayerController& c, bool priority) {
  ArtworkRef ref;
  ref.url = c.artworkUrl();
  ref.album = c.album();
  ref.localFilePath = c.filePath();
  ref.albumDir = c.artworkTargetDir();
  // A path without a slash is kept whole.
  ref.fileName = c.filePath().section(QLatin1Char('/'), -1);
  ref.platformName = c.platformName();
  ref.backend = c.backendName();
  ref.priority = priority;
  return ref;
}
