// The channel scopes' solo renderers: for a file whose decoder gives no per-voice output
// (trackers, SID, AdLib), one more instance of the file per voice, every other voice muted,
// rendered in step with what the producer has made and recorded as that voice's channel
// data. They run on their own thread, only while the scope is showing, with the voices and
// the rate capped so that their cost stays bounded.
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

}  // namespace

void Engine::wantScopes() {
  scopesWantedMs.store(nowMs(), std::memory_order_relaxed);
  std::lock_guard lock(state);
  if (!initialised || soloThread.joinable()) return;
  soloThread = std::thread([this] {
    pthread_setname_np(pthread_self(), "quaven-scopes");
    soloLoop();
  });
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
    const Marker* m = heardMarker();
    if (!m) return false;
    info = m->info;
    atMs = m->positionMs;
    index = m->index;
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
  channelVoices = static_cast<int>(solos.size());
  channelWritten = index;
  return true;
}

void Engine::soloLoop() {
  std::vector<std::unique_ptr<Decoder>> solos;
  std::vector<float> block, mono;
  int rate = kSampleRate;
  int64_t index = 0;
  uint64_t epoch = 0;
  std::shared_ptr<const TrackInfo> running;
  int64_t failedGeneration = -1;
  constexpr int kSlice = kNoteSliceFrames;
  auto stopAll = [&] {
    solos.clear();
    running.reset();
    std::lock_guard lock(state);
    if (soloInfo) channelVoices = 0;
    soloInfo.reset();
  };
  for (;;) {
    {
      std::unique_lock lock(state);
      if (quit) break;
    }
    const bool wanted = nowMs() - scopesWantedMs.load(std::memory_order_relaxed) < kLingerMs;
    std::shared_ptr<const TrackInfo> heard = audibleInfo();
    uint64_t nowEpoch;
    {
      std::lock_guard lock(state);
      nowEpoch = flushEpoch;
    }
    if (!wanted || !heard) {
      if (!solos.empty()) stopAll();
      std::unique_lock lock(state);
      soloWake.wait_for(lock, std::chrono::milliseconds(100));
      continue;
    }
    if (heard != running || nowEpoch != epoch) {
      stopAll();
      if (static_cast<int64_t>(heard->generation) != failedGeneration) {
        if (soloStart(solos, rate, index)) {
          running = heard;
          epoch = nowEpoch;
        } else {
          failedGeneration = heard->generation;
          solos.clear();
        }
      }
      if (!running) {
        std::unique_lock lock(state);
        soloWake.wait_for(lock, std::chrono::milliseconds(50));
        continue;
      }
    }
    // Render up to what the producer has made, a slice at a time.
    const int64_t target = ring.writeIndex();
    const int step = kSampleRate / rate;  // 4 at the low rate, 1 at full rate
    const int sub = kSlice / step;
    block.resize(static_cast<size_t>(sub) * 2);
    mono.resize(static_cast<size_t>(solos.size()) * kSlice);
    bool rendered = false;
    while (index + kSlice <= target && running) {
      for (size_t v = 0; v < solos.size(); ++v) {
        const ReadResult r = solos[v]->render(block.data(), sub);
        const int got = std::clamp(r.frames, 0, sub);
        float* out = &mono[v * kSlice];
        for (int i = 0; i < sub; ++i) {
          const float s = i < got ? 0.5f * (block[i * 2] + block[i * 2 + 1]) : 0.0f;
          for (int k = 0; k < step; ++k) out[i * step + k] = s;
        }
      }
      std::lock_guard lock(state);
      if (flushEpoch != epoch || soloInfo != running) break;
      for (size_t v = 0; v < solos.size(); ++v) {
        float* dst = &channelRing[v * kChannelHistory];
        const float* src = &mono[v * kSlice];
        for (int i = 0; i < kSlice; ++i) dst[(index + i) % kChannelHistory] = src[i];
      }
      index += kSlice;
      channelWritten = index;
      rendered = true;
    }
    if (!rendered) {
      std::unique_lock lock(state);
      soloWake.wait_for(lock, std::chrono::milliseconds(10));
    }
  }
  solos.clear();
}

}  // namespace qa
