// A podium primed by the download routine goes to the load of its own song only.

#include <gtest/gtest.h>

#include "playback/track_enrichment.h"

namespace {

TEST(TrackEnrichment, APrimedPodiumGoesOnlyToItsOwnSong) {
  CompoPodium second;
  second.rank = 2;
  const struct {
    QString primedFor, loaded;
    bool kept;
  } cases[] = {{"song-a#3", "song-a", true}, {"song-a", "song-b", false}, {"", "song-a", false}};
  for (const auto& c : cases) {
    TrackEnrichment::primePodium(c.primedFor, second);
    EXPECT_EQ(TrackEnrichment::takePrimedPodium(c.loaded).has_value(), c.kept)
        << c.primedFor.toStdString() << " / " << c.loaded.toStdString();
    EXPECT_FALSE(TrackEnrichment::takePrimedPodium(c.primedFor)) << "the slot is emptied";
  }
}

}  // namespace
