#include "decoders/midi_decoder.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <unistd.h>

#include "decoders/backends.h"
#include "decoders/mt32_programs.h"
#include "file_access.h"
#include "text.h"
#include "log.h"

namespace qa {

namespace {

constexpr int64_t kMaxMidiFile = 16 << 20;
constexpr int kMidiChannels = 16;
constexpr int kRhythmChannel = 9;
constexpr int64_t kReleaseTailMs = 250;
// The synthesizer's own chorus level (2.0) gives a wet signal nearly in antiphase between
// left and right, which a font's chorus send can make louder than the dry one: the music then
// cancels in mono. This level keeps it to a little width.
constexpr double kChorusLevel = 0.15;
constexpr const char* kDefaultFonts[] = {"/usr/share/sounds/sf2/TimGM6mb.sf2",
                                         "/usr/share/sounds/sf2/default-GM.sf2"};

struct SettingsDeleter {
  void operator()(fluid_settings_t* s) const { delete_fluid_settings(s); }
};
struct SynthDeleter {
  void operator()(fluid_synth_t* s) const { delete_fluid_synth(s); }
};
struct PlayerDeleter {
  void operator()(fluid_player_t* p) const { delete_fluid_player(p); }
};

class MidiDecoder final : public Decoder {
public:
  ~MidiDecoder() override {
    // The player must go before the synth it drives, the synth before its settings.
    player_.reset();
    synth_.reset();
    settings_.reset();
  }

  bool open(const std::string& path) override {
    data_ = readFileShared(path, kMaxMidiFile, lastError, "MIDI file too large");
    if (!data_) return false;
    if (!parseMidiFile(*data_, info_, lastError)) return false;
    // The player gets the bare SMF: not every fluidsynth reads the RIFF wrapper.
    const auto [smf, smfSize] = unwrapRmi(*data_);
    smfOffset_ = static_cast<size_t>(smf - data_->data());
    smfSize_ = smfSize;
    info_.title = toUtf8(info_.title);
    info_.copyright = toUtf8(info_.copyright);
    info_.text = toUtf8(info_.text);
    return true;
  }

  ReadResult render(float* out, int frames) override {
    ReadResult r;
    if (frames <= 0) return r;
    if (!ensureSynth()) {
      r.status = ReadStatus::Error;
      return r;
    }
    if (finished_) {
      r.status = ReadStatus::EndOfStream;
      return r;
    }
    followChosenFont();
    if (fluid_synth_write_float(synth_.get(), frames, out, 0, 2, out, 1, 2) != FLUID_OK) {
      lastError = "synthesis failed";
      r.status = ReadStatus::Error;
      return r;
    }
    posFrames_ += frames;
    r.frames = frames;
    // fluidsynth's player reports the end well over a second late; the parsed length
    // plus a short release tail keeps hand-offs free of dead air.
    const bool pastEnd = info_.durationMs > 0 &&
                         posFrames_ >= (info_.durationMs + kReleaseTailMs) * kSampleRate / 1000;
    if (pastEnd || fluid_player_get_status(player_.get()) == FLUID_PLAYER_DONE) {
      finished_ = true;
      r.status = ReadStatus::EndOfStream;
    }
    return r;
  }

  int64_t seek(int64_t ms) override {
    if (!ensureSynth()) return -1;
    ms = std::clamp<int64_t>(ms, 0, std::max<int64_t>(0, info_.durationMs));
    const int64_t tick = std::min<int64_t>(info_.msToTicks(static_cast<double>(ms)), INT32_MAX);
    if (finished_ || fluid_player_get_status(player_.get()) != FLUID_PLAYER_PLAYING) {
      fluid_player_stop(player_.get());
      fluid_player_play(player_.get());
    }
    if (fluid_player_seek(player_.get(), static_cast<int>(tick)) != FLUID_OK) return -1;
    fluid_synth_all_sounds_off(synth_.get(), -1);
    for (Held& h : held_) h.key = -1;
    finished_ = false;
    posFrames_ = static_cast<int64_t>(info_.ticksToMs(tick) * kSampleRate / 1000.0);
    return posFrames_ * 1000 / kSampleRate;
  }

  uint32_t capabilities() const override { return CapCanSeek | CapHasVoices; }
  int64_t positionMs() const override { return posFrames_ * 1000 / kSampleRate; }
  int64_t durationMs() const override { return info_.durationMs; }

  SubsongInfo subsongInfo(int index) const override {
    SubsongInfo s;
    if (index != 0) return s;
    s.title = info_.title;
    s.durationMs = info_.durationMs;
    return s;
  }

  int voiceCount() const override { return kMidiChannels; }
  std::string voiceName(int index) const override {
    if (index < 0 || index >= kMidiChannels) return {};
    return "Channel " + std::to_string(index + 1);
  }
  std::vector<ChipInfo> chips() const override { return {ChipInfo{"MIDI", 0, kMidiChannels}}; }
  void setMuteMask(uint64_t mask) override {
    const uint64_t newlyMuted = mask & ~muteMask_;
    muteMask_ = mask;
    if (!synth_) return;
    for (int c = 0; c < kMidiChannels; ++c) {
      if ((newlyMuted >> c) & 1u) fluid_synth_all_sounds_off(synth_.get(), c);
    }
  }

  Metadata metadata() const override {
    Metadata m;
    m.title = info_.title;
    m.message = info_.text;
    if (!info_.copyright.empty()) m.tags.emplace_back("copyright", info_.copyright);
    return m;
  }

  bool mt32Fallback() const override { return info_.meantForMt32; }

  bool setParameter(const std::string& key, double v) override {
    if (key == "gain") {
      gain_ = std::clamp(v, 0.0, 10.0);
    } else if (key == "polyphony") {
      polyphony_ = std::clamp(static_cast<int>(v), 1, 65535);
    } else if (key == "reverb") {
      reverb_ = v != 0.0;
    } else if (key == "chorus") {
      chorus_ = v != 0.0;
    } else if (key == "interp") {
      interp_ = static_cast<int>(v);
    } else if (key == "mt32_to_gm") {
      mt32ToGm_ = v != 0.0;
      // The channels' current programs follow at once.
      if (synth_)
        for (int ch = 0; ch < kMidiChannels; ++ch)
          if (held_[ch].fileProgram >= 0) changeProgram(ch, held_[ch].fileProgram);
      return true;
    } else {
      return false;
    }
    applySettings();
    return true;
  }

  int voiceNotes(VoiceNote* out, int maxVoices) const override {
    if (!out) return 0;
    const int n = std::min(maxVoices, kMidiChannels);
    for (int ch = 0; ch < n; ++ch) {
      const Held& h = held_[ch];
      VoiceNote v;
      if (h.key >= 0) {
        v.hz = 440.0f * std::exp2((static_cast<float>(h.key) - 69.0f) / 12.0f);
        v.volume = static_cast<float>(h.velocity) / 127.0f;
      }
      v.instrument = h.program;
      out[ch] = v;
    }
    return n;
  }

private:
  struct Held {
    int key = -1, velocity = 0, program = 0;
    int fileProgram = -1;  // as the file numbers it; -1 before its first program change
  };

  // The file's programs are the MT-32's own tones when it was written for one: mapped to
  // General MIDI while adapting is on. The rhythm channel keeps its kit.
  void changeProgram(int ch, int fileProgram) {
    Held& h = held_[ch];
    h.fileProgram = fileProgram;
    h.program = info_.meantForMt32 && mt32ToGm_ && ch != kRhythmChannel
                    ? mt32ProgramToGm(fileProgram)
                    : fileProgram;
    fluid_synth_program_change(synth_.get(), ch, h.program);
  }
  Held held_[kMidiChannels];

  static int handleEvent(void* data, fluid_midi_event_t* ev) {
    auto* self = static_cast<MidiDecoder*>(data);
    const int type = fluid_midi_event_get_type(ev);
    const int chan = fluid_midi_event_get_channel(ev);
    // Muting drops new notes; sounding ones were cut when the mask changed.
    if (type == 0x90 && chan >= 0 && chan < kMidiChannels && ((self->muteMask_ >> chan) & 1u))
      return FLUID_OK;
    if (chan >= 0 && chan < kMidiChannels) {
      // The channel's latest held note, for the note views.
      Held& h = self->held_[chan];
      const int key = fluid_midi_event_get_key(ev);
      if (type == 0x90 && fluid_midi_event_get_velocity(ev) > 0) {
        h.key = key;
        h.velocity = fluid_midi_event_get_velocity(ev);
      } else if ((type == 0x80 || type == 0x90) && key == h.key) {
        h.key = -1;
      } else if (type == 0xC0) {
        self->changeProgram(chan, fluid_midi_event_get_program(ev));
        return FLUID_OK;
      }
    }
    return fluid_synth_handle_midi_event(self->synth_.get(), ev);
  }

  bool ensureSynth() {
    if (player_) return true;
    if (synthFailed_) return false;
    synthFailed_ = true;
    settings_.reset(new_fluid_settings());
    if (!settings_) {
      lastError = "cannot create synthesiser settings";
      return false;
    }
    fluid_settings_setnum(settings_.get(), "synth.sample-rate", kSampleRate);
    // The player follows the samples we pull, not the wall clock.
    fluid_settings_setstr(settings_.get(), "player.timing-source", "sample");
    fluid_settings_setint(settings_.get(), "synth.lock-memory", 0);
    fluid_settings_setint(settings_.get(), "synth.threadsafe-api", 0);
    fluid_settings_setnum(settings_.get(), "synth.chorus.level", kChorusLevel);
    synth_.reset(new_fluid_synth(settings_.get()));
    if (!synth_) {
      lastError = "cannot create synthesiser";
      return false;
    }
    if (!loadFont(engineConfig().soundFontPath)) {
      lastError = "no usable sound font";
      return false;
    }
    player_.reset(new_fluid_player(synth_.get()));
    if (!player_) {
      lastError = "cannot create MIDI player";
      return false;
    }
    fluid_player_set_playback_callback(player_.get(), &MidiDecoder::handleEvent, this);
    if (fluid_player_add_mem(player_.get(), data_->data() + smfOffset_, smfSize_) != FLUID_OK ||
        fluid_player_play(player_.get()) != FLUID_OK) {
      lastError = "MIDI player refused the file";
      player_.reset();
      return false;
    }
    synthFailed_ = false;
    applySettings();
    return true;
  }

  // The chosen font, else the system's: a chosen font that is gone or broken must not
  // silence every MIDI file. The font in use before stays when no other can be loaded.
  bool loadFont(const std::string& chosen) {
    requestedFont_ = chosen;
    int id = FLUID_FAILED;
    if (!chosen.empty()) {
      if (::access(chosen.c_str(), R_OK) == 0) id = fluid_synth_sfload(synth_.get(), chosen.c_str(), 1);
      if (id == FLUID_FAILED) logLine("[midi] sound font unusable, using the default");
    }
    for (const char* f : kDefaultFonts) {
      if (id != FLUID_FAILED) break;
      if (::access(f, R_OK) == 0) id = fluid_synth_sfload(synth_.get(), f, 1);
    }
    if (id == FLUID_FAILED) return fontId_ != FLUID_FAILED;
    if (fontId_ != FLUID_FAILED) {
      fluid_synth_sfunload(synth_.get(), fontId_, 1);
      // The channels take their programs from the new font; held notes end as they were.
      fluid_synth_program_reset(synth_.get());
    }
    fontId_ = id;
    return true;
  }

  // Another font chosen while the file plays is heard from the next notes on.
  void followChosenFont() {
    const std::string chosen = engineConfig().soundFontPath;
    if (chosen != requestedFont_) loadFont(chosen);
  }

  void applySettings() {
    if (!synth_) return;
    fluid_synth_set_gain(synth_.get(), static_cast<float>(gain_));
    fluid_synth_set_polyphony(synth_.get(), polyphony_);
    fluid_synth_reverb_on(synth_.get(), -1, reverb_ ? 1 : 0);
    fluid_synth_chorus_on(synth_.get(), -1, chorus_ ? 1 : 0);
    const int method = interp_ == 0 || interp_ == 1 || interp_ == 4 || interp_ == 7
                           ? interp_
                           : FLUID_INTERP_DEFAULT;
    fluid_synth_set_interp_method(synth_.get(), -1, method);
  }

  SharedBytes data_;
  size_t smfOffset_ = 0;
  size_t smfSize_ = 0;
  MidiFileInfo info_;
  std::unique_ptr<fluid_settings_t, SettingsDeleter> settings_;
  std::unique_ptr<fluid_synth_t, SynthDeleter> synth_;
  std::unique_ptr<fluid_player_t, PlayerDeleter> player_;
  bool synthFailed_ = false;
  int fontId_ = FLUID_FAILED;
  std::string requestedFont_;  // the engine's choice the font in use was loaded for
  bool finished_ = false;
  int64_t posFrames_ = 0;
  uint64_t muteMask_ = 0;
  double gain_ = 0.5;
  int polyphony_ = 128;
  bool reverb_ = true;
  bool chorus_ = true;
  int interp_ = 4;
  bool mt32ToGm_ = true;
};

bool midiHeader(const uint8_t* h, size_t n) {
  if (n >= 4 && std::memcmp(h, "MThd", 4) == 0) return true;
  return n >= 12 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "RMID", 4) == 0;
}

}  // namespace

std::unique_ptr<Decoder> makeMidiDecoder() { return std::make_unique<MidiDecoder>(); }

BackendInfo midiBackend() {
  BackendInfo b;
  b.name = "midi";
  b.extensions = {"mid", "midi", "kar", "rmi"};
  b.priority = 10;
  b.maxScore = 3;
  b.maxFileBytes = kMaxMidiFile;
  b.factory = [] { return makeMidiDecoder(); };
  b.probe = [](const std::string&, const std::string&, const uint8_t* header, size_t size) -> int {
    return midiHeader(header, size) ? 3 : 0;
  };
  return b;
}

}  // namespace qa
