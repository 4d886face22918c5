// Decoder: the one interface behind every backend of the engine.
//
// A Decoder turns one file into interleaved float stereo at kSampleRate. The engine owns
// each instance (std::unique_ptr) and drives it from one thread at a time: the producer
// thread for playback, or the calling thread for probing/can_play (those make their own
// instances and never share the playing one). Implementations need no locking.
//
// Lifecycle:
//   construct   cheap, no I/O.
//   open(path)  called once. May read the whole file. On false, `error()` says why and the
//               engine only destroys the instance. On true, subsong 0 is selected and
//               positioned at 0, whatever subsong the file names as its default.
//   render()    fills up to `frames` frames. `Decoded` with n>0 frames, or `EndOfStream`
//               (n may be >0 for the last short block; later calls return EndOfStream with 0)
//               or `Error` (n frames before the error are valid). Never blocks on anything
//               but the file itself. A decoder with CapNeverEnds never returns
//               EndOfStream; the engine stops it by duration/fade.
//   seek(ms)    may be called at any time after open; returns the position reached in ms
//               (may differ from the target), or -1 when it cannot seek. After a seek render
//               continues from there; EndOfStream state is cleared.
//   selectSubsong(i)  resets position to 0 of subsong i. False when out of range.
//   destruction closes everything (RAII); there is no separate close().
//
// Right after a successful open() the engine hands over every stored parameter
// (setParameter), then reads the static facts once, on the opening thread: subsongs, durationMs, voices, chips, instrumentNames, metadata, companionFiles,
// mt32Fallback, capabilities. From then on only render, seek, selectSubsong, setRepeat,
// setMuteMask, setParameter, positionMs, channelData and activeInstruments are called,
// mostly from the render thread and never two at once (the engine serialises them).
//
// All names returned (titles, voice/chip/instrument names, metadata) are raw bytes from the
// file; the engine transcodes them to UTF-8 before they leave the library, so backends need
// not. Durations are milliseconds; -1 means "unknown".
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <quaven_audio_records.h>

namespace qa {

inline constexpr int kSampleRate = 48000;
inline constexpr int kChannels = 2;  // interleaved L,R float in [-1, 1]

// The plugin name of the parameters that are the engine's own, offered to every decoder.
inline constexpr const char* kEnginePlugin = "quaven";

inline int64_t framesOf(double seconds) {
  return static_cast<int64_t>(std::llround(seconds * kSampleRate));
}

enum class ReadStatus { Decoded, EndOfStream, Error };

struct ReadResult {
  ReadStatus status = ReadStatus::Decoded;
  int frames = 0;  // frames written to the buffer, 0..requested
};

// Capability flags: the pipeline decides forced loops and track ends from these alone.
enum Capability : uint32_t {
  CapLoopsByItself = 1u << 0,   // the format repeats (modules, chip music); setRepeat() controls it
  CapNeverEnds = 1u << 1,       // render never reports EndOfStream (e.g. SID): needs a duration
  CapFastSeek = 1u << 2,        // seek is cheap (not a decode-from-start)
  CapHasVoices = 1u << 3,       // voiceCount()/setMuteMask() are meaningful
  CapHasChannelData = 1u << 4,  // channelData() gives real per-voice samples
  CapHasInstruments = 1u << 5,  // activeInstruments() is meaningful
  CapCanSeek = 1u << 6,         // seek() works at all
};

struct Metadata {
  std::string title, artist, album, date, genre, comment;
  std::string message;           // module message / song text, may be multi-line
  std::vector<uint8_t> artwork;  // encoded image bytes as stored in the file
  std::string artworkMime;       // e.g. "image/jpeg"; empty when no artwork
  std::vector<std::pair<std::string, std::string>> tags;  // every other key/value tag
};

struct ChipInfo {
  std::string name;
  int firstVoice = 0;
  int voiceCount = 0;
};

struct SubsongInfo {
  std::string title;        // may be empty
  int64_t durationMs = -1;  // -1: unknown
};

// Tracker pattern data, copied once after open() in the engine's wire cells.
struct PatternData {
  int channels = 0;
  std::vector<int32_t> orders;                       // pattern number per order position
  std::vector<int32_t> rowCounts;                    // per pattern
  std::vector<std::vector<QuavenPatCell>> patterns;  // per pattern, row-major rows x channels
};

// The note one voice sounds: hz <= 1 is silence; volume 0..1; instrument 0-based, -1 unknown.
struct VoiceNote {
  float hz = 0;
  float volume = 0;
  int32_t instrument = -1;
};

class Decoder {
public:
  virtual ~Decoder() = default;

  virtual bool open(const std::string& path) = 0;
  virtual ReadResult render(float* interleavedStereo, int frames) = 0;
  virtual int64_t seek(int64_t ms) {
    (void)ms;
    return -1;
  }
  virtual std::string error() const { return lastError; }

  virtual uint32_t capabilities() const = 0;
  bool has(Capability c) const { return (capabilities() & c) != 0; }

  // Position in ms of the next frame render() returns; -1 when unknown.
  virtual int64_t positionMs() const = 0;
  // Length of the current subsong in ms; -1 when unknown (no loop detection, never ends).
  virtual int64_t durationMs() const = 0;

  // For CapLoopsByItself: how many times the song repeats after its first pass.
  // 0 = play once and report EndOfStream, -1 = forever (never EndOfStream).
  virtual void setRepeat(int count) { (void)count; }

  // Subsongs: count >= 1 once opened. Titles/durations may come from the file only.
  virtual int subsongCount() const { return 1; }
  virtual int currentSubsong() const { return 0; }
  virtual bool selectSubsong(int index) { return index == 0; }
  virtual SubsongInfo subsongInfo(int index) const {
    (void)index;
    return {};
  }

  // Voices (channels of a module, chip voices). Mask bit i set = voice i muted; voices
  // beyond 64 cannot be muted individually.
  virtual int voiceCount() const { return 0; }
  virtual std::string voiceName(int index) const {
    (void)index;
    return {};
  }
  virtual void setMuteMask(uint64_t mask) { (void)mask; }
  // Sound chips the file uses ("SID 6581", "YM2612"...), each owning a run of voices. A
  // format without chips names one group for its voices ("MOD", "MIDI"): the voices sheet
  // shows only voices of a group, so voices left outside every group are grouped by the
  // engine under the file's extension.
  virtual std::vector<ChipInfo> chips() const { return {}; }

  // Per-voice mono samples of the last render() call, voice-major, `frames` each.
  // Returns the number of voices written (0 when not CapHasChannelData). Buffers are
  // caller-owned: out must hold maxVoices * frames floats.
  virtual int channelData(float* out, int maxVoices, int frames) const {
    (void)out;
    (void)maxVoices;
    (void)frames;
    return 0;
  }
  // Instruments/samples sounding now (indices into instrumentNames()), into `out` (cleared
  // first). The caller keeps `out` from call to call, so the render thread allocates nothing.
  virtual void activeInstruments(std::vector<int>& out) const { out.clear(); }
  virtual std::vector<std::string> instrumentNames() const { return {}; }

  virtual Metadata metadata() const { return {}; }

  // Renders at `hz` instead of kSampleRate from now on; false when it cannot (the channel
  // scopes' solo instances ask for a low rate to bound their cost).
  virtual bool setRenderRate(int hz) { return hz == kSampleRate; }

  // Pattern data of a tracker module (read once after open()); null without patterns.
  virtual std::shared_ptr<const PatternData> patternData() const { return nullptr; }
  // The order position and row of the next frame render() returns; false when unknown.
  virtual bool patternPosition(int& order, int& row) const {
    (void)order;
    (void)row;
    return false;
  }
  // The note each voice sounds after the last render(), into out (room for maxVoices);
  // returns the voices written, 0 when the decoder cannot say (the engine then reads notes
  // from channelData() when it has it).
  virtual int voiceNotes(VoiceNote* out, int maxVoices) const {
    (void)out;
    (void)maxVoices;
    return 0;
  }

  // MIDI: the file was written for an MT-32 but is played with a General MIDI font.
  virtual bool mt32Fallback() const { return false; }

  // Files other than the one given to open() that the decoder read (companion sample
  // sets, playlists...): full paths.
  virtual std::vector<std::string> companionFiles() const { return {}; }

  // Engine parameter hook. The engine routes to a decoder only the parameters whose
  // plugin name equals its BackendInfo::name ("openmpt", "gme"...), and to every decoder
  // those of the engine itself (kEnginePlugin: "cd_rip_declick"). Return true when
  // applied; false = accepted and ignored. Called after open() for every stored
  // parameter, before the static facts are read, and again (on the render thread)
  // whenever one changes.
  virtual bool setParameter(const std::string& key, double value) {
    (void)key;
    (void)value;
    return false;
  }

protected:
  std::string lastError;
};

using DecoderFactory = std::function<std::unique_ptr<Decoder>()>;

// canOpen: cheap probe. `ext` is lower-case without dot; `header` is up to the first 4096
// bytes of the file (may be shorter). Return a score: 0 = no, higher = more confident.
// A backend that answered > 0 must still be allowed to fail in open().
using ProbeFn = std::function<int(const std::string& path, const std::string& ext,
                                  const uint8_t* header, size_t headerSize)>;

struct BackendInfo {
  std::string name;                     // plugin name used by parameters and preference
  std::vector<std::string> extensions;  // lower-case, no dot; from the library when it can say
  int priority = 0;                     // higher wins when probe scores tie
  int64_t maxFileBytes = -1;            // larger files are never offered to it; -1: any size
  DecoderFactory factory;
  ProbeFn probe;  // optional; when empty, extension match = score 1
  // The best score its probe gives; higher answers count as this. A backend whose library is
  // not loaded yet is probed only when this could still win, so a file that a loaded backend
  // takes never loads the others.
  int maxScore = std::numeric_limits<int>::max();
  // Set on a stand-in for a backend in a library not loaded yet: the real description,
  // loading the library; null when it cannot be. The stand-in's name, priority and
  // maxScore are the real ones.
  std::function<const BackendInfo*()> resolve;
};

// Per-process engine settings a backend may read when it is created (set before open()).
struct EngineConfig {
  std::string soundFontPath;  // MIDI: empty = the system default font
  std::string dataDir;        // packaged assets (ROMs...); may lack any file: log and go on
};
EngineConfig engineConfig();  // a copy; defined by the engine, safe from any thread

}  // namespace qa
