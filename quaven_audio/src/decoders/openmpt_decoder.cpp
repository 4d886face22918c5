#include "decoders/openmpt_decoder.h"

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "decoders/backends.h"
#include "file_access.h"

namespace qa {

namespace {

// The largest modules carry a few hundred megabytes of samples at most.
constexpr int64_t kMaxModuleFile = 256 << 20;

openmpt::ext::interactive* interactiveOf(openmpt::module_ext* m) {
  return m ? static_cast<openmpt::ext::interactive*>(m->get_interface(openmpt::ext::interactive_id))
           : nullptr;
}

}  // namespace

OpenmptDecoder::OpenmptDecoder() = default;
OpenmptDecoder::~OpenmptDecoder() = default;

bool OpenmptDecoder::open(const std::string& path) {
  try {
    const SharedBytes data = readFileShared(path, kMaxModuleFile, lastError, "module too large");
    if (!data) return false;
    std::ostringstream log;  // libopenmpt writes warnings here instead of to stderr
    mod = std::make_unique<openmpt::module_ext>(data->data(), data->size(), log);
    mod->set_repeat_count(0);
    const int n = std::max(1, mod->get_num_subsongs());
    const auto names = mod->get_subsong_names();
    for (int i = 0; i < n; ++i) {
      SubsongInfo info;
      if (i < static_cast<int>(names.size())) info.title = names[i];
      mod->select_subsong(i);
      const double d = mod->get_duration_seconds();
      info.durationMs = d > 0 ? static_cast<int64_t>(std::llround(d * 1000)) : -1;
      subsongs.push_back(std::move(info));
    }
    mod->select_subsong(0);
    lastInstrument.assign(static_cast<size_t>(mod->get_num_channels()), 0);
    usesInstruments = mod->get_num_instruments() > 0;
    return true;
  } catch (const std::exception& e) {
    mod.reset();
    lastError = e.what();
    return false;
  }
}

ReadResult OpenmptDecoder::render(float* out, int frames) {
  if (!mod || ended) return {ReadStatus::EndOfStream, 0};
  int done = 0;
  try {
    while (done < frames) {
      const size_t n = mod->read_interleaved_stereo(kSampleRate, static_cast<size_t>(frames - done),
                                                    out + done * 2);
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
    if (pattern != scannedPattern || row != scannedRow) {
      scannedPattern = pattern;
      scannedRow = row;
      for (size_t ch = 0; ch < lastInstrument.size(); ++ch) {
        const int ins = mod->get_pattern_row_channel_command(pattern, row, static_cast<int>(ch),
                                                             openmpt::module::command_instrument);
        if (ins > 0) lastInstrument[ch] = ins;
      }
    }
  } catch (const std::exception& e) {
    lastError = e.what();
    return {ReadStatus::Error, done};
  }
  return {ended ? ReadStatus::EndOfStream : ReadStatus::Decoded, done};
}

int64_t OpenmptDecoder::seek(int64_t ms) {
  if (!mod) return -1;
  ended = false;
  return static_cast<int64_t>(
      std::llround(mod->set_position_seconds(static_cast<double>(ms) / 1000.0) * 1000));
}

uint32_t OpenmptDecoder::capabilities() const {
  return CapLoopsByItself | CapFastSeek | CapCanSeek | CapHasVoices | CapHasInstruments;
}

int64_t OpenmptDecoder::positionMs() const {
  return mod ? static_cast<int64_t>(std::llround(mod->get_position_seconds() * 1000)) : -1;
}

int64_t OpenmptDecoder::durationMs() const {
  return subsong < static_cast<int>(subsongs.size())
             ? subsongs[static_cast<size_t>(subsong)].durationMs
             : -1;
}

void OpenmptDecoder::setRepeat(int count) {
  if (mod) mod->set_repeat_count(count);
}

int OpenmptDecoder::subsongCount() const { return static_cast<int>(subsongs.size()); }

bool OpenmptDecoder::selectSubsong(int index) {
  if (!mod || index < 0 || index >= subsongCount()) return false;
  mod->select_subsong(index);
  mod->set_position_seconds(0);
  subsong = index;
  ended = false;
  return true;
}

SubsongInfo OpenmptDecoder::subsongInfo(int index) const {
  return index >= 0 && index < subsongCount() ? subsongs[static_cast<size_t>(index)]
                                              : SubsongInfo{};
}

int OpenmptDecoder::voiceCount() const { return mod ? mod->get_num_channels() : 0; }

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
  const int n = mod->get_num_channels();
  for (int ch = 0; ch < n; ++ch) {
    const bool muted = ch < 64 && ((mask >> ch) & 1u) != 0;
    interactive->set_channel_mute_status(ch, muted);
  }
}

std::vector<std::string> OpenmptDecoder::instrumentNames() const {
  if (!mod) return {};
  return usesInstruments ? mod->get_instrument_names() : mod->get_sample_names();
}

void OpenmptDecoder::activeInstruments(std::vector<int>& active) const {
  active.clear();
  if (!mod) return;
  for (size_t ch = 0; ch < lastInstrument.size(); ++ch) {
    if (lastInstrument[ch] > 0 && mod->get_current_channel_vu_mono(static_cast<int>(ch)) > 0.01f)
      active.push_back(lastInstrument[ch] - 1);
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
  try {
    if (key == "interpolation") {
      mod->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH,
                            static_cast<int32_t>(value));
    } else if (key == "stereo_sep") {
      mod->set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT,
                            static_cast<int32_t>(value));
    } else if (key == "master_volume") {
      const double gain = std::max(value, 1e-4);
      mod->set_render_param(openmpt::module::RENDER_MASTERGAIN_MILLIBEL,
                            static_cast<int32_t>(std::lround(2000.0 * std::log10(gain))));
    } else if (key == "amiga_filter") {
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

BackendInfo openmptBackend() {
  BackendInfo info;
  info.name = "openmpt";
  info.priority = 20;
  info.maxFileBytes = kMaxModuleFile;
  try {
    info.extensions = openmpt::get_supported_extensions();
  } catch (...) {
  }
  info.factory = [] { return std::make_unique<OpenmptDecoder>(); };
  auto exts = info.extensions;
  info.probe = [exts](const std::string&, const std::string& ext, const uint8_t* header,
                      size_t size) {
    const bool known = std::find(exts.begin(), exts.end(), ext) != exts.end();
    int r = openmpt::probe_file_header_result_failure;
    try {
      r = openmpt::probe_file_header(openmpt::probe_file_header_flags_default2, header, size);
    } catch (...) {
    }
    if (r == openmpt::probe_file_header_result_success) return known ? 20 : 10;
    if (r == openmpt::probe_file_header_result_wantmoredata) return known ? 8 : 0;
    return 0;
  };
  return info;
}

}  // namespace qa
