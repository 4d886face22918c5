/*
 * Plays modules through libxmp, which renders one tick at a time, and turns its 16-bit stereo
 * output into float blocks of whatever length the caller asks for. XmpSource stands between the
 * file and the library: it opens the file, unpacks it in memory if need be, and then either tests
 * it for the backend's probe or loads it for the decoder. After open has loaded the module and
 * started the player, render keeps the unread rest of a tick in pending and records that tick's
 * position, order, row, instruments and notes. The position and note queries answer from that
 * record, while names, metadata and pattern cells are read from the loaded module.
 */
#include "decoders/xmp_decoder.h"

#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>

#include <unistd.h>

#include <cerrno>
#include <limits>

#include "decoders/backends.h"
#include "decoders/packed_module.h"
#include "file_access.h"

namespace qa {

namespace {
xmp_context context(void* p) { return static_cast<xmp_context>(p); }

// One limit for opening, for the whole read in load and for the size the backend reports.
constexpr int64_t kMaxXmpFile = 256 << 20;  // as for libopenmpt's modules

// libxmp reads a file through these callbacks only: given a path or a FILE it would unpack
// a packed file into the temporary folder first (see packed_module.h).
struct XmpReader {
  int fd = -1;
  // The reader keeps its own offset and reads with pread, so the descriptor's offset neither
  // matters nor moves on a read.
  int64_t pos = 0;
};

// Follows fread: the result counts whole items, while pos advances by every byte read. With size
// 4, count 10 and 30 bytes left, pos moves by 30 and 7 is returned. The division in the first test
// refuses a size * count that would overflow.
unsigned long xmpRead(void* dest, unsigned long size, unsigned long count, void* priv) {
  auto* r = static_cast<XmpReader*>(priv);
  if (size == 0 || count == 0 || count > std::numeric_limits<unsigned long>::max() / size) return 0;
  const size_t want = size * count;
  size_t done = 0;
  while (done < want) {
    const ssize_t n = ::pread(r->fd, static_cast<uint8_t*>(dest) + done, want - done,
                              static_cast<off_t>(r->pos + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    // End of file and a read error both stop here, and the bytes gathered so far still count.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  r->pos += static_cast<int64_t>(done);
  return done / size;
}

// Returns 0, or -1 with pos left as it was. A target beyond the end is accepted, and the next read
// there finds nothing.
int xmpSeek(void* priv, long offset, int whence) {
  auto* r = static_cast<XmpReader*>(priv);
  int64_t base = 0;
  if (whence == SEEK_CUR) {
    base = r->pos;
  } else if (whence == SEEK_END) {
    const off_t end = ::lseek(r->fd, 0, SEEK_END);
    if (end < 0) return -1;
    base = end;
  } else if (whence != SEEK_SET) {
    return -1;
  }
  // Only a positive offset can overflow, since base is never negative; the next test refuses a
  // target before the start.
  if (offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) return -1;
  if (base + offset < 0) return -1;
  r->pos = base + offset;
  return 0;
}

long xmpTell(void* priv) { return static_cast<long>(static_cast<XmpReader*>(priv)->pos); }

// There is no close callback: the descriptor belongs to XmpSource, which closes it in its
// destructor.
constexpr xmp_callbacks kXmpCallbacks{xmpRead, xmpSeek, xmpTell, nullptr};

// What libxmp is given of the file at `path`: the file through the callbacks, or the module
// unpacked from it; nothing when the file is packed in a way it may not see.
struct XmpSource {
  int fd = -1;
  Packing packing = Packing::None;
  std::vector<uint8_t> unpacked;
  std::string error;
  ~XmpSource() {
    if (fd >= 0) ::close(fd);
  }
  // The probe passes the header it already has; the decoder passes null, and the first bytes are
  // read here. False means the file must not reach libxmp, with the reason in error. test and load
  // depend on the packing and bytes set here, so this comes first.
  bool open(const std::string& path, const uint8_t* header, size_t headerSize) {
    fd = openChecked(path, kMaxXmpFile, error);
    if (fd < 0) return false;
    uint8_t own[64];
    if (!header) {
      const ssize_t n = ::pread(fd, own, sizeof own, 0);
      header = own;
      // A failed read counts as an empty header, which packingOf reports as not packed.
      headerSize = n > 0 ? static_cast<size_t>(n) : 0;
    }
    packing = packingOf(header, headerSize);
    if (packing == Packing::Refused) {
      error = "packed in a way libxmp may not unpack";
      return false;
    }
    if (packing == Packing::None) return true;
    // The packed size sets the unpacking bound. This leaves the offset at the end of the file, and
    // unpackModule rewinds it. A failed lseek gives -1, which unpackBound treats as 0 and answers
    // with its floor.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    auto bytes = unpackModule(fd, unpackBound(size), error);
    if (!bytes) return false;
    unpacked = std::move(*bytes);
    return true;
  }
  int test() {
    xmp_test_info ti{};
    if (packing != Packing::None)
      return xmp_test_module_from_memory(unpacked.data(), static_cast<long>(unpacked.size()), &ti);
    XmpReader reader{fd, 0};
    return xmp_test_module_from_callbacks(&reader, kXmpCallbacks, &ti);
  }
  // The whole module is read for a load: in one read (shared with the calls before it on
  // the same file), not in the loaders' many small ones.
  int load(xmp_context c, const std::string& path) {
    if (packing != Packing::None)
      return xmp_load_module_from_memory(c, unpacked.data(), static_cast<long>(unpacked.size()));
    const SharedBytes whole = readFileShared(path, kMaxXmpFile, error, "file too large");
    if (!whole) return -1;
    return xmp_load_module_from_memory(c, whole->data(), static_cast<long>(whole->size()));
  }
};
}  // namespace

XmpDecoder::XmpDecoder() : ctx(xmp_create_context()) {}

// Undoes open in reverse: the player ends before its module is released, and the context goes
// last. The two flags cover an open that stopped halfway, for instance with a module loaded but no
// player started.
XmpDecoder::~XmpDecoder() {
  if (!ctx) return;
  if (started) xmp_end_player(context(ctx));
  if (loaded) xmp_release_module(context(ctx));
  xmp_free_context(context(ctx));
}

bool XmpDecoder::open(const std::string& path) {
  if (!ctx) {
    lastError = "out of memory";
    return false;
  }
  {
    // The inner block closes the file and frees the unpacked bytes as soon as the load is over;
    // playback needs only the context.
    XmpSource source;
    if (!source.open(path, nullptr, 0)) {
      lastError = source.error;
      return false;
    }
    if (source.load(context(ctx), path) != 0) {
      lastError = "not a module libxmp can read";
      return false;
    }
  }
  loaded = true;
  // Format 0 is libxmp's default, signed 16-bit stereo, and render relies on it when it reads the
  // buffer as int16_t pairs.
  if (xmp_start_player(context(ctx), kSampleRate, 0) != 0) {
    lastError = "libxmp could not start";
    return false;
  }
  started = true;
  xmp_module_info mi{};
  xmp_get_module_info(context(ctx), &mi);
  channels = mi.mod ? mi.mod->chn : 0;
  if (mi.num_sequences > 0 && mi.seq_data) duration = mi.seq_data[0].duration;
  return true;
}

// Fills out from pending and plays another tick whenever that runs dry, so a block may span
// several ticks or end inside one. On EndOfStream the frame count can still be above zero, and
// those frames are valid. Once ended is set, later calls give no frames until a seek clears it.
ReadResult XmpDecoder::render(float* out, int frames) {
  int done = 0;
  while (done < frames && !ended) {
    if (pendingAt >= pending.size()) {
      if (xmp_play_frame(context(ctx)) != 0) {
        ended = true;
        break;
      }
      xmp_frame_info fi{};
      xmp_get_frame_info(context(ctx), &fi);
      // loop_count is the number of times the module has started over: with repeat 0 the first
      // restart ends playback, and with 2 the third. The tick that reveals the restart is not
      // played. A negative repeat loops forever.
      if (repeat >= 0 && fi.loop_count > repeat) {
        ended = true;
        break;
      }
      position = fi.time;
      const auto* samples = static_cast<const int16_t*>(fi.buffer);
      // buffer_size is in bytes: 3528 bytes are 1764 samples, or 882 stereo frames. They are
      // copied because libxmp reuses its buffer for the next tick.
      pending.assign(samples, samples + fi.buffer_size / 2);
      pendingAt = 0;
      active.clear();
      order = fi.pos;
      row = fi.row;
      // channel_info holds XMP_MAX_CHANNELS entries, so both the notes and the loop stop there.
      notes.resize(static_cast<size_t>(std::clamp(channels, 0, XMP_MAX_CHANNELS)));
      for (int ch = 0; ch < std::min(channels, XMP_MAX_CHANNELS); ++ch) {
        const auto& ci = fi.channel_info[ch];
        if (ci.volume > 0 && ci.period > 0) active.push_back(ci.instrument);
        VoiceNote& v = notes[static_cast<size_t>(ch)];
        // Notes from 128 up carry no pitch. Otherwise note 69 without a bend gives 440 Hz, note 81
        // gives 880, and 69 with a bend of 100 gives about 466.
        const bool sounding = ci.volume > 0 && ci.period > 0 && ci.note < 128;
        // The base note plus the bend, in hundredths of a semitone.
        v.hz =
            sounding ? 440.0f * std::exp2((ci.note + ci.pitchbend / 100.0f - 69.0f) / 12.0f) : 0.0f;
        v.volume = sounding ? std::min(1.0f, ci.volume / 64.0f) : 0.0f;
        v.instrument = ci.instrument;
      }
      // unique drops only neighbouring equals, hence the sort: 3, 1, 3 becomes 1, 3.
      std::sort(active.begin(), active.end());
      active.erase(std::unique(active.begin(), active.end()), active.end());
    }
    const size_t avail = (pending.size() - pendingAt) / 2;
    const size_t n = std::min(avail, static_cast<size_t>(frames - done));
    for (size_t i = 0; i < n * 2; ++i)
      out[done * 2 + static_cast<int>(i)] = pending[pendingAt + i] / 32768.0f;
    pendingAt += n * 2;
    done += static_cast<int>(n);
  }
  return {ended ? ReadStatus::EndOfStream : ReadStatus::Decoded, done};
}

// Drops the rest of the old tick so that nothing from before the jump is heard, and revives a
// player that had ended. The requested time stands as the position until the next tick brings
// libxmp's own; order, row, notes and active instruments also keep their old values until then.
int64_t XmpDecoder::seek(int64_t ms) {
  if (!started) return -1;
  xmp_seek_time(context(ctx), static_cast<int>(ms));
  pending.clear();
  pendingAt = 0;
  ended = false;
  position = ms;
  return ms;
}

uint32_t XmpDecoder::capabilities() const {
  return CapLoopsByItself | CapCanSeek | CapFastSeek | CapHasVoices | CapHasInstruments;
}

std::string XmpDecoder::voiceName(int index) const {
  return "Channel " + std::to_string(index + 1);
}

// Sets each channel both ways, so a cleared bit unmutes: mask 5 mutes channels 0 and 2 and opens
// the rest. Channels from 64 up have no bit and stay audible; the test also avoids an undefined
// shift.
void XmpDecoder::setMuteMask(uint64_t mask) {
  for (int ch = 0; ch < channels; ++ch)
    xmp_channel_mute(context(ctx), ch, ch < 64 && ((mask >> ch) & 1u) ? 1 : 0);
}

std::vector<ChipInfo> XmpDecoder::chips() const {
  xmp_module_info mi{};
  xmp_get_module_info(context(ctx), &mi);
  if (!mi.mod) return {};
  return {ChipInfo{std::string(mi.mod->type, strnlen(mi.mod->type, XMP_NAME_SIZE)), 0, channels}};
}

// Blank names are kept, so a place in the list equals the instrument's index in the module. The
// length is bounded because a name may fill its field without a closing zero.
std::vector<std::string> XmpDecoder::instrumentNames() const {
  std::vector<std::string> names;
  xmp_module_info mi{};
  xmp_get_module_info(context(ctx), &mi);
  if (!mi.mod) return names;
  for (int i = 0; i < mi.mod->ins; ++i)
    names.emplace_back(mi.mod->xxi[i].name, strnlen(mi.mod->xxi[i].name, 32));
  return names;
}

Metadata XmpDecoder::metadata() const {
  Metadata m;
  xmp_module_info mi{};
  xmp_get_module_info(context(ctx), &mi);
  if (mi.mod) {
    m.title.assign(mi.mod->name, strnlen(mi.mod->name, XMP_NAME_SIZE));
    m.tags.emplace_back("type", std::string(mi.mod->type, strnlen(mi.mod->type, XMP_NAME_SIZE)));
  }
  if (mi.comment) m.message = mi.comment;
  return m;
}

// The value is truncated to an integer before it is clamped, so 0.9 switches a flag off. The
// result is false for an unknown key or when libxmp refuses the setting.
bool XmpDecoder::setParameter(const std::string& key, double value) {
  const int v = static_cast<int>(value);
  auto c = context(ctx);
  if (key == "interpolation") return xmp_set_player(c, XMP_PLAYER_INTERP, std::clamp(v, 0, 2)) == 0;
  if (key == "stereo_sep") return xmp_set_player(c, XMP_PLAYER_MIX, std::clamp(v, 0, 100)) == 0;
  if (key == "amplify") return xmp_set_player(c, XMP_PLAYER_AMP, std::clamp(v, 0, 3)) == 0;
  if (key == "master_volume")
    return xmp_set_player(c, XMP_PLAYER_VOLUME, std::clamp(v, 0, 200)) == 0;
  if (key == "dsp_lowpass") return xmp_set_player(c, XMP_PLAYER_DSP, v ? XMP_DSP_LOWPASS : 0) == 0;
  if (key == "amiga_mixer") {
    // The Paula mixer, for Amiga modules only: the player's flags for the files to come,
    // the current flags for the one playing.
    for (const int which : {XMP_PLAYER_FLAGS, XMP_PLAYER_CFLAGS}) {
      // Reads the flags first so that only the A500 bit changes.
      const int flags = xmp_get_player(c, which);
      if (xmp_set_player(c, which, v ? flags | XMP_FLAGS_A500 : flags & ~XMP_FLAGS_A500) != 0)
        return false;
    }
    return true;
  }
  return false;
}

BackendInfo xmpBackend() {
  BackendInfo info;
  info.name = "xmp";
  info.priority = 10;
  info.maxScore = 6;
  info.maxFileBytes = kMaxXmpFile;
  info.factory = [] { return std::make_unique<XmpDecoder>(); };
  // libxmp knows its formats by content only: its loaders' tests read what they need of the
  // file (or of the module unpacked from it), after the registry has judged the path and its
  // size, and the header has said whether the file is packed.
  info.probe = [](const std::string& path, const std::string&, const uint8_t* header, size_t size) {
    XmpSource source;
    // The test runs only when open succeeded, and the source closes its descriptor on return.
    return source.open(path, header, size) && source.test() == 0 ? 6 : 0;
  };
  return info;
}

}  // namespace qa

namespace qa {

// Copies orders and cells into a structure of its own, so the result holds no pointers into
// libxmp's module. Null when nothing is loaded or the module has no channels or patterns.
std::shared_ptr<const PatternData> XmpDecoder::patternData() const {
  if (!loaded) return nullptr;
  xmp_module_info mi{};
  xmp_get_module_info(context(ctx), &mi);
  const xmp_module* m = mi.mod;
  if (!m || m->chn <= 0 || m->pat <= 0 || !m->xxp || !m->xxt) return nullptr;
  auto data = std::make_shared<PatternData>();
  data->channels = m->chn;
  for (int o = 0; o < m->len; ++o) data->orders.push_back(m->xxo[o]);
  for (int p = 0; p < m->pat; ++p) {
    const xmp_pattern* pat = m->xxp[p];
    // A missing pattern is still added, with zero rows, so that the numbers in the order list keep
    // matching.
    const int rows = pat ? std::max(0, pat->rows) : 0;
    data->rowCounts.push_back(rows);
    // Cells lie row by row: with 4 channels, row 2 of channel 1 is cell 2 * 4 + 1 = 9.
    std::vector<QuavenPatCell> cells(static_cast<size_t>(rows) * m->chn);
    for (int ch = 0; ch < m->chn && pat; ++ch) {
      const int t = pat->index[ch];
      // A pattern names one track per channel; without a usable track the cells keep their
      // defaults.
      if (t < 0 || t >= m->trk || !m->xxt[t]) continue;
      const xmp_track* track = m->xxt[t];
      // A track may be shorter than its pattern, and the rows beyond it stay default.
      for (int r = 0; r < std::min(rows, track->rows); ++r) {
        const xmp_event& e = track->event[r];
        QuavenPatCell& c = cells[static_cast<size_t>(r) * m->chn + ch];
        // Key events become negative codes. Ordinary notes are stored one higher in libxmp, so 61
        // becomes 60, and 0, no note, becomes -1.
        if (e.note == XMP_KEY_OFF)
          c.note = -2;
        else if (e.note == XMP_KEY_CUT)
          c.note = -3;
        else if (e.note == XMP_KEY_FADE)
          c.note = -4;
        else
          c.note = static_cast<int16_t>(e.note > 0 && e.note <= 128 ? e.note - 1 : -1);
        c.instrument = e.ins > 0 ? e.ins : -1;
        // Volume is also stored one higher, so that 0 can mean none: 65 becomes 64 and 0 becomes
        // -1. The instrument above stays 1-based.
        c.volume = static_cast<int16_t>(e.vol > 0 ? e.vol - 1 : -1);
        for (auto [type, param] : {std::pair{e.fxt, e.fxp}, std::pair{e.f2t, e.f2p}}) {
          // Type 0 with parameter 0 is an empty column, but type 0 with a parameter is a real
          // effect and is kept.
          if ((type == 0 && param == 0) || c.fxCount >= QUAVEN_PAT_MAX_FX) continue;
          char text[8] = {};
          // Types below 16 take one hex digit, so 10 becomes A; larger ones take two, so 163
          // becomes A3. The zeroed buffer pads the short form.
          std::snprintf(text, sizeof text, type < 16 ? "%X" : "%02X", type);
          const int k = c.fxCount++;
          for (int i = 0; i < QUAVEN_PAT_FX_CHARS; ++i) c.fx[k][i] = static_cast<int8_t>(text[i]);
          c.fxval[k] = param;
        }
      }
    }
    data->patterns.push_back(std::move(cells));
  }
  return data;
}

// Gives the order and row of the tick rendered last, which may still be partly unread in pending.
bool XmpDecoder::patternPosition(int& o, int& r) const {
  if (!started) return false;
  o = order;
  r = row;
  return true;
}

// Before the first tick has been rendered notes is empty and the result is 0.
int XmpDecoder::voiceNotes(VoiceNote* out, int maxVoices) const {
  if (!out) return 0;
  const int n = std::min<int>(maxVoices, static_cast<int>(notes.size()));
  std::copy_n(notes.begin(), n, out);
  return n;
}

}  // namespace qa
