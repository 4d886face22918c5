#include "decoders/sid_decoder.h"

#include <sidplayfp/SidConfig.h>
#include <sidplayfp/SidInfo.h>
#include <sidplayfp/SidTune.h>
#include <sidplayfp/SidTuneInfo.h>
#include <sidplayfp/builders/resid.h>
#include <sidplayfp/builders/residfp.h>
#include <sidplayfp/sidplayfp.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "decoders/backends.h"
#include "decoders/chip_headers.h"
#include "file_access.h"
#include "text.h"
#include "log.h"

namespace qa {

namespace {

constexpr int64_t kMaxSidFile = 1 << 20;
constexpr int kVoicesPerChip = 3;
constexpr int kMaxChips = 3;

bool sidHeader(const uint8_t* h, size_t n) {
  return n >= 4 && (std::memcmp(h, "PSID", 4) == 0 || std::memcmp(h, "RSID", 4) == 0);
}

// C64 formats without a PSID header that the library's file loader knows.
bool headerlessExt(const std::string& ext) {
  return ext == "mus" || ext == "str" || ext == "prg" || ext == "p00";
}

void logMissingRomsOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    logLine(
        "[sid] C64 ROMs are not installed: tunes that need BASIC or "
        "KERNAL code will not play");
  });
}

// libsidplayfp shares state between its players: two threads setting up or running
// players at once crash it (a C64 set-up without ROMs patches what every player reads).
// Every call into the library holds this lock; a render holds it for one block.
std::mutex& libraryLock() {
  static std::mutex lock;
  return lock;
}

class SidDecoder final : public Decoder {
public:
  ~SidDecoder() override {
    std::lock_guard lock(libraryLock());
    engine_.reset();
    builder_.reset();
    tune_.reset();
  }

  bool open(const std::string& path) override {
    std::lock_guard lock(libraryLock());
    data_ = readFileShared(path, kMaxSidFile, lastError, "file too large for a SID tune");
    if (!data_) return false;
    if (sidHeader(data_->data(), data_->size())) {
      if (std::string why = chipHeaderProblem(data_->data(), data_->size()); !why.empty()) {
        lastError = why;
        return false;
      }
      tune_ = std::make_unique<SidTune>(data_->data(), static_cast<uint_least32_t>(data_->size()));
    } else if (headerlessExt(lowerExtension(path))) {
      // The file loader pairs Sidplayer .mus/.str files by itself.
      tune_ = std::make_unique<SidTune>(path.c_str());
    } else {
      lastError = "not a SID tune";
      return false;
    }
    if (!tune_->getStatus()) {
      lastError = tune_->statusString();
      return false;
    }
    const SidTuneInfo* info = tune_->getInfo();
    songs_ = std::max(1u, info->songs());
    for (unsigned i = 0; i < info->numberOfInfoStrings() && i < 3; ++i) {
      const char* s = info->infoString(i);
      infoStrings_[i] = toUtf8(s ? s : "");
    }
    chipsInTune_ = std::clamp(info->sidChips(), 1, kMaxChips);
    return start(0);
  }

  ReadResult render(float* out, int frames) override {
    std::lock_guard lock(libraryLock());
    ReadResult r;
    if (frames <= 0) return r;
    if (!engine_ || (configDirty_ && posFrames_ == 0)) {
      if (!start(song_)) {
        r.status = ReadStatus::Error;
        return r;
      }
    }
    pcm_.resize(static_cast<size_t>(frames) * 2);
    const uint_least32_t got = engine_->play(pcm_.data(), static_cast<uint_least32_t>(frames * 2));
    if (got == 0 && !engine_->isPlaying()) {
      lastError = engine_->error();
      r.status = ReadStatus::Error;
      return r;
    }
    const int n = static_cast<int>(got / 2);
    for (int i = 0; i < n * 2; ++i) out[i] = pcm_[i] * (1.0f / 32768.0f);
    posFrames_ += n;
    r.frames = n;
    return r;
  }

  int64_t seek(int64_t ms) override {
    std::lock_guard lock(libraryLock());
    if (!engine_) return -1;
    ms = std::max<int64_t>(0, ms);
    const int64_t target = ms * kSampleRate / 1000;
    if (target < posFrames_ && !start(song_)) return -1;
    // The emulation can only run forward; fast-forward skips the resampling cost.
    constexpr int kSpeed = 32;  // fastForward's 3200 %
    std::vector<short> scratch(4096);
    int64_t frames = posFrames_;
    while (frames < target) {
      // At kSpeed, each output frame stands for kSpeed frames of emulated time.
      const int64_t left = target - frames;
      const bool fast = left >= 4 * kSpeed;
      engine_->fastForward(fast ? 100 * kSpeed : 100);
      const int64_t perFrame = fast ? kSpeed : 1;
      const int64_t want = std::clamp<int64_t>(left / perFrame, 1, 2048);
      const uint_least32_t got =
          engine_->play(scratch.data(), static_cast<uint_least32_t>(want * 2));
      if (got == 0) break;
      frames += static_cast<int64_t>(got / 2) * perFrame;
    }
    engine_->fastForward(100);
    posFrames_ = frames;
    return positionMs();
  }

  uint32_t capabilities() const override { return CapNeverEnds | CapCanSeek | CapHasVoices; }
  int64_t positionMs() const override { return posFrames_ * 1000 / kSampleRate; }
  int64_t durationMs() const override { return -1; }

  int subsongCount() const override { return songs_; }
  int currentSubsong() const override { return song_; }
  bool selectSubsong(int index) override {
    std::lock_guard lock(libraryLock());
    if (index < 0 || index >= songs_) return false;
    return start(index);
  }
  SubsongInfo subsongInfo(int index) const override {
    SubsongInfo s;
    if (index >= 0 && index < songs_ && songs_ == 1) s.title = infoStrings_[0];
    return s;
  }

  int voiceCount() const override { return chips_ * kVoicesPerChip; }
  std::string voiceName(int index) const override {
    if (index < 0 || index >= voiceCount()) return {};
    std::string name = "Voice " + std::to_string(index % kVoicesPerChip + 1);
    if (chips_ > 1) name = "SID " + std::to_string(index / kVoicesPerChip + 1) + " " + name;
    return name;
  }
  void setMuteMask(uint64_t mask) override {
    std::lock_guard lock(libraryLock());
    muteMask_ = mask;
    applyMutes();
  }
  // Each voice's note from the chip's registers: the 16-bit frequency times the clock over
  // 2^24, sounding while the gate is on, as loud as its sustain level.
  int voiceNotes(VoiceNote* out, int maxVoices) const override {
    std::lock_guard lock(libraryLock());
    if (!engine_ || !out) return 0;
    const double clock =
        engine_->info().speedString() &&
                std::string(engine_->info().speedString()).find("NTSC") != std::string::npos
            ? 1022727.0
            : 985248.0;
    int n = 0;
    for (int c = 0; c < chips_ && n < maxVoices; ++c) {
      uint8_t regs[32] = {};
      const bool ok = engine_->getSidStatus(static_cast<unsigned>(c), regs);
      for (int v = 0; v < kVoicesPerChip && n < maxVoices; ++v, ++n) {
        const uint8_t* r = regs + 7 * v;
        VoiceNote note;
        const int freq = r[0] | (r[1] << 8);
        if (ok && (r[4] & 1) && (r[4] & 0xF0) && freq > 0) {
          note.hz = static_cast<float>(freq * clock / 16777216.0);
          note.volume = std::max(1, r[6] >> 4) / 15.0f;
          note.instrument = r[4] >> 4;  // the waveform bits stand for the instrument
        }
        out[n] = note;
      }
    }
    return n;
  }

  std::vector<ChipInfo> chips() const override {
    std::vector<ChipInfo> list;
    const SidTuneInfo* info = tune_ ? tune_->getInfo() : nullptr;
    for (int c = 0; c < chips_; ++c) {
      SidConfig::sid_model_t model = SidConfig::MOS6581;
      if (forcedModel_ == 2) {
        model = SidConfig::MOS8580;
      } else if (forcedModel_ == 0 && info &&
                 info->sidModel(std::min(c, chipsInTune_ - 1)) == SidTuneInfo::SIDMODEL_8580) {
        model = SidConfig::MOS8580;
      }
      list.push_back({model == SidConfig::MOS8580 ? "SID 8580" : "SID 6581", c * kVoicesPerChip,
                      kVoicesPerChip});
    }
    return list;
  }

  Metadata metadata() const override {
    Metadata m;
    m.title = infoStrings_[0];
    m.artist = infoStrings_[1];
    if (!infoStrings_[2].empty()) m.tags.emplace_back("released", infoStrings_[2]);
    if (tune_) {
      const SidTuneInfo* info = tune_->getInfo();
      for (unsigned i = 0; i < info->numberOfCommentStrings(); ++i) {
        if (const char* c = info->commentString(i)) {
          if (!m.comment.empty()) m.comment += '\n';
          m.comment += toUtf8(c);
        }
      }
    }
    return m;
  }

  bool setParameter(const std::string& key, double v) override {
    std::lock_guard lock(libraryLock());
    // Filter settings act at once; the rest rebuilds the emulation, which is only done
    // before the first sample or at the next subsong so playback never jumps.
    if (key == "filter") {
      filter_ = v != 0.0;
      applyFilter();
    } else if (key == "f6581_curve") {
      curve6581_ = std::clamp(v, 0.0, 1.0);
      applyFilter();
    } else if (key == "f8580_curve") {
      curve8580_ = std::clamp(v, 0.0, 1.0);
      applyFilter();
    } else if (key == "engine") {
      setConfig(engineKind_, static_cast<int>(v));
    } else if (key == "sampling") {
      setConfig(sampling_, static_cast<int>(v));
    } else if (key == "clock") {
      setConfig(clock_, static_cast<int>(v));
    } else if (key == "model") {
      setConfig(forcedModel_, static_cast<int>(v));
    } else if (key == "second_sid_addr") {
      setConfig(secondAddr_, static_cast<int>(v));
    } else if (key == "third_sid_addr") {
      setConfig(thirdAddr_, static_cast<int>(v));
    } else {
      return false;  // auto_filter, f6581_range: no counterpart in this library
    }
    return true;
  }

private:
  void setConfig(int& field, int value) {
    if (field != value) {
      field = value;
      configDirty_ = true;
    }
  }

  bool start(int song) {
    logMissingRomsOnce();
    engine_.reset();
    builder_.reset();
    builderFp_ = nullptr;
    builderRs_ = nullptr;
    auto engine = std::make_unique<sidplayfp>();
    if (engineKind_ == 1) {
      auto b = std::make_unique<ReSIDBuilder>("quaven");
      builderRs_ = b.get();
      builder_ = std::move(b);
    } else {
      auto b = std::make_unique<ReSIDfpBuilder>("quaven");
      builderFp_ = b.get();
      builder_ = std::move(b);
    }
    builder_->create(engine->info().maxsids());
    if (!builder_->getStatus()) {
      lastError = builder_->error();
      return false;
    }
    SidConfig cfg;
    cfg.frequency = kSampleRate;
    cfg.playback = SidConfig::STEREO;
    cfg.sidEmulation = builder_.get();
    cfg.samplingMethod = sampling_ == 1 ? SidConfig::RESAMPLE_INTERPOLATE : SidConfig::INTERPOLATE;
    cfg.fastSampling = false;
    // The library's default start delay is random; a fixed one renders a tune the same way
    // every time, so a setting's effect is the only difference two renders can have.
    cfg.powerOnDelay = SidConfig::MAX_POWER_ON_DELAY / 2;
    if (clock_ == 1 || clock_ == 2) {
      cfg.defaultC64Model = clock_ == 1 ? SidConfig::PAL : SidConfig::NTSC;
      cfg.forceC64Model = true;
    }
    if (forcedModel_ == 1 || forcedModel_ == 2) {
      cfg.defaultSidModel = forcedModel_ == 1 ? SidConfig::MOS6581 : SidConfig::MOS8580;
      cfg.forceSidModel = true;
    }
    cfg.secondSidAddress = static_cast<uint_least16_t>(std::clamp(secondAddr_, 0, 0xffff));
    cfg.thirdSidAddress = static_cast<uint_least16_t>(std::clamp(thirdAddr_, 0, 0xffff));
    if (!engine->config(cfg)) {
      lastError = engine->error();
      return false;
    }
    tune_->selectSong(static_cast<unsigned>(song + 1));
    if (!engine->load(tune_.get())) {
      lastError = engine->error();
      return false;
    }
    chips_ = chipsInTune_;
    if (chips_ < 2 && secondAddr_ > 0) chips_ = 2;
    if (chips_ < 3 && thirdAddr_ > 0 && chips_ == 2) chips_ = 3;
    engine_ = std::move(engine);
    song_ = song;
    posFrames_ = 0;
    configDirty_ = false;
    applyFilter();
    applyMutes();
    return true;
  }

  void applyFilter() {
    if (builderFp_) {
      builderFp_->filter(filter_);
      builderFp_->filter6581Curve(curve6581_);
      // A 0..1 position like the 6581's, although the header still speaks of a centre in Hz:
      // a frequency there puts the 8580's cutoff out of reach and filtered voices fall silent.
      builderFp_->filter8580Curve(curve8580_);
    } else if (builderRs_) {
      builderRs_->filter(filter_);
      // The bias is left undefined until it is set, and the 8580's filter then mutes most
      // cutoffs; 0 mV is the emulation's neutral value.
      builderRs_->bias(0.0);
    }
  }

  void applyMutes() {
    if (!engine_) return;
    for (int c = 0; c < chips_; ++c) {
      for (int v = 0; v < kVoicesPerChip; ++v) {
        const int bit = c * kVoicesPerChip + v;
        // The flag means "muted", whatever the library's header comment says.
        engine_->mute(static_cast<unsigned>(c), static_cast<unsigned>(v),
                      ((muteMask_ >> bit) & 1u) != 0);
      }
    }
  }

  SharedBytes data_;
  std::unique_ptr<SidTune> tune_;
  // Declared before engine_ so the engine, which holds the builder's emulations, goes first.
  std::unique_ptr<sidbuilder> builder_;
  ReSIDfpBuilder* builderFp_ = nullptr;
  ReSIDBuilder* builderRs_ = nullptr;
  std::unique_ptr<sidplayfp> engine_;
  std::vector<short> pcm_;
  std::string infoStrings_[3];
  int songs_ = 1;
  int song_ = 0;
  int chipsInTune_ = 1;
  int chips_ = 1;
  int64_t posFrames_ = 0;
  uint64_t muteMask_ = 0;
  bool configDirty_ = false;
  bool filter_ = true;
  double curve6581_ = 0.5;
  double curve8580_ = 0.5;
  int engineKind_ = 0;
  int sampling_ = 0;
  int clock_ = 0;
  int forcedModel_ = 0;
  int secondAddr_ = 0;
  int thirdAddr_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> makeSidDecoder() { return std::make_unique<SidDecoder>(); }

BackendInfo sidBackend() {
  BackendInfo b;
  b.name = "sid";
  b.extensions = {"sid", "psid", "rsid", "mus", "str", "prg", "p00"};
  b.priority = 10;
  b.maxScore = 3;
  b.maxFileBytes = kMaxSidFile;
  b.factory = [] { return makeSidDecoder(); };
  b.probe = [](const std::string&, const std::string& ext, const uint8_t* header,
               size_t size) -> int {
    if (sidHeader(header, size)) return 3;
    return headerlessExt(ext) ? 1 : 0;
  };
  return b;
}

}  // namespace qa
