// What the note views read from each chip and MIDI back-end (registers, events, or the
// per-voice output), and the channel scopes' solo renderers on a SID tune.
#include <gtest/gtest.h>
#include <unistd.h>
#include <quaven_audio_exports.h>
#include <quaven_audio_frames.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "engine.h"
#include "../pulled_engine.h"
#include "fixtures.h"

namespace qa {
namespace {

namespace fx = qa::test;

class Notes : public qa::test::PulledEngine {};

TEST_F(Notes, EachBackEndNamesTheNoteItsVoicePlays) {
  struct Case {
    const char* file;
    fx::Bytes bytes;
    int voice;
    float hz;
  };
  const Case cases[] = {
      {"tone.sid", fx::psidTune(1), 0, 420.0f},  // sawtooth on voice 1
      {"tone.imf", fx::imfTone(), 0, 309.5f},    // fnum 408, block 4
      {"tone.nsf", fx::nsfTune(1), 0, 439.0f},   // pulse period 253, from its own output
      {"tone.mid", fx::midiFile(), 0, 261.6f},   // C4 on channel 1
  };
  const std::string dir = testing::TempDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const bool midi = std::string(c.file).ends_with(".mid");
    if (midi && ::access("/usr/share/sounds/sf2/TimGM6mb.sf2", R_OK) != 0) continue;  // no font
    const std::string path = dir + "/" + c.file;
    fx::writeBytes(path, c.bytes);
    if (quaven_load_file(path.c_str()) != 0) {
      ADD_FAILURE() << "cannot load";
      continue;
    }
    ASSERT_EQ(quaven_play(), 0);
    play(0.6);
    std::vector<float> window(64 * 256);
    const int voices = quaven_notes_window(window.data(), 256, 0.3, 44100);
    ASSERT_GT(voices, c.voice);
    const float hz = window[static_cast<size_t>(250 * voices + c.voice)];
    EXPECT_NEAR(hz, c.hz, c.hz * 0.03f);
    for (int v = 0; v < voices; ++v) {
      if (v == c.voice) continue;
      EXPECT_LE(window[static_cast<size_t>(250 * voices + v)], 1.0f) << "voice " << v;
    }
    quaven_stop();
  }
}

TEST_F(Notes, ChannelScopesOfASidTuneShowItsThreeVoices) {
  const std::string path = testing::TempDir() + "/scopes.sid";
  fx::writeBytes(path, fx::psidTune(1));
  ASSERT_EQ(quaven_load_file(path.c_str()), 0);
  ASSERT_EQ(quaven_play(), 0);
  ASSERT_GE(quaven_scope_register(320, 200), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (quaven_channel_count() < 3 && std::chrono::steady_clock::now() < deadline) {
    quaven_scope_render_and_notify();
    play(0.02);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(quaven_channel_count(), 3);
  const auto peakOf = [](int v) {
    int8_t samples[735];
    const int n = quaven_channel_buf_triggered(v, samples, 735);
    int peak = 0;
    for (int i = 0; i < n; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    return peak;
  };
  // The renderers catch up with what is heard at the machine's pace, not in a fixed time:
  // the scopes are read once they have made half a second past where they started.
  const int64_t started = quaven_channel_write_ptr(0);
  const auto caughtUpBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((quaven_channel_write_ptr(0) < started + 24000 || peakOf(0) <= 10) &&
         std::chrono::steady_clock::now() < caughtUpBy) {
    quaven_scope_render_and_notify();
    play(0.02);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (int v = 0; v < 3; ++v) {
    const int peak = peakOf(v);
    if (v == 0) {
      EXPECT_GT(peak, 10) << "the playing voice";
    } else {
      EXPECT_LT(peak, 3) << "silent voice " << v;
    }
  }
  // Hidden scopes stop the renderers: the channels go away.
  quaven_viz_unregister();
  const auto stopBy = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (quaven_channel_count() > 0 && std::chrono::steady_clock::now() < stopBy) {
    play(0.02);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(quaven_channel_count(), 0);
}

}  // namespace
}  // namespace qa
