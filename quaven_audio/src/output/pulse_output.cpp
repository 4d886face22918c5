// The sound server's own output: a float stereo stream on a threaded main loop, fed in
// whole requests (kPulseRequestFrames). It applies the volume itself and keeps what it
// wrote unscaled, so that a change of volume rewrites what the server has not played yet
// instead of waiting behind the queue. SDL leaves the request size to the server (about
// 20 ms), so its thread woke four times per engine period; here the main loop wakes once
// per request. What the server holds is tracked from its timing info, asked for now and
// then and interpolated between, so that the engine can tell the heard frame without a
// round trip per request. libpulse is opened on first use, as SDL is (sdl_runtime.cpp).
#include "output/pulse_output.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "decoder.h"
#include "engine.h"
#include "gain.h"
#include "on_demand.h"
#include "output/audio_output.h"
#include "quaven_audio_on_demand.h"

namespace qa {

bool pulseWanted(const char* sdlDriver) {
  return !sdlDriver || !*sdlDriver || ::strcasecmp(sdlDriver, "pulseaudio") == 0 ||
         ::strcasecmp(sdlDriver, "pulse") == 0;
}

pa_buffer_attr pulseBufferAttr(int requestFrames, int frameBytes) {
  const auto request = static_cast<uint32_t>(requestFrames) * static_cast<uint32_t>(frameBytes);
  pa_buffer_attr a{};
  a.maxlength = static_cast<uint32_t>(-1);
  a.minreq = request;
  // With the latency adjusted the server gives the sink half of what exceeds two requests:
  // 1,024 frames (21 ms) keep the sink's own wake-ups sparse. Asking for no more than two
  // requests would leave the sink at its minimum latency (0.5 ms), which stalled the null
  // sink; with 512 frames it still fell behind.
  a.tlength = 2 * request + 2 * 1024 * static_cast<uint32_t>(frameBytes);
  // Playing starts again as soon as one request is queued (after a pause, or a late one).
  a.prebuf = request;
  a.fragsize = static_cast<uint32_t>(-1);
  return a;
}

namespace {

// clang-format off
#define QA_PULSE_FUNCTIONS(X)                                                                  \
  X(threaded_mainloop_new) X(threaded_mainloop_free) X(threaded_mainloop_start)                \
  X(threaded_mainloop_stop) X(threaded_mainloop_lock) X(threaded_mainloop_unlock)              \
  X(threaded_mainloop_wait) X(threaded_mainloop_signal) X(threaded_mainloop_get_api)           \
  X(context_new) X(context_unref) X(context_connect) X(context_disconnect)                     \
  X(context_get_state) X(context_set_state_callback) X(context_errno)                          \
  X(context_get_sink_info_list) X(context_get_server_info)                                     \
  X(stream_new) X(stream_unref) X(stream_connect_playback) X(stream_disconnect)                \
  X(stream_get_state) X(stream_set_state_callback) X(stream_set_write_callback)                \
  X(stream_set_underflow_callback) X(stream_get_underflow_index) X(stream_get_timing_info)      \
  X(stream_get_buffer_attr) X(stream_begin_write) X(stream_cancel_write) X(stream_write)       \
  X(stream_writable_size) X(stream_cork) X(stream_drain) X(stream_flush)                       \
  X(stream_update_timing_info) X(stream_get_latency)                                           \
  X(operation_get_state) X(operation_cancel) X(operation_unref) X(strerror)
// clang-format on

struct PulseApi {
#define QA_PA_SLOT(fn) decltype(&::pa_##fn) fn = nullptr;
  QA_PULSE_FUNCTIONS(QA_PA_SLOT)
#undef QA_PA_SLOT
  std::string missing;
};

const PulseApi& pulseApi() {
  static const PulseApi a = ondemand::load<PulseApi>(kQuavenPulseLibrary, "sound server library",
                                                     [](PulseApi& a, auto bind) {
#define QA_PA_BIND(fn) bind(a.fn, "pa_" #fn);
                                                       QA_PULSE_FUNCTIONS(QA_PA_BIND)
#undef QA_PA_BIND
                                                     });
  return a;
}

constexpr int kFrameBytes = static_cast<int>(sizeof(float)) * kChannels;
// Requests between two timing updates (about 5.5 s): libpulse interpolates in between, and
// a sound card's clock drifts from ours by some 50 ppm, about a dozen frames in that time.
constexpr int kTimingEvery = 32;
// Requests after a cork, an uncork or a flush that each ask: libpulse's interpolation needs
// a few points before it keeps time (with one, it was 40 ms off on the null sink).
constexpr int kSettlingTimings = 4;

class PulseOutput final : public AudioOutput {
public:
  explicit PulseOutput(const PulseApi& pa) : pa_(pa) {}

  ~PulseOutput() override {
    if (!loop_) return;
    close();
    pa_.threaded_mainloop_stop(loop_);
    dropContext();
    pa_.threaded_mainloop_free(loop_);
  }

  // Starts the main loop and connects; false when no server answers.
  bool start(std::string& error) {
    loop_ = pa_.threaded_mainloop_new();
    if (!loop_ || pa_.threaded_mainloop_start(loop_) < 0) {
      error = "cannot start the sound server's main loop";
      return false;
    }
    Held held(*this);
    return connect(error);
  }

  bool open(int index, Callback callback, void* user, std::string& error) override {
    Held held(*this);
    if (stream_) {
      error = "a device is already open";
      return false;
    }
    // The server may have restarted since the last stream.
    if (pa_.context_get_state(context_) != PA_CONTEXT_READY && !connect(error)) return false;
    std::string sink;
    if (index >= 0) {
      if (static_cast<size_t>(index) >= sinks_.size()) listSinks();
      if (static_cast<size_t>(index) >= sinks_.size()) {
        error = "no such device";
        return false;
      }
      sink = sinks_[static_cast<size_t>(index)].name;
    }
    callback_ = callback;
    user_ = user;
    paused_ = true;
    draining_ = false;
    drainDone_ = false;
    setHeld(0, false);
    keptFrames_ = 0;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(kSampleRate),
                              static_cast<uint8_t>(kChannels)};
    stream_ = pa_.stream_new(context_, "Playback", &spec, nullptr);
    if (!stream_) {
      error = contextError();
      return false;
    }
    pa_.stream_set_state_callback(stream_, &PulseOutput::streamChanged, this);
    pa_.stream_set_write_callback(stream_, &PulseOutput::requested, this);
    pa_.stream_set_underflow_callback(stream_, &PulseOutput::ranDry, this);
    restartAt_ = -1;
    sinceDiscard_ = -1;
    const pa_buffer_attr attr = pulseBufferAttr(kPulseRequestFrames, kFrameBytes);
    // Latency adjusted: tlength is what is queued in all, the sink's buffer included.
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING);
    const bool asked = pa_.stream_connect_playback(stream_, sink.empty() ? nullptr : sink.c_str(),
                                                   &attr, flags, nullptr, nullptr) >= 0;
    if (!settle(
            asked, [this] { return pa_.stream_get_state(stream_); }, PA_STREAM_READY,
            [](pa_stream_state_t s) { return PA_STREAM_IS_GOOD(s); }, &PulseOutput::dropStream,
            error))
      return false;
    corked_ = true;
    // Fed in whole requests: the server may grant a smaller one than asked.
    const pa_buffer_attr* got = pa_.stream_get_buffer_attr(stream_);
    chunkFrames_ = kPulseRequestFrames;
    if (got && got->minreq != static_cast<uint32_t>(-1))
      chunkFrames_ = std::clamp(static_cast<int>(got->minreq / kFrameBytes), 1, chunkFrames_);
    // Room for all the server may hold of what we wrote: its target and a period more.
    const uint32_t target = got ? got->tlength : attr.tlength;
    kept_.assign((static_cast<size_t>(target / kFrameBytes) + chunkFrames_) * kChannels, 0.0f);
    // A flush leaves the server asking for its whole target; no more is taken at once, what
    // it granted beyond what was asked for included (the engine's ring holds that much).
    refillFrames_ = static_cast<int>(std::min(target, attr.tlength) / kFrameBytes);
    return true;
  }

  void close() override {
    Held held(*this);
    dropStream();
  }

  bool isOpen() const override { return stream_ != nullptr; }

  void pause(bool paused) override {
    Held held(*this);
    if (!stream_ || paused == paused_) return;
    paused_ = paused;
    // Corked at once: what is queued stays for the resume, and nothing wakes meanwhile.
    cork(paused);
    // The server asked while paused and won't ask again until something plays.
    if (!paused && !draining_) fill();
  }

  bool queues() const override { return true; }

  void discard() override {
    Held held(*this);
    if (!stream_) return;
    cancelDrain();
    if (pa_operation* op = pa_.stream_flush(stream_, nullptr, nullptr)) pa_.operation_unref(op);
    setHeld(0, !corked_);
    keptFrames_ = 0;
    restartAt_ = -1;
    sinceDiscard_ = 0;
    // The flush leaves libpulse's write index unknown until the server tells it again.
    settleTiming();
    // What the server asked for during a drain is still owed: it won't ask again.
    if (!paused_) fill();
  }

  int64_t heldFrames() const override {
    std::lock_guard g(clockLock_);
    return heldNow(std::chrono::steady_clock::now());
  }

  void drain() override {
    Held held(*this);
    if (!stream_ || draining_) return;
    draining_ = true;
    drain_ = pa_.stream_drain(stream_, &PulseOutput::drained, this);
    if (!drain_) drainDone_ = true;
  }

  bool playedOut() const override { return drainDone_.load(); }

  int64_t starvedRuns() const override { return starved_.load(std::memory_order_relaxed); }

  bool setsGain() const override { return true; }

  void setGain(float gain) override {
    Held held(*this);
    if (gain == gain_) return;
    gain_ = gain;
    if (stream_) rewrite();
  }

  void lock() override { pa_.threaded_mainloop_lock(loop_); }
  void unlock() override { pa_.threaded_mainloop_unlock(loop_); }
  int periodFrames() const override { return chunkFrames_; }
  int refillFrames() const override { return refillFrames_; }

  std::vector<std::string> devices() override {
    Held held(*this);
    listSinks();
    std::vector<std::string> names;
    for (const Sink& s : sinks_) names.push_back(s.description);
    return names;
  }

  // The server's default sink by the name devices() gives it.
  std::string defaultDevice() override {
    Held held(*this);
    if (!ready()) return {};
    defaultSink_.clear();
    await(pa_.context_get_server_info(context_, &PulseOutput::serverInfo, this));
    listSinks();
    for (const Sink& s : sinks_)
      if (s.name == defaultSink_) return s.description;
    return {};
  }

private:
  struct Sink {
    std::string name;         // the server's
    std::string description;  // what users read (and what SDL listed)
  };

  // The main loop's lock, which its own thread holds while it runs callbacks.
  class Held {
  public:
    explicit Held(PulseOutput& o) : o_(o) { o_.lock(); }
    ~Held() { o_.unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

  private:
    PulseOutput& o_;
  };

  bool ready() const { return context_ && pa_.context_get_state(context_) == PA_CONTEXT_READY; }

  std::string contextError() const {
    return context_ ? pa_.strerror(pa_.context_errno(context_)) : "no sound server";
  }

  bool connect(std::string& error) {
    dropContext();
    context_ = pa_.context_new(pa_.threaded_mainloop_get_api(loop_), "Quaven");
    if (!context_) {
      error = "cannot reach the sound server";
      return false;
    }
    pa_.context_set_state_callback(context_, &PulseOutput::contextChanged, this);
    // Never start a server: with none running, SDL's output serves.
    const bool asked = pa_.context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    return settle(
        asked, [this] { return pa_.context_get_state(context_); }, PA_CONTEXT_READY,
        [](pa_context_state_t s) { return PA_CONTEXT_IS_GOOD(s); }, &PulseOutput::dropContext,
        error);
  }

  // Waits, with the lock released, until a connection `asked` for is `ready`; when it fails,
  // says why and lets `drop` undo it.
  template <typename StateOf, typename State, typename Good>
  bool settle(bool asked, StateOf stateOf, State ready, Good good, void (PulseOutput::*drop)(),
              std::string& error) {
    for (State s; asked && (s = stateOf()) != ready;) {
      if (!good(s)) break;
      pa_.threaded_mainloop_wait(loop_);
    }
    if (asked && stateOf() == ready) return true;
    error = contextError();
    (this->*drop)();
    return false;
  }

  void dropContext() {
    sinks_.clear();
    if (!context_) return;
    pa_.context_set_state_callback(context_, nullptr, nullptr);
    pa_.context_disconnect(context_);
    pa_.context_unref(context_);
    context_ = nullptr;
  }

  void cancelDrain() {
    if (drain_) {
      pa_.operation_cancel(drain_);
      pa_.operation_unref(drain_);
      drain_ = nullptr;
    }
    draining_ = false;
    drainDone_ = false;
  }

  void dropStream() {
    cancelDrain();
    setHeld(0, false);
    if (!stream_) return;
    pa_.stream_set_write_callback(stream_, nullptr, nullptr);
    pa_.stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_.stream_set_state_callback(stream_, nullptr, nullptr);
    pa_.stream_disconnect(stream_);
    pa_.stream_unref(stream_);
    stream_ = nullptr;
  }

  // Waits, with the lock released, until `op` is done or the connection is lost.
  void await(pa_operation* op) {
    if (!op) return;
    while (pa_.operation_get_state(op) == PA_OPERATION_RUNNING && ready())
      pa_.threaded_mainloop_wait(loop_);
    pa_.operation_unref(op);
  }

  void listSinks() {
    sinks_.clear();
    if (ready()) await(pa_.context_get_sink_info_list(context_, &PulseOutput::sinkListed, this));
  }

  void cork(bool on) {
    if (on == corked_) return;
    corked_ = on;
    if (pa_operation* op = pa_.stream_cork(stream_, on ? 1 : 0, nullptr, nullptr))
      pa_.operation_unref(op);
    {
      std::lock_guard g(clockLock_);
      const auto now = std::chrono::steady_clock::now();
      held_ = heldNow(now);
      heldAt_ = now;
      running_ = !on;
    }
    // Corking leaves libpulse's read index unknown until the server tells it again.
    settleTiming();
  }

  // The server's clock starts anew after a cork, an uncork or a flush.
  void settleTiming() {
    settling_ = kSettlingTimings;
    askTiming();
  }

  void askTiming() {
    requestsSinceTiming_ = 0;
    if (settling_ > 0) --settling_;
    if (pa_operation* op = pa_.stream_update_timing_info(stream_, &PulseOutput::timed, this))
      pa_.operation_unref(op);
  }

  // What the server holds, from libpulse's interpolated clock; while that is unknown (just
  // after a flush or a cork), the last figure moved on by our clock and by what was written.
  void noteHeld(int64_t writtenFrames) {
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa_.stream_get_latency(stream_, &usec, &negative) == 0) {
      setHeld(negative ? 0 : static_cast<int64_t>(usec * kSampleRate / 1'000'000), !corked_);
      return;
    }
    std::lock_guard g(clockLock_);
    const auto now = std::chrono::steady_clock::now();
    held_ = heldNow(now) + writtenFrames;
    heldAt_ = now;
  }

  void setHeld(int64_t frames, bool running) {
    std::lock_guard g(clockLock_);
    held_ = frames;
    heldAt_ = std::chrono::steady_clock::now();
    running_ = running;
  }

  int64_t heldNow(std::chrono::steady_clock::time_point now) const {
    if (!running_) return held_;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - heldAt_).count();
    return std::max<int64_t>(0, held_ - us * kSampleRate / 1'000'000);
  }

  // All the server asks for, in calls of the engine's callback of at most a period: whole
  // periods only would leave a remainder unwritten whenever the sink's blocks stop dividing
  // the period (after a rewind), and the queue would shrink by it on every request.
  void fill() {
    int64_t written = 0;
    size_t left = pa_.stream_writable_size(stream_);
    if (left == static_cast<size_t>(-1)) return;
    // What was asked for before a flush is still owed after it: that waits for the next call.
    left = std::min(left, static_cast<size_t>(refillFrames_) * kFrameBytes);
    while (left >= static_cast<size_t>(kFrameBytes)) {
      const int frames = static_cast<int>(std::min<size_t>(left / kFrameBytes, chunkFrames_));
      const size_t bytes = static_cast<size_t>(frames) * kFrameBytes;
      float* out = nullptr;
      // libpulse's blocks hold at most 64 KiB: a larger piece goes through a copy, without
      // asking for a block once one has come short.
      if (bytes <= blockBytes_) {
        void* data = nullptr;
        size_t got = bytes;
        if (pa_.stream_begin_write(stream_, &data, &got) < 0 || !data) break;
        if (got >= bytes) {
          out = static_cast<float*>(data);
        } else {
          pa_.stream_cancel_write(stream_);
          blockBytes_ = got;
        }
      }
      if (!out) {
        spill_.resize(bytes / sizeof(float));
        out = spill_.data();
      }
      callback_(user_, out, frames);
      keep(out, frames);
      if (gain_ != 1.0f) lanes::scale(out, bytes / sizeof(float), gain_);
      if (pa_.stream_write(stream_, out, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
      written += frames;
      left -= bytes;
    }
    if (written == 0) return;
    if (sinceDiscard_ >= 0) sinceDiscard_ += written;
    if (settling_ > 0 || ++requestsSinceTiming_ >= kTimingEvery) askTiming();
    noteHeld(written);
  }

  // Keeps the unscaled frames just written, the oldest giving way.
  void keep(const float* frames, int n) {
    const size_t cap = kept_.size() / kChannels;
    if (cap == 0) return;
    for (int done = 0; done < n;) {
      const size_t at = (keptEnd_ % cap);
      const int part = static_cast<int>(std::min<size_t>(cap - at, static_cast<size_t>(n - done)));
      std::copy_n(frames + static_cast<size_t>(done) * kChannels,
                  static_cast<size_t>(part) * kChannels, kept_.data() + at * kChannels);
      keptEnd_ += static_cast<uint64_t>(part);
      done += part;
    }
    keptFrames_ = std::min<int64_t>(keptFrames_ + n, static_cast<int64_t>(cap));
  }

  // Writes again, at the new volume, what the server still holds of what we wrote: the
  // stream's write index goes back by as much and returns to where it was, and the server
  // has its sink render again what it had taken of it. What has been heard is left alone.
  void rewrite() {
    int64_t frames;
    {
      std::lock_guard g(clockLock_);
      frames = heldNow(std::chrono::steady_clock::now());
    }
    frames = std::min(frames, keptFrames_);
    if (frames <= 0) return;
    const size_t cap = kept_.size() / kChannels;
    spill_.resize(static_cast<size_t>(frames) * kChannels);
    for (int64_t i = 0; i < frames;) {
      const size_t at = (keptEnd_ - static_cast<uint64_t>(frames - i)) % cap;
      const int64_t part = std::min<int64_t>(static_cast<int64_t>(cap - at), frames - i);
      std::copy_n(kept_.data() + at * kChannels, static_cast<size_t>(part) * kChannels,
                  spill_.data() + static_cast<size_t>(i) * kChannels);
      i += part;
    }
    if (gain_ != 1.0f) lanes::scale(spill_.data(), spill_.size(), gain_);
    const auto bytes = static_cast<int64_t>(frames) * kFrameBytes;
    pa_.stream_write(stream_, spill_.data(), static_cast<size_t>(bytes), nullptr, -bytes,
                     PA_SEEK_RELATIVE);
  }

  static PulseOutput& self(void* user) { return *static_cast<PulseOutput*>(user); }

  static void contextChanged(pa_context*, void* user) {
    self(user).pa_.threaded_mainloop_signal(self(user).loop_, 0);
  }

  static void streamChanged(pa_stream*, void* user) { contextChanged(nullptr, user); }

  static void requested(pa_stream*, size_t, void* user) {
    PulseOutput& o = self(user);
    if (!o.paused_ && !o.draining_) o.fill();
  }

  static void timed(pa_stream* s, int success, void* user) {
    PulseOutput& o = self(user);
    if (!success || s != o.stream_) return;
    o.noteHeld(0);
    // The server's first account after a discard places the refill: it began where the
    // write index stands less what was written since.
    const pa_timing_info* t = o.pa_.stream_get_timing_info(s);
    if (o.sinceDiscard_ >= 0 && t && !t->write_index_corrupt) {
      o.restartAt_ = t->write_index - o.sinceDiscard_ * kFrameBytes;
      o.sinceDiscard_ = -1;
    }
  }

  // The server played silence for want of data. Not a gap when nothing more was to come (a
  // drain), nor when the sink looked for a discard's refill before it arrived: the server
  // empties the queue and waits for it at the very index the refill starts from (it tells
  // that before its account of the discard, or with that index).
  static void ranDry(pa_stream* s, void* user) {
    PulseOutput& o = self(user);
    if (s != o.stream_ || o.draining_ || o.corked_) return;
    const pa_timing_info* t = o.pa_.stream_get_timing_info(s);
    if (!t || t->write_index_corrupt || o.sinceDiscard_ >= 0) return;
    if (o.pa_.stream_get_underflow_index(s) == o.restartAt_) return;
    o.starved_.fetch_add(1, std::memory_order_relaxed);
    // The server's clock stood still meanwhile: libpulse's runs on unless told again.
    o.settleTiming();
  }

  static void drained(pa_stream*, int, void* user) {
    PulseOutput& o = self(user);
    if (o.drain_) o.pa_.operation_unref(o.drain_);
    o.drain_ = nullptr;
    o.drainDone_ = true;
  }

  static void sinkListed(pa_context*, const pa_sink_info* info, int eol, void* user) {
    PulseOutput& o = self(user);
    if (eol != 0 || !info) {
      o.pa_.threaded_mainloop_signal(o.loop_, 0);
      return;
    }
    o.sinks_.push_back(
        {info->name ? info->name : "", info->description ? info->description : info->name});
  }

  static void serverInfo(pa_context*, const pa_server_info* info, void* user) {
    PulseOutput& o = self(user);
    if (info && info->default_sink_name) o.defaultSink_ = info->default_sink_name;
    o.pa_.threaded_mainloop_signal(o.loop_, 0);
  }

  const PulseApi& pa_;
  pa_threaded_mainloop* loop_ = nullptr;
  // Everything below is the main loop's: touched only under its lock.
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_operation* drain_ = nullptr;
  bool paused_ = true;
  bool corked_ = false;
  bool draining_ = false;  // nothing more comes: the server is not asked to fill
  int requestsSinceTiming_ = 0;
  // Frames written since the last discard until the server places them (-1: placed), and
  // the stream index its refill started from (-1: none).
  int64_t sinceDiscard_ = -1;
  int64_t restartAt_ = -1;
  int settling_ = 0;          // requests left that each ask for timing
  std::vector<float> spill_;  // a request larger than libpulse's blocks, or a rewrite
  float gain_ = 1.0f;
  // The frames last written, before the volume: a ring of keptFrames_ ending at keptEnd_.
  std::vector<float> kept_;
  uint64_t keptEnd_ = 0;
  int64_t keptFrames_ = 0;
  int chunkFrames_ = kPulseRequestFrames;
  // As asked for until a stream says what it got: the engine may discard before opening.
  int refillFrames_ =
      static_cast<int>(pulseBufferAttr(kPulseRequestFrames, kFrameBytes).tlength / kFrameBytes);
  size_t blockBytes_ = static_cast<size_t>(-1);  // the most libpulse's blocks were seen to hold
  Callback callback_ = nullptr;
  void* user_ = nullptr;
  std::vector<Sink> sinks_;  // as last listed: device indexes refer to it
  std::string defaultSink_;
  std::atomic<bool> drainDone_{false};
  std::atomic<int64_t> starved_{0};
  // What the server holds, as last known (read by the engine's threads).
  mutable std::mutex clockLock_;
  int64_t held_ = 0;
  std::chrono::steady_clock::time_point heldAt_;
  bool running_ = false;
};

}  // namespace

std::unique_ptr<AudioOutput> makePulseOutput(std::string& error) {
  const PulseApi& pa = pulseApi();
  if (!pa.threaded_mainloop_new) {
    error = pa.missing;
    return nullptr;
  }
  auto out = std::make_unique<PulseOutput>(pa);
  if (!out->start(error)) return nullptr;
  return out;
}

}  // namespace qa
