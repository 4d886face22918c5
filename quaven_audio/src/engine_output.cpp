// The engine's output side: the device callback's body (mix) and its pulled forms, the
// output device's choice, and the counters the callback keeps. Apart from the producer so
// that what runs on the device's thread reads on its own.
#include <SDL.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine.h"
#include "gain.h"
#include "log.h"
#include "text.h"

namespace qa {

namespace {

constexpr float kSilencePeak = 1e-4f;  // about -80 dBFS

using lanes::kLanes;
using lanes::LaneBits;
using lanes::Lanes;
using lanes::load;

// Whether any of n samples reaches `level` in magnitude (a NaN does not). Music is above
// the silence level within its first few samples, so the scan stops there: a full scan for
// the peak was latency-bound and cost the callback as much as its copy out of the ring.
bool anyReaches(const float* x, size_t n, float level) {
  const LaneBits magnitude = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
  const Lanes lv = {level, level, level, level};
  constexpr size_t kStep = 4 * kLanes;
  size_t i = 0;
  for (; i + kStep <= n; i += kStep) {
    LaneBits hit = {};
    for (size_t k = 0; k < kStep; k += kLanes)
      hit |= reinterpret_cast<Lanes>(load<LaneBits>(x + i + k) & magnitude) >= lv;
    if (hit[0] | hit[1] | hit[2] | hit[3]) return true;
  }
  for (; i < n; ++i)
    if (std::fabs(x[i]) >= level) return true;
  return false;
}

void storeMax(std::atomic<int64_t>& slot, int64_t v) {
  int64_t cur = slot.load(std::memory_order_relaxed);
  while (v > cur && !slot.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}

}  // namespace

void Engine::lockDevice() const {
  if (nullOutput)
    nullLock.lock();
  else if (output)
    output->lock();
}

void Engine::unlockDevice() const {
  if (nullOutput)
    nullLock.unlock();
  else if (output)
    output->unlock();
}

void Engine::outputCallback(void* engine, float* out, int frames) {
  auto& e = *static_cast<Engine*>(engine);
  e.mix(out, frames);
  if (!e.outputQueues()) return;
  // A stream may take all it holds at once (after a flush, or a request grown after a
  // rewind), sooner than a wake timed by the clock: the producer refills once half the ring
  // is free. Not under `state`, which is taken before the device lock held here: a wake lost
  // in the producer's second look leaves it to its timer.
  std::atomic_thread_fence(std::memory_order_seq_cst);  // pairs with the producer's
  if (e.producerWaiting.load(std::memory_order_relaxed) && e.ring.writable() >= kRingFrames / 2)
    e.wake.notify_one();
}

void Engine::setVolume(float v) {
  std::lock_guard lock(state);
  gain.store(v);
  if (outputGain) output->setGain(v);
}

int Engine::openOutput(int index, std::string& error) {
  if (!output) {
    error = "no audio output";
    return -1;
  }
  if (!output->open(index, &Engine::outputCallback, this, error)) return -1;
  periodFrames = output->periodFrames();
  if (playing) output->pause(false);
  return 0;
}

bool Engine::outputOpen() {
  std::lock_guard lock(state);
  return output && output->isOpen();
}

std::string Engine::outputDevicesJson() {
  std::lock_guard lock(state);
  if (!initialised || nullOutput || !output) return "[]";
  const std::string def = toUtf8(output->defaultDevice());
  const std::vector<std::string> names = output->devices();
  std::string json = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string nm = toUtf8(names[i]);
    const bool isDef = !def.empty() && nm == def;
    const bool sel = deviceIndex >= 0 ? static_cast<int>(i) == deviceIndex : isDef;
    if (i > 0) json += ",";
    json += "{\"i\":" + std::to_string(i) + ",\"name\":\"" + jsonEscape(nm) +
            "\",\"def\":" + (isDef ? "1" : "0") + ",\"sel\":" + (sel ? "1" : "0") + "}";
  }
  return json + "]";
}

// The old device is closed before the new one opens: a driver with a single device refuses
// a second one. When the new one fails, the old one comes back and the error is reported.
int Engine::setOutputDevice(int index) {
  std::lock_guard lock(state);
  if (!initialised || nullOutput || !output) return -1;
  if (index < -1 || index >= static_cast<int>(output->devices().size())) return -1;
  const bool wasOpen = output->isOpen();
  output->close();
  std::string error;
  if (openOutput(index, error) == 0) {
    deviceIndex = index;
    if (!wasOpen) restSince = std::chrono::steady_clock::now();
    wake.notify_all();  // the rest timer closes a device opened at rest
    return 0;
  }
  logLine("quaven_audio: cannot open output device %d: %s", index, error.c_str());
  if (wasOpen && openOutput(deviceIndex, error) != 0)
    logLine("quaven_audio: cannot reopen output device %d: %s", deviceIndex, error.c_str());
  return -1;
}

double Engine::threadCpuSeconds(std::thread& t) {
  if (!t.joinable()) return 0;
  clockid_t id;
  timespec ts{};
  if (pthread_getcpuclockid(t.native_handle(), &id) != 0 || clock_gettime(id, &ts) != 0) return 0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double Engine::producerCpuSeconds() {
  std::lock_guard lock(state);
  return threadCpuSeconds(producer);
}

EngineStats Engine::stats() const {
  EngineStats s;
  s.underruns = underruns.load();
  {
    // What the device played short of on its own: a gap the callback never saw.
    std::lock_guard lock(state);
    if (output) s.underruns += output->starvedRuns();
  }
  s.underrunFrames = underrunFrames.load();
  s.slowReads = slowReads.load();
  s.lateReads = lateReads.load();
  s.producerWaits = producerWaits.load();
  s.maxGapUs = maxGapUs.load();
  s.deviceLate = deviceLate.load();
  s.deviceMaxGapUs = deviceMaxGapUs.load();
  s.deviceMaxBusyUs = deviceMaxBusyUs.load();
  s.periodFrames = periodFrames;
  s.sampleRate = kSampleRate;
  return s;
}

void Engine::mix(float* out, int frames) {
  const uint64_t freq = perfFrequency;
  const uint64_t t0 = SDL_GetPerformanceCounter();
  const uint64_t last = lastCallbackTicks.exchange(t0, std::memory_order_relaxed);
  if (last != 0) {
    const auto gapUs = static_cast<int64_t>((t0 - last) * 1'000'000 / freq);
    storeMax(deviceMaxGapUs, gapUs);
    storeMax(maxGapUs, gapUs);
    if (gapUs > 2 * 1'000'000LL * frames / kSampleRate)
      deviceLate.fetch_add(1, std::memory_order_relaxed);
  }
  if (discardPending.load(std::memory_order_acquire)) {
    std::memset(out, 0, static_cast<size_t>(frames) * 2 * sizeof(float));
    return;
  }
  // A device period longer than the ring can ever hold waits for half of it only.
  const bool waiting = prerolling.load(std::memory_order_relaxed) &&
                       endIndex.load(std::memory_order_acquire) < 0 &&
                       buffered() < std::min<int64_t>(frames, kRingFrames / 2);
  if (!waiting) prerolling.store(false, std::memory_order_relaxed);
  const size_t n = waiting ? 0 : ring.read(out, static_cast<size_t>(frames));
  if (n == static_cast<size_t>(frames)) {
    if (paddedFrames.load(std::memory_order_relaxed) != 0)
      paddedFrames.store(0, std::memory_order_relaxed);
  } else {
    std::memset(out + n * 2, 0, (static_cast<size_t>(frames) - n) * 2 * sizeof(float));
    if (n > 0)
      paddedFrames.store(frames - static_cast<int64_t>(n), std::memory_order_relaxed);
    else
      paddedFrames.fetch_add(frames, std::memory_order_relaxed);
    const int64_t e = endIndex.load(std::memory_order_acquire);
    if (!waiting && (e < 0 || ring.readIndex() < e)) {
      underruns.fetch_add(1, std::memory_order_relaxed);
      underrunFrames.fetch_add(frames - static_cast<int64_t>(n), std::memory_order_relaxed);
    }
  }
  // Silence is judged on the signal before the volume.
  if (!anyReaches(out, static_cast<size_t>(frames) * 2, kSilencePeak))
    silentFrames.fetch_add(frames, std::memory_order_relaxed);
  else
    silentFrames.store(0, std::memory_order_relaxed);
  // An output that applies the volume itself gets the signal as it is.
  const float g = gain.load(std::memory_order_relaxed);
  if (g != 1.0f && !outputGain) lanes::scale(out, static_cast<size_t>(frames) * 2, g);
  const auto busyUs = static_cast<int64_t>((SDL_GetPerformanceCounter() - t0) * 1'000'000 / freq);
  storeMax(deviceMaxBusyUs, busyUs);
}

void Engine::pull(float* out, int frames) {
  {
    std::lock_guard lock(nullLock);
    if (!playing) {
      std::memset(out, 0, static_cast<size_t>(frames) * 2 * sizeof(float));
      return;
    }
    mix(out, frames);
  }
  wakeProducer();  // after nullLock: flushes take `state` first, then nullLock
}

void Engine::wakeProducer() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // Only once half the ring is free: a wake per period would cost a pair of futex calls
  // for every block made. Below that the producer's own 3 ms look finds the room.
  if (!producerWaiting.load(std::memory_order_relaxed) || ring.writable() < kRingFrames / 2) return;
  std::lock_guard lock(state);
  wake.notify_one();
}

int Engine::pullAvailable(float* out, int frames) {
  int n;
  {
    std::lock_guard lock(nullLock);
    n = static_cast<int>(std::min<int64_t>(frames, buffered()));
    if (n > 0) mix(out, n);
  }
  wakeProducer();
  return n;
}

}  // namespace qa
