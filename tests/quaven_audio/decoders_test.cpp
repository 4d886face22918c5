// The real decoders on fixtures the test builds: what each backend must get right, checked
// on rendered samples (a golden-ish check per backend) and through the probe functions.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <quaven_audio_exports.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "audio_fixtures.h"
#include "decoders/backends.h"
#include "decoders/ffmpeg_decoder.h"
#include "decoders/openmpt_decoder.h"
#include "decoders/xmp_decoder.h"
#include "registry.h"
#include "text.h"

namespace qa {
namespace {

namespace fx = qa::fixtures;

struct Rendered {
  std::vector<float> pcm;
  ReadStatus last = ReadStatus::Decoded;
};

Rendered renderAll(Decoder& d, int maxFrames) {
  Rendered r;
  std::vector<float> buf(1024 * 2);
  while (static_cast<int>(r.pcm.size() / 2) < maxFrames) {
    const ReadResult res = d.render(buf.data(), 1024);
    r.pcm.insert(r.pcm.end(), buf.begin(), buf.begin() + res.frames * 2);
    r.last = res.status;
    if (res.status != ReadStatus::Decoded) break;
  }
  return r;
}

float peak(const std::vector<float>& pcm, size_t from = 0) {
  float p = 0;
  for (size_t i = from; i < pcm.size(); ++i) p = std::max(p, std::fabs(pcm[i]));
  return p;
}

// Rising zero crossings per second of the left channel.
double pitchHz(const std::vector<float>& pcm) {
  int n = 0;
  for (size_t i = 2; i < pcm.size(); i += 2) n += pcm[i - 2] <= 0 && pcm[i] > 0;
  return n * kSampleRate / static_cast<double>(pcm.size() / 2);
}

// What this process has read and written so far, by /proc/self/io: bytes through read() and
// write() and their kin, whatever file they went to.
struct ProcessIo {
  int64_t read = 0, written = 0;
  static ProcessIo now() {
    ProcessIo io;
    std::ifstream in("/proc/self/io");
    for (std::string key; in >> key;) {
      int64_t v = 0;
      in >> v;
      if (key == "rchar:") io.read = v;
      if (key == "wchar:") io.written = v;
    }
    return io;
  }
};

class Decoders : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fx::scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

TEST_F(Decoders, OpenmptPlaysTheModuleWithItsNamesVoicesAndLength) {
  fx::ModSpec spec;
  fx::writeFile(path("t.mod"), fx::mod(spec));
  OpenedDecoder od = Registry::instance().open(path("t.mod"));
  ASSERT_TRUE(od.decoder) << od.error;
  EXPECT_EQ(od.backend, "openmpt");
  Decoder& d = *od.decoder;
  EXPECT_NEAR(d.durationMs(), fx::modSeconds(spec) * 1000, 25);
  EXPECT_EQ(d.voiceCount(), 4);
  ASSERT_FALSE(d.instrumentNames().empty());
  EXPECT_EQ(toUtf8(d.instrumentNames()[0]), "Gr\xC3\xBCn");
  EXPECT_EQ(toUtf8(d.metadata().title), "Fixture Tune");
  const Rendered r = renderAll(d, kSampleRate * 10);
  EXPECT_EQ(r.last, ReadStatus::EndOfStream);
  // libopenmpt lets the last notes ring out briefly past the song's end.
  EXPECT_GE(r.pcm.size() / 2.0 / kSampleRate, fx::modSeconds(spec) - 0.02);
  EXPECT_LE(r.pcm.size() / 2.0 / kSampleRate, fx::modSeconds(spec) + 0.15);
  EXPECT_GT(peak(r.pcm), 0.05f);
}

TEST_F(Decoders, MutingEveryVoiceThatPlaysSilencesTheModule) {
  for (const auto& [backend, make] :
       std::vector<std::pair<std::string, std::function<std::unique_ptr<Decoder>()>>>{
           {"openmpt", [] { return std::make_unique<OpenmptDecoder>(); }},
           {"xmp", [] { return std::make_unique<XmpDecoder>(); }}}) {
    SCOPED_TRACE(backend);
    fx::ModSpec spec;
    spec.channels = 0x1;  // only voice 0 has notes
    fx::writeFile(path("one.mod"), fx::mod(spec));
    auto d = make();
    ASSERT_TRUE(d->open(path("one.mod")));
    EXPECT_EQ(d->voiceCount(), 4);
    d->setMuteMask(0x2);  // another voice: nothing changes
    EXPECT_GT(peak(renderAll(*d, 9600).pcm), 0.05f);
    d->setMuteMask(0x1);
    renderAll(*d, 2400);  // let the mixer's volume ramp finish
    EXPECT_LT(peak(renderAll(*d, 9600).pcm), 1e-4f);
  }
}

// The module's position, pattern row, levels and instruments, asked before and after each
// call that moves it, are what the library says then, never what it said before the call.
TEST_F(Decoders, OpenmptAnswersFollowEveryCallThatMovesTheModule) {
  fx::writeFile(path("p.mod"), fx::patternMod({.channels = 4, .patterns = 2, .speed = 3}));
  OpenmptDecoder d;
  ASSERT_TRUE(d.open(path("p.mod")));
  std::vector<float> buf(2048 * 2);
  const std::vector<std::pair<std::string, std::function<void()>>> moves = {
      {"render", [&] { d.render(buf.data(), 512); }},
      {"render more", [&] { d.render(buf.data(), 2048); }},
      {"seek", [&] { d.seek(1500); }},
      {"render after seek", [&] { d.render(buf.data(), 700); }},
      {"seek back", [&] { d.seek(0); }},
      {"render", [&] { d.render(buf.data(), 2048); }},
      {"select subsong", [&] { d.selectSubsong(0); }},
      {"render", [&] { d.render(buf.data(), 2048); }},
      {"mute", [&] { d.setMuteMask(0xF); }},
      {"render muted", [&] { d.render(buf.data(), 2048); }},
  };
  openmpt::module_ext& m = *d.module();
  std::vector<VoiceNote> notes(8);
  std::vector<int> instruments;
  for (const auto& [name, move] : moves) {
    SCOPED_TRACE(name);
    int order = -1, row = -1;
    (void)d.positionMs();  // asked before the move
    d.patternPosition(order, row);
    d.voiceNotes(notes.data(), 8);
    d.activeInstruments(instruments);
    move();
    EXPECT_EQ(d.positionMs(), std::llround(m.get_position_seconds() * 1000));
    ASSERT_TRUE(d.patternPosition(order, row));
    EXPECT_EQ(order, m.get_current_order());
    EXPECT_EQ(row, m.get_current_row());
    ASSERT_EQ(d.voiceNotes(notes.data(), 8), 4);
    std::vector<int> sounding;
    for (int ch = 0; ch < 4; ++ch) {
      const VoiceNote& n = notes[static_cast<size_t>(ch)];
      const float vu = m.get_current_channel_vu_mono(ch);
      EXPECT_EQ(n.volume, n.hz > 0 && vu > 0.005f ? std::min(1.0f, vu) : 0.0f) << ch;
      if (n.instrument >= 0 && vu > 0.01f) sounding.push_back(n.instrument);
    }
    std::sort(sounding.begin(), sounding.end());
    sounding.erase(std::unique(sounding.begin(), sounding.end()), sounding.end());
    d.activeInstruments(instruments);
    EXPECT_EQ(instruments, sounding);
  }
}

TEST_F(Decoders, RepeatCountControlsHowOftenTheModuleLoops) {
  fx::ModSpec spec;
  fx::writeFile(path("t.mod"), fx::mod(spec));
  OpenmptDecoder d;
  ASSERT_TRUE(d.open(path("t.mod")));
  d.setRepeat(1);
  const Rendered twice = renderAll(d, kSampleRate * 10);
  EXPECT_GE(twice.pcm.size() / 2.0 / kSampleRate, 2 * fx::modSeconds(spec) - 0.02);
  EXPECT_LE(twice.pcm.size() / 2.0 / kSampleRate, 2 * fx::modSeconds(spec) + 0.15);
  d.seek(0);
  d.setRepeat(-1);
  EXPECT_EQ(renderAll(d, kSampleRate * 4).last, ReadStatus::Decoded);  // forever
}

TEST_F(Decoders, SubsongsAreCountedAndSelectable) {
  fx::ModSpec spec;
  spec.twoSubsongs = true;
  fx::writeFile(path("two.mod"), fx::mod(spec));
  fx::writeFile(path("one.mod"), fx::mod({}));
  EXPECT_EQ(quaven_probe_subsong_count(path("one.mod").c_str()), 1);
  EXPECT_NEAR(quaven_probe_get_duration_ms(0), fx::modSeconds({}) * 1000, 25);
  EXPECT_EQ(quaven_probe_subsong_count(path("two.mod").c_str()), 2);
  EXPECT_EQ(quaven_probe_subsong_index(1), 1);
  EXPECT_EQ(quaven_probe_subsong_count((path("two.mod") + "?subsong=1").c_str()), 2);
  EXPECT_EQ(quaven_probe_get_duration_ms(7), -1);
  EXPECT_STREQ(quaven_probe_get_title(-1), "");
  // The engine path selects the subsong; one that does not exist is refused.
  EXPECT_EQ(quaven_load_file((path("two.mod") + "?subsong=1").c_str()), 0);
  EXPECT_STREQ(quaven_get_backend_name(), "libopenmpt");
  EXPECT_EQ(quaven_load_file((path("two.mod") + "?subsong=5").c_str()), -1);
  quaven_unload();
}

TEST_F(Decoders, CanPlayAnswersFromTheDecodersNotTheName) {
  fx::writeFile(path("t.mod"), fx::mod({}));
  fx::writeFile(path("t.wav"), fx::wav({}));
  fx::writeFile(path("notes.txt"), std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
  fx::writeFile(path("fake.mod"), std::vector<uint8_t>(3000, 'x'));
  struct Case {
    std::string file;
    int playable;
  } cases[] = {{"t.mod", 1}, {"t.wav", 1}, {"notes.txt", 0}, {"fake.mod", 0}, {"missing.mod", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(quaven_can_play(path(c.file).c_str()), c.playable) << c.file;
  EXPECT_EQ(quaven_probe_subsong_count(path("notes.txt").c_str()), 0);
}

TEST_F(Decoders, FfmpegDecodesWavSampleExact) {
  fx::WavSpec spec;
  spec.seconds = 0.5;
  fx::writeFile(path("t.wav"), fx::wav(spec));
  OpenedDecoder od = Registry::instance().open(path("t.wav"));
  ASSERT_TRUE(od.decoder) << od.error;
  EXPECT_EQ(od.backend, "ffmpeg");
  EXPECT_NEAR(od.decoder->durationMs(), 500, 2);
  const Rendered r = renderAll(*od.decoder, kSampleRate);
  ASSERT_EQ(r.pcm.size(), 24000u * 2);
  EXPECT_EQ(r.last, ReadStatus::EndOfStream);
  for (int i = 0; i < 24000; i += 997)
    EXPECT_NEAR(r.pcm[static_cast<size_t>(i) * 2], 0.5 * std::sin(2 * M_PI * 440 * i / 48000.0),
                2e-4)
        << i;
  // Seek lands on the sample asked for.
  EXPECT_EQ(od.decoder->seek(250), 250);
  const Rendered after = renderAll(*od.decoder, 100);
  EXPECT_NEAR(after.pcm[0], 0.5 * std::sin(2 * M_PI * 440 * 12000 / 48000.0), 2e-4);
  EXPECT_EQ(od.decoder->positionMs(), 250 + 1024 * 1000 / 48000);
}

TEST_F(Decoders, EncodedFilesGiveTheirTagsArtworkAndPitch) {
  fx::WavSpec spec;
  spec.seconds = 1.0;
  spec.hz = 1000;
  spec.sampleRate = 44100;
  fx::writeFile(path("src.wav"), fx::wav(spec));
  struct Case {
    std::string name;
    bool cover;
  } cases[] = {
      {"t.flac", false}, {"t.ogg", false}, {"t.mp3", true}, {"t.m4a", false}, {"t.opus", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fx::encode(path("src.wav"), path(c.name), c.cover));
    OpenedDecoder od = Registry::instance().open(path(c.name));
    ASSERT_TRUE(od.decoder) << od.error;
    EXPECT_EQ(od.backend, "ffmpeg");
    const Metadata m = od.decoder->metadata();
    EXPECT_EQ(m.title, "Fixture Title");
    EXPECT_EQ(m.artist, "Fixture Artist");
    EXPECT_EQ(m.album, "Fixture Album");
    if (c.cover) {
      EXPECT_EQ(m.artworkMime, "image/png");
      ASSERT_GT(m.artwork.size(), 8u);
      EXPECT_EQ(m.artwork[1], 'P');
    }
    EXPECT_NEAR(od.decoder->durationMs(), 1000, 60);
    const Rendered r = renderAll(*od.decoder, kSampleRate * 2);
    EXPECT_NEAR(r.pcm.size() / 2.0, 48000, 2400);  // resampled to the engine rate
    std::vector<float> middle(r.pcm.begin() + 2 * 4800, r.pcm.begin() + 2 * 40000);
    EXPECT_NEAR(pitchHz(middle), 1000, 10);
  }
}

TEST_F(Decoders, StandardMidiFileIsPlayableWhenAMidiBackendExists) {
  fx::writeFile(path("t.mid"), fx::midi());
  const auto names = Registry::instance().backendNames();
  bool midi = false;
  for (const auto& n : names) midi = midi || n == "fluidlite" || n == "midi" || n == "fluidsynth";
  if (!midi) GTEST_SKIP() << "no MIDI backend in this build";
  OpenedDecoder od = Registry::instance().open(path("t.mid"));
  ASSERT_TRUE(od.decoder) << od.error;
  EXPECT_GT(peak(renderAll(*od.decoder, kSampleRate).pcm), 0.001f);
}

// A packed module is unpacked in memory, never into the temporary folder, and a small file
// that claims gigabytes is refused after a bound of work.
TEST_F(Decoders, XmpReadsPackedModulesInMemoryAndRefusesWhatUnpacksTooFar) {
  const std::vector<uint8_t> mod = fx::mod({});
  fx::writeFile(path("t.mod.gz"), fx::gzipped(mod));
  XmpDecoder packed;
  const ProcessIo before = ProcessIo::now();
  ASSERT_TRUE(packed.open(path("t.mod.gz"))) << packed.error();
  EXPECT_GT(peak(renderAll(packed, 9600).pcm), 0.05f);
  EXPECT_LT(ProcessIo::now().written - before.written, 64 << 10) << "unpacked to a file";

  // 48 MB of zeros behind a 3-kilobyte-ish module header: a few tens of kilobytes packed.
  std::vector<uint8_t> bomb = mod;
  bomb.resize(48 << 20, 0);
  const std::vector<uint8_t> packedBomb = fx::gzipped(bomb);
  fx::writeFile(path("bomb.xm"), packedBomb);
  const ProcessIo start = ProcessIo::now();
  const BackendInfo xmp = xmpBackend();
  std::vector<uint8_t> head = packedBomb;
  head.resize(std::min<size_t>(head.size(), 4096));
  EXPECT_EQ(xmp.probe(path("bomb.xm"), "xm", head.data(), head.size()), 0);
  XmpDecoder refused;
  EXPECT_FALSE(refused.open(path("bomb.xm")));
  const ProcessIo end = ProcessIo::now();
  EXPECT_LT(end.written - start.written, 1 << 20) << "unpacked to a file";
}

// A WAV whose audio ends before a long tail of zeros (sparse here: no disk is used) ends
// where its audio ends: neither playing on nor seeking into the tail reads it through.
TEST_F(Decoders, ATailOfZerosPastTheAudioIsNotReadThrough) {
  fx::writeFile(path("tail.wav"), fx::wav({.seconds = 0.1}));
  ASSERT_EQ(::truncate(path("tail.wav").c_str(), 1LL << 30), 0);
  OpenedDecoder od = Registry::instance().open(path("tail.wav"));
  ASSERT_TRUE(od.decoder) << od.error;
  const ProcessIo before = ProcessIo::now();
  const Rendered r = renderAll(*od.decoder, kSampleRate * 60);
  EXPECT_EQ(r.last, ReadStatus::EndOfStream);
  EXPECT_NEAR(r.pcm.size() / 2.0, 4800, 64);
  od.decoder->seek(40000);
  renderAll(*od.decoder, kSampleRate);
  EXPECT_LT(ProcessIo::now().read - before.read, 40 << 20);
}

// The probe's answers belong to the thread that asked: the application probes on several
// (opening files, imports, the player's count after a load), each reading its own file back.
TEST_F(Decoders, EachThreadReadsBackTheFileItProbed) {
  fx::ModSpec two;
  two.twoSubsongs = true;
  fx::writeFile(path("two.mod"), fx::mod(two));
  fx::writeFile(path("one.wav"), fx::wav({.seconds = 0.5}));
  ASSERT_EQ(quaven_probe_subsong_count(path("two.mod").c_str()), 2);
  const int64_t second = quaven_probe_get_duration_ms(1);
  std::thread other([&] { EXPECT_EQ(quaven_probe_subsong_count(path("one.wav").c_str()), 1); });
  other.join();
  EXPECT_EQ(quaven_probe_get_duration_ms(1), second) << "still this thread's file";
  EXPECT_GT(second, 0);
}

}  // namespace
}  // namespace qa
