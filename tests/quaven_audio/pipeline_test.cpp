// The pipeline's own logic on a fake decoder: hand-off, loops, fades, track end,
// crossfade, seeks, positions, silence and gain. Output is pulled by the test instead of a
// device, so every frame is accounted for.
#include <gtest/gtest.h>
#include <quaven_audio_exports.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "engine.h"
#include "registry.h"
#include "test_backend.h"

namespace qa {
namespace {

// A render call of a fake with marks=1: where its output begins (frames since the file
// opened) and its position before and after it.
struct RenderCall {
  int opened;  // which open
  int64_t made, before, after;
};
std::mutex renderCallsLock;
std::vector<RenderCall> renderCalls;
int opens = 0;
// A fake with hold=N renders nothing past frame N until this is set.
std::atomic<bool> holdReleased{false};

// File content: "level=0.25 seconds=1 frames=48000 ends=1 seek=1 voices=1 slow=0 spike=-1
// marks=0 ramp=0". Renders a constant `level` split evenly over its voices; with spike=N,
// silence but for `level` in the right channel of frame N; with ramp=1, frame f is
// ramp(f) on both channels. With marks=1 its pattern position,
// instruments and notes follow its position, and its render calls are logged.
class FakeDecoder final : public Decoder {
public:
  ~FakeDecoder() override {
    std::lock_guard lock(renderCallsLock);
    --openFiles[file];
  }
  bool open(const std::string& path) override {
    {
      std::lock_guard lock(renderCallsLock);
      opened = ++opens;
      file = path;
      ++openFiles[file];
    }
    std::ifstream in(path);
    std::string word;
    while (in >> word) {
      const auto eq = word.find('=');
      if (eq == std::string::npos) continue;
      const std::string k = word.substr(0, eq);
      const double v = std::stod(word.substr(eq + 1));
      if (k == "level")
        level = static_cast<float>(v);
      else if (k == "seconds")
        total = static_cast<int64_t>(v * kSampleRate);
      else if (k == "frames")
        total = static_cast<int64_t>(v);
      else if (k == "marks")
        marks = v != 0;
      else if (k == "ends")
        ends = v != 0;
      else if (k == "seek")
        canSeek = v != 0;
      else if (k == "voices")
        voices = static_cast<int>(v);
      else if (k == "slow")
        slow = v != 0;
      else if (k == "chdata")
        chdata = v != 0;
      else if (k == "spike")
        spike = static_cast<int64_t>(v);
      else if (k == "ramp")
        isRamp = v != 0;
      else if (k == "hold")
        hold = static_cast<int64_t>(v);
      else if (k == "gate" && v != 0) {
        ++gateWaiting;
        while (gateHeld) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return true;
  }
  // Decoders of `path` that exist.
  static int openOn(const std::string& path) {
    std::lock_guard lock(renderCallsLock);
    return openFiles[path];
  }
  // While held, files with gate=1 stay in open(); gateWaiting counts those that got there.
  static inline std::atomic<bool> gateHeld{false};
  static inline std::atomic<int> gateWaiting{0};
  ReadResult render(float* out, int frames) override {
    if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(4));
    while (hold >= 0 && pos >= hold && !holdReleased)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int n = frames;
    if (ends) n = static_cast<int>(std::min<int64_t>(frames, total - pos));
    int playing = 0;
    for (int v = 0; v < voices; ++v) playing += ((mask >> v) & 1) ? 0 : 1;
    const float value =
        voices > 0 ? level * static_cast<float>(playing) / static_cast<float>(voices) : level;
    for (int i = 0; i < n * 2; ++i) out[i] = spike >= 0 ? 0.0f : isRamp ? ramp(pos + i / 2) : value;
    if (spike >= pos && spike < pos + n) out[(spike - pos) * 2 + 1] = value;
    lastStart = pos;
    lastFrames = n;
    if (marks) {
      std::lock_guard lock(renderCallsLock);
      renderCalls.push_back({opened, made, pos, pos + n});
    }
    made += n;
    pos += n;
    return {n < frames ? ReadStatus::EndOfStream : ReadStatus::Decoded, n};
  }
  int64_t seek(int64_t ms) override {
    if (!canSeek) return -1;
    pos = ms * kSampleRate / 1000;
    return ms;
  }
  bool selectSubsong(int index) override {
    pos = 0;
    return index == 0;
  }
  uint32_t capabilities() const override {
    return (canSeek ? CapCanSeek | CapFastSeek : 0u) | (ends ? 0u : CapNeverEnds) | CapHasVoices |
           (chdata ? CapHasChannelData : 0u) | (marks ? CapHasInstruments : 0u);
  }
  static float ramp(int64_t at) { return static_cast<float>(at % 4096) / 4096.0f; }
  static int order(int64_t at) { return static_cast<int>(at / 1000); }
  static int row(int64_t at) { return static_cast<int>(at % 1000 / 10); }
  static int instrument(int64_t at) { return static_cast<int>(at / 300 % 200); }
  static float hz(int64_t at) { return 100.0f + static_cast<float>(at % 5000); }
  bool patternPosition(int& o, int& r) const override {
    o = order(pos);
    r = row(pos);
    return marks;
  }
  void activeInstruments(std::vector<int>& out) const override {
    out.clear();
    if (marks) out.push_back(instrument(pos));
  }
  int voiceNotes(VoiceNote* out, int maxVoices) const override {
    if (!marks || maxVoices < 1) return 0;
    out[0] = {hz(pos), 0.5f, instrument(pos)};
    return 1;
  }
  int64_t positionMs() const override { return pos * 1000 / kSampleRate; }
  int64_t durationMs() const override { return ends ? total * 1000 / kSampleRate : -1; }
  int voiceCount() const override { return voices; }
  // Voice v: a square wave of 1000 Hz * (v + 1), amplitude 0.25.
  int channelData(float* out, int maxVoices, int frames) const override {
    if (!chdata) return 0;
    const int n = std::min(voices, maxVoices);
    for (int v = 0; v < n; ++v)
      for (int i = 0; i < frames; ++i)
        out[v * frames + i] = ((lastStart + i) / (24 / (v + 1))) % 2 == 0 ? 0.25f : -0.25f;
    (void)lastFrames;
    return n;
  }
  std::string voiceName(int i) const override { return "Voice\xA0" + std::to_string(i); }
  void setMuteMask(uint64_t m) override { mask = m; }

private:
  float level = 0.25f;
  int64_t total = kSampleRate;
  int64_t spike = -1;
  int64_t hold = -1;
  int64_t pos = 0;
  bool ends = true, canSeek = true, slow = false, chdata = false, marks = false, isRamp = false;
  static inline std::map<std::string, int> openFiles;  // under renderCallsLock
  std::string file;
  int opened = 0;
  int64_t made = 0;
  int64_t lastStart = 0;
  int lastFrames = 0;
  int voices = 1;
  uint64_t mask = 0;
};

class Pipeline : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    test::addTestBackend<FakeDecoder>("fake", "fake");
    ASSERT_TRUE(Engine::instance().initNullOutput());
    dir = std::filesystem::temp_directory_path() / ("qa-pipeline-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir); }

  void SetUp() override {
    quaven_stop();
    quaven_clear_next_file();
    quaven_set_forced_loop(0, 0, 0, 0, 0);
    quaven_set_crossfade_seconds(0);
    quaven_set_volume(1.0f);
  }

  static std::string file(const std::string& name, const std::string& content) {
    const auto p = (dir / (name + ".fake")).string();
    std::ofstream(p) << content;
    return p;
  }

  // Pulls up to n frames, never more than the producer has ready (so no underrun
  // silence is invented), stopping when the engine has played everything.
  static std::vector<float> take(int64_t n) {
    std::vector<float> out;
    std::vector<float> buf(2048);
    auto& e = Engine::instance();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (static_cast<int64_t>(out.size() / 2) < n &&
           std::chrono::steady_clock::now() < deadline) {
      const int64_t ready = e.buffered();
      if (ready == 0) {
        if (!quaven_is_playing()) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      const int k = static_cast<int>(
          std::min<int64_t>({ready, n - static_cast<int64_t>(out.size() / 2), 1024}));
      e.pull(buf.data(), k);
      out.insert(out.end(), buf.begin(), buf.begin() + k * 2);
    }
    return out;
  }
  static std::vector<float> takeAll() { return take(INT64_MAX / 4); }

  static inline std::filesystem::path dir;
};

TEST_F(Pipeline, HandOffAddsNoSilenceAndSerialFollowsWhatIsHeard) {
  ASSERT_EQ(quaven_load_file(file("a", "level=0.25 seconds=0.5").c_str()), 0);
  quaven_set_next_file(file("b", "level=0.5 seconds=0.5").c_str(), 0, 0, 0, 0, 0);
  const int64_t serial = quaven_handoff_serial();
  ASSERT_EQ(quaven_play(), 0);

  auto first = take(23999);
  // B is decoded by now, but not heard: the serial must not have moved.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(quaven_handoff_serial(), serial);
  auto rest = takeAll();
  EXPECT_EQ(quaven_handoff_serial(), serial + 1);
  EXPECT_FALSE(quaven_is_playing());

  first.insert(first.end(), rest.begin(), rest.end());
  ASSERT_EQ(first.size(), 48000u * 2);
  for (size_t i = 0; i < first.size(); ++i)
    ASSERT_FLOAT_EQ(first[i], i < 24000 * 2 ? 0.25f : 0.5f) << "frame " << i / 2;
}

// The first file ends by itself (decoded before the next is armed), or is cut in mid-slice by
// its forced length, after the next was armed.
TEST_F(Pipeline, SerialMovesExactlyAtTheFirstFrameOfTheNextFile) {
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut);
    quaven_set_forced_loop(cut ? 1 : 0, 0, 0, 0, cut ? 0.5 : 0);
    ASSERT_EQ(
        quaven_load_file(file("a", cut ? "level=0.25 ends=0" : "level=0.25 seconds=0.1").c_str()),
        0);
    quaven_set_next_file(file("b", "level=0.5 seconds=0.1").c_str(), 0, 0, 0, 0, 0);
    const int64_t serial = quaven_handoff_serial();
    quaven_play();
    take(cut ? 23999 : 4799);
    EXPECT_EQ(quaven_handoff_serial(), serial);
    take(2);
    EXPECT_EQ(quaven_handoff_serial(), serial + 1);
    EXPECT_NEAR(quaven_get_position_seconds(), 1.0 / 48000, 1e-4);  // B's clock now
    quaven_stop();
    quaven_clear_next_file();
  }
}

TEST_F(Pipeline, NextFileArmedAfterTheLastFrameWasDecodedStillFollowsWithoutAGap) {
  ASSERT_EQ(quaven_load_file(file("a", "level=0.25 seconds=0.05").c_str()), 0);
  const int64_t serial = quaven_handoff_serial();
  quaven_play();
  auto out = take(100);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // all of A is in the ring by now
  quaven_set_next_file(file("b", "level=0.5 seconds=0.05").c_str(), 0, 0, 0, 0, 0);
  auto rest = takeAll();
  out.insert(out.end(), rest.begin(), rest.end());
  ASSERT_EQ(out.size(), 4800u * 2);
  EXPECT_FLOAT_EQ(out[2 * 2399], 0.25f);
  EXPECT_FLOAT_EQ(out[2 * 2400], 0.5f);
  EXPECT_EQ(quaven_handoff_serial(), serial + 1);
}

TEST_F(Pipeline, ForcedLoopPlaysLengthTimesLoopsPlusOneThenFades) {
  quaven_set_forced_loop(1, 2, 1, 0.1, 0.2);
  ASSERT_EQ(quaven_load_file(file("short", "level=0.25 seconds=0.15").c_str()), 0);
  EXPECT_EQ(quaven_has_native_loop_support(), 1);
  quaven_play();
  const auto out = takeAll();
  ASSERT_EQ(out.size(), static_cast<size_t>(0.6 * 48000) * 2);  // 0.2 s x (2 + 1)
  EXPECT_FLOAT_EQ(out[2 * 7200], 0.25f);       // restarted after the file's own end, no gap
  EXPECT_FLOAT_EQ(out[2 * 24000 - 2], 0.25f);  // before the fade
  EXPECT_NEAR(out[2 * 26400], 0.125f, 1e-3);   // half way through the 0.1 s fade
  EXPECT_LT(out[out.size() - 2], 0.001f);
  for (size_t i = 2 * 24000; i + 2 < out.size(); i += 2) ASSERT_LE(out[i + 2], out[i]);
  EXPECT_FALSE(quaven_is_playing());
}

TEST_F(Pipeline, InfiniteLoopNeverEnds) {
  quaven_set_forced_loop(2, 0, 1, 1.0, 0.1);
  ASSERT_EQ(quaven_load_file(file("short", "level=0.25 seconds=0.05").c_str()), 0);
  quaven_play();
  const auto out = take(48000);
  ASSERT_EQ(out.size(), 48000u * 2);
  for (float v : out) ASSERT_FLOAT_EQ(v, 0.25f);
  EXPECT_TRUE(quaven_is_playing());
}

TEST_F(Pipeline, TrackEndCutsAFileThatNeverEnds) {
  ASSERT_EQ(quaven_load_file(file("endless", "level=0.25 ends=0").c_str()), 0);
  // Set after the load, as the player does: longer than what the producer decodes ahead.
  quaven_set_track_end_seconds(0.5);
  quaven_play();
  const auto out = takeAll();
  EXPECT_EQ(out.size(), 24000u * 2);
  EXPECT_FALSE(quaven_is_playing());
  EXPECT_NEAR(quaven_get_position_seconds(), 0.5, 1e-3);
}

TEST_F(Pipeline, CrossfadeOverlapsTheFilesAndHandsOffAtItsStart) {
  quaven_set_crossfade_seconds(0.1);
  ASSERT_EQ(quaven_load_file(file("a", "level=0.2 seconds=0.5").c_str()), 0);
  quaven_set_next_file(file("b", "level=0.6 seconds=0.5").c_str(), 0, 0, 0, 0, 0);
  const int64_t serial = quaven_handoff_serial();
  quaven_play();
  const auto out = takeAll();
  const size_t frames = out.size() / 2;
  // The overlap is the crossfade, whatever the producer's block size (within a millisecond).
  EXPECT_NEAR(static_cast<double>(frames), 48000.0 - 4800, 48.0);
  EXPECT_EQ(quaven_handoff_serial(), serial + 1);
  EXPECT_FLOAT_EQ(out[0], 0.2f);
  EXPECT_FLOAT_EQ(out[out.size() - 1], 0.6f);
  bool between = false;
  for (size_t i = 0; i + 2 < out.size(); i += 2) {
    ASSERT_GE(out[i + 2], out[i] - 1e-6f);  // rises steadily from A to B, no dip to silence
    between = between || (out[i] > 0.3f && out[i] < 0.5f);
  }
  EXPECT_TRUE(between);
}

TEST_F(Pipeline, PositionIsWhatWasPulledNotWhatWasDecoded) {
  ASSERT_EQ(quaven_load_file(file("a", "level=0.25 seconds=2").c_str()), 0);
  EXPECT_DOUBLE_EQ(quaven_get_duration_seconds(), 2.0);
  quaven_play();
  take(24000);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the producer runs ahead meanwhile
  EXPECT_NEAR(quaven_get_position_seconds(), 0.5, 1e-3);
  ASSERT_EQ(quaven_seek_seconds(1.5), 0);
  EXPECT_EQ(quaven_is_seeking(), 0);  // this decoder seeks at once
  EXPECT_NEAR(quaven_get_position_seconds(), 1.5, 1e-3);
  EXPECT_EQ(takeAll().size(), 24000u * 2);
}

// A device asking for a period before the producer has one hears silence, then the file
// from its first frame: never the first block followed by a gap.
TEST_F(Pipeline, OutputWaitsForAWholePeriodBeforeTheFirstSound) {
  constexpr int kPeriod = 4096;
  // Playing already, then a file whose decoder stops after its first block: the producer
  // holds the decoding lock meanwhile, so nothing below may need it until the release.
  ASSERT_EQ(quaven_load_file(file("before", "level=0.25 ends=0").c_str()), 0);
  quaven_play();
  holdReleased = false;
  ASSERT_EQ(quaven_load_file(file("held", "level=0.5 ramp=1 hold=2048").c_str()), 0);
  auto& e = Engine::instance();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (e.buffered() < 2048 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const int64_t underruns = quaven_underrun_count();
  std::vector<float> first(kPeriod * 2, 1.0f);
  e.pull(first.data(), kPeriod);
  holdReleased = true;
  EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](float v) { return v == 0.0f; }))
      << "the first block was heard alone";
  EXPECT_EQ(quaven_get_position_seconds(), 0.0);
  EXPECT_EQ(quaven_underrun_count(), underruns) << "waiting to begin is no underrun";
  while (e.buffered() < kPeriod && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  std::vector<float> next(kPeriod * 2);
  e.pull(next.data(), kPeriod);
  for (int f = 0; f < kPeriod; f += 512) EXPECT_FLOAT_EQ(next[f * 2], FakeDecoder::ramp(f)) << f;
}

// The views read, at the heard frame, what the decoder reported where that frame's slice
// began (the notes: where it ended), on both sides of every slice and block boundary, and
// through a loop's restart in mid-slice and at a slice's end.
TEST_F(Pipeline, ViewsReadTheSliceOfTheHeardFrame) {
  quaven_set_forced_loop(2, 0, 0, 0, 0);
  auto& e = Engine::instance();
  for (const char* content :
       {"frames=100000 marks=1", "frames=1536 marks=1", "frames=1323 marks=1"}) {
    SCOPED_TRACE(content);
    ASSERT_EQ(quaven_load_file(file("marks", content).c_str()), 0);
    const int64_t base = e.viewIndex();
    quaven_play();
    NoteSpan span;
    for (int64_t r = 0; r < 3 * Engine::kBlockFrames + 100; ++r) {
      ASSERT_EQ(e.viewIndex(), base + r);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (e.buffered() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();  // the heard frame's slice has been made
      std::vector<RenderCall> calls;
      {
        std::lock_guard lock(renderCallsLock);
        for (const RenderCall& c : renderCalls)
          if (c.opened == opens) calls.push_back(c);
      }
      const RenderCall* slice = nullptr;  // the last to begin at or before r
      const RenderCall* noted = nullptr;  // the same, of those that made something
      for (const RenderCall& c : calls) {
        if (c.made > r) break;
        slice = &c;
        if (c.after > c.before) noted = &c;
      }
      ASSERT_TRUE(slice && noted) << r;
      const int64_t ms = slice->before * 1000 / kSampleRate;
      EXPECT_DOUBLE_EQ(e.positionSeconds(), static_cast<double>(ms) / 1000.0 +
                                                static_cast<double>(r - slice->made) / kSampleRate)
          << r;
      int order = -1, row = -1;
      ASSERT_TRUE(e.patternCursor(order, row));
      EXPECT_EQ(order, FakeDecoder::order(slice->before)) << r;
      EXPECT_EQ(row, FakeDecoder::row(slice->before)) << r;
      uint8_t instruments[4] = {};
      ASSERT_EQ(e.activeInstruments(instruments, 4), 1) << r;
      EXPECT_EQ(instruments[0], FakeDecoder::instrument(slice->before) + 1) << r;
      e.notesBetween(base + r, base + r, span);
      const long k = span.find(base + r);
      ASSERT_GE(k, 0) << r;
      EXPECT_EQ(span.at(static_cast<size_t>(k))[0].hz, FakeDecoder::hz(noted->after)) << r;
      EXPECT_EQ(span.row[static_cast<size_t>(k)], FakeDecoder::row(noted->before)) << r;
      ASSERT_EQ(take(1).size(), 2u);
    }
  }
}

// The producer renders into the ring in place; a slice that runs past the end of the ring's
// storage arrives whole and in order, and is not cut in two there.
TEST_F(Pipeline, SliceAcrossTheEndOfTheRingStorageArrivesWhole) {
  auto& e = Engine::instance();
  // A short file first moves the ring's index off the slice grid.
  while (e.writtenIndex() % Engine::kNoteSliceFrames == 0) {
    ASSERT_EQ(quaven_load_file(file("odd", "frames=1001").c_str()), 0);
    quaven_play();
    takeAll();
  }
  ASSERT_EQ(quaven_load_file(file("ramp", "ramp=1 ends=0 marks=1").c_str()), 0);
  quaven_play();
  constexpr int64_t kFrames = Engine::kRingStorageFrames + 4 * Engine::kBlockFrames;
  const auto out = take(kFrames);
  ASSERT_EQ(out.size(), static_cast<size_t>(kFrames) * 2);
  for (int64_t f = 0; f < kFrames; ++f) {
    ASSERT_EQ(out[static_cast<size_t>(f) * 2], FakeDecoder::ramp(f)) << f;
    ASSERT_EQ(out[static_cast<size_t>(f) * 2 + 1], FakeDecoder::ramp(f)) << f;
  }
  std::lock_guard lock(renderCallsLock);
  for (const RenderCall& c : renderCalls)
    if (c.opened == opens) {
      ASSERT_EQ(c.after - c.before, Engine::kNoteSliceFrames) << c.made;
    }
}

TEST_F(Pipeline, SeekOnADecoderThatCannotSeekRunsAsynchronouslyWithProgress) {
  ASSERT_EQ(quaven_load_file(file("slow", "level=0.25 seconds=30 seek=0 slow=1").c_str()), 0);
  quaven_play();
  ASSERT_EQ(quaven_seek_seconds(3.0), 0);
  EXPECT_EQ(quaven_is_seeking(), 1);
  bool sawProgress = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (quaven_is_seeking() && std::chrono::steady_clock::now() < deadline) {
    const double p = quaven_seek_progress_seconds();
    EXPECT_GE(p, 0.0);
    EXPECT_LE(p, 3.0);
    sawProgress = sawProgress || (p > 0.0 && p < 3.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(quaven_is_seeking(), 0);
  EXPECT_TRUE(sawProgress);
  EXPECT_NEAR(quaven_get_position_seconds(), 3.0, 0.1);
}

TEST_F(Pipeline, MutedVoiceGoesSilentNamesAreUtf8AndChiplessVoicesFormOneGroup) {
  ASSERT_EQ(quaven_load_file(file("two", "level=0.5 ends=0 voices=2").c_str()), 0);
  EXPECT_EQ(quaven_voice_count(), 2);
  char name[32];
  quaven_voice_name(1, name, sizeof name);
  EXPECT_STREQ(name,
               "Voice\xC2\xA0"
               "1");
  EXPECT_EQ(quaven_voice_name(-1, name, sizeof name), 0);  // no UB, empty name
  // A decoder naming no chip: its voices are one group, named for the file's extension.
  ASSERT_EQ(quaven_chip_count(), 1);
  quaven_chip_name(0, name, sizeof name);
  EXPECT_STREQ(name, "FAKE");
  EXPECT_EQ(quaven_chip_voice_start(0), 0);
  EXPECT_EQ(quaven_chip_voice_count(0), 2);
  quaven_play();
  take(4096);
  quaven_set_voice_mute_mask(1);
  EXPECT_EQ(quaven_get_voice_mute_mask(), 1);
  const auto out = take(Engine::kRingFrames + 4096);
  EXPECT_FLOAT_EQ(out[out.size() - 1], 0.25f);  // the other voice still plays
  quaven_set_voice_mute_mask(3);
  const auto silent = take(Engine::kRingFrames + 4096);
  EXPECT_FLOAT_EQ(silent[silent.size() - 1], 0.0f);
}

TEST_F(Pipeline, ChannelDataFollowsWhatIsHeard) {
  ASSERT_EQ(quaven_load_file(file("plain", "level=0.5 ends=0").c_str()), 0);
  quaven_play();
  take(2048);
  EXPECT_EQ(quaven_channel_count(), 0);  // a decoder without channel data has no channels

  ASSERT_EQ(quaven_load_file(file("scoped", "level=0.5 ends=0 voices=2 chdata=1").c_str()), 0);
  quaven_play();
  take(4096);
  EXPECT_EQ(quaven_channel_count(), 2);
  int8_t buf[735];
  ASSERT_EQ(quaven_channel_buf_triggered(0, buf, 735), 735);
  EXPECT_EQ(buf[0], 32);  // starts on the rising edge
  EXPECT_EQ(buf[734], (734 / 24) % 2 == 0 ? 32 : -32);
  EXPECT_NEAR(quaven_channel_freq_hz(0), 1000.0f, 30.0f);
  EXPECT_NEAR(quaven_channel_freq_hz(1), 2000.0f, 60.0f);
  const int64_t w0 = quaven_channel_write_ptr(0);
  take(1000);
  EXPECT_EQ(quaven_channel_write_ptr(0) - w0, 1000);  // moves with what is heard, not decoded
  EXPECT_EQ(quaven_channel_buf_triggered(2, buf, 735), 0);
  EXPECT_EQ(quaven_channel_buf_triggered(-1, buf, 735), 0);
  EXPECT_EQ(quaven_channel_buf(0, nullptr, 735), 0);
}

// One loud sample anywhere in a period makes it not silent: first, middle, last (in the
// part of an odd-sized period the wide scan leaves over), and a negative one.
TEST_F(Pipeline, OneSampleAtTheSilenceLevelEndsSilence) {
  constexpr int kPeriod = 1021;
  struct Case {
    int frame;
    double level;
    bool silent;
  };
  for (const Case c : {Case{0, 0.5, false}, Case{500, 0.5, false}, Case{kPeriod - 1, 0.5, false},
                       Case{kPeriod - 1, -0.5, false}, Case{kPeriod - 1, 1e-4, false},
                       Case{kPeriod - 1, 0.9e-4, true}, Case{kPeriod, 0.5, true}}) {
    SCOPED_TRACE(testing::Message() << "frame " << c.frame << " level " << c.level);
    ASSERT_EQ(quaven_load_file(file("spike", "ends=0 level=" + std::to_string(c.level) +
                                                 " spike=" + std::to_string(c.frame))
                                   .c_str()),
              0);
    quaven_play();
    auto& e = Engine::instance();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (e.buffered() < kPeriod && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    quaven_reset_silence();
    std::vector<float> buf(kPeriod * 2);
    e.pull(buf.data(), kPeriod);
    EXPECT_EQ(quaven_silent_seconds() > 0, c.silent);
  }
}

TEST_F(Pipeline, VolumeScalesAndSilenceIsCounted) {
  ASSERT_EQ(quaven_load_file(file("quiet", "level=0 ends=0").c_str()), 0);
  quaven_play();
  take(24000);
  EXPECT_NEAR(quaven_silent_seconds(), 0.5, 0.03);
  quaven_reset_silence();
  EXPECT_EQ(quaven_silent_seconds(), 0.0);

  ASSERT_EQ(quaven_load_file(file("loud", "level=0.5 ends=0").c_str()), 0);
  quaven_set_volume(0.5f);
  quaven_play();
  const auto out = take(2048);
  EXPECT_FLOAT_EQ(out.back(), 0.25f);
  EXPECT_EQ(quaven_silent_seconds(), 0.0);
  float left[256], right[256];
  quaven_get_waveform(left, right, 256);
  EXPECT_FLOAT_EQ(left[255], 0.5f);  // the waveform is the signal, before the volume
}

TEST_F(Pipeline, WaveformIsTheLastHeardFramesThenTheSilenceAfterThem) {
  float left[300], right[300];
  ASSERT_EQ(quaven_load_file(file("a", "level=0.25 seconds=0.1").c_str()), 0);
  quaven_set_next_file(file("b", "level=0.5 seconds=0.1").c_str(), 0, 0, 0, 0, 0);
  quaven_get_waveform(left, right, 300);
  EXPECT_EQ(left[299], 0.0f);  // nothing heard yet
  quaven_play();
  take(4800 + 100);  // all of A and the first 100 frames of B; more is decoded by now
  quaven_get_waveform(left, right, 300);
  for (int i = 0; i < 300; ++i) ASSERT_FLOAT_EQ(right[i], i < 200 ? 0.25f : 0.5f) << "frame " << i;

  takeAll();
  std::vector<float> buf(2 * 100);
  Engine::instance().pull(buf.data(), 100);  // the track has ended: the device gets silence
  quaven_get_waveform(left, right, 300);
  EXPECT_FLOAT_EQ(left[199], 0.5f);
  EXPECT_EQ(left[200], 0.0f);

  // Longer than the scope: zeros first. A new file starts from a flat line.
  float wide[3000], wideR[3000];
  ASSERT_EQ(quaven_load_file(file("c", "level=0.75 seconds=1").c_str()), 0);
  quaven_play();
  take(600);
  quaven_get_waveform(wide, wideR, 3000);
  EXPECT_EQ(wide[3000 - 601], 0.0f);
  EXPECT_FLOAT_EQ(wide[3000 - 600], 0.75f);
  EXPECT_FLOAT_EQ(wide[2999], 0.75f);
  take(4000);
  quaven_get_waveform(wide, wideR, 3000);
  EXPECT_EQ(wide[3000 - 2049], 0.0f);  // at most 2048 frames are kept (the spectrum's FFT)
  EXPECT_FLOAT_EQ(wide[3000 - 2048], 0.75f);
}

TEST_F(Pipeline, ProbingNeverDisturbsPlayback) {
  ASSERT_EQ(quaven_load_file(file("a", "level=0.25 seconds=0.5").c_str()), 0);
  quaven_play();
  auto out = take(12000);
  EXPECT_EQ(quaven_probe_subsong_count(file("b", "level=0.9 seconds=9").c_str()), 1);
  EXPECT_EQ(quaven_can_play(file("c", "level=0.9").c_str()), 1);
  EXPECT_EQ(quaven_probe_get_duration_ms(0), 9000);
  auto rest = takeAll();
  out.insert(out.end(), rest.begin(), rest.end());
  ASSERT_EQ(out.size(), 24000u * 2);
  for (float v : out) ASSERT_FLOAT_EQ(v, 0.25f);
  EXPECT_STREQ(quaven_get_backend_name(), "fake");
}

// The player counts the subsongs of each file it loads: that probe keeps no second decoder
// of the file, armed as the next one or playing; a probe of another file still keeps its
// decoder for that file's open.
TEST_F(Pipeline, ProbingTheFileInUseKeepsNoSecondDecoderOfIt) {
  const std::string a = file("held", "seconds=9"), b = file("next-up", "seconds=1");
  ASSERT_EQ(quaven_load_file(a.c_str()), 0);
  EXPECT_EQ(quaven_probe_subsong_count(a.c_str()), 1);
  EXPECT_EQ(quaven_probe_get_duration_ms(0), 9000);
  EXPECT_EQ(quaven_probe_subsong_count((a + "?subsong=0").c_str()), 1);
  EXPECT_EQ(FakeDecoder::openOn(a), 1) << "the playing one only";
  quaven_set_next_file(b.c_str(), 0, 0, 0, 0, 0);
  EXPECT_EQ(quaven_probe_subsong_count(b.c_str()), 1);
  EXPECT_EQ(FakeDecoder::openOn(b), 1) << "the armed one only";
  quaven_clear_next_file();

  EXPECT_EQ(quaven_probe_subsong_count(b.c_str()), 1);
  EXPECT_EQ(FakeDecoder::openOn(b), 1);
  const int before = opens;
  ASSERT_EQ(quaven_load_file(b.c_str()), 0);
  EXPECT_EQ(opens, before) << "the load took the probe's decoder";
  EXPECT_EQ(FakeDecoder::openOn(a), 0);
  EXPECT_EQ(FakeDecoder::openOn(b), 1);
  quaven_play();
  EXPECT_EQ(takeAll().size(), static_cast<size_t>(kSampleRate) * 2);
}

// The engine quits while a probe of the playing file is still opening it: the probe answers,
// and the decoder it keeps, no longer of a file in use, goes to the next open of that file.
TEST_F(Pipeline, QuitWhileAProbeOpensThePlayingFile) {
  const std::string a = file("gated", "seconds=1 gate=1");
  ASSERT_EQ(quaven_load_file(a.c_str()), 0);
  FakeDecoder::gateHeld = true;
  const int waiting = FakeDecoder::gateWaiting;
  int counted = -1;
  std::thread probe([&] { counted = quaven_probe_subsong_count(a.c_str()); });
  while (FakeDecoder::gateWaiting == waiting) std::this_thread::yield();
  quaven_uninit();
  FakeDecoder::gateHeld = false;
  probe.join();
  EXPECT_EQ(counted, 1);
  EXPECT_EQ(FakeDecoder::openOn(a), 1);
  ASSERT_TRUE(Engine::instance().initNullOutput());
  const int before = opens;
  ASSERT_EQ(quaven_load_file(a.c_str()), 0);
  EXPECT_EQ(opens, before);
  EXPECT_EQ(FakeDecoder::openOn(a), 1);
  quaven_play();
  EXPECT_EQ(takeAll().size(), static_cast<size_t>(kSampleRate) * 2);
}

// Notes are kept for long only once a view reads them; until then only those of the frames
// the ring still holds, so that a view shown later finds the heard frame's notes at once.
TEST_F(Pipeline, NotesAreKeptLongFromTheFirstReadOn) {
  auto& e = Engine::instance();
  quaven_uninit();  // a fresh engine: no view has read its notes
  ASSERT_TRUE(e.initNullOutput());
  const size_t narrow = e.noteSlots();
  ASSERT_LT(narrow, NoteHistory::kCapacity);
  const int64_t twiceNarrow = static_cast<int64_t>(narrow) * Engine::kNoteSliceFrames * 2;
  // The oldest slice kept of those from `from` to the heard frame.
  const auto oldestSince = [&](int64_t from) {
    NoteSpan span;
    e.notesBetween(from, e.viewIndex(), span);
    return span.size() ? span.index.front() : INT64_MAX;
  };
  ASSERT_EQ(quaven_load_file(file("noted", "seconds=30 marks=1").c_str()), 0);
  quaven_play();
  take(twiceNarrow);
  EXPECT_EQ(e.noteSlots(), narrow) << "nothing has read them";

  const int64_t shown = e.viewIndex();
  ASSERT_LE(oldestSince(shown), shown) << "the heard frame's notes";
  take(twiceNarrow);
  EXPECT_EQ(e.noteSlots(), NoteHistory::kCapacity);
  EXPECT_LE(oldestSince(shown), shown) << "kept since the first read";

  // Shown again on another file: the history is still long.
  ASSERT_EQ(quaven_load_file(file("noted-too", "seconds=30 marks=1").c_str()), 0);
  quaven_play();
  const int64_t loaded = e.viewIndex();
  take(twiceNarrow);
  EXPECT_EQ(e.noteSlots(), NoteHistory::kCapacity);
  EXPECT_LE(oldestSince(loaded), loaded);
}

// Every sample distinct, so a frame copied to the wrong place, twice or not at all shows.
float sampleAt(int64_t frame, int side) { return static_cast<float>(frame * 2 + side); }

TEST(FrameRing, UnevenWritesAcrossTheWrapReadBackExactly) {
  FrameRing ring(64, 48);
  int64_t written = 0, read = 0;
  std::vector<float> in, out(2 * 48);
  // Runs that start on odd frames and at every offset within a cache line, end mid-line,
  // and straddle the end of the storage.
  for (int run : {1, 3, 7, 16, 45, 2, 33, 48, 5, 31, 9, 47, 1, 40}) {
    ASSERT_LE(static_cast<size_t>(run), ring.writable());
    in.clear();
    for (int i = 0; i < run; ++i)
      for (int side : {0, 1}) in.push_back(sampleAt(written + i, side));
    ring.write(in.data(), static_cast<size_t>(run));
    written += run;
    const size_t got = ring.read(out.data(), out.size() / 2);
    ASSERT_EQ(static_cast<int64_t>(got), written - read);
    for (size_t i = 0; i < got; ++i)
      for (int side : {0, 1})
        ASSERT_EQ(out[i * 2 + side], sampleAt(read + static_cast<int64_t>(i), side))
            << "frame " << read + i;
    read += static_cast<int64_t>(got);
  }
  // The frames just heard stay readable behind the read index.
  std::vector<float> heard(2 * 16);
  ASSERT_EQ(ring.readHeard(heard.data(), 16), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(heard[i * 2 + 1], sampleAt(read - 16 + i, 1));
}

TEST(FrameRing, ConsumerOnAnotherThreadSeesEveryFrameInOrder) {
  FrameRing ring(1024, 512);
  constexpr int64_t kFrames = 1 << 20;
  std::thread producer([&] {
    std::vector<float> block;
    for (int64_t made = 0, run = 1; made < kFrames; run = run % 300 + 7) {
      const int64_t n =
          std::min<int64_t>({run, kFrames - made, static_cast<int64_t>(ring.writable())});
      // Asleep, not yielding: on a busy core a yielding thread stays in line and spends
      // its turns spinning while the reader waits for one.
      if (n == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        continue;
      }
      block.clear();
      for (int64_t i = 0; i < n; ++i)
        for (int side : {0, 1}) block.push_back(sampleAt(made + i, side));
      ring.write(block.data(), static_cast<size_t>(n));
      made += n;
    }
  });
  std::vector<float> out(2 * 256);
  int64_t read = 0, wrong = 0;
  while (read < kFrames) {
    const size_t got = ring.read(out.data(), 256);
    if (got == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    for (size_t i = 0; i < got * 2; ++i)
      wrong += out[i] != sampleAt(read + static_cast<int64_t>(i / 2), static_cast<int>(i % 2));
    read += static_cast<int64_t>(got);
  }
  producer.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace qa
