// Engine: the playback pipeline behind the C functions.
//
// One per process (Engine::instance()), driven from the app's main loop. A producer thread
// decodes ahead into a FrameRing; the device callback (mix()) only copies, applies gain and
// counts. Two locks: `decoding` is held by whoever calls into a decoder (the producer for a
// block, or a seek, or the main loop changing the tracks), `state` guards what the main
// loop reads (markers, tracks, channel history) and is only ever held briefly, never while
// a decoder works, so position and the other polled calls never wait on decoding. Lock
// order: decoding, then state. The callback takes neither.
// Positions, hand-off serial, tags and instruments follow the frame the device has read
// (markers keyed by ring index), so what is shown is what is heard.
//
// The output device is opened on play and closed after kRest of rest; at rest the
// producer sleeps until it is called, so an idle player costs nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decoder.h"
#include "note_history.h"
#include "output/audio_output.h"
#include "ring_buffer.h"
#include "voice_history.h"
#include "zeroed_floats.h"

namespace qa {

// Loop settings that travel with a file. mode: 0 off, 1 play trackLength x (loopCount+1)
// then end, 2 never end.
struct ForcedLoop {
  int mode = 0;
  int loopCount = 0;
  bool fadeOut = false;
  double fadeSeconds = 0;
  double trackLengthSeconds = 0;
};

// What the app may ask about a loaded file. Immutable after load, shared by markers.
struct TrackInfo {
  std::string file;  // without the subsong suffix
  std::string backend;
  int subsong = 0;
  int64_t durationMs = -1;
  uint32_t caps = 0;
  Metadata meta;  // texts already UTF-8
  std::vector<std::string> voiceNames;
  std::vector<ChipInfo> chips;
  std::vector<std::string> instrumentNames;
  std::vector<std::pair<std::string, int64_t>> loadedFiles;  // name, size
  bool mt32Fallback = false;
  uint32_t generation = 0;                      // changes with every load
  std::shared_ptr<const PatternData> patterns;  // tracker modules: copied at load
};

// underruns: gaps heard, made up by the callback or played by a device left without data;
// underrunFrames: the callback's alone.
struct EngineStats {
  int64_t underruns = 0, underrunFrames = 0, slowReads = 0, lateReads = 0, maxGapUs = 0,
          producerWaits = 0;
  int64_t deviceLate = 0, deviceMaxGapUs = 0, deviceMaxBusyUs = 0;
  int periodFrames = 0, sampleRate = 0;
};

class Engine {
public:
  static Engine& instance();
  ~Engine();

  int init();             // 0 ok; starts SDL's audio and the producer (the device opens on play)
  bool initNullOutput();  // no device: the caller pulls audio with pull() (tests, benchmarks)
  // Plays through `output`, closing it after `rest` without play (tests).
  bool initWithOutput(std::unique_ptr<AudioOutput> output, std::chrono::milliseconds rest);
  void uninit();
  bool outputOpen();

  int load(const std::string& enginePath);
  void unload();
  // `file` (without a subsong suffix) is open as the current, next or outgoing track.
  bool holds(const std::string& file);
  int play();
  int pause();
  int stop();
  bool isPlaying() const;
  double positionSeconds();
  double durationSeconds();
  int seek(double seconds);
  bool isSeeking() const { return seekActive.load(); }
  double seekProgressSeconds() const { return seekProgressMs.load() / 1000.0; }

  double silentSeconds() const;
  void resetSilence() { silentFrames.store(0); }
  void setVolume(float v);

  void setForcedLoop(const ForcedLoop& loop);
  bool hasNativeLoop();
  void setNextFile(const std::string& enginePath, const ForcedLoop& loop);
  void clearNextFile();
  int64_t handoffSerial();
  void setCrossfadeSeconds(double s);
  void setTrackEndSeconds(double s);

  std::shared_ptr<const TrackInfo> audibleInfo();
  int activeInstruments(uint8_t* out, int capacity);
  uint64_t muteMask() const { return mute.load(); }
  void setMuteMask(uint64_t mask);
  void setParameter(const std::string& plugin, const std::string& key, double value);

  void waveform(float* left, float* right, int count) const;
  int channelCount();
  int channelSamples(int channel, int8_t* out, int count, bool triggered);
  float channelFreqHz(int channel);
  int channelVolume(int channel);
  int64_t channelWritePtr(int channel);

  // What the views show, on the output clock. The pattern cursor is the heard block's, as
  // positionSeconds() is; viewIndex() is the heard ring index moving on between device
  // periods, and the notes are kept per slice of kNoteSliceFrames.
  bool patternCursor(int& order, int& row);
  int64_t viewIndex();
  int64_t writtenIndex() const { return ring.writeIndex(); }
  void notesBetween(int64_t from, int64_t to, NoteSpan& out);
  // Column t, voice i at out[t * voices + i], the frequency in Hz (<= 1 silent) over the
  // last windowSeconds; returns the voices, at most 64.
  int notesWindow(float* out, int rowLength, double windowSeconds);
  // Each voice's instrument (sounding: only while its note sounds, else -1), 0-based.
  int voiceInstruments(int32_t* out, int capacity, bool sounding);
  // The distinct instruments of notes sounding from..to seconds around the heard position.
  int instrumentsInWindow(double fromSeconds, double toSeconds, int32_t* out, int capacity);
  static constexpr int kNoteSliceFrames = 512;

  // The channel scope is showing: keeps the solo renderers of a file without per-voice
  // output going (started on the first call, stopped a second after the last).
  void wantScopes();
  // A view shows notes ahead of the position: keeps a scout going that plays the file
  // `seconds` ahead and records its notes (started on the first call, stopped a second
  // after the last).
  void wantLookahead(double seconds);
  // How far past the heard position notes are known, in seconds.
  double notesLeadSeconds();
  double soloCpuSeconds();  // CPU time the solo renderers have used (benchmarks)
  // Solo renderers: at most this many voices, at this rate when the decoder can.
  static constexpr int kSoloMaxVoices = 32;
  static constexpr int kSoloSlowMaxVoices = 8;  // decoders that render only at full rate
  static constexpr int kSoloRate = 12000;

  std::string outputDevicesJson();
  int setOutputDevice(int index);
  EngineStats stats() const;
  double producerCpuSeconds();  // CPU time the producer thread has used (benchmarks)
  size_t noteSlots();            // how many slices of notes are kept (tests)

  // The audio callback's body; pull() is the same for initNullOutput().
  void mix(float* out, int frames);
  void pull(float* out, int frames);
  // Benchmarks: the callback body on only what the producer has ready (no padding, so no
  // underrun is invented); wakes the producer.
  int pullAvailable(float* out, int frames);
  int64_t buffered() const { return ring.writeIndex() - ring.readIndex(); }

  // Frames decoded per block: each block pays the per-call costs of the decoder and of the
  // producer (marker, lock hand-over, clock reads), so blocks are two device periods long.
  // Longer blocks measured no faster.
  static constexpr int kBlockFrames = 2048;
  // What the device is asked for per callback: the device thread's cost is per callback
  // (a sound server round trip each), so periods are long; on SDL's output pause and volume
  // answer within one. The sound server's output asks for two at a time and applies the
  // volume itself.
  static constexpr int kPeriodFrames = 4096;
  // How far the producer decodes ahead: four periods, so that it wakes once for every two
  // periods the device takes (a wake costs about as much as rendering a tenth of a period),
  // and more than the sound server asks for at once after a flush (see pulseBufferAttr).
  static constexpr size_t kRingFrames = 16384;
  // The rest keeps what was read, for the waveform: a sound server still holds up to about
  // 20,000 frames of it, and the waveform shows the 2,048 frames before those.
  static constexpr size_t kRingStorageFrames = 65536;
  // Rest after which the device closes: long enough that pausing and resuming, or the gap
  // between two tracks, never reopens it.
  static constexpr std::chrono::milliseconds kRest{5000};
  // A seek that decodes its way to the target moves at most this far per step, so that the
  // main loop's calls wait at most one step for the decoder.
  static constexpr int64_t kSeekStepMs = 2000;

private:
  struct Track;
  // Where a slice begins, in the track and in the ring.
  struct Stop {
    int64_t index = 0;
    int64_t positionMs = 0;
    int32_t order = -1, row = -1;
    uint8_t instrumentCount = 0;
    uint8_t instruments[64] = {};
  };
  // Consecutive slices of one track, at most a block's worth: the track is shared once per
  // block rather than once per slice.
  struct Marker {
    static constexpr int kStops = kBlockFrames / kNoteSliceFrames;
    std::shared_ptr<const TrackInfo> info;
    int64_t handoffs = 0;
    int count = 0;
    Stop stops[kStops];
    int64_t index() const { return stops[0].index; }
  };
  struct Heard {
    const Marker* marker = nullptr;
    const Stop* stop = nullptr;  // the last of marker's stops at or before the heard index
  };

  Engine();
  bool start(std::unique_ptr<AudioOutput> out, bool pulled);
  void producerLoop();
  bool produceBlock();  // under `decoding`; false when nothing to do
  void finishTrack(int64_t atIndex);
  void restartTrack(Track& t);
  int64_t remainingFrames(const Track& t) const;
  void applyLimits(Track& t) const;
  void flushLocked();     // drop queued audio, new marker at the write index
  void discardIfReady();  // producer: drop the output's queue once the new audio is there
  // The ring index of the frame being heard: the read index less what the output still
  // holds of it (clamped to the last flush).
  int64_t heardIndex() const;
  // The read index and the frames the output took and has not played yet, read together: a
  // stream counts what the callback took only after the callback returns, so apart they
  // would put the heard frame a period ahead for a moment.
  struct OutputPosition {
    int64_t read = 0, held = 0;
  };
  OutputPosition outputPosition() const;
  bool outputQueues() const;  // the output keeps a queue of its own (see AudioOutput)
  // Under `decoding`: a slice of `t` begins at `index`.
  const Stop& stageStop(std::vector<Marker>& to, int64_t index, const Track& t);
  void pushMarker(Marker&& m, int64_t heard);  // under state; heard: a recent read index
  Heard heardMarker();
  std::unique_ptr<Track> openTrack(const std::string& enginePath, const ForcedLoop& loop,
                                   std::string& error);
  void applyParams(Decoder& d, const std::string& backend);
  void runSeekStep();
  void finishSeek(Track& t, int64_t reachedMs);   // under state
  int openOutput(int index, std::string& error);  // under state
  void toRest();                                  // under state: stop playing, rest begins
  static void outputCallback(void* engine, float* out, int frames);
  // Crossfades the outgoing file into the ring's unpublished frames from `from` on.
  void mixOutgoing(int64_t from, int frames);
  void wakeProducer();  // pull()/pullAvailable() only, never the device callback
  void lockDevice() const;
  void unlockDevice() const;
  void recordChannels(const Track& t, int64_t index, int frames);
  // A slice's notes go into the pending ones; publishPending() hands a block's markers and
  // notes to the main loop.
  void stageNotes(const Track& t, int64_t index, int frames, int order, int row);
  void publishPending(int64_t heard);  // under state
  void soloLoop();
  struct SoloWork;
  struct ScoutWork;
  bool soloStep(SoloWork& w);
  bool scoutStep(ScoutWork& w);
  void mergedNotes(int64_t from, int64_t to, NoteSpan& out);  // under state
  static double threadCpuSeconds(std::thread& t);
  bool soloStart(std::vector<std::unique_ptr<Decoder>>& solos, int& rate, int64_t& index);
  void startSoloThread();  // under state

  std::mutex decoding;
  mutable std::mutex state;
  std::condition_variable wake;
  std::thread producer;
  bool quit = false;
  bool initialised = false;
  bool nullOutput = false;
  bool outputGain = false;  // the output applies the volume (see AudioOutput::setGain)
  std::unique_ptr<AudioOutput> output;
  int deviceIndex = -1;
  std::chrono::milliseconds rest = kRest;
  std::chrono::steady_clock::time_point restSince;

  FrameRing ring{kRingStorageFrames, kRingFrames};
  std::vector<float> scratch;          // a slice across the end of the ring's storage
  std::vector<float> scratch2;         // the outgoing file of a crossfade
  std::vector<int> instrumentScratch;  // reused for each marker's instrument list
  std::unique_ptr<Track> current, next, outgoing;
  int64_t xfPos = 0, xfTotal = 0;
  std::deque<Marker> markers;
  std::shared_ptr<const TrackInfo> lastInfo;
  int64_t handoffs = 0;
  ForcedLoop loopSettings;
  double crossfadeSeconds = 0;
  double trackEndSeconds = 0;
  std::atomic<uint32_t> generation{0};
  std::mutex paramsLock;
  std::map<std::pair<std::string, std::string>, double> params;

  // Slow seek (decoders that cannot seek): run on the producer, in steps.
  std::atomic<bool> seekActive{false};
  std::atomic<int64_t> seekProgressMs{0};
  int64_t seekTargetMs = 0;
  bool seekStepwise = false;  // the decoder seeks itself, in steps; else it decodes forward
  std::vector<float> seekScratch;
  int periodFrames = 0;

  // Shared with the callback: atomics only, grouped by writer so that what the callback
  // writes every period never shares a cache line with what the producer reads per block.
  // Read by both, written seldom:
  alignas(64) std::atomic<bool> playing{false};
  std::atomic<bool> producerWaiting{false};
  // A flush waits to drop the output's queue until the producer has a period at the new
  // position, so that the old audio plays on meanwhile instead of a gap; the callback takes
  // nothing from the ring until then, since the queue it would join is about to go.
  std::atomic<bool> discardPending{false};
  // After a flush the callback waits, in silence, for a whole period: a producer still
  // starting would otherwise let its first block be heard and then a gap.
  std::atomic<bool> prerolling{false};
  std::atomic<int64_t> endIndex{-1};
  std::atomic<float> gain{1.0f};
  std::atomic<uint64_t> mute{0};
  // Written by the callback (or pull(), whose lock this is):
  alignas(64) mutable std::mutex nullLock;
  std::atomic<int64_t> silentFrames{0};
  std::atomic<int64_t> paddedFrames{0};  // silence the callback output since its last real frame
  std::atomic<int64_t> underruns{0}, underrunFrames{0}, maxGapUs{0};
  std::atomic<int64_t> deviceLate{0}, deviceMaxGapUs{0}, deviceMaxBusyUs{0};
  std::atomic<uint64_t> lastCallbackTicks{0};
  // Written by the producer:
  alignas(64) std::atomic<int64_t> producerWaits{0};
  std::atomic<int64_t> slowReads{0}, lateReads{0};
  static constexpr int kScopeFrames = 2048;
  mutable std::mutex scopeLock;  // one reader of the heard frames at a time

  VoiceHistory voiceHistory;  // decoders with channel data, or the solo renderers
  ZeroedFloats channelScratch{static_cast<size_t>(VoiceHistory::kMaxVoices) * kBlockFrames};
  // Until a view first reads notes, only as many slices as the ring stores: a view shown
  // later still finds the notes of every frame it has not heard yet. The producer widens it;
  // it is narrow again after uninit().
  static constexpr size_t kUnreadNoteSlots = kRingStorageFrames / kNoteSliceFrames;
  NoteHistory notes{kUnreadNoteSlots};
  std::atomic<bool> notesRead{false};
  // Solo renderers of the channel scopes (solo_scopes.cpp).
  std::thread soloThread;
  std::condition_variable soloWake;
  std::atomic<int64_t> scopesWantedMs{-1};
  std::atomic<int64_t> lookaheadWantedMs{-1};
  std::atomic<int64_t> lookaheadFrames{0};
  NoteHistory futureNotes;  // under state: the scout's, ahead of what the producer made
  NoteSpan futureScratch;
  uint64_t flushEpoch = 0;                    // under state: changes with every flush
  std::shared_ptr<const TrackInfo> soloInfo;  // under state: the track being solo-rendered

  std::vector<VoiceNote> noteScratch = std::vector<VoiceNote>(NoteHistory::kMaxVoices);
  // The block being made: its slices' markers and notes, published under one hold of `state`
  // with the block. A hold per slice cost the producer more than the bookkeeping itself: each
  // lock and unlock waits for the slice's stores to land in lines not touched for seconds.
  struct PendingNotes {
    int64_t index = 0;
    int voices = 0, order = -1, row = -1;
    size_t at = 0;  // first of its notes in pendingNotes
  };
  std::vector<Marker> pendingMarkers;
  std::vector<PendingNotes> pendingNoteSlices;
  std::vector<VoiceNote> pendingNotes;
  NoteSpan spanScratch;
  const uint64_t perfFrequency;  // read once: the callback asks nothing of SDL but the counter
};

}  // namespace qa
