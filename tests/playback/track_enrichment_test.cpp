// What a load finds out in the background keeps to the load it was started for.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "player_fakes.h"
#include "playback/player_controller.h"
#include "playback/track_enrichment.h"

namespace {

void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TrackLoad localTrack(const QString& path) {
  TrackLoad l;
  l.track.filePath = path;
  l.track.title = QStringLiteral("t");
  return l;
}

// The embedded picture is read while its own file is loaded; a track change during the
// write leaves the next track without it, and the cache file holds its own track's picture.
TEST(TrackEnrichment, EmbeddedArtworkNeverLandsOnTheNextTrack) {
  QTemporaryDir cache;
  TrackEnrichment::setCacheDirForTests(cache.path());
  TestSettings settings;
  FakeEngine engine;
  PlayerController ctl(&engine);

  engine.artworkV = QByteArray("picture of a");
  ASSERT_TRUE(ctl.loadFile(localTrack("/music/a.mod")));
  engine.artworkV.reset();  // b has no picture of its own
  ASSERT_TRUE(ctl.loadFile(localTrack("/music/b.mod")));
  spin(200);
  EXPECT_EQ(ctl.artworkUrl(), QString()) << "a's picture stays a's";
  QFile a(TrackEnrichment::embeddedArtworkPath("/music/a.mod", "image/png"));
  ASSERT_TRUE(a.open(QIODevice::ReadOnly));
  EXPECT_EQ(a.readAll(), QByteArray("picture of a"));

  // Without a track change the picture becomes the track's artwork.
  engine.artworkV = QByteArray("picture of c");
  engine.artworkMimeV = QStringLiteral("image/jpeg");
  ASSERT_TRUE(ctl.loadFile(localTrack("/music/c.mod")));
  spin(200);
  EXPECT_EQ(ctl.artworkUrl(), TrackEnrichment::embeddedArtworkPath("/music/c.mod", "image/jpeg"));
  TrackEnrichment::setCacheDirForTests(QString());
}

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
