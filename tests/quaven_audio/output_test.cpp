// The exported C interface in the running process, as the binding sees it, with what left
// the device captured by SDL's disk driver.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <quaven_audio_exports.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "audio_fixtures.h"

namespace {

namespace fx = qa::fixtures;
using namespace std::chrono_literals;

class Output : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fx::scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    capture = dir + "/capture.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    ASSERT_EQ(quaven_init(), 0);
    quaven_set_forced_loop(0, 0, 0, 0, 0);
    quaven_set_crossfade_seconds(0);
    quaven_set_volume(1.0f);
  }
  void TearDown() override { quaven_uninit(); }

  std::string path(const std::string& name) const { return dir + "/" + name; }

  // Waits until `done` holds, at most `limit`.
  static void waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
  }
  // Waits until the engine stops by itself.
  static void waitForEnd(std::chrono::milliseconds limit) {
    waitFor([] { return !quaven_is_playing(); }, limit);
  }

  // The stretch of the capture between the first and last audible frame.
  std::vector<float> heard() {
    quaven_uninit();  // closes the capture file
    const auto all = fx::readCapture(capture);
    size_t first = all.size(), last = 0;
    for (size_t i = 0; i < all.size(); i += 2) {
      if (std::fabs(all[i]) > 1e-3f) {
        first = std::min(first, i);
        last = i;
      }
    }
    if (first >= all.size()) return {};
    return {all.begin() + static_cast<std::ptrdiff_t>(first),
            all.begin() + static_cast<std::ptrdiff_t>(last + 2)};
  }

  std::string dir, capture;
};

int risingCrossings(const std::vector<float>& pcm, size_t fromFrame, size_t toFrame) {
  int n = 0;
  for (size_t f = fromFrame + 1; f < toFrame && f * 2 < pcm.size(); ++f)
    n += pcm[f * 2 - 2] <= 0 && pcm[f * 2] > 0;
  return n;
}

TEST_F(Output, HandOffBetweenTwoFilesAddsNoSilence) {
  fx::writeFile(path("a.wav"), fx::wav({.seconds = 0.5, .hz = 440}));
  fx::writeFile(path("b.wav"), fx::wav({.seconds = 0.5, .hz = 660}));
  ASSERT_EQ(quaven_load_file(path("a.wav").c_str()), 0);
  quaven_set_next_file(path("b.wav").c_str(), 0, 0, 0, 0, 0);
  const int64_t serial = quaven_handoff_serial();
  ASSERT_EQ(quaven_play(), 0);
  double positionAtSwitch = -1;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (quaven_is_playing() && std::chrono::steady_clock::now() < deadline) {
    if (positionAtSwitch < 0 && quaven_handoff_serial() != serial)
      positionAtSwitch = quaven_get_position_seconds();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(quaven_handoff_serial(), serial + 1);
  // The serial moved when B was heard: B's clock had barely started.
  EXPECT_GE(positionAtSwitch, 0.0);
  EXPECT_LT(positionAtSwitch, 0.1);

  const auto pcm = heard();
  const size_t frames = pcm.size() / 2;
  EXPECT_NEAR(static_cast<double>(frames), 48000.0, 2.0);
  for (size_t f = 0; f + 48 <= frames; f += 48) {  // every millisecond carries sound
    float p = 0;
    for (size_t k = f; k < f + 48; ++k) p = std::max(p, std::fabs(pcm[k * 2]));
    ASSERT_GT(p, 0.1f) << "gap at frame " << f;
  }
  EXPECT_NEAR(risingCrossings(pcm, 0, 24000), 220, 2);      // A: 440 Hz for 0.5 s
  EXPECT_NEAR(risingCrossings(pcm, 24000, 48000), 330, 2);  // then B: 660 Hz
}

// The pattern cursor is the row being heard, not the one being decoded (which runs ahead by
// the ring): speed 3 at 125 BPM makes each row 60 ms, so the heard position names the row.
TEST_F(Output, PatternCursorFollowsTheOutputClock) {
  fx::writeFile(path("p.mod"), fx::patternMod({.channels = 4, .patterns = 2, .speed = 3}));
  ASSERT_EQ(quaven_load_file(path("p.mod").c_str()), 0);
  ASSERT_EQ(quaven_pattern_supported(), 1);
  ASSERT_EQ(quaven_play(), 0);
  int checked = 0;
  const auto deadline = std::chrono::steady_clock::now() + 2500ms;
  while (std::chrono::steady_clock::now() < deadline) {
    int32_t order = -1, row = -1;
    const double before = quaven_get_position_seconds();
    const int32_t ok = quaven_pattern_cursor(&order, &row);
    const double after = quaven_get_position_seconds();
    if (ok && after - before < 0.005 && after > 0.05) {
      const double heardRow = (before + after) / 2 / 0.06;
      EXPECT_NEAR(order * 64 + row, heardRow, 1.0) << "at " << after << " s";
      ++checked;
    }
    std::this_thread::sleep_for(3ms);
  }
  EXPECT_GT(checked, 100);
}

// Stereo frames with every run of 32 or more silent frames taken out.
std::vector<float> withoutStalls(const std::vector<float>& pcm) {
  std::vector<float> out;
  size_t silentFrom = 0;
  const size_t frames = pcm.size() / 2;
  for (size_t f = 0; f <= frames; ++f) {
    const bool silent = f < frames && std::fabs(pcm[f * 2]) <= 1e-6f && std::fabs(pcm[f * 2 + 1]) <= 1e-6f;
    if (silent) continue;
    if (f - silentFrom < 32)  // a short run is the wave passing zero: kept
      out.insert(out.end(), pcm.begin() + std::ptrdiff_t(silentFrom * 2), pcm.begin() + std::ptrdiff_t(f * 2));
    if (f < frames) out.insert(out.end(), {pcm[f * 2], pcm[f * 2 + 1]});
    silentFrom = f + 1;
  }
  return out;
}

TEST_F(Output, ForcedLoopCountAndFadeAreHeard) {
  fx::writeFile(path("a.wav"), fx::wav({.seconds = 0.3, .hz = 500}));
  quaven_set_forced_loop(1, 1, 1, 0.2, 0.3);
  ASSERT_EQ(quaven_load_file(path("a.wav").c_str()), 0);
  quaven_play();
  waitForEnd(5s);
  EXPECT_EQ(quaven_is_playing(), 0);
  // A starved machine can stall the output mid-way; a stall adds silence, not sound, and the
  // loop and fade are measured on what was played.
  const auto pcm = withoutStalls(heard());
  EXPECT_NEAR(pcm.size() / 2.0, 0.6 * 48000, 48.0);  // two passes of 0.3 s
  auto peakOf = [&](size_t from, size_t to) {
    float p = 0;
    for (size_t f = from; f < to && f * 2 < pcm.size(); ++f) p = std::max(p, std::fabs(pcm[f * 2]));
    return p;
  };
  EXPECT_NEAR(peakOf(14400, 19200), 0.5f, 0.01f);   // second pass at full level
  EXPECT_NEAR(peakOf(23500, 24500), 0.25f, 0.03f);  // half way through the fade
  EXPECT_LT(peakOf(28300, 28800), 0.03f);
}

TEST_F(Output, TrackEndStopsAndMutedVoiceGoesSilent) {
  fx::ModSpec spec;
  spec.rows = 64;
  spec.speed = 6;  // 7.7 s
  spec.channels = 0x1;
  fx::writeFile(path("t.mod"), fx::mod(spec));
  ASSERT_EQ(quaven_load_file(path("t.mod").c_str()), 0);
  EXPECT_STREQ(quaven_get_backend_name(), "libopenmpt");
  EXPECT_EQ(quaven_voice_count(), 4);
  quaven_set_track_end_seconds(1.2);
  quaven_play();
  // The heard clock, not the wall's: a busy machine lets the device fall behind.
  waitFor([] { return quaven_get_position_seconds() >= 0.3; }, 10s);
  EXPECT_LT(quaven_silent_seconds(), 0.1);
  quaven_set_voice_mute_mask(1);
  // What was decoded before the mute plays out first; the track ends at 1.2 s, well after.
  waitFor([] { return quaven_silent_seconds() > 0.2 || !quaven_is_playing(); }, 10s);
  EXPECT_GT(quaven_silent_seconds(), 0.2);  // heard, not only decoded
  waitForEnd(3s);
  EXPECT_EQ(quaven_is_playing(), 0);
  EXPECT_NEAR(quaven_get_position_seconds(), 1.2, 0.05);
}

TEST_F(Output, TagsArtworkAndLoadedFilesOfTheCurrentFile) {
  fx::writeFile(path("src.wav"), fx::wav({.seconds = 0.3}));
  ASSERT_TRUE(fx::encode(path("src.wav"), path("t.mp3"), true));
  ASSERT_EQ(quaven_load_file(path("t.mp3").c_str()), 0);
  EXPECT_STREQ(quaven_tag_title(), "Fixture Title");
  EXPECT_STREQ(quaven_tag_artist(), "Fixture Artist");
  EXPECT_STREQ(quaven_tag_album(), "Fixture Album");
  EXPECT_STREQ(quaven_track_artwork_mime(), "image/png");
  int32_t length = 0;
  const uint8_t* art = quaven_track_artwork(&length);
  ASSERT_NE(art, nullptr);
  EXPECT_GT(length, 8);
  EXPECT_EQ(art[1], 'P');
  const std::string files = quaven_loaded_files_json();
  EXPECT_NE(files.find("\"name\":\"t.mp3\""), std::string::npos) << files;
  EXPECT_EQ(quaven_load_file(path("missing.mp3").c_str()), -1);
  EXPECT_EQ(quaven_load_file(""), -1);
}

TEST_F(Output, DevicesAreListedAndChosen) {
  const std::string json = quaven_output_devices_json();
  ASSERT_FALSE(json.empty());
  EXPECT_EQ(json.front(), '[');
  EXPECT_EQ(json.back(), ']');
  EXPECT_NE(quaven_set_output_device(1000), 0);
  EXPECT_EQ(quaven_set_output_device(-1), 0);
}

TEST_F(Output, ExtractionErrorIsKeptPerThread) {
  EXPECT_NE(quaven_extract_archive(path("missing.zip").c_str(), path("out").c_str()), 0);
  const std::string here = quaven_extract_last_error();
  EXPECT_FALSE(here.empty());
  std::string there = "unset";
  std::thread([&] { there = quaven_extract_last_error(); }).join();
  EXPECT_EQ(there, "");
  EXPECT_EQ(std::string(quaven_extract_last_error()), here);
}

// A group is exported whole or not at all: the binding's absent-group path must be real.
TEST(Exports, WholeGroupsOnly) {
  const std::set<int> served = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                                27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38};
  void* self = dlopen(nullptr, RTLD_NOW);
  ASSERT_NE(self, nullptr);
#define QA_CHECK(num, name, group, result, params, args)                            \
  {                                                                                 \
    const bool present = dlsym(self, #name) != nullptr;                             \
    EXPECT_EQ(present, served.count(group) == 1) << #name << " of group " << group; \
  }
  QUAVEN_AUDIO_FUNCTIONS(QA_CHECK)
#undef QA_CHECK
  dlclose(self);
}

}  // namespace
