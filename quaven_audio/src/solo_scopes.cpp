// Work for the views beside playback, on one thread of its own that runs only while a view
// asks for it:
// - the channel scopes' solo renderers: for a file whose decoder gives no per-voice output
//   (trackers, SID, AdLib), one more instance of the file per voice, every other voice
//   muted, rendered in step with what the producer has made and recorded as that voice's
//   channel data, with the voices and the rate capped so that their cost stays bounded;
// - the note scout: one more instance playing the look-ahead ahead of what is heard, whose
//   notes stand in for those the producer has not made yet (piano roll, note timeline).
#include <pthread.h>

#include <algorithm>
#include <cmath>

#include "engine.h"
#include "log.h"
#include "registry.h"

namespace qa {

namespace {

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How long the scopes may go unseen before the renderers stop.
constexpr int64_t kLingerMs = 1000;

bool soloBackend(const std::string& backend) {
  return backend == "openmpt" || backend == "xmp" || backend == "sid" || backend == "adplug";
}
bool scoutBackend(const std::string& backend) { return soloBackend(backend) || backend == "midi"; }

}  // namespace

void Engine::startSoloThread() {
  if (!initialised || soloThread.joinable()) return;
  soloThread = std::thread([this] {
    pthread_setname_np(pthread_self(), "quaven-views");
    soloLoop();
  });
}

void Engine::wantScopes() {
  scopesWantedMs.store(nowMs(), std::memory_order_relaxed);
  std::lock_guard lock(state);
  startSoloThread();
  soloWake.notify_one();
}

void Engine::wantLookahead(double seconds) {
  if (!(seconds >= 0.3)) return;  // the producer's own lead covers a short look-ahead
  lookaheadFrames.store(static_cast<int64_t>(std::min(seconds, 8.0) * kSampleRate),
                        std::memory_order_relaxed);
  lookaheadWantedMs.store(nowMs(), std::memory_order_relaxed);
  std::lock_guard lock(state);
  startSoloThread();
  soloWake.notify_one();
}

double Engine::soloCpuSeconds() {
  std::lock_guard lock(state);
  return threadCpuSeconds(soloThread);
}

// Opens the renderers for the track being heard and places them where it is heard; false
// when it has none to give (or needs none).
bool Engine::soloStart(std::vector<std::unique_ptr<Decoder>>& solos, int& rate, int64_t& index) {
  std::shared_ptr<const TrackInfo> info;
  int64_t atMs = 0;
  {
    std::lock_guard lock(state);
    const Heard h = heardMarker();
    if (!h.marker) return false;
    info = h.marker->info;
    atMs = h.stop->positionMs;
    index = h.stop->index;
  }
  if ((info->caps & CapHasChannelData) || !soloBackend(info->backend)) return false;
  const int voices = static_cast<int>(info->voiceNames.size());
  if (voices <= 0) return false;
  solos.clear();
  rate = kSoloRate;
  for (int v = 0; v < std::min(voices, kSoloMaxVoices); ++v) {
    OpenedDecoder od = Registry::instance().open(info->file);
    if (!od.decoder) break;
    Decoder& d = *od.decoder;
    applyParams(d, od.backend);  // a voice sounds as it does in what is heard
    if (info->subsong != d.currentSubsong() && !d.selectSubsong(info->subsong)) break;
    d.setRepeat(-1);
    d.setMuteMask(~(uint64_t{1} << v));
    if (v == 0 && !d.setRenderRate(kSoloRate)) rate = kSampleRate;
    if (rate != kSampleRate) d.setRenderRate(rate);
    if (atMs > 0 && ((info->caps & CapCanSeek) == 0 || d.seek(atMs) < 0)) break;
    solos.push_back(std::move(od.decoder));
    if (rate == kSampleRate && static_cast<int>(solos.size()) >= kSoloSlowMaxVoices) break;
  }
  std::lock_guard lock(state);
  if (solos.empty() || !initialised) return false;
  soloInfo = info;
  voiceHistory.restart(index, static_cast<int>(solos.size()));
  return true;
}

struct Engine::SoloWork {
  std::vector<std::unique_ptr<Decoder>> solos;
  std::vector<float> block, mono;
  int rate = kSampleRate;
  int64_t index = 0;
  uint64_t epoch = 0;
  std::shared_ptr<const TrackInfo> running;
  int64_t failedGeneration = -1;
};

struct Engine::ScoutWork {
  std::unique_ptr<Decoder> decoder;
  std::vector<float> block;
  std::vector<VoiceNote> notes = std::vector<VoiceNote>(NoteHistory::kMaxVoices);
  int rate = kSampleRate;
  int64_t index = 0, ahead = 0;
  uint64_t epoch = 0;
  std::shared_ptr<const TrackInfo> running;
  int64_t failedGeneration = -1;
};

// One round of the solo renderers; true when it rendered anything.
bool Engine::soloStep(SoloWork& w) {
  constexpr int kSlice = kNoteSliceFrames;
  auto stopAll = [&] {
    w.solos.clear();
    w.running.reset();
    std::lock_guard lock(state);
    if (soloInfo) voiceHistory.setVoices(0);
    soloInfo.reset();
  };
  const bool wanted = nowMs() - scopesWantedMs.load(std::memory_order_relaxed) < kLingerMs;
  std::shared_ptr<const TrackInfo> heard = audibleInfo();
  uint64_t epoch;
  {
    std::lock_guard lock(state);
    epoch = flushEpoch;
  }
  if (!wanted || !heard) {
    if (w.running) stopAll();
    return false;
  }
  if (heard != w.running || epoch != w.epoch) {
    stopAll();
    if (static_cast<int64_t>(heard->generation) == w.failedGeneration) return false;
    if (!soloStart(w.solos, w.rate, w.index)) {
      w.failedGeneration = heard->generation;
      w.solos.clear();
      return false;
    }
    w.running = heard;
    w.epoch = epoch;
  }
  // Render up to what the producer has made, a slice at a time.
  const int64_t target = ring.writeIndex();
  const int step = kSampleRate / w.rate;  // 4 at the low rate, 1 at full rate
  const int sub = kSlice / step;
  w.block.resize(static_cast<size_t>(sub) * 2);
  w.mono.resize(w.solos.size() * kSlice);
  bool rendered = false;
  while (w.index + kSlice <= target) {
    for (size_t v = 0; v < w.solos.size(); ++v) {
      const ReadResult r = w.solos[v]->render(w.block.data(), sub);
      const int got = std::clamp(r.frames, 0, sub);
      float* out = &w.mono[v * kSlice];
      for (int i = 0; i < sub; ++i) {
        const float x = i < got ? 0.5f * (w.block[i * 2] + w.block[i * 2 + 1]) : 0.0f;
        for (int k = 0; k < step; ++k) out[i * step + k] = x;
      }
    }
    std::lock_guard lock(state);
    if (flushEpoch != w.epoch || soloInfo != w.running) break;
    voiceHistory.record(w.index, w.mono.data(), static_cast<int>(w.solos.size()), kSlice, kSlice);
    w.index += kSlice;
    rendered = true;
  }
  return rendered;
}

// One round of the note scout; true when it rendered anything.
bool Engine::scoutStep(ScoutWork& w) {
  constexpr int kSlice = kNoteSliceFrames;
  const bool wanted = nowMs() - lookaheadWantedMs.load(std::memory_order_relaxed) < kLingerMs;
  const int64_t ahead = lookaheadFrames.load(std::memory_order_relaxed);
  auto stop = [&] {
    w.decoder.reset();
    w.running.reset();
    std::lock_guard lock(state);
    futureNotes.clear();
  };
  std::shared_ptr<const TrackInfo> info;
  int64_t atMs = 0, atIndex = 0;
  uint64_t epoch;
  int loopMode;
  {
    std::lock_guard lock(state);
    epoch = flushEpoch;
    loopMode = loopSettings.mode;
    if (const Heard h = heardMarker(); h.marker) {
      info = h.marker->info;
      atMs = h.stop->positionMs;
      atIndex = h.stop->index;
    }
  }
  if (!wanted || !info || ahead <= 0) {
    if (w.running) stop();
    return false;
  }
  // A new track, a flush, or a look-ahead moved by more than a slice starts over.
  if (info != w.running || epoch != w.epoch || std::llabs(ahead - w.ahead) > kSlice * 24) {
    stop();
    if (static_cast<int64_t>(info->generation) == w.failedGeneration) return false;
    if (!scoutBackend(info->backend) || !(info->caps & CapCanSeek)) {
      w.failedGeneration = info->generation;
      return false;
    }
    OpenedDecoder od = Registry::instance().open(info->file);
    if (od.decoder) applyParams(*od.decoder, od.backend);
    if (!od.decoder || (info->subsong != od.decoder->currentSubsong() &&
                        !od.decoder->selectSubsong(info->subsong))) {
      w.failedGeneration = info->generation;
      return false;
    }
    Decoder& d = *od.decoder;
    d.setRepeat(loopMode == 0 ? 0 : -1);
    w.rate = d.setRenderRate(kSoloRate) ? kSoloRate : kSampleRate;
    if (d.seek(atMs + ahead * 1000 / kSampleRate) < 0) {
      w.failedGeneration = info->generation;
      return false;
    }
    w.decoder = std::move(od.decoder);
    w.running = info;
    w.epoch = epoch;
    w.ahead = ahead;
    w.index = atIndex + ahead;
  }
  // Keep the scout the look-ahead past the heard position.
  const int64_t target = viewIndex() + ahead + 4 * kSlice;
  const int step = kSampleRate / w.rate;
  const int sub = kSlice / step;
  w.block.resize(static_cast<size_t>(sub) * 2);
  bool rendered = false;
  while (w.index < target) {
    int order = -1, row = -1;
    if (!w.decoder->patternPosition(order, row)) order = row = -1;
    const ReadResult r = w.decoder->render(w.block.data(), sub);
    const int n = std::clamp(w.decoder->voiceNotes(w.notes.data(), NoteHistory::kMaxVoices), 0,
                             NoteHistory::kMaxVoices);
    std::lock_guard lock(state);
    if (flushEpoch != w.epoch) break;
    futureNotes.record(w.index, w.notes.data(), n, order, row);
    w.index += kSlice;
    rendered = true;
    if (r.status != ReadStatus::Decoded || r.frames <= 0) {
      w.index = INT64_MAX / 2;  // the file ends here: nothing more to see ahead
      break;
    }
  }
  return rendered;
}

void Engine::soloLoop() {
  SoloWork solo;
  ScoutWork scout;
  for (;;) {
    {
      std::lock_guard lock(state);
      if (quit) break;
    }
    const bool busy = soloStep(solo) | scoutStep(scout);
    if (busy) continue;
    auto wanted = [&] {
      const int64_t now = nowMs();
      return now - scopesWantedMs.load(std::memory_order_relaxed) < kLingerMs ||
             now - lookaheadWantedMs.load(std::memory_order_relaxed) < kLingerMs;
    };
    std::unique_lock lock(state);
    if (quit) break;
    if (wanted() || solo.running || scout.running)
      soloWake.wait_for(lock, std::chrono::milliseconds(10));
    else  // nothing is shown: sleep until a view asks again
      soloWake.wait(lock, [&] { return quit || wanted(); });
  }
}

}  // namespace qa
