/*
 * Plays tracker modules through libopenmpt and reports their position, levels, notes and patterns
 * from the same module object. open() creates that object, lists the subsongs and sizes the
 * per-channel arrays. render() pulls stereo frames, then reads the pattern row under the play
 * cursor to remember each channel's last instrument and pitch; activeInstruments() and
 * voiceNotes() combine these with the VU levels. Position, row, order and VU answers are kept in
 * asked for repeated queries, and the methods that change playback call moved(). openmptBackend()
 * supplies the probe and the factory through which the decoder is chosen and made.
 */
#include "decoders/openmpt_decoder.h"

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "decoders/backends.h"
#include "file_access.h"
#include "text.h"

namespace qa {

namespace {

// The largest modules carry a few hundred megabytes of samples at most.
constexpr int64_t kMaxModuleFile = 256 << 20;

// get_interface returns an untyped pointer, hence the cast. The result is null without a module,
// so callers test it.
openmpt::ext::interactive* interactiveOf(openmpt::module_ext* m) {
  return m ? static_cast<openmpt::ext::interactive*>(m->get_interface(openmpt::ext::interactive_id))
           : nullptr;
}

}  // namespace

OpenmptDecoder::OpenmptDecoder() = default;
OpenmptDecoder::~OpenmptDecoder() = default;

bool OpenmptDecoder::open(const std::string& path) {
  moved();
  try {
    const SharedBytes data = readFileShared(path, kMaxModuleFile, lastError, "module too large");
    if (!data) return false;
    std::ostringstream log;  // libopenmpt writes warnings here instead of to stderr
    mod = std::make_unique<openmpt::module_ext>(data->data(), data->size(), log);
    // Zero repeats means play once, so render() reaches an end unless setRepeat() asks for more.
    mod->set_repeat_count(0);
    const int n = std::max(1, mod->get_num_subsongs());
    const auto names = mod->get_subsong_names();
    for (int i = 0; i < n; ++i) {
      SubsongInfo info;
      if (i < static_cast<int>(names.size())) info.title = names[i];
      // The library reports the duration of the selected subsong only, so each is selected in turn
      // and the first is selected again after the loop. A duration of 83.4567 s is stored as 83457
      // ms; zero or less becomes -1.
      mod->select_subsong(i);
      const double d = mod->get_duration_seconds();
      info.durationMs = d > 0 ? static_cast<int64_t>(std::llround(d * 1000)) : -1;
      subsongs.push_back(std::move(info));
    }
    mod->select_subsong(0);
    // Zero stands for no instrument struck yet, and 0 Hz for no pitch. The three arrays share one
    // length, so a channel index valid in one is valid in the others.
    lastInstrument.assign(static_cast<size_t>(mod->get_num_channels()), 0);
    lastHz.assign(static_cast<size_t>(mod->get_num_channels()), 0.0f);
    vu.assign(lastHz.size(), 0.0f);
    usesInstruments = mod->get_num_instruments() > 0;
    return true;
  } catch (const std::exception& e) {
    mod.reset();
    lastError = e.what();
    return false;
  }
}

// Returns the frames written even with EndOfStream or Error, so the caller must use the count as
// well as the status. Frames are stereo pairs, which is why the write position is done * 2.
ReadResult OpenmptDecoder::render(float* out, int frames) {
  if (!mod || ended) return {ReadStatus::EndOfStream, 0};
  moved();
  int done = 0;
  try {
    while (done < frames) {
      const size_t n =
          mod->read_interleaved_stereo(rate, static_cast<size_t>(frames - done), out + done * 2);
      // A short read just goes round again; only zero frames mean the end. ended then holds until
      // seek() or selectSubsong() clears it.
      if (n == 0) {
        ended = true;
        break;
      }
      done += static_cast<int>(n);
    }
    // Which instrument each channel struck last: the pattern cell at the play cursor. A row
    // lasts several blocks; its cells are read once.
    const int pattern = mod->get_current_pattern();
    const int row = mod->get_current_row();
    // The row was just fetched, so patternPosition() can reuse it. This has to come after moved()
    // and the reads, when the cursor has its final place for this block.
    asked.hasRow = true;
    asked.row = row;
    if (pattern != scannedPattern || row != scannedRow) {
      scannedPattern = pattern;
      scannedRow = row;
      for (size_t ch = 0; ch < lastInstrument.size(); ++ch) {
        const int ins = mod->get_pattern_row_channel_command(pattern, row, static_cast<int>(ch),
                                                             openmpt::module::command_instrument);
        // An empty cell reads as 0 and leaves the earlier instrument in place, because a note goes
        // on sounding over the rows after it.
        if (ins > 0) lastInstrument[ch] = ins;
        const int note = mod->get_pattern_row_channel_command(pattern, row, static_cast<int>(ch),
                                                              openmpt::module::command_note);
        // Note 70 gives exponent (69 - 69) / 12 = 0, so 440 Hz; note 82 gives 880 Hz. Fade, cut
        // and off (253 to 255) clear the pitch, while an empty cell keeps it.
        if (note >= 1 && note <= 120)
          lastHz[ch] = 440.0f * std::exp2((static_cast<float>(note - 1) - 69.0f) / 12.0f);
        else if (note >= 253)
          lastHz[ch] = 0.0f;
      }
    }
  } catch (const std::exception& e) {
    lastError = e.what();
    return {ReadStatus::Error, done};
  }
  return {ended ? ReadStatus::EndOfStream : ReadStatus::Decoded, done};
}

// Returns the position the library reports after the move, which may differ from the one asked
// for, or -1 without a module. Clearing ended lets render() go on after the song has finished.
int64_t OpenmptDecoder::seek(int64_t ms) {
  if (!mod) return -1;
  ended = false;
  moved();
  return static_cast<int64_t>(
      std::llround(mod->set_position_seconds(static_cast<double>(ms) / 1000.0) * 1000));
}

uint32_t OpenmptDecoder::capabilities() const {
  return CapLoopsByItself | CapFastSeek | CapCanSeek | CapHasVoices | CapHasInstruments;
}

int64_t OpenmptDecoder::positionMs() const {
  if (!mod) return -1;
  if (!asked.hasPosition) {
    asked.positionMs = static_cast<int64_t>(std::llround(mod->get_position_seconds() * 1000));
    asked.hasPosition = true;
  }
  return asked.positionMs;
}

int64_t OpenmptDecoder::durationMs() const {
  return subsong < static_cast<int>(subsongs.size())
             ? subsongs[static_cast<size_t>(subsong)].durationMs
             : -1;
}

void OpenmptDecoder::setRepeat(int count) {
  if (mod) mod->set_repeat_count(count);
  moved();
}

int OpenmptDecoder::subsongCount() const { return static_cast<int>(subsongs.size()); }

bool OpenmptDecoder::selectSubsong(int index) {
  if (!mod || index < 0 || index >= subsongCount()) return false;
  mod->select_subsong(index);
  mod->set_position_seconds(0);
  moved();
  subsong = index;
  ended = false;
  return true;
}

SubsongInfo OpenmptDecoder::subsongInfo(int index) const {
  return index >= 0 && index < subsongCount() ? subsongs[static_cast<size_t>(index)]
                                              : SubsongInfo{};
}

int OpenmptDecoder::voiceCount() const { return mod ? mod->get_num_channels() : 0; }

// Unnamed channels are numbered from one, so index 0 becomes "Channel 1".
std::string OpenmptDecoder::voiceName(int index) const {
  if (!mod) return {};
  const auto names = mod->get_channel_names();
  std::string name =
      index >= 0 && index < static_cast<int>(names.size()) ? names[static_cast<size_t>(index)] : "";
  return name.empty() ? "Channel " + std::to_string(index + 1) : name;
}

void OpenmptDecoder::setMuteMask(uint64_t mask) {
  auto* interactive = interactiveOf(mod.get());
  if (!interactive) return;
  moved();
  const int n = mod->get_num_channels();
  for (int ch = 0; ch < n; ++ch) {
    // Bit ch mutes channel ch: mask 5 mutes channels 0 and 2. Channels from 64 up have no bit and
    // are unmuted; the ch < 64 test also keeps the shift within the mask's width, beyond which it
    // is undefined.
    const bool muted = ch < 64 && ((mask >> ch) & 1u) != 0;
    interactive->set_channel_mute_status(ch, muted);
  }
}

std::vector<ChipInfo> OpenmptDecoder::chips() const {
  if (!mod) return {};
  return {ChipInfo{upperAscii(mod->get_metadata("type")), 0, voiceCount()}};
}

std::vector<std::string> OpenmptDecoder::instrumentNames() const {
  if (!mod) return {};
  // Modules without instruments address samples directly from their pattern cells, so the sample
  // names then match the numbers in lastInstrument.
  return usesInstruments ? mod->get_instrument_names() : mod->get_sample_names();
}

const std::vector<float>& OpenmptDecoder::channelVu() const {
  if (!asked.hasVu) {
    // vu is empty until open() sizes it, so the loop does not reach a null mod before then.
    for (size_t ch = 0; ch < vu.size(); ++ch)
      vu[ch] = mod->get_current_channel_vu_mono(static_cast<int>(ch));
    asked.hasVu = true;
  }
  return vu;
}

// Gives zero-based indices, sorted and without repeats: audible channels that last struck 3, 1 and
// 3 yield 0 and 2.
void OpenmptDecoder::activeInstruments(std::vector<int>& active) const {
  active.clear();
  if (!mod) return;
  const std::vector<float>& level = channelVu();
  for (size_t ch = 0; ch < lastInstrument.size(); ++ch) {
    if (lastInstrument[ch] > 0 && level[ch] > 0.01f) active.push_back(lastInstrument[ch] - 1);
  }
  std::sort(active.begin(), active.end());
  active.erase(std::unique(active.begin(), active.end()), active.end());
}

Metadata OpenmptDecoder::metadata() const {
  Metadata m;
  if (!mod) return m;
  m.title = mod->get_metadata("title");
  m.artist = mod->get_metadata("artist");
  m.date = mod->get_metadata("date");
  m.message = mod->get_metadata("message");
  m.tags.emplace_back("type", mod->get_metadata("type"));
  m.tags.emplace_back("tracker", mod->get_metadata("tracker"));
  return m;
}

bool OpenmptDecoder::setParameter(const std::string& key, double value) {
  if (!mod) return false;
  moved();
  try {
    if (key == "interpolation") {
      mod->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH,
                            static_cast<int32_t>(value));
    } else if (key == "stereo_sep") {
      mod->set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT,
                            static_cast<int32_t>(value));
    } else if (key == "master_volume") {
      // The library takes hundredths of a decibel: a gain of 0.5 becomes 2000 * log10(0.5), about
      // -602. The floor of 1e-4 keeps the logarithm finite for zero or negative values and gives
      // -8000.
      const double gain = std::max(value, 1e-4);
      mod->set_render_param(openmpt::module::RENDER_MASTERGAIN_MILLIBEL,
                            static_cast<int32_t>(std::lround(2000.0 * std::log10(gain))));
    } else if (key == "amiga_filter") {
      // 0 turns the emulation off, 2 picks the A1200 filter and other values the A500 one.
      const int v = static_cast<int>(value);
      mod->ctl_set_boolean("render.resampler.emulate_amiga", v != 0);
      if (v != 0)
        mod->ctl_set_text("render.resampler.emulate_amiga_type", v == 2 ? "a1200" : "a500");
    } else {
      return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// The library's note values: 1..120 notes from C-0, 253 fade, 254 cut, 255 off.
int16_t cellNote(int v) {
  // Notes shift to 0..119, leaving negative values for the special cells: -1 empty, -2 off, -3
  // cut, -4 fade.
  if (v >= 1 && v <= 120) return static_cast<int16_t>(v - 1);
  if (v == 255) return -2;
  if (v == 254) return -3;
  if (v == 253) return -4;
  return -1;
}

// Takes the cell's next free effect slot; once all are used, further effects are dropped. Short
// text is padded with zeros, but text that fills the slot has no terminator, so readers must stop
// at QUAVEN_PAT_FX_CHARS.
void putEffect(QuavenPatCell& cell, const std::string& text, int value) {
  if (text.empty() || cell.fxCount >= QUAVEN_PAT_MAX_FX) return;
  const int k = cell.fxCount++;
  for (size_t i = 0; i < QUAVEN_PAT_FX_CHARS; ++i) {
    const char c = i < text.size() ? text[i] : 0;
    cell.fx[k][i] = static_cast<int8_t>(c > 0 && c < 127 ? c : 0);
  }
  cell.fxval[k] = std::max(0, value);
}

bool blank(const std::string& s) { return s.find_first_not_of(" .") == std::string::npos; }

}  // namespace

// Copies the whole song into a structure that no longer depends on the module. Null when there is
// no module, no channel or no pattern, or when the library throws.
std::shared_ptr<const PatternData> OpenmptDecoder::patternData() const {
  if (!mod) return nullptr;
  try {
    auto data = std::make_shared<PatternData>();
    data->channels = mod->get_num_channels();
    const int patterns = mod->get_num_patterns();
    if (data->channels <= 0 || patterns <= 0) return nullptr;
    for (int o = 0, n = mod->get_num_orders(); o < n; ++o)
      data->orders.push_back(mod->get_order_pattern(o));
    using M = openmpt::module;
    for (int p = 0; p < patterns; ++p) {
      // A pattern without rows still gets its entry in rowCounts and patterns, so the pattern
      // numbers in orders keep pointing at the right place.
      const int rows = std::max(0, mod->get_pattern_num_rows(p));
      data->rowCounts.push_back(rows);
      std::vector<QuavenPatCell> cells(static_cast<size_t>(rows) * data->channels);
      for (int r = 0; r < rows; ++r) {
        for (int ch = 0; ch < data->channels; ++ch) {
          // Cells lie row by row: with 4 channels, row 2 channel 1 is cell 9.
          QuavenPatCell& c = cells[static_cast<size_t>(r) * data->channels + ch];
          c.note = cellNote(mod->get_pattern_row_channel_command(p, r, ch, M::command_note));
          const int ins = mod->get_pattern_row_channel_command(p, r, ch, M::command_instrument);
          // Instruments stay one-based here, unlike the zero-based numbers from
          // activeInstruments() and voiceNotes().
          c.instrument = ins > 0 ? ins : -1;
          const int volfx = mod->get_pattern_row_channel_command(p, r, ch, M::command_volumeffect);
          const int vol = mod->get_pattern_row_channel_command(p, r, ch, M::command_volume);
          c.volume = -1;
          if (volfx != 0) {
            const std::string vtext =
                mod->format_pattern_row_channel_command(p, r, ch, M::command_volumeffect);
            // A plain volume goes to the volume field; other volume-column commands take an effect
            // slot, ahead of the cell's main effect.
            if (vtext == "v")
              c.volume = static_cast<int16_t>(vol);
            else if (!blank(vtext))
              putEffect(c, vtext, vol);
          }
          const int fx = mod->get_pattern_row_channel_command(p, r, ch, M::command_effect);
          const int param = mod->get_pattern_row_channel_command(p, r, ch, M::command_parameter);
          if (fx != 0 || param != 0) {
            const std::string text =
                mod->format_pattern_row_channel_command(p, r, ch, M::command_effect);
            if (!blank(text)) putEffect(c, text, param);
          }
        }
      }
      data->patterns.push_back(std::move(cells));
    }
    return data;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Order and row have separate flags because render() fills in the row alone. Both outputs are
// written even when the result is false for a negative position.
bool OpenmptDecoder::patternPosition(int& order, int& row) const {
  if (!mod) return false;
  if (!asked.hasOrder) {
    asked.order = mod->get_current_order();
    asked.hasOrder = true;
  }
  if (!asked.hasRow) {
    asked.row = mod->get_current_row();
    asked.hasRow = true;
  }
  order = asked.order;
  row = asked.row;
  return order >= 0 && row >= 0;
}

int OpenmptDecoder::voiceNotes(VoiceNote* out, int maxVoices) const {
  if (!mod || !out) return 0;
  const int n = std::min<int>(maxVoices, static_cast<int>(lastHz.size()));
  const std::vector<float>& level = channelVu();
  for (int ch = 0; ch < n; ++ch) {
    const float vu = std::min(1.0f, level[static_cast<size_t>(ch)]);
    const float hz = lastHz[static_cast<size_t>(ch)];
    VoiceNote v;
    // Below this level, or with no pitch, the voice keeps its default pitch and volume but still
    // names its last instrument, -1 if none was struck.
    if (hz > 0 && vu > 0.005f) {
      v.hz = hz;
      v.volume = vu;
    }
    v.instrument = lastInstrument[static_cast<size_t>(ch)] - 1;
    out[ch] = v;
  }
  return n;
}

BackendInfo openmptBackend() {
  BackendInfo info;
  info.name = "openmpt";
  info.priority = 20;
  info.maxScore = 20;
  info.maxFileBytes = kMaxModuleFile;
  try {
    info.extensions = openmpt::get_supported_extensions();
  } catch (...) {
  }
  info.factory = [] { return std::make_unique<OpenmptDecoder>(); };
  // The probe captures its own copy of the list, so it does not depend on info staying alive.
  auto exts = info.extensions;
  info.probe = [exts](const std::string&, const std::string& ext, const uint8_t* header,
                      size_t size) {
    const bool known = std::find(exts.begin(), exts.end(), ext) != exts.end();
    // Starting from failure makes a probe that throws score 0.
    int r = openmpt::probe_file_header_result_failure;
    try {
      r = openmpt::probe_file_header(openmpt::probe_file_header_flags_default2, header, size);
    } catch (...) {
    }
    // The header decides and the extension only adds weight: a recognised header scores 20 with a
    // known extension and 10 without. A header too short to judge scores 8 or 0, and a rejected
    // one scores 0 whatever its extension.
    if (r == openmpt::probe_file_header_result_success) return known ? 20 : 10;
    if (r == openmpt::probe_file_header_result_wantmoredata) return known ? 8 : 0;
    return 0;
  };
  return info;
}

}  // namespace qa
