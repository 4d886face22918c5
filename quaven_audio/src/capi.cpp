// The exported C functions: thin adapters from the C interface to Engine and the probe.
// Every group is served here: a group left out would not be defined at all, so that the
// binding's absent-group path is the real one. The views are in viz/viz_capi.cpp, projectM in
// projectm/projectm_capi.cpp. Text results live
// in thread-local buffers: valid until the same function is called again on the same thread.
#include <quaven_audio_exports.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "config.h"
#include "decoders/backends.h"
#include "engine.h"
#include "extract/extract.h"
#include "log.h"
#include "modules/module_loader.h"
#include "mt32_roms.h"
#include "registry.h"
#include "text.h"

namespace {

using qa::Engine;

// Passes C calls on to the one Engine instance, the registry and the file helpers, tidying
// arguments first: null strings become empty or end the call, and loop and volume numbers are
// forced into range. Calls wrapped in guarded turn an exception into a log line and a fallback
// value. Questions about the current track each take their own audibleInfo() snapshot, so two
// calls in a row may describe different tracks. Probing has an order: quaven_probe_subsong_count
// fills a list for its thread, and the title and duration calls then read that list by index on
// the same thread.
std::string str(const char* s) { return s ? std::string(s) : std::string(); }

// The returned pointer points into slot, so slot must outlive the call; callers pass a
// thread_local string. The next keep on the same slot ends the life of the earlier pointer.
const char* keep(std::string& slot, std::string value) {
  slot = std::move(value);
  return slot.c_str();
}

// Builds the loop settings for both the current track and the queued one, so the same arguments
// mean the same thing on either path.
qa::ForcedLoop loopOf(int32_t mode, int32_t loopCount, int32_t fadeOut, double fadeSeconds,
                      double length) {
  qa::ForcedLoop l;
  // Modes other than 1 and 2 count as 0.
  l.mode = mode == 1 || mode == 2 ? mode : 0;
  l.loopCount = std::clamp(loopCount, 0, 1000);
  l.fadeOut = fadeOut != 0;
  // The finite test has to come first because std::clamp hands a NaN straight back. An infinite
  // fade therefore becomes 0, while a fade of 900 becomes 600.
  l.fadeSeconds = std::isfinite(fadeSeconds) ? std::clamp(fadeSeconds, 0.0, 600.0) : 0.0;
  // A negative, infinite or NaN length becomes 0; there is no upper limit.
  l.trackLengthSeconds = std::isfinite(length) ? std::max(0.0, length) : 0.0;
  return l;
}

// Probe state: the last file probed on the calling thread, read by position afterwards. One
// per thread: the application probes from several (opening files, imports, the player's
// count after a load), and a count asked on one must never be answered by another's titles.
struct ProbeState {
  std::mutex lock;
  // Replaced as a whole by a count, so an index is good only until the next count on this thread.
  std::vector<qa::SubsongInfo> subsongs;
};
ProbeState& probeState() {
  // Built on a thread's first call, so a thread that has probed nothing reads an empty list.
  thread_local ProbeState p;
  return p;
}

// A null buffer or a capacity of 0 or less answers 0 and writes nothing; otherwise the result is
// whatever copyName returns.
int32_t nameInto(const std::string& utf8, char* out, int32_t capacity) {
  if (!out || capacity <= 0) return 0;
  return qa::copyName(utf8, out, capacity);
}

// Runs f and returns its result, or fallback if it throws, since an exception must not unwind into
// a C caller. The fallback's type is taken from f's own return type, so f has to return a value;
// wrappers around void calls return a dummy 0 for this reason.
template <typename F>
auto guarded(const char* what, F&& f, decltype(f()) fallback) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    qa::logLine("quaven_audio: %s failed: %s", what, e.what());
  } catch (...) {
    // Catches thrown values not derived from std::exception, which carry no what() text to log.
    qa::logLine("quaven_audio: %s failed", what);
  }
  return fallback;
}

}  // namespace

extern "C" {

// ---- required ----
int32_t quaven_init(void) {
  return guarded(
      "init", [] { return Engine::instance().init(); }, -1);
}
void quaven_uninit(void) { Engine::instance().uninit(); }
void quaven_set_data_dir(const char* dir) { qa::setDataDir(str(dir)); }
int32_t quaven_load_file(const char* path) {
  // Refused before the engine is reached, so a null or empty path leaves the loaded track as it
  // was.
  if (!path || !*path) return -1;
  return guarded(
      "load", [&] { return Engine::instance().load(path); }, -1);
}
void quaven_unload(void) { Engine::instance().unload(); }
int32_t quaven_play(void) {
  return guarded(
      "play", [] { return Engine::instance().play(); }, -1);
}
int32_t quaven_pause(void) { return Engine::instance().pause(); }
// The same engine call as quaven_pause; no separate suspended state is kept here.
int32_t quaven_device_suspend(void) { return Engine::instance().pause(); }
int32_t quaven_stop(void) {
  return guarded(
      "stop", [] { return Engine::instance().stop(); }, -1);
}
int32_t quaven_is_playing(void) { return Engine::instance().isPlaying() ? 1 : 0; }
double quaven_get_position_seconds(void) { return Engine::instance().positionSeconds(); }
double quaven_get_duration_seconds(void) { return Engine::instance().durationSeconds(); }
int32_t quaven_seek_seconds(double seconds) {
  return guarded(
      "seek", [&] { return Engine::instance().seek(seconds); }, -1);
}
const char* quaven_get_backend_name(void) {
  thread_local std::string s;
  auto info = Engine::instance().audibleInfo();
  // The name is copied into the thread's buffer, so the pointer stays good after the info snapshot
  // is let go. With no snapshot the answer is an empty string.
  return keep(s, info ? qa::publicBackendName(info->backend) : "");
}
void quaven_registry_set_preferred_plugin(const char* extension, const char* plugin) {
  // The extension is required, but a null plugin is passed on as an empty name.
  if (!extension) return;
  qa::Registry::instance().setPreferred(extension, str(plugin));
}

// Opens the file, collects title and duration for each subsong, stores the list for this thread
// and returns its size. A file that no decoder opens still replaces the old list with an empty one
// and gives 0.
int32_t quaven_probe_subsong_count(const char* path) {
  if (!path) return 0;
  return guarded(
      "probe",
      [&] {
        // Own decoder instance: the playing one is never touched.
        const qa::EnginePath ep = qa::parseEnginePath(path);
        const qa::Registry& registry = qa::Registry::instance();
        qa::OpenedDecoder od = registry.open(ep.file);
        std::vector<qa::SubsongInfo> subs;
        if (od.decoder) {
          qa::Decoder& d = *od.decoder;
          // A negative count from a decoder is treated as no subsongs.
          const int n = std::max(0, d.subsongCount());
          for (int i = 0; i < n; ++i) {
            qa::SubsongInfo s = d.subsongInfo(i);
            // Decoders that only know the selected subsong, or have just one, say so here.
            if (s.durationMs < 0 && i == d.currentSubsong()) s.durationMs = d.durationMs();
            // The file's title stands in only when there is a single subsong; with several, it
            // would give different entries the same name.
            if (s.title.empty() && n == 1) s.title = d.metadata().title;
            s.title = qa::toUtf8(s.title);
            subs.push_back(std::move(s));
          }
        }
        // d refers to the decoder inside od, so everything needed from it must be read before this
        // move.
        registry.keep(ep.file, std::move(od));  // probing read it, moved nothing
        // Counting the file being played (the player does after each load) keeps no copy
        // that no open will take. Checked after keeping: a load finishing meanwhile drops it.
        if (Engine::instance().holds(ep.file)) registry.drop(ep.file);
        auto& p = probeState();
        std::lock_guard lock(p.lock);
        p.subsongs = std::move(subs);
        // The size is taken from the stored list because subs has just been moved from.
        return static_cast<int32_t>(p.subsongs.size());
      },
      0);
}

// ---- group 1: silence ----
double quaven_silent_seconds(void) { return Engine::instance().silentSeconds(); }
void quaven_reset_silence(void) { Engine::instance().resetSilence(); }

// ---- group 2: volume ----
void quaven_set_volume(float volume) {
  // The range is 0 to 4, so 5 becomes 4 and -1 becomes 0. NaN and infinity give 1, which leaves
  // the track audible at normal volume.
  Engine::instance().setVolume(std::isfinite(volume) ? std::clamp(volume, 0.0f, 4.0f) : 1.0f);
}

// ---- group 3: forced loop ----
void quaven_set_forced_loop(int32_t mode, int32_t loopCount, int32_t fadeOut, double fadeoutSeconds,
                            double trackLengthSeconds) {
  Engine::instance().setForcedLoop(
      loopOf(mode, loopCount, fadeOut, fadeoutSeconds, trackLengthSeconds));
}
int32_t quaven_has_native_loop_support(void) { return Engine::instance().hasNativeLoop() ? 1 : 0; }

// ---- group 4: gapless hand-off ----
void quaven_set_next_file(const char* path, int32_t mode, int32_t loopCount, int32_t fadeOut,
                          double fadeoutSeconds, double trackLengthSeconds) {
  // A null or empty path cancels the queued file, the same as quaven_clear_next_file.
  if (!path || !*path) {
    Engine::instance().clearNextFile();
    return;
  }
  guarded(
      "set_next_file",
      [&] {
        Engine::instance().setNextFile(
            path, loopOf(mode, loopCount, fadeOut, fadeoutSeconds, trackLengthSeconds));
        // Only gives guarded a value to return; the result is dropped.
        return 0;
      },
      0);
}
void quaven_clear_next_file(void) { Engine::instance().clearNextFile(); }
int64_t quaven_handoff_serial(void) { return Engine::instance().handoffSerial(); }
void quaven_set_crossfade_seconds(double seconds) {
  Engine::instance().setCrossfadeSeconds(seconds);
}
void quaven_set_track_end_seconds(double seconds) {
  Engine::instance().setTrackEndSeconds(seconds);
}

// ---- group 5: message ----
const char* quaven_track_message(void) {
  thread_local std::string s;
  auto info = Engine::instance().audibleInfo();
  return keep(s, info ? info->meta.message : "");
}

// ---- group 6: artwork, sound font, instruments, tags ----
const uint8_t* quaven_track_artwork(int32_t* length) {
  thread_local std::shared_ptr<const qa::TrackInfo> held;  // keeps the bytes alive
  // Replacing the held snapshot may free the bytes handed out by the previous call on this thread,
  // so a caller must copy them before asking again.
  held = Engine::instance().audibleInfo();
  const bool has = held && !held->meta.artwork.empty();
  // length is optional; when given it is written in both cases, with 0 when there is no artwork.
  if (length)
    *length =
        has ? static_cast<int32_t>(std::min<size_t>(held->meta.artwork.size(), INT32_MAX)) : 0;
  return has ? held->meta.artwork.data() : nullptr;
}
const char* quaven_track_artwork_mime(void) {
  thread_local std::string s;
  auto info = Engine::instance().audibleInfo();
  // Empty whenever the artwork is empty, so a type is not reported without bytes to go with it.
  return keep(s, info && !info->meta.artwork.empty() ? info->meta.artworkMime : "");
}
void quaven_midi_set_soundfont(const char* path) { qa::setSoundFontPath(str(path)); }
int32_t quaven_openmpt_active_instruments(uint8_t* out, int32_t capacity) {
  return Engine::instance().activeInstruments(out, capacity);
}
const char* quaven_tag_title(void) {
  thread_local std::string s;
  auto info = Engine::instance().audibleInfo();
  return keep(s, info ? info->meta.title : "");
}
const char* quaven_tag_artist(void) {
  thread_local std::string s;
  auto info = Engine::instance().audibleInfo();
  return keep(s, info ? info->meta.artist : "");
}
const char* quaven_tag_album(void) {
  thread_local std::string s;
  auto info = Engine::instance().audibleInfo();
  return keep(s, info ? info->meta.album : "");
}

// ---- group 7: output devices ----
const char* quaven_output_devices_json(void) {
  thread_local std::string s;
  // The fallback is an empty array, so the caller still gets valid JSON if listing the devices
  // throws.
  return keep(
      s, guarded(
             "devices", [] { return Engine::instance().outputDevicesJson(); }, std::string("[]")));
}
int32_t quaven_set_output_device(int32_t index) {
  return Engine::instance().setOutputDevice(index);
}

// ---- group 8: engine parameters ----
void quaven_set_engine_param(const char* plugin, const char* key, double value) {
  if (!plugin || !key) return;
  guarded(
      "set_engine_param",
      [&] {
        Engine::instance().setParameter(plugin, key, value);
        return 0;
      },
      0);
}

// ---- group 9: loaded files ----
const char* quaven_loaded_files_json(void) {
  thread_local std::string s;
  auto info = Engine::instance().audibleInfo();
  std::string json = "[";
  if (info) {
    bool first = true;
    for (const auto& [name, size] : info->loadedFiles) {
      if (!first) json += ",";
      first = false;
      // Names are escaped because a quote or backslash in a file name would otherwise break the
      // JSON.
      json += "{\"name\":\"" + qa::jsonEscape(name) + "\",\"size\":" + std::to_string(size) + "}";
    }
  }
  return keep(s, json + "]");
}

// ---- group 10: can play ----
int32_t quaven_can_play(const char* path) {
  // Answers by really opening the file, not by its extension, so it costs as much as an open. An
  // exception counts as not playable.
  if (!path || !*path) return 0;
  return guarded(
      "can_play",
      [&] {
        const qa::EnginePath ep = qa::parseEnginePath(path);
        const qa::Registry& registry = qa::Registry::instance();
        qa::OpenedDecoder od = registry.open(ep.file);
        // Returns before keep, so a failed open leaves nothing behind in the registry.
        if (!od.decoder) return 0;
        registry.keep(ep.file, std::move(od));  // for the probe or load that follows
        return 1;
      },
      0);
}

// ---- groups 11-13: probe results ----
const char* quaven_probe_get_title(int32_t index) {
  thread_local std::string s;
  auto& p = probeState();
  std::lock_guard lock(p.lock);
  // An index outside the list gives an empty string. The title is copied, so it outlasts a new
  // probe but not the next title call on this thread.
  return keep(s, index >= 0 && index < static_cast<int32_t>(p.subsongs.size())
                     ? p.subsongs[static_cast<size_t>(index)].title
                     : "");
}
int32_t quaven_probe_get_duration_ms(int32_t index) {
  auto& p = probeState();
  std::lock_guard lock(p.lock);
  // -1 stands for both a bad index and an unknown duration.
  if (index < 0 || index >= static_cast<int32_t>(p.subsongs.size())) return -1;
  const int64_t d = p.subsongs[static_cast<size_t>(index)].durationMs;
  // Longer durations are capped at INT32_MAX milliseconds, about 24.8 days, instead of wrapping to
  // a negative number.
  return d < 0 ? -1 : static_cast<int32_t>(std::min<int64_t>(d, INT32_MAX));
}
int32_t quaven_probe_subsong_base(void) { return 0; }
// The probe fills its list from subsong 0 upwards without gaps, so list position and subsong index
// are the same number.
int32_t quaven_probe_subsong_index(int32_t index) { return index; }

// ---- group 14: extraction ----
namespace {
// Shared by the two functions below, so it sits outside both. Being per thread, the error must be
// read on the thread that ran the extraction.
thread_local std::string extractError;
}
int32_t quaven_extract_archive(const char* archivePath, const char* destinationDir) {
  if (!archivePath || !destinationDir) {
    extractError = "missing archive or destination path";
    return -1;
  }
  return guarded(
      "extract",
      [&] {
        std::string error;
        const int rc = qa::extractArchive(archivePath, destinationDir, error);
        // Success clears the text left by an earlier failure on this thread.
        extractError = rc == 0 ? std::string() : qa::toUtf8(error);
        return static_cast<int32_t>(rc);
      },
      -1);
}
const char* quaven_extract_last_error(void) { return extractError.c_str(); }

// ---- group 15: SID MD5 ----
const char* quaven_sid_md5(const char* path) {
  thread_local std::string s;
  if (!path) return keep(s, "");
  return keep(s, guarded(
                     "sid_md5", [&] { return qa::toUtf8(qa::sidMd5(path)); }, std::string()));
}

// ---- group 16: MT-32 ROMs (recognised and kept; there is no MT-32 synthesiser) ----
void quaven_mt32_set_rom_dir(const char*) {}  // no synthesiser reads the folder
// No set is ever in use: "" tells the app that none is.
const char* quaven_mt32_rom_status(void) { return ""; }
const char* quaven_mt32_identify_rom(const char* path) {
  thread_local std::string s;
  if (!path || !*path) return keep(s, "");
  return keep(s, guarded(
                     "mt32_identify_rom", [&] { return qa::identifyMt32Rom(path); },
                     std::string()));
}

// ---- group 17: MT-32 fallback ----
int32_t quaven_midi_mt32_fallback(void) {
  auto info = Engine::instance().audibleInfo();
  return info && info->mt32Fallback ? 1 : 0;
}

// ---- group 18: seek progress ----
int32_t quaven_is_seeking(void) { return Engine::instance().isSeeking() ? 1 : 0; }
double quaven_seek_progress_seconds(void) { return Engine::instance().seekProgressSeconds(); }

// ---- group 19: waveform ----
void quaven_get_waveform(float* left, float* right, int32_t count) {
  Engine::instance().waveform(left, right, count);
}

// ---- group 37: per-channel data ----
int32_t quaven_channel_count(void) { return Engine::instance().channelCount(); }
// This and the triggered variant read through the same engine call and differ only in its last
// flag.
int32_t quaven_channel_buf(int32_t channel, int8_t* out, int32_t count) {
  return Engine::instance().channelSamples(channel, out, count, false);
}
int32_t quaven_channel_buf_triggered(int32_t channel, int8_t* out, int32_t count) {
  return Engine::instance().channelSamples(channel, out, count, true);
}
float quaven_channel_freq_hz(int32_t channel) { return Engine::instance().channelFreqHz(channel); }
int32_t quaven_channel_volume(int32_t channel) { return Engine::instance().channelVolume(channel); }
int64_t quaven_channel_write_ptr(int32_t channel) {
  return Engine::instance().channelWritePtr(channel);
}

// ---- group 38: voices, chips, mute mask, diagnostics ----
int32_t quaven_voice_count(void) {
  auto info = Engine::instance().audibleInfo();
  // Capped at 64, the number of bits in the mute mask's integer. A track with 80 voices reports 64
  // here and 80 from quaven_voice_count_raw.
  return info ? static_cast<int32_t>(std::min<size_t>(info->voiceNames.size(), 64)) : 0;
}
int32_t quaven_voice_count_raw(void) {
  auto info = Engine::instance().audibleInfo();
  return info ? static_cast<int32_t>(info->voiceNames.size()) : 0;
}
int32_t quaven_voice_name(int32_t voice, char* out, int32_t capacity) {
  auto info = Engine::instance().audibleInfo();
  // The bound is the uncapped voice count, so voices from 64 up can still be named. A bad index
  // goes through nameInto with an empty name.
  if (!info || voice < 0 || voice >= static_cast<int32_t>(info->voiceNames.size()))
    return nameInto("", out, capacity);
  return nameInto(info->voiceNames[static_cast<size_t>(voice)], out, capacity);
}
// Finds the chip whose range, from firstVoice up to but not including firstVoice + voiceCount,
// holds the voice. With chips of 3 and 5 voices starting at 0 and 3, voice 4 gives chip 1 and
// voice 8 gives -1. If ranges overlapped, the first chip listed would win.
int32_t quaven_voice_chip(int32_t voice) {
  auto info = Engine::instance().audibleInfo();
  if (!info || voice < 0) return -1;
  for (size_t c = 0; c < info->chips.size(); ++c) {
    const auto& chip = info->chips[c];
    if (voice >= chip.firstVoice && voice < chip.firstVoice + chip.voiceCount)
      return static_cast<int32_t>(c);
  }
  return -1;
}
int32_t quaven_chip_count(void) {
  auto info = Engine::instance().audibleInfo();
  return info ? static_cast<int32_t>(info->chips.size()) : 0;
}
int32_t quaven_chip_name(int32_t chip, char* out, int32_t capacity) {
  auto info = Engine::instance().audibleInfo();
  if (!info || chip < 0 || chip >= static_cast<int32_t>(info->chips.size()))
    return nameInto("", out, capacity);
  return nameInto(info->chips[static_cast<size_t>(chip)].name, out, capacity);
}
int32_t quaven_chip_voice_start(int32_t chip) {
  auto info = Engine::instance().audibleInfo();
  // 0 is also a real start, so a caller tells a bad index apart by checking quaven_chip_count.
  if (!info || chip < 0 || chip >= static_cast<int32_t>(info->chips.size())) return 0;
  return info->chips[static_cast<size_t>(chip)].firstVoice;
}
int32_t quaven_chip_voice_count(int32_t chip) {
  auto info = Engine::instance().audibleInfo();
  if (!info || chip < 0 || chip >= static_cast<int32_t>(info->chips.size())) return 0;
  return info->chips[static_cast<size_t>(chip)].voiceCount;
}
int64_t quaven_get_voice_mute_mask(void) {
  // The casts here and in the setter keep all 64 bits, so a mask with its top bit set reads as a
  // negative number but survives the round trip.
  return static_cast<int64_t>(Engine::instance().muteMask());
}
void quaven_set_voice_mute_mask(int64_t mask) {
  guarded(
      "set_voice_mute_mask",
      [&] {
        Engine::instance().setMuteMask(static_cast<uint64_t>(mask));
        return 0;
      },
      0);
}
// Each of these calls fetches the statistics afresh, so figures from separate calls need not
// belong to the same moment.
int64_t quaven_underrun_count(void) { return Engine::instance().stats().underruns; }
int64_t quaven_underrun_frames(void) { return Engine::instance().stats().underrunFrames; }
int64_t quaven_slow_read_count(void) { return Engine::instance().stats().slowReads; }
int64_t quaven_late_read_count(void) { return Engine::instance().stats().lateReads; }
int64_t quaven_max_gap_us(void) { return Engine::instance().stats().maxGapUs; }
int64_t quaven_device_late_count(void) { return Engine::instance().stats().deviceLate; }
int32_t quaven_device_requested_period_ms(void) {
  // Multiplying before dividing matters in integers: 480 frames at 48000 Hz would give 10, while
  // dividing first would give 0. A fraction of a millisecond is cut off.
  return Engine::kPeriodFrames * 1000 / qa::kSampleRate;
}
int64_t quaven_device_max_gap_us(void) { return Engine::instance().stats().deviceMaxGapUs; }
int64_t quaven_device_max_busy_us(void) { return Engine::instance().stats().deviceMaxBusyUs; }
int32_t quaven_device_period_frames(void) { return Engine::instance().stats().periodFrames; }
int32_t quaven_device_periods(void) {
  // The number of whole periods that fit in the engine's ring, worked out from constants and not
  // asked of the device.
  return static_cast<int32_t>(Engine::kRingFrames / Engine::kPeriodFrames);
}
int32_t quaven_device_sample_rate(void) { return qa::kSampleRate; }

}  // extern "C"
