#include "decoders/adplug_decoder.h"

#include <adplug/adplug.h>
#include <adplug/nemuopl.h>
#include <adplug/surroundopl.h>
#include <adplug/wemuopl.h>
#include <libbinio/binstr.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "file_access.h"
#include "text.h"

namespace qa {

namespace {

constexpr int kChannelsPerChip = 9;
// The players that claim the extension. Left to itself, the library tries every player on
// a file that none of these take, and some loop for ever on foreign data.
CPlayers playersFor(const std::string& ext) {
  CPlayers out;
  for (const CPlayerDesc* d : CAdPlug::players)
    for (unsigned i = 0; const char* e = d->get_extension(i); ++i)
      if (!ext.empty() && adplugPlayerExtension(e) == ext) {
        out.push_back(d);
        break;
      }
  return out;
}

std::string canonicalDir(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string r = real;
  std::free(real);
  const size_t slash = r.find_last_of('/');
  return slash == std::string::npos ? std::string() : r.substr(0, slash);
}

// Gives a player the main file from the bytes the player's process read, and lets it read
// companion files only from the main file's own folder: the names come from file content
// and must not reach anywhere else.
class FolderProvider final : public CFileProvider {
public:
  FolderProvider(SharedBytes main, std::string mainPath)
      : bytes_(std::move(main)), main_(std::move(mainPath)), dir_(canonicalDir(main_)) {}

  binistream* open(std::string filename) const override {
    if (filename == main_) {
      // The stream only reads, whatever its constructor's type says.
      auto* f = new binisstream(const_cast<uint8_t*>(bytes_->data()), bytes_->size());
      inMemory_.insert(f);
      return f;
    }
    if (dir_.empty() || canonicalDir(filename) != dir_) return nullptr;
    if (!refuseFile(filename, kMaxAdlibFile).empty()) return nullptr;
    binistream* f = fs_.open(filename);
    if (f) opened_.insert(filename);
    return f;
  }
  void close(binistream* f) const override {
    if (inMemory_.erase(f)) {
      delete f;
      return;
    }
    fs_.close(f);
  }

  std::vector<std::string> companions() const { return {opened_.begin(), opened_.end()}; }

private:
  SharedBytes bytes_;
  std::string main_;
  std::string dir_;
  CProvider_Filesystem fs_;
  mutable std::set<std::string> opened_;
  mutable std::set<binistream*> inMemory_;
};

// Surround is two mono emulators detuned against each other.
Copl* makeEmulator(bool surround) {
  if (!surround) return new CNemuopl(kSampleRate);
  COPLprops a{new CWemuopl(kSampleRate, true, false), true, false};
  COPLprops b{new CWemuopl(kSampleRate, true, false), true, false};
  return new CSurroundopl(&a, &b, true);
}

// Sits between a player and the emulator; mutes OPL channels by masking key-on.
class MuteOpl final : public Copl {
public:
  explicit MuteOpl(Copl* inner) : inner_(inner) { currType = inner->gettype(); }
  ~MuteOpl() override { delete inner_; }

  void write(int reg, int val) override {
    const int chip = inner_->getchip();
    if (reg >= 0xa0 && reg <= 0xa8)
      fnumLow_[chip * kChannelsPerChip + (reg - 0xa0)] = static_cast<uint8_t>(val);
    if (reg >= 0xb0 && reg <= 0xb8) {
      const int ch = chip * kChannelsPerChip + (reg - 0xb0);
      keyReg_[ch] = static_cast<uint8_t>(val);
      if ((mask_ >> ch) & 1u) val &= ~0x20;
    }
    inner_->write(reg, val);
  }
  void setchip(int n) override {
    Copl::setchip(n);
    inner_->setchip(n);
  }
  int getchip() override { return inner_->getchip(); }
  void init() override {
    inner_->init();
    std::fill(std::begin(keyReg_), std::end(keyReg_), 0);
  }
  void update(short* buf, int samples) override { inner_->update(buf, samples); }

  // The note of each channel from its frequency registers: fnum x 49716 / 2^(20 - block),
  // silent unless keyed on.
  int notes(VoiceNote* out, int maxVoices) const {
    const int n = std::min(maxVoices, 2 * kChannelsPerChip);
    for (int ch = 0; ch < n; ++ch) {
      const int key = keyReg_[ch];
      const int fnum = ((key & 3) << 8) | fnumLow_[ch];
      const int block = (key >> 2) & 7;
      VoiceNote v;
      if ((key & 0x20) && fnum > 0) {
        v.hz = static_cast<float>(fnum * 49716.0 / static_cast<double>(1 << (20 - block)));
        v.volume = 1.0f;
      }
      out[ch] = v;
    }
    return n;
  }

  void setMask(uint64_t mask) {
    const uint64_t changed = mask ^ mask_;
    mask_ = mask;
    const int saved = inner_->getchip();
    for (int ch = 0; ch < 2 * kChannelsPerChip; ++ch) {
      if (!((changed >> ch) & 1u)) continue;
      inner_->setchip(ch / kChannelsPerChip);
      int v = keyReg_[ch];
      if ((mask_ >> ch) & 1u) v &= ~0x20;
      inner_->write(0xb0 + ch % kChannelsPerChip, v);
    }
    inner_->setchip(saved);
  }

private:
  Copl* inner_;
  uint64_t mask_ = 0;
  uint8_t keyReg_[2 * kChannelsPerChip] = {};
  uint8_t fnumLow_[2 * kChannelsPerChip] = {};
};

class AdplugDecoder final : public Decoder {
public:
  bool open(const std::string& path) override {
    const SharedBytes file = readFileShared(path, kMaxAdlibFile, lastError, "file too large");
    return file && openBytes(file, path, lowerExtension(path));
  }

  bool openBytes(const SharedBytes& file, const std::string& path, const std::string& ext) {
    path_ = path;
    ext_ = ext;
    provider_ = std::make_unique<FolderProvider>(file, path);
    return reopen(0);
  }

  // (Re)makes the emulator and the player, at the start of `subsong`.
  bool reopen(int subsong) {
    player_.reset();  // it refers to the emulator it was made with
    opl_.reset();
    if (!createPlayer()) return false;
    if (lengths_.empty()) {  // the song is the same on either chip: measured once
      subsongs_ = std::max(1u, player_->getsubsongs());
      lengths_.assign(subsongs_, -1);
      for (int i = 0; i < subsongs_; ++i)
        lengths_[i] = static_cast<int64_t>(player_->songlength(i));
    }
    return start(std::clamp(subsong, 0, subsongs_ - 1));
  }

  ReadResult render(float* out, int frames) override {
    ReadResult r;
    if (frames <= 0) return r;
    if (!player_) {
      r.status = ReadStatus::Error;
      return r;
    }
    if (ended_) {
      r.status = ReadStatus::EndOfStream;
      return r;
    }
    pcm_.resize(static_cast<size_t>(frames) * 2);
    int done = 0;
    while (done < frames) {
      if (pending_ <= 0.0) {
        if (!player_->update()) {
          // One pass is over; with repeats left the player simply carries on.
          ++passes_;
          if (repeat_ >= 0 && passes_ > repeat_) {
            ended_ = true;
            break;
          }
        }
        const float refresh = player_->getrefresh();
        pending_ += kSampleRate / (refresh > 0.0f ? refresh : 70.0f);
      }
      const int n = std::min(frames - done, std::max(1, static_cast<int>(pending_)));
      opl_->update(pcm_.data() + static_cast<size_t>(done) * 2, n);
      pending_ -= n;
      done += n;
    }
    for (int i = 0; i < done * 2; ++i) out[i] = pcm_[i] * (1.0f / 32768.0f);
    posFrames_ += done;
    r.frames = done;
    if (ended_) r.status = ReadStatus::EndOfStream;
    return r;
  }

  int64_t seek(int64_t ms) override {
    if (!player_) return -1;
    ms = std::max<int64_t>(0, ms);
    const int64_t len = lengths_[subsong_];
    if (len > 0) ms = std::min(ms, len);
    player_->rewind(subsong_);
    player_->seek(static_cast<unsigned long>(ms));
    posFrames_ = ms * kSampleRate / 1000;
    pending_ = 0.0;
    passes_ = 0;
    ended_ = false;
    return ms;
  }

  uint32_t capabilities() const override { return CapLoopsByItself | CapCanSeek | CapHasVoices; }
  int64_t positionMs() const override { return posFrames_ * 1000 / kSampleRate; }
  int64_t durationMs() const override {
    const int64_t len = lengths_.empty() ? -1 : lengths_[subsong_];
    if (len <= 0) return -1;
    return len * (std::max(0, repeat_) + 1);
  }
  void setRepeat(int count) override { repeat_ = count; }

  int subsongCount() const override { return subsongs_; }
  int currentSubsong() const override { return subsong_; }
  bool selectSubsong(int index) override {
    if (index < 0 || index >= subsongs_) return false;
    return start(index);
  }
  SubsongInfo subsongInfo(int index) const override {
    SubsongInfo s;
    if (index < 0 || index >= subsongs_) return s;
    if (subsongs_ == 1) s.title = title_;
    s.durationMs = lengths_[index] > 0 ? lengths_[index] : -1;
    return s;
  }

  int voiceCount() const override {
    return opl_ && opl_->gettype() != Copl::TYPE_OPL2 ? 2 * kChannelsPerChip : kChannelsPerChip;
  }
  std::string voiceName(int index) const override {
    if (index < 0 || index >= voiceCount()) return {};
    return "OPL " + std::to_string(index + 1);
  }
  void setMuteMask(uint64_t mask) override {
    mask_ = mask;
    if (opl_) opl_->setMask(mask);
  }
  int voiceNotes(VoiceNote* out, int maxVoices) const override {
    return opl_ && out ? opl_->notes(out, std::min(maxVoices, voiceCount())) : 0;
  }
  std::vector<ChipInfo> chips() const override {
    if (!opl_) return {};
    if (opl_->gettype() == Copl::TYPE_OPL3) return {{"OPL3", 0, 2 * kChannelsPerChip}};
    if (opl_->gettype() == Copl::TYPE_DUAL_OPL2)
      return {{"OPL2", 0, kChannelsPerChip}, {"OPL2", kChannelsPerChip, kChannelsPerChip}};
    return {{"OPL2", 0, kChannelsPerChip}};
  }
  std::vector<std::string> instrumentNames() const override { return instruments_; }

  Metadata metadata() const override {
    Metadata m;
    m.title = title_;
    m.artist = author_;
    m.comment = desc_;
    if (!type_.empty()) m.tags.emplace_back("format", type_);
    return m;
  }

  std::vector<std::string> companionFiles() const override {
    return provider_ ? provider_->companions() : std::vector<std::string>{};
  }

  bool setParameter(const std::string& key, double v) override {
    if (key != "surround") return false;
    const bool surround = v != 0.0;
    if (surround == surround_) return true;
    surround_ = surround;
    // The chips are chosen with the player: the engine hands its parameters over before
    // the first sample, when the player can still be made again; later, the next file
    // takes it.
    if (player_ && posFrames_ == 0) return reopen(subsong_);
    return true;
  }

private:
  bool createPlayer() {
    // The OPL3 emulator is the fallback for players that need OPL3 and refuse the pair.
    const CPlayers candidates = playersFor(ext_);
    for (int attempt = surround_ ? 0 : 1; attempt < 2; ++attempt) {
      auto opl = std::make_unique<MuteOpl>(makeEmulator(attempt == 0));
      CPlayer* p =
          candidates.empty() ? nullptr : CAdPlug::factory(path_, opl.get(), candidates, *provider_);
      if (p) {
        opl_ = std::move(opl);
        player_.reset(p);
        opl_->setMask(mask_);
        // Names leave the decoder as UTF-8 whatever the file's tools wrote.
        title_ = toUtf8(player_->gettitle());
        author_ = toUtf8(player_->getauthor());
        desc_ = toUtf8(player_->getdesc());
        type_ = toUtf8(player_->gettype());
        instruments_.clear();
        for (unsigned i = 0; i < player_->getinstruments() && i < 1024; ++i)
          instruments_.push_back(toUtf8(player_->getinstrument(i)));
        return true;
      }
    }
    lastError = "not an AdLib file this library can play";
    return false;
  }

  bool start(int index) {
    player_->rewind(index);
    subsong_ = index;
    posFrames_ = 0;
    pending_ = 0.0;
    passes_ = 0;
    ended_ = false;
    return true;
  }

  std::string path_, ext_;
  std::unique_ptr<FolderProvider> provider_;
  // The player refers to the emulator: declared after it, so it is destroyed first.
  std::unique_ptr<MuteOpl> opl_;
  std::unique_ptr<CPlayer> player_;
  std::vector<short> pcm_;
  std::vector<int64_t> lengths_;
  std::vector<std::string> instruments_;
  std::string title_, author_, desc_, type_;
  int subsongs_ = 1;
  int subsong_ = 0;
  int repeat_ = 0;
  int passes_ = 0;
  bool ended_ = false;
  bool surround_ = true;
  double pending_ = 0.0;
  int64_t posFrames_ = 0;
  uint64_t mask_ = 0;
};

}  // namespace

void warmAdplug() {
  delete makeEmulator(false);
  // A tiny IMF log of our own (type 0: records of register, value and a 16-bit delay; the
  // first is empty): one key-on, then silence.
  const uint8_t imf[] = {0, 0, 0, 0, 0x20, 0x01, 0, 0, 0xB0, 0x31, 4, 0, 0xB0, 0x11, 1, 0};
  const auto file = std::make_shared<const Bytes>(std::begin(imf), std::end(imf));
  std::string error;
  if (auto d = openAdplugInProcess(file, "/warm.imf", "imf", error)) {
    std::vector<float> block(2048 * kChannels);
    d->render(block.data(), 2048);
  }
}

std::unique_ptr<Decoder> openAdplugInProcess(const SharedBytes& file, const std::string& path,
                                             const std::string& ext, std::string& error) {
  auto d = std::make_unique<AdplugDecoder>();
  if (d->openBytes(file, path, ext)) return d;
  error = d->error();
  return nullptr;
}

}  // namespace qa
