/*
 * Plays chip music through libgme in the calling process and turns its 16-bit samples into float
 * stereo. The bytes are sorted by signature or extension: a RAR set becomes a name-ordered list of
 * SPC files, a gzip file is unpacked, anything else is used as it stands. createEmu() then builds
 * an emulator from those bytes and start() puts it on a track, which render(), seek() and the
 * voice calls work on. Position and end are counted here in frames, from the track's length and
 * the repeat count. Settings and the mute mask live outside the emulator, so that a newly built
 * one can be given them again.
 */
#include "decoders/gme_decoder.h"

#include <archive.h>
#include <archive_entry.h>
#include <gme/gme.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decoders/backends.h"
#include "decoders/chip_headers.h"
#include "file_access.h"
#include "text.h"

namespace qa {

namespace {

constexpr int kMultiVoices = 8;  // libgme's multi-channel output: 8 stereo pairs
// Bounds one member as unpacked, since its packed size says little about what it grows to.
constexpr size_t kMaxSpcSize = 1 << 20;
constexpr int kMaxRsnMembers = 1000;

struct EmuDeleter {
  void operator()(Music_Emu* e) const { gme_delete(e); }
};
using EmuPtr = std::unique_ptr<Music_Emu, EmuDeleter>;

struct InfoDeleter {
  void operator()(gme_info_t* i) const { gme_free_info(i); }
};
using InfoPtr = std::unique_ptr<gme_info_t, InfoDeleter>;

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

// A gzipped file (.vgz) unpacked, at most kMaxGmeFile bytes of it.
bool gunzip(const Bytes& in, Bytes& out, std::string& err) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // wrapper.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    err = "out of memory";
    return false;
  }
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  out.clear();
  int rc = Z_OK;
  while (rc == Z_OK) {
    // Z_MEM_ERROR doubles as the mark for output that reached the cap before the stream ended; the
    // message after the loop relies on it.
    if (out.size() >= static_cast<size_t>(kMaxGmeFile)) {
      rc = Z_MEM_ERROR;
      break;
    }
    const size_t at = out.size();
    // The buffer starts at 65536 bytes and doubles, to 131072 and so on up to the cap. After each
    // inflate() it is cut back to the bytes written, so its size is also the next write offset.
    out.resize(std::min<size_t>(std::max<size_t>(at * 2, 1 << 16), kMaxGmeFile));
    z.next_out = out.data() + at;
    z.avail_out = static_cast<uInt>(out.size() - at);
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(out.size() - z.avail_out);
  }
  inflateEnd(&z);
  // Input that stops early ends the loop with Z_BUF_ERROR, not Z_STREAM_END, and so counts as
  // damaged.
  if (rc != Z_STREAM_END) {
    err = rc == Z_MEM_ERROR ? "packed file too large" : "damaged packed file";
    return false;
  }
  return true;
}

// Length of one pass and of the whole play with `repeat` extra loops; -1 when unknown.
int64_t trackLength(const gme_info_t* info, int repeat) {
  if (!info) return -1;
  // A stated length wins over the loop data, and `repeat` does not change it.
  if (info->length > 0) return info->length;
  if (info->loop_length > 0) {
    // With an intro of 5000 ms, a loop of 30000 ms and repeat 1 this gives 5000 + 30000 * 2 =
    // 65000 ms. A negative repeat counts as 0, one pass.
    const int64_t intro = std::max(0, info->intro_length);
    return intro + int64_t(info->loop_length) * (std::max(0, repeat) + 1);
  }
  return -1;
}

struct RsnMember {
  std::string name;
  std::vector<uint8_t> data;
};

// Unpacks the SPC members into memory, with directories stripped from their names. One damaged,
// oversized or refused member fails the whole set, while other kinds of file are passed over and
// SPC files beyond kMaxRsnMembers are left out.
bool readRsn(const Bytes& file, std::vector<RsnMember>& out, std::string& err) {
  std::unique_ptr<archive, ArchiveDeleter> a(archive_read_new());
  archive_read_support_format_rar(a.get());
  archive_read_support_format_rar5(a.get());
  if (archive_read_open_memory(a.get(), file.data(), file.size()) != ARCHIVE_OK) {
    err = "cannot open RSN set";
    return false;
  }
  archive_entry* e = nullptr;
  while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) {
    if (archive_entry_filetype(e) != AE_IFREG) continue;
    const char* p = archive_entry_pathname(e);
    std::string name = p ? p : "";
    if (lowerExtension(name) != "spc") continue;
    if (out.size() >= static_cast<size_t>(kMaxRsnMembers)) break;
    RsnMember m;
    m.name = name.substr(
        name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
    char buf[16384];
    for (;;) {
      const la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
      if (n < 0) {
        err = "damaged RSN set";
        return false;
      }
      if (n == 0) break;
      if (m.data.size() + static_cast<size_t>(n) > kMaxSpcSize) {
        err = "oversized SPC in RSN set";
        return false;
      }
      m.data.insert(m.data.end(), buf, buf + n);
    }
    if (std::string why = chipHeaderProblem(m.data.data(), m.data.size()); !why.empty()) {
      err = m.name + ": " + why;
      return false;
    }
    out.push_back(std::move(m));
  }
  // Archive order may be arbitrary, so the names decide the subsong numbers. The comparison is by
  // character: "10.spc" sorts before "2.spc".
  std::sort(out.begin(), out.end(),
            [](const RsnMember& x, const RsnMember& y) { return x.name < y.name; });
  if (out.empty()) {
    err = "RSN set holds no SPC files";
    return false;
  }
  return true;
}

class GmeDecoder final : public Decoder {
public:
  bool open(const std::string& path) override {
    const SharedBytes file = readFileShared(path, kMaxGmeFile, lastError, "file too large");
    return file && openBytes(file, lowerExtension(path));
  }

  // `ext`: the file name's extension, lower-case, which names the kind when no header does.
  bool openBytes(const SharedBytes& file, const std::string& ext) {
    if (ext == "rsn" || isRar(file->data(), file->size())) return openRsn(*file);
    if (isGzip(file->data(), file->size())) {
      auto unpacked = std::make_shared<Bytes>();
      if (!gunzip(*file, *unpacked, lastError)) return false;
      data_ = std::move(unpacked);
    } else {
      data_ = file;
    }
    // The headers are checked on the unpacked bytes, before libgme is given any of them.
    if (std::string why = chipHeaderProblem(data_->data(), data_->size()); !why.empty()) {
      lastError = why;
      return false;
    }
    gme_type_t type = nullptr;
    // The signature takes four bytes, so shorter data goes straight to the extension. A recognised
    // header outranks the file name.
    if (data_->size() >= 4) {
      const char* ext = gme_identify_header(data_->data());
      if (ext && *ext) type = gme_identify_extension(ext);
    }
    if (!type) type = gme_identify_extension(ext.c_str());
    if (!type) {
      lastError = "not a game music file";
      return false;
    }
    type_ = type;
    if (!createEmu()) return false;
    trackCount_ = std::max(1, gme_track_count(emu_.get()));
    infos_.resize(trackCount_);
    for (int i = 0; i < trackCount_; ++i) {
      gme_info_t* info = nullptr;
      // A track whose info cannot be read keeps a null entry: it still plays, with no title and an
      // unknown length (-1).
      if (!gme_track_info(emu_.get(), &info, i)) infos_[i].reset(info);
    }
    return start(0);
  }

  ReadResult render(float* out, int frames) override {
    ReadResult r;
    if (!emu_ || ended_ || frames <= 0) {
      r.status = ReadStatus::EndOfStream;
      return r;
    }
    int want = frames;
    if (endFrames_ >= 0) {
      const int64_t left = endFrames_ - posFrames_;
      if (left <= 0) {
        ended_ = true;
        r.status = ReadStatus::EndOfStream;
        return r;
      }
      // The last block is cut to the frames left, so the track stops exactly at endFrames_
      // whatever block size the caller asks for.
      want = static_cast<int>(std::min<int64_t>(want, left));
    }
    const int perFrame = multi_ ? 2 * kMultiVoices : 2;
    pcm_.resize(static_cast<size_t>(want) * perFrame);
    // gme_play() counts single shorts, not frames: 16 per frame in multi-channel mode, 2 in plain
    // stereo.
    if (gme_err_t err = gme_play(emu_.get(), want * perFrame, pcm_.data())) {
      lastError = err;
      r.status = ReadStatus::Error;
      return r;
    }
    constexpr float kScale = 1.0f / 32768.0f;
    if (multi_) {
      voiceBuf_.resize(static_cast<size_t>(want) * kMultiVoices);
      voiceFrames_ = want;
      for (int f = 0; f < want; ++f) {
        const short* s = &pcm_[static_cast<size_t>(f) * perFrame];
        float l = 0, rr = 0;
        for (int v = 0; v < kMultiVoices; ++v) {
          l += s[2 * v];
          rr += s[2 * v + 1];
          // Voices are stored one after another, `want` samples each, as the mean of left and
          // right: 8192 and 24576 give 16384, or 0.5 after scaling.
          voiceBuf_[static_cast<size_t>(v) * want + f] = (s[2 * v] + s[2 * v + 1]) * 0.5f * kScale;
        }
        // The sum of eight voices can leave the 16-bit range: two at 20000 make 40000, about 1.22,
        // which is clamped to 1. The stereo branch needs no clamp, as a single short stays within
        // -1 to 1.
        out[2 * f] = std::clamp(l * kScale, -1.0f, 1.0f);
        out[2 * f + 1] = std::clamp(rr * kScale, -1.0f, 1.0f);
      }
    } else {
      for (int i = 0; i < want * 2; ++i) out[i] = pcm_[i] * kScale;
    }
    posFrames_ += want;
    r.frames = want;
    // The final frames and EndOfStream are returned together, so a caller must use r.frames before
    // it acts on the status.
    if (gme_track_ended(emu_.get()) || (endFrames_ >= 0 && posFrames_ >= endFrames_)) {
      ended_ = true;
      r.status = ReadStatus::EndOfStream;
    }
    return r;
  }

  int64_t seek(int64_t ms) override {
    if (!emu_) return -1;
    ms = std::max<int64_t>(0, ms);
    if (gme_seek(emu_.get(), static_cast<int>(std::min<int64_t>(ms, INT32_MAX)))) return -1;
    posFrames_ = ms * kSampleRate / 1000;
    // Seeking back from the end makes the track playable again; a target at or past the end
    // finishes it at once.
    ended_ = endFrames_ >= 0 && posFrames_ >= endFrames_;
    return ms;
  }

  uint32_t capabilities() const override {
    uint32_t caps = CapLoopsByItself | CapHasVoices;
    // libgme's SPC seek fails an assertion when it resamples: the pipeline decodes forward.
    if (type_ != gme_spc_type) caps |= CapCanSeek;
    if (multi_) caps |= CapHasChannelData;
    // With no known length and silence detection off, neither the frame count nor a silence would
    // stop the track. The answer therefore depends on the current track and setting, and can
    // change after selectSubsong() or setParameter().
    if (currentLength(0) < 0 && !silenceDetection_) caps |= CapNeverEnds;
    return caps;
  }

  int64_t positionMs() const override { return posFrames_ * 1000 / kSampleRate; }
  // A negative repeat count still shows one pass here, although updateEnd() then sets no end.
  int64_t durationMs() const override { return currentLength(repeat_); }

  void setRepeat(int count) override {
    repeat_ = count;
    updateEnd();
  }

  int subsongCount() const override { return trackCount_; }
  int currentSubsong() const override { return track_; }
  bool selectSubsong(int index) override {
    if (index < 0 || index >= trackCount_) return false;
    return start(index);
  }
  SubsongInfo subsongInfo(int index) const override {
    SubsongInfo s;
    if (index < 0 || index >= trackCount_) return s;
    const gme_info_t* info = infos_[index].get();
    if (info && info->song) s.title = toUtf8(info->song);
    // An RSN member without a title tag goes by its file name, less the extension.
    if (s.title.empty() && !rsn_.empty()) {
      const std::string& n = rsn_[index].name;
      s.title = toUtf8(n.substr(0, n.find_last_of('.')));
    }
    s.durationMs = trackLength(info, 0);
    return s;
  }

  int voiceCount() const override { return emu_ ? gme_voice_count(emu_.get()) : 0; }
  std::string voiceName(int index) const override {
    if (!emu_ || index < 0 || index >= voiceCount()) return {};
    const char* n = gme_voice_name(emu_.get(), index);
    return n ? n : "";
  }
  void setMuteMask(uint64_t mask) override {
    muteMask_ = mask;
    // libgme takes an int, so voices 0 to 30 can be muted. The full mask is kept for the next
    // emulator.
    if (emu_) gme_mute_voices(emu_.get(), static_cast<int>(mask & 0x7fffffffu));
  }
  std::vector<ChipInfo> chips() const override {
    if (!type_) return {};
    const char* sys = gme_type_system(type_);
    if (!sys || !*sys) return {};
    return {ChipInfo{sys, 0, voiceCount()}};
  }

  // Fills `out` with one run of `frames` samples per voice, newest last, from the block render()
  // made last. Asking for 256 of a 1024-frame block copies samples 768 to 1023; asking for 512
  // when the block has 200 puts 312 zeros in front.
  int channelData(float* out, int maxVoices, int frames) const override {
    if (!multi_ || !out || maxVoices <= 0 || frames <= 0 || voiceFrames_ <= 0) return 0;
    const int voices = std::min({maxVoices, kMultiVoices, std::max(1, voiceCount())});
    const int n = std::min(frames, voiceFrames_);
    for (int v = 0; v < voices; ++v) {
      // The newest samples sit at the end of the last block.
      const float* src = &voiceBuf_[static_cast<size_t>(v) * voiceFrames_ + (voiceFrames_ - n)];
      float* dst = out + static_cast<size_t>(v) * frames;
      std::fill(dst, dst + (frames - n), 0.0f);
      std::copy(src, src + n, dst + (frames - n));
    }
    return voices;
  }

  Metadata metadata() const override {
    Metadata m;
    const gme_info_t* info =
        track_ < static_cast<int>(infos_.size()) ? infos_[track_].get() : nullptr;
    if (!info) return m;
    auto str = [](const char* s) { return toUtf8(s ? s : ""); };
    m.title = str(info->song);
    m.artist = str(info->author);
    m.album = str(info->game);
    m.comment = str(info->comment);
    if (info->copyright && *info->copyright) m.tags.emplace_back("copyright", str(info->copyright));
    if (info->dumper && *info->dumper) m.tags.emplace_back("dumper", str(info->dumper));
    if (info->system && *info->system) m.tags.emplace_back("system", str(info->system));
    return m;
  }

  // A value set before opening is only stored, and createEmu() applies it later; with an emulator
  // present it takes effect at once.
  bool setParameter(const std::string& key, double v) override {
    if (key == "silence_detection") {
      silenceDetection_ = v != 0.0;
    } else if (key == "stereo_depth") {
      stereoDepth_ = std::clamp(v, 0.0, 1.0);
    } else if (key == "eq_enabled") {
      eqEnabled_ = v != 0.0;
    } else if (key == "eq_bass") {
      // The value is an exponent of ten: 0 gives 1, the default 2.3 about 200, and 4.2 about
      // 15849.
      eqBass_ = std::clamp(v, 0.0, 4.2);
    } else if (key == "eq_treble") {
      eqTreble_ = std::clamp(v, -50.0, 5.0);
    } else {
      return false;
    }
    applySettings();
    return true;
  }

private:
  bool createEmu() {
    Music_Emu* e = gme_new_emu_multi_channel(type_, kSampleRate);
    if (!e) e = gme_new_emu(type_, kSampleRate);
    if (!e) {
      lastError = "out of memory";
      return false;
    }
    // The new emulator stays local until its data has loaded, so a failed load frees it and leaves
    // emu_ as it was.
    EmuPtr emu(e);
    const Bytes& data = rsn_.empty() ? *data_ : rsn_[rsnLoaded_].data;
    gme_err_t err = gme_load_data(emu.get(), data.data(), static_cast<long>(data.size()));
    if (err) {
      lastError = err;
      return false;
    }
    // Track ends and fades are decided here and in the pipeline, from the same lengths.
    gme_set_autoload_playback_limit(emu.get(), 0);
    emu_ = std::move(emu);
    // Asked of the emulator itself, because render() must match the sample layout it really
    // delivers.
    multi_ = gme_multi_channel(emu_.get()) != 0;
    // The emulator's own equalizer has to be read before applySettings() overwrites it; turning
    // the equalizer off goes back to these values.
    gme_equalizer(emu_.get(), &defaultEq_);
    applySettings();
    setMuteMask(muteMask_);
    return true;
  }

  bool openRsn(const Bytes& file) {
    if (!readRsn(file, rsn_, lastError)) return false;
    type_ = gme_spc_type;
    trackCount_ = static_cast<int>(rsn_.size());
    infos_.resize(trackCount_);
    for (int i = 0; i < trackCount_; ++i) {
      // An info-only emulator reads the tags without being set up for playback, which keeps
      // listing a large set cheap.
      EmuPtr probe(gme_new_emu(gme_spc_type, gme_info_only));
      if (!probe ||
          gme_load_data(probe.get(), rsn_[i].data.data(), static_cast<long>(rsn_[i].data.size())))
        continue;
      gme_info_t* info = nullptr;
      if (!gme_track_info(probe.get(), &info, 0)) infos_[i].reset(info);
    }
    rsnLoaded_ = 0;
    if (!createEmu()) return false;
    return start(0);
  }

  // Puts playback at the beginning of a track. In an RSN set each subsong is a file of its own, so
  // another index means a new emulator, and rsnLoaded_ must change first because createEmu() picks
  // the data by it. Should that fail, emu_ stays empty and render() reports the end of the stream.
  bool start(int index) {
    if (!rsn_.empty() && index != rsnLoaded_) {
      rsnLoaded_ = index;
      emu_.reset();
      if (!createEmu()) return false;
    }
    const int gmeTrack = rsn_.empty() ? index : 0;
    if (gme_err_t err = gme_start_track(emu_.get(), gmeTrack)) {
      lastError = err;
      return false;
    }
    // track_ is set before updateEnd(), which looks up the length by it.
    track_ = index;
    posFrames_ = 0;
    ended_ = false;
    // Voice samples of the previous track are dropped: channelData() returns 0 until the next
    // render().
    voiceFrames_ = 0;
    updateEnd();
    return true;
  }

  int64_t currentLength(int repeat) const {
    if (track_ >= static_cast<int>(infos_.size())) return -1;
    return trackLength(infos_[track_].get(), repeat);
  }

  void updateEnd() {
    // A negative repeat count means endless play, so no end is set even when the length is known.
    const int64_t len = repeat_ < 0 ? -1 : currentLength(repeat_);
    endFrames_ = len < 0 ? -1 : len * kSampleRate / 1000;
  }

  void applySettings() {
    if (!emu_) return;
    // The library's flag is the reverse of the setting: 1 makes it ignore silence.
    gme_ignore_silence(emu_.get(), silenceDetection_ ? 0 : 1);
    gme_set_stereo_depth(emu_.get(), stereoDepth_);
    gme_equalizer_t eq = defaultEq_;
    if (eqEnabled_) {
      eq.treble = eqTreble_;
      eq.bass = std::pow(10.0, eqBass_);  // the setting is the cut-off's decade
    }
    gme_set_equalizer(emu_.get(), &eq);
  }

  SharedBytes data_;  // the file as the library reads it (a .vgz unpacked)
  gme_type_t type_ = nullptr;
  EmuPtr emu_;
  std::vector<InfoPtr> infos_;
  std::vector<RsnMember> rsn_;
  // Index in rsn_ of the member emu_ is built from.
  int rsnLoaded_ = 0;
  int trackCount_ = 0;
  int track_ = 0;
  int repeat_ = 0;
  int64_t posFrames_ = 0;
  // Frame at which render() stops, or -1 for no end.
  int64_t endFrames_ = -1;
  bool ended_ = false;
  bool multi_ = false;
  std::vector<short> pcm_;
  std::vector<float> voiceBuf_;
  int voiceFrames_ = 0;
  uint64_t muteMask_ = 0;
  gme_equalizer_t defaultEq_{};
  bool silenceDetection_ = false;
  double stereoDepth_ = 0.7;
  bool eqEnabled_ = false;
  double eqBass_ = 2.3;
  double eqTreble_ = -14.0;
};

}  // namespace

std::unique_ptr<Decoder> makeGmeInProcessDecoder() { return std::make_unique<GmeDecoder>(); }

std::unique_ptr<Decoder> openGmeInProcess(const SharedBytes& file, const std::string& ext,
                                          std::string& error) {
  auto d = std::make_unique<GmeDecoder>();
  // openBytes() finishes by starting track 0, so the decoder handed back can render straight away.
  if (d->openBytes(file, ext)) return d;
  error = d->error();
  return nullptr;
}

}  // namespace qa
