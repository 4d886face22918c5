// Three generated modules queued and played by the real engine through the player core,
// heard through SDL's disk driver: both hand-offs are adopted without a reload, and the
// capture has no gap where one module gives way to the next.

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cmath>
#include <cstdlib>

#include "audio_fixtures.h"
#include "engine/quaven_audio.h"
#include "playback/player_controller.h"
#include "playback/quaven_audio_player_engine.h"
#include "playback/queue_controller.h"
#include "player_fakes.h"

namespace {

namespace fx = qa::fixtures;

// Counts what reaches the engine, forwarding everything.
class CountingEngine : public QuavenAudioPlayerEngine {
public:
  using QuavenAudioPlayerEngine::QuavenAudioPlayerEngine;
  int loads = 0;
  bool loadFile(const QString& p) override {
    ++loads;
    return QuavenAudioPlayerEngine::loadFile(p);
  }
};

TEST(Gapless, QueueOfThreeModulesHandsOffWithoutGapOrReload) {
  const std::string dir = fx::scratchDir("player_gapless");
  const std::string capture = dir + "/capture.raw";
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);

  QList<TrackRecord> tracks;
  double total = 0;
  const int rows[] = {16, 12, 20};
  for (int i = 0; i < 3; ++i) {
    fx::ModSpec spec;
    spec.rows = rows[i];
    spec.title = "Part " + std::to_string(i);
    const std::string path = dir + "/part" + std::to_string(i) + ".mod";
    fx::writeFile(path, fx::mod(spec));
    total += fx::modSeconds(spec);
    tracks << localRecord(QString::fromStdString(path), QString::number(i));
  }

  std::unique_ptr<QuavenAudio> audio = QuavenAudio::bind();
  ASSERT_TRUE(audio->init());
  ASSERT_TRUE(audio->nextFileAvailable());
  CountingEngine engine(*audio);
  TestSettings settings;
  settings.set("playback.silence_skip", false);
  PlayerController ctl(&engine);
  QueueController queue(&ctl, &engine, nullptr);
  int adoptions = 0;
  QObject::connect(&ctl, &PlayerController::handoffDetected, [&] { ++adoptions; });

  queue.startLocalTrackQueue(tracks, 0);
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ctl.tick();
    if (queue.index() == 2 && !ctl.isPlaying() && !engine.isPlaying()) break;
  }
  EXPECT_EQ(queue.index(), 2);
  EXPECT_EQ(adoptions, 2);
  EXPECT_EQ(engine.loads, 1) << "each hand-off adopted without loading the file again";
  EXPECT_EQ(ctl.filePath(), tracks[2].filePath);
  audio->uninit();  // closes the capture

  const auto all = fx::readCapture(capture);
  size_t first = all.size(), last = 0;
  for (size_t i = 0; i < all.size(); i += 2)
    if (std::fabs(all[i]) > 1e-3f) {
      first = std::min(first, i / 2);
      last = i / 2;
    }
  ASSERT_LT(first, last);
  const double heardSecs = double(last - first + 1) / 48000.0;
  EXPECT_NEAR(heardSecs, total, 0.05) << "nothing added between the parts";
  constexpr size_t window = 240;  // 5 ms
  for (size_t f = first; f + window <= last; f += window) {
    float peak = 0;
    for (size_t k = f; k < f + window; ++k) peak = std::max(peak, std::fabs(all[k * 2]));
    ASSERT_GT(peak, 0.01f) << "gap at " << double(f - first) / 48000.0 << " s";
  }
}

// The shell builds the player while the engine is still starting: building it reaches no
// engine call, and the first call finishes the start, once.
TEST(EngineStartGate, FirstEngineCallFinishesTheStartOnce) {
  std::unique_ptr<QuavenAudio> audio = QuavenAudio::bind();
  QuavenAudioPlayerEngine engine(*audio);
  int finished = 0;
  engine.setStartGate([&] { ++finished; });
  TestSettings settings;
  PlayerController ctl(&engine);
  QueueController queue(&ctl, &engine, nullptr);
  EXPECT_FALSE(ctl.hasFile());
  EXPECT_EQ(finished, 0);
  engine.isPlaying();
  engine.positionSeconds();
  EXPECT_EQ(finished, 1);
}

}  // namespace

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
