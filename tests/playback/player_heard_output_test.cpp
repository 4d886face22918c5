// What leaves the device, measured: files played by the player core on the real engine with
// the settings the user chose, captured through SDL's disk driver. A filtered SID voice on
// each chip model and emulation (level and pitch), the MIDI chorus (level and stereo
// correlation), and where a forced loop of a file without a given length ends.

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "audio_fixtures.h"
#include "engine/quaven_audio.h"
#include "persistence/user_settings.h"
#include "playback/engine_params.h"
#include "playback/player_controller.h"
#include "playback/quaven_audio_player_engine.h"
#include "player_fakes.h"
#include "quaven_audio/backends/fixtures.h"

namespace {

namespace fx = qa::fixtures;
namespace bx = qa::test;

constexpr double kRate = 48000.0;

// Interleaved stereo frames, as the disk driver wrote them.
struct Heard {
  std::vector<float> s;
  size_t frames() const { return s.size() / 2; }
  size_t at(double seconds) const { return std::min(frames(), size_t(seconds * kRate)); }
  float l(size_t f) const { return s[f * 2]; }
  float r(size_t f) const { return s[f * 2 + 1]; }

  // First and one past the last frame above the noise floor.
  std::pair<size_t, size_t> audible() const {
    size_t first = frames(), last = 0;
    for (size_t f = 0; f < frames(); ++f)
      if (std::fabs(l(f)) > 1e-3f || std::fabs(r(f)) > 1e-3f) {
        first = std::min(first, f);
        last = f + 1;
      }
    return {first, last};
  }
  // RMS of both channels in dBFS, the offset taken out: a DC step is no sound.
  double levelDb(size_t from, size_t to) const {
    double ml = 0, mr = 0;
    for (size_t f = from; f < to; ++f) ml += l(f), mr += r(f);
    const double n = double(std::max<size_t>(1, to - from));
    ml /= n, mr /= n;
    double sum = 0;
    for (size_t f = from; f < to; ++f) sum += (l(f) - ml) * (l(f) - ml) + (r(f) - mr) * (r(f) - mr);
    return 10 * std::log10(sum / (2 * n) + 1e-20);
  }
  double correlation(size_t from, size_t to) const {
    double ll = 0, rr = 0, lr = 0;
    for (size_t f = from; f < to; ++f) ll += l(f) * l(f), rr += r(f) * r(f), lr += l(f) * r(f);
    return lr / std::sqrt(ll * rr + 1e-30);
  }
  // The fundamental of the mid signal: the shortest lag whose autocorrelation comes close
  // to the best one between 50 Hz and 2 kHz.
  double pitchHz(size_t from, size_t to) const {
    std::vector<double> m;
    for (size_t f = from; f < to; ++f) m.push_back((l(f) + r(f)) / 2);
    const size_t lo = size_t(kRate / 2000), hi = size_t(kRate / 50);
    if (m.size() < 2 * hi) return 0;
    std::vector<double> ac(hi + 1);
    for (size_t lag = lo; lag <= hi; ++lag) {
      double sum = 0, e1 = 0, e2 = 0;
      for (size_t i = 0; i + lag < m.size(); ++i)
        sum += m[i] * m[i + lag], e1 += m[i] * m[i], e2 += m[i + lag] * m[i + lag];
      ac[lag] = sum / std::sqrt(e1 * e2 + 1e-30);
    }
    const double best = *std::max_element(ac.begin() + long(lo), ac.end());
    for (size_t lag = lo + 1; lag < hi; ++lag)
      if (ac[lag] >= 0.9 * best && ac[lag] >= ac[lag - 1] && ac[lag] >= ac[lag + 1])
        return kRate / double(lag);
    return 0;
  }
};

// What the disk driver has written so far: it writes as the device plays.
double heardSeconds(const std::string& capture) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(capture, ec);
  return ec ? 0.0 : double(bytes) / (2 * sizeof(float)) / kRate;
}

// The player on the real engine, its output going to a capture file of the test's own.
class HeardOutput : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fx::scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    settings.set("playback.silence_skip", false);
  }

  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = dir + "/" + name;
    fx::writeFile(path, bytes);
    return path;
  }

  // Plays `path` as a file of the user's own (no length given) with the settings as they
  // are, until `seconds` of it were heard or the track ended by itself; returns what was
  // heard.
  Heard play(const std::string& path, double seconds, bool* ended = nullptr) {
    const std::string capture = dir + "/capture" + std::to_string(++runs) + ".raw";
    ::setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    Heard heard;
    std::unique_ptr<QuavenAudio> audio = QuavenAudio::bind();
    if (!audio->init()) {
      ADD_FAILURE() << "the engine did not start";
      return heard;
    }
    {
      QuavenAudioPlayerEngine engine(*audio);
      applyPlaybackLibraryPrefs(engine, *UserSettings::instance());
      PlayerController ctl(&engine);
      bool over = false;
      QObject::connect(&ctl, &PlayerController::trackEnded, [&] { over = true; });
      TrackLoad load;
      load.track.filePath = QString::fromStdString(path);
      EXPECT_TRUE(ctl.loadFile(load)) << path;
      // Heard time, not wall time: on a busy machine the synthesizer starts late and the
      // device itself plays slower than the clock. The elapsed time alone cannot tell: a
      // looped file's starts again with each pass. The wall bound only guards against a hang.
      QElapsedTimer t;
      t.start();
      while (!over && (ctl.elapsed() < seconds || heardSeconds(capture) < seconds) &&
             t.elapsed() < qint64(seconds * 10000) + 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ctl.tick();
      }
      if (ended) *ended = over;
      ctl.stop();
    }
    audio->uninit();  // closes the capture
    heard.s = fx::readCapture(capture);
    return heard;
  }

  TestSettings settings;
  std::string dir;
  int runs = 0;
};

bool haveSoundFont() { return ::access("/usr/share/sounds/sf2/TimGM6mb.sf2", R_OK) == 0; }

// A sawtooth through the resonant low-pass filter sounds, at its own pitch, whichever chip
// model and emulation are chosen.
TEST_F(HeardOutput, AFilteredSidVoiceSoundsOnEveryModel) {
  const std::string tune = write("filtered.sid", bx::filteredPsid(0x28));
  for (int emulation : {0, 1}) {
    for (int model : {0, 1, 2}) {
      SCOPED_TRACE("emulation " + std::to_string(emulation) + ", model " + std::to_string(model));
      settings.set("sid_engine", emulation);
      settings.set("sid_model", model);
      const Heard h = play(tune, 1.2);
      const auto [first, last] = h.audible();
      ASSERT_LT(first, last) << "nothing heard";
      const size_t from = first + h.at(0.3), to = std::min(last, first + h.at(1.0));
      EXPECT_GT(h.levelDb(from, to), -40.0);
      EXPECT_NEAR(h.pitchHz(from, to), 210.5, 6.0);
    }
  }
}

// The chorus adds a little width: with the chorus send full up, the level stays within a
// decibel and a half of the dry one, and left and right stay about as alike as without it.
TEST_F(HeardOutput, MidiChorusAddsALittleWidth) {
  if (!haveSoundFont()) GTEST_SKIP() << "default sound font not installed";
  for (int program : {0, 48}) {  // a piano; strings, whose font sends them to the chorus
    SCOPED_TRACE("program " + std::to_string(program));
    bx::MidiSpec spec;
    spec.program = program;
    spec.effectSends = true;
    const std::string song = write("p" + std::to_string(program) + ".mid", bx::midiFile(spec));
    double level[2], corr[2];
    for (bool chorus : {false, true}) {
      settings.set("playback.midi_chorus", chorus);
      const Heard h = play(song, 1.3);
      const auto [first, last] = h.audible();
      ASSERT_LT(first, last) << "nothing heard";
      const size_t from = first + h.at(0.1), to = std::min(last, first + h.at(1.0));
      level[chorus] = h.levelDb(from, to);
      corr[chorus] = h.correlation(from, to);
    }
    EXPECT_NEAR(level[1], level[0], 1.5) << "chorus must not make the music louder";
    EXPECT_NEAR(corr[1], corr[0], 0.2) << "nor pull left and right apart";
  }
}

// "On" with two loops: a file whose length only the engine knows plays three passes, fading
// out over the last second, then ends.
TEST_F(HeardOutput, AForcedLoopEndsAfterItsPassesWithItsFade) {
  settings.set("playback.force_loop_mode", "on");
  settings.set("playback.loop_count", 2);
  settings.set("playback.force_fadeout", true);
  settings.set("playback.fadeout_secs", 1.0);
  fx::ModSpec mod;
  mod.rows = 32;
  struct Case {
    std::string path;
    double passSeconds;
  };
  std::vector<Case> cases = {{write("loop.mod", fx::mod(mod)), fx::modSeconds(mod)}};
  bx::MidiSpec midi;
  midi.restrike = true;  // sounding to the end of each pass
  if (haveSoundFont()) cases.push_back({write("loop.mid", bx::midiFile(midi)), 2.0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    bool ended = false;
    const Heard h = play(c.path, 3 * c.passSeconds + 4.0, &ended);
    EXPECT_TRUE(ended) << "the track must end after its passes";
    const auto [first, last] = h.audible();
    ASSERT_LT(first, last) << "nothing heard";
    EXPECT_NEAR(double(last - first) / kRate, 3 * c.passSeconds, 0.1);
    const double before = h.levelDb(last - h.at(2.0), last - h.at(1.2));
    const double fading = h.levelDb(last - h.at(0.25), last);
    EXPECT_LT(fading, before - 10.0) << "it fades out";
  }
}

}  // namespace

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
