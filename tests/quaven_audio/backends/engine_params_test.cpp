// Every engine parameter the settings pages send, heard: a small file per backend is played
// through the engine with the parameter at one value and at another, by the names the app
// sends, and the two outputs must differ while the same value twice gives the same output.
#include <gtest/gtest.h>
#include <quaven_audio_exports.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../pulled_engine.h"
#include "audio_fixtures.h"
#include "engine.h"
#include "fixtures.h"

namespace qa {
namespace {

namespace fx = qa::test;

constexpr double kSeconds = 1.5;
constexpr double kChangeAt = 0.5;  // live changes: what follows the ring's lead is compared

struct Param {
  const char* plugin;
  const char* key;
  double value;
};

struct Case {
  const char* name;  // also the file's name, its extension choosing the backend
  fx::Bytes file;
  const char* preferred = nullptr;  // a backend this extension is handed to
  std::vector<Param> base;          // set before both renders
  Param a, b;
  bool live = false;  // also heard when changed during playback
};

class EngineParams : public fx::PulledEngine {
protected:
  void TearDown() override {
    for (const char* ext : {"mod", "it"}) quaven_registry_set_preferred_plugin(ext, nullptr);
    PulledEngine::TearDown();
  }

  static void set(const Param& p) { quaven_set_engine_param(p.plugin, p.key, p.value); }

  // Loads, plays and pulls the output as a device would; `during` runs after `changeAt`
  // seconds have been pulled.
  static std::vector<float> render(const std::string& path, double changeAt = -1,
                                   std::function<void()> during = {}) {
    std::vector<float> out;
    if (quaven_load_file(path.c_str()) != 0 || quaven_play() != 0) {
      ADD_FAILURE() << "cannot play " << path;
      return out;
    }
    auto& e = Engine::instance();
    const auto total = static_cast<int64_t>(kSeconds * kSampleRate);
    const auto changeFrame = static_cast<int64_t>(changeAt * kSampleRate);
    std::vector<float> buf(1024 * 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int64_t got = 0;
    while (got < total && std::chrono::steady_clock::now() < deadline) {
      if (during && got >= changeFrame) {
        during();
        during = {};
      }
      int64_t want = std::min<int64_t>({total - got, e.buffered(), 1024});
      if (during) want = std::min(want, changeFrame - got);
      if (want <= 0) {
        if (e.buffered() == 0 && quaven_is_playing() == 0) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      e.pull(buf.data(), static_cast<int>(want));
      out.insert(out.end(), buf.begin(), buf.begin() + want * 2);
      got += want;
    }
    quaven_stop();
    EXPECT_EQ(got, total) << "the engine stalled";
    return out;
  }
};

// The root-mean-square of the difference of two renders between `from` and `to` seconds.
double difference(const std::vector<float>& x, const std::vector<float>& y, double from = 0,
                  double to = 1e9) {
  const size_t start = static_cast<size_t>(from * kSampleRate) * 2;
  const size_t n = std::min({x.size(), y.size(), static_cast<size_t>(to * kSampleRate) * 2});
  double sum = 0;
  for (size_t i = start; i < n; ++i) sum += double(x[i] - y[i]) * (x[i] - y[i]);
  return n > start ? std::sqrt(sum / double(n - start)) : 0.0;
}

bool haveSoundFont() { return ::access("/usr/share/sounds/sf2/TimGM6mb.sf2", R_OK) == 0; }

TEST_F(EngineParams, EachParameterTheDebianLibrariesKnowIsHeard) {
  fx::MidiSpec piano;
  piano.effectSends = true;
  piano.restrike = true;  // a note struck after a live change is played with it
  fx::MidiSpec chord = piano;
  chord.chord = 48;
  fx::MidiSpec mt32;
  mt32.mt32SysEx = true;
  mt32.program = 3;  // the MT-32's first electric piano, General MIDI's honky-tonk
  mt32.restrike = true;
  fixtures::ModSpec modSpec;
  modSpec.rows = 64;  // about four seconds
  const fx::Bytes mod = fixtures::mod(modSpec);
  fx::Bytes amigaMod = mod;
  amigaMod[951] = 0x78;  // the restart byte an Amiga tracker wrote: libxmp's Paula mixer applies
  const fx::Bytes it = fx::itFilteredTune();
  const fx::Bytes vgm = fx::vgmTone("Tone");
  const fx::Bytes sid = fx::filteredPsid();

  const Case cases[] = {
      {"m.mod",
       mod,
       nullptr,
       {},
       {"openmpt", "master_volume", 1.0},
       {"openmpt", "master_volume", 0.5},
       true},
      {"m.mod",
       mod,
       nullptr,
       {},
       {"openmpt", "stereo_sep", 100},
       {"openmpt", "stereo_sep", 0},
       true},
      {"m.mod",
       mod,
       nullptr,
       {},
       {"openmpt", "interpolation", 8},
       {"openmpt", "interpolation", 1},
       true},
      {"m.mod",
       mod,
       nullptr,
       {},
       {"openmpt", "amiga_filter", 0},
       {"openmpt", "amiga_filter", 2},
       true},
      {"x.mod", mod, "xmp", {}, {"xmp", "interpolation", 2}, {"xmp", "interpolation", 0}, true},
      {"x.mod", mod, "xmp", {}, {"xmp", "stereo_sep", 70}, {"xmp", "stereo_sep", 0}, true},
      {"x.mod", mod, "xmp", {}, {"xmp", "amplify", 1}, {"xmp", "amplify", 3}, true},
      {"x.mod", mod, "xmp", {}, {"xmp", "master_volume", 100}, {"xmp", "master_volume", 40}, true},
      {"x.mod", amigaMod, "xmp", {}, {"xmp", "amiga_mixer", 0}, {"xmp", "amiga_mixer", 1}, true},
      {"x.it", it, "xmp", {}, {"xmp", "dsp_lowpass", 1}, {"xmp", "dsp_lowpass", 0}, true},
      {"g.vgm", vgm, nullptr, {}, {"gme", "stereo_depth", 0.0}, {"gme", "stereo_depth", 1.0}, true},
      {"g.vgm",
       vgm,
       nullptr,
       {{"gme", "eq_enabled", 1}},
       {"gme", "eq_treble", -14},
       {"gme", "eq_treble", -50},
       true},
      {"g.vgm",
       vgm,
       nullptr,
       {{"gme", "eq_enabled", 1}},
       {"gme", "eq_bass", 2.3},
       {"gme", "eq_bass", 4.2},
       true},
      {"g.vgm",
       vgm,
       nullptr,
       {{"gme", "eq_treble", -50}},
       {"gme", "eq_enabled", 0},
       {"gme", "eq_enabled", 1},
       true},
      {"s.sid", sid, nullptr, {}, {"sid", "filter", 1}, {"sid", "filter", 0}, true},
      {"s.sid", sid, nullptr, {}, {"sid", "f6581_curve", 0.5}, {"sid", "f6581_curve", 0.0}, true},
      {"s.sid",
       sid,
       nullptr,
       {{"sid", "model", 2}},
       {"sid", "f8580_curve", 0.5},
       {"sid", "f8580_curve", 1.0},
       true},
      {"s.sid", sid, nullptr, {}, {"sid", "model", 0}, {"sid", "model", 2}},
      {"s.sid", sid, nullptr, {}, {"sid", "clock", 0}, {"sid", "clock", 2}},
      {"s.sid", sid, nullptr, {}, {"sid", "sampling", 0}, {"sid", "sampling", 1}},
      {"s.sid", sid, nullptr, {}, {"sid", "engine", 0}, {"sid", "engine", 1}},
      {"s.sid",
       sid,
       nullptr,
       {},
       {"sid", "second_sid_addr", 0},
       {"sid", "second_sid_addr", 0xD420}},
      {"s.sid",
       sid,
       nullptr,
       {{"sid", "second_sid_addr", 0xD420}},
       {"sid", "third_sid_addr", 0},
       {"sid", "third_sid_addr", 0xD440}},
      {"a.imf",
       fx::imfTone(3.0),
       nullptr,
       {},
       {"adplug", "surround", 1},
       {"adplug", "surround", 0}},
      {"p.mid",
       fx::midiFile(piano),
       nullptr,
       {},
       {"midi", "gain", 0.5},
       {"midi", "gain", 1.0},
       true},
      {"p.mid",
       fx::midiFile(piano),
       nullptr,
       {},
       {"midi", "reverb", 1},
       {"midi", "reverb", 0},
       true},
      {"p.mid",
       fx::midiFile(piano),
       nullptr,
       {},
       {"midi", "chorus", 1},
       {"midi", "chorus", 0},
       true},
      {"p.mid",
       fx::midiFile(piano),
       nullptr,
       {},
       {"midi", "interp", 4},
       {"midi", "interp", 1},
       true},
      {"c.mid",
       fx::midiFile(chord),
       nullptr,
       {},
       {"midi", "polyphony", 256},
       {"midi", "polyphony", 32}},
      {"t.mid",
       fx::midiFile(mt32),
       nullptr,
       {},
       {"midi", "mt32_to_gm", 1},
       {"midi", "mt32_to_gm", 0},
       true},
  };
  fx::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a.plugin) + "." + c.a.key + " on " + c.name);
    if (std::string(c.name).ends_with(".mid") && !haveSoundFont()) continue;
    const std::string path = dir.file(c.name);
    fx::writeBytes(path, c.file);
    const std::string ext = path.substr(path.rfind('.') + 1);
    quaven_registry_set_preferred_plugin(ext.c_str(), c.preferred);
    for (const Param& p : c.base) set(p);

    set(c.a);
    const std::vector<float> first = render(path);
    const std::vector<float> again = render(path);
    ASSERT_GT(difference(first, std::vector<float>(first.size())), 1e-3) << "the file is silent";
    ASSERT_LT(difference(first, again), 1e-4) << "the same value must render the same";
    set(c.b);
    const std::vector<float> other = render(path);
    EXPECT_GT(difference(first, other), 1e-4) << "the other value is not heard";
    if (c.live) {
      set(c.a);
      const std::vector<float> changed = render(path, kChangeAt, [&c] { set(c.b); });
      EXPECT_GT(difference(first, changed, kChangeAt + 0.4), 1e-4)
          << "a change during playback is not heard";
    }
    set(c.a);
    for (const Param& p : c.base) quaven_set_engine_param(p.plugin, p.key, 0);
  }
}

TEST_F(EngineParams, TheChosenSoundFontIsHeard) {
  if (!haveSoundFont()) GTEST_SKIP() << "default sound font not installed";
  fx::TempDir dir;
  const std::string song = dir.file("song.mid");
  const std::string font = dir.file("sine.sf2");
  fx::MidiSpec twice;
  twice.restrike = true;
  fx::writeBytes(song, fx::midiFile(twice));
  fx::writeBytes(font, fixtures::soundFont());
  const std::vector<float> general = render(song);
  quaven_midi_set_soundfont(font.c_str());
  const std::vector<float> sine = render(song);
  quaven_midi_set_soundfont("");
  // Chosen while the file plays: heard from the next notes on (the song strikes again at 1 s).
  const std::vector<float> switched =
      render(song, kChangeAt, [&font] { quaven_midi_set_soundfont(font.c_str()); });
  quaven_midi_set_soundfont("");
  EXPECT_LT(difference(general, switched, 0, kChangeAt), 1e-4) << "the same until the change";
  EXPECT_LT(difference(sine, switched, 1.0), difference(general, switched, 1.0))
      << "the next notes sound like the chosen font";
  EXPECT_GT(difference(sine, std::vector<float>(sine.size())), 1e-3) << "the font is silent";
  EXPECT_GT(difference(general, sine), 1e-3);
  EXPECT_LT(difference(general, render(song)), 1e-4) << "an empty path is the default font";
}

// A rip that opens on corrupt samples: with the repair on, what is heard opens on the silence
// around them; music, its sharp first attack and a later click stay as the file holds them.
TEST_F(EngineParams, CorruptSamplesAtARipsStartAreRepairedUntilMusicHasPlayed) {
  constexpr int kOnset = kSampleRate / 10;         // silence, then the music starts at once
  constexpr int kSmooth = kSampleRate * 4 / 10;     // from here on without its high notes
  constexpr int kLateClick = kSampleRate * 6 / 10;  // 500 ms into the music
  std::vector<float> clean(static_cast<size_t>(kSampleRate * 1.6));
  for (size_t i = kOnset; i < clean.size(); ++i) {
    const double t = double(i - kOnset) / kSampleRate;
    clean[i] = float(0.5 * std::cos(2 * M_PI * 440 * t) +
                     (int(i) < kSmooth ? 0.3 * std::cos(2 * M_PI * 9000 * t) : 0.0));
  }
  std::vector<float> file = clean;
  file[0] = 0.9f, file[1] = -0.7f, file[2] = 0.8f;
  file[kLateClick] += 0.4f;
  // 16-bit stereo, both channels alike.
  fx::Bytes wav = fixtures::wav({.seconds = 1.6});
  wav.resize(44);
  for (float v : file)
    for (int ch = 0; ch < 2; ++ch) {
      const auto s = static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767));
      wav.push_back(static_cast<uint8_t>(s));
      wav.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
  fx::TempDir dir;
  const std::string path = dir.file("rip.wav");
  fx::writeBytes(path, wav);

  // The largest gap between the left channel heard and `want`, over frames [from, to).
  auto gap = [](const std::vector<float>& heard, const std::vector<float>& want, int from, int to) {
    float worst = 0;
    for (int i = from; i < to; ++i) worst = std::max(worst, std::fabs(heard[2 * size_t(i)] - want[size_t(i)]));
    return worst;
  };
  const int end = int(kSeconds * kSampleRate);
  for (const bool repair : {true, false}) {
    SCOPED_TRACE(repair ? "repair on" : "repair off");
    quaven_set_engine_param("quaven", "cd_rip_declick", repair ? 1 : 0);
    const std::vector<float> heard = render(path);
    ASSERT_EQ(heard.size(), size_t(end) * 2);
    EXPECT_LT(gap(heard, repair ? clean : file, 0, 3), 1e-3);
    EXPECT_LT(gap(heard, file, 3, end), 1e-3) << "the music is heard as the file holds it";
  }
  quaven_set_engine_param("quaven", "cd_rip_declick", 1);
}

// The default-decoder choices: an engine this system lacks gives way to one that plays the
// file, an engine it has takes the file.
TEST_F(EngineParams, DecoderChoicesOfAbsentEnginesFallBack) {
  fx::TempDir dir;
  const fx::Bytes mod = fixtures::mod();
  const struct {
    const char* name;
    fx::Bytes file;
    const char* preferred;
    const char* plays;
  } cases[] = {
      {"t.nsf", fx::nsfTune(1), "nsfplay", "libgme"},
      {"t.mod", mod, "uade", "libopenmpt"},
      {"t.mod", mod, "libxmp", "libxmp"},
      {"t.mod", mod, "libopenmpt", "libopenmpt"},
      {"t.mid", fx::midiFile(), "mt32", "fluidlite"},
      {"t.mid", fx::midiFile(), nullptr, "fluidlite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " for " + (c.preferred ? c.preferred : "no choice"));
    if (std::string(c.name).ends_with(".mid") && !haveSoundFont()) continue;
    const std::string path = dir.file(c.name);
    fx::writeBytes(path, c.file);
    const std::string ext = path.substr(path.rfind('.') + 1);
    quaven_registry_set_preferred_plugin(ext.c_str(), c.preferred);
    ASSERT_EQ(quaven_load_file(path.c_str()), 0);
    EXPECT_STREQ(quaven_get_backend_name(), c.plays);
    quaven_registry_set_preferred_plugin(ext.c_str(), nullptr);
  }
}

}  // namespace
}  // namespace qa
