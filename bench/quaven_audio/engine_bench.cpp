// Engine figures, printed one per line:
//  (a) render rate through the whole pipeline (decoder -> producer -> ring -> callback body)
//      divided by libopenmpt's own render rate on the same module, in one run: the median
//      of many short paired rounds. The rate is audio out per second of wall clock, as for
//      libopenmpt alone; on a shared machine the wall clock of two threads measures the
//      scheduler as much as the code, so run it on an idle one. Printed next to it: the
//      same ratio by CPU time (producer + consumer), what the pipeline costs beyond
//      decoding - the callback's copy and the hand-over between cores, which the
//      one-thread reference never pays. The consumer runs Engine::mix, as the device
//      would: a bare ring read would leave out the callback's share of the pipeline;
//  (b) median latency of Engine::load for a module, a SID tune and an MP3;
//  (c) the worst time spent in the callback body (Engine::mix, what the SDL callback runs)
//      during 60 s of playback, called at four times real time by a thread standing in for
//      the device; the dummy driver would add its own sleeps and nothing else.
#include <libopenmpt/libopenmpt.hpp>

#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "audio_fixtures.h"
#include "decoders/openmpt_decoder.h"
#include "engine.h"

#ifdef QA_BENCH_HAVE_PSID
#include "fixtures.h"
#endif

namespace fx = qa::fixtures;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kSeconds = 60.0;                         // playback measured in (c)
constexpr double kRateSeconds = 30.0;                     // audio rendered per rate sample in (a)
constexpr int kPeriodFrames = qa::Engine::kPeriodFrames;  // what the device asks for per callback

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double threadCpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Seconds of audio per second, by the wall clock and by the CPU time the work used.
struct Rate {
  double wall = 0, cpu = 0;
  void keepBest(const Rate& r) {
    wall = std::max(wall, r.wall);
    cpu = std::max(cpu, r.cpu);
  }
};

// libopenmpt alone, configured as the engine's decoder leaves it when no parameter is set
// (library defaults, float stereo at the engine's rate), read in the producer's block size:
// the library's own per-call cost is then the same on both sides and the ratio is the
// pipeline's.
Rate rawRate(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  openmpt::module mod(data);
  mod.set_repeat_count(-1);
  std::vector<float> buf(qa::Engine::kBlockFrames * 2);
  const auto total = static_cast<int64_t>(kRateSeconds * qa::kSampleRate);
  const auto t0 = Clock::now();
  const double c0 = threadCpu();
  for (int64_t done = 0; done < total;)
    done += static_cast<int64_t>(
        mod.read_interleaved_stereo(qa::kSampleRate, qa::Engine::kBlockFrames, buf.data()));
  return {kRateSeconds / seconds(Clock::now() - t0), kRateSeconds / (threadCpu() - c0)};
}

// Our libopenmpt decoder alone, with the per-block questions the producer asks.
Rate decoderRate(const std::string& path) {
  qa::OpenmptDecoder d;
  d.open(path);
  d.setRepeat(-1);
  std::vector<float> buf(qa::Engine::kBlockFrames * 2);
  std::vector<int> instruments;
  instruments.reserve(256);
  const auto total = static_cast<int64_t>(kRateSeconds * qa::kSampleRate);
  const auto t0 = Clock::now();
  const double c0 = threadCpu();
  for (int64_t done = 0; done < total;) {
    done += d.render(buf.data(), qa::Engine::kBlockFrames).frames;
    (void)d.positionMs();
    d.activeInstruments(instruments);
  }
  return {kRateSeconds / seconds(Clock::now() - t0), kRateSeconds / (threadCpu() - c0)};
}

// The whole pipeline, drained by the callback body itself (Engine::mix: copy, silence,
// volume, counters) in device-sized periods. Counted from the producer's first block after
// a full ring, so neither the load nor the pre-roll is in it, until the last frame made:
// what is still queued at the end was decoded inside the measured time and counts as audio.
Rate pipelineRate(const std::string& path, int64_t& producerWaits, double& consumerShare) {
  auto& e = qa::Engine::instance();
  e.setForcedLoop({.mode = 2});
  e.load(path);
  e.play();
  std::vector<float> buf(kPeriodFrames * 2);
  const auto queue = static_cast<int64_t>(qa::Engine::kRingFrames);
  while (e.buffered() < queue) std::this_thread::sleep_for(std::chrono::microseconds(20));
  // The producer sleeps on the full ring. Waking a sleeping thread takes a virtual machine
  // a few hundred microseconds, about a per cent of a round: the clock starts once the
  // producer has woken and made its first block, as the reference's starts with its thread
  // already running.
  while (e.buffered() >= kPeriodFrames) e.pullAvailable(buf.data(), kPeriodFrames);
  const int64_t woken = e.writtenIndex();
  while (e.writtenIndex() == woken) std::this_thread::yield();
  const auto total = static_cast<int64_t>(kRateSeconds * qa::kSampleRate);
  const int64_t waits0 = e.stats().producerWaits;
  const auto t0 = Clock::now();
  const double p0 = e.producerCpuSeconds();
  const int64_t written0 = e.writtenIndex();
  double consumerCpu = 0;
  int64_t done = 0;
  // Wait until half a ring is ready, as a device thread waits between periods, then take
  // it; only the time inside the pulls is the consumer's, as a callback's would be. That
  // time comes from the monotonic clock: a thread-CPU clock read is a system call (about
  // 1.7 us here), and two per drain would cost more than the drain's bookkeeping. The wait
  // yields rather than sleeps: a device is never late, and a consumer napping on a virtual
  // CPU wakes hundreds of microseconds late, by when the producer has filled the ring and
  // gone to sleep itself - the machine's wake-up latency measured, not the pipeline.
  while (done < total) {
    while (e.buffered() < queue / 2) std::this_thread::yield();
    const auto c0 = Clock::now();
    while (e.buffered() >= kPeriodFrames) done += e.pullAvailable(buf.data(), kPeriodFrames);
    consumerCpu += seconds(Clock::now() - c0);
  }
  const double producerCpu = e.producerCpuSeconds() - p0;
  const double wall = seconds(Clock::now() - t0);
  const double made = static_cast<double>(e.writtenIndex() - written0) / qa::kSampleRate;
  consumerCpu *=
      made / (static_cast<double>(done) / qa::kSampleRate);  // the queued rest still to be taken
  producerWaits = e.stats().producerWaits - waits0;
  consumerShare = consumerCpu / (producerCpu + consumerCpu);
  e.unload();
  return {made / wall, made / (producerCpu + consumerCpu)};
}

// On a virtual machine two CPUs can differ in speed by tens of per cent for seconds at a
// time; a ratio of rates measured on different CPUs reports that as the pipeline's cost.
// So the references run on the producer's CPU. The consumer stays free: pinned to a CPU
// that a build happens to share, it would fall behind and make the producer wait.
bool pin(pid_t tid, int cpu) {
  if (cpu < 0) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(tid, sizeof set, &set) == 0;
}

// Keeps the calling thread (the consumer of (a)) off `cpu`, free on every other CPU. Its
// naps of 20 us would otherwise end on the producer's CPU now and then, and each of those
// wake-ups preempts the producer: hundreds per round, a per cent or so of the producer's
// time, where a device thread wakes once per period and the one-thread reference never
// shares its CPU at all.
void avoid(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (cpu < 0 || sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2) return;
  CPU_CLR(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// Call once the producer thread exists: it is the process's only other thread. Returns the
// CPU it was pinned to, or -1.
int pinProducer() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
  int cpu = -1;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &allowed)) cpu = c;
  const auto self = static_cast<pid_t>(syscall(SYS_gettid));
  std::vector<pid_t> others;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const auto tid = static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
    if (tid != self) others.push_back(tid);
  }
  return others.size() == 1 && pin(others[0], cpu) ? cpu : -1;
}

// Runs `work` on a thread pinned to `cpu` (or wherever, when it is -1).
template <typename T>
T runOn(int cpu, const std::function<T()>& work) {
  T result{};
  std::thread t([&] {
    pin(0, cpu);
    result = work();
  });
  t.join();
  return result;
}

template <typename... Args>
std::string format(const char* fmt, Args... args) {
  char line[512];
  std::snprintf(line, sizeof line, fmt, args...);
  return line;
}

// Sorts in place.
double median(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double medianLoadMs(const std::string& path) {
  auto& e = qa::Engine::instance();
  std::vector<double> ms;
  for (int i = 0; i < 21; ++i) {
    // Files are opened a person's pace apart: a decoder's worker started ahead is ready.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const auto t0 = Clock::now();
    const int rc = e.load(path);
    ms.push_back(seconds(Clock::now() - t0) * 1000);
    if (rc != 0) return -1;
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// (a) The three alternate so each sees the same machine state. The figure is the median of
// the per-round ratios (pipeline / libopenmpt, measured moments apart); the best of each is
// printed too, as the machine's undisturbed capability.
std::string renderRateFigure(const std::string& mod, int rounds, int producerCpu) {
  Rate raw, dec, pipe;
  std::vector<double> cpuRatios, wallRatios, consumerShares;
  int64_t producerWaits = 0;
  for (int round = 0; round < rounds; ++round) {
    const Rate r = runOn<Rate>(producerCpu, [&] { return rawRate(mod); });
    const Rate d = runOn<Rate>(producerCpu, [&] { return decoderRate(mod); });
    int64_t waits = 0;
    double consumerShare = 0;
    const Rate p = pipelineRate(mod, waits, consumerShare);
    producerWaits += waits;
    consumerShares.push_back(consumerShare);
    raw.keepBest(r);
    dec.keepBest(d);
    pipe.keepBest(p);
    cpuRatios.push_back(p.cpu / r.cpu);
    wallRatios.push_back(p.wall / r.wall);
  }
  const double cpuMedian = median(cpuRatios), wallMedian = median(wallRatios);
  return format(
             "(a) render rate over %d rounds: ratio median %.3f (range %.3f..%.3f); best of each: "
             "libopenmpt "
             "%.0fx real time, pipeline %.0fx, ratio %.3f\n",
             rounds, wallMedian, wallRatios.front(), wallRatios.back(), raw.wall, pipe.wall,
             pipe.wall / raw.wall) +
         format(
             "    by CPU time of both threads: ratio median %.3f (range %.3f..%.3f); best of each: "
             "libopenmpt %.0fx, our decoder %.0fx, pipeline %.0fx, ratio %.3f\n",
             cpuMedian, cpuRatios.front(), cpuRatios.back(), raw.cpu, dec.cpu, pipe.cpu,
             pipe.cpu / raw.cpu) +
         format(
             "    consumer's share of the pipeline's CPU time: median %.1f %%; producer waits for "
             "room: %.1f per "
             "minute of audio; producer and references on CPU %d\n",
             100 * median(consumerShares),
             static_cast<double>(producerWaits) / (rounds * kRateSeconds / 60), producerCpu);
}

std::string loadLatencyFigure(const std::string& dir, const std::string& mod) {
  const std::string wav = dir + "/src.wav";
  fx::writeFile(wav, fx::wav({.seconds = 180, .sampleRate = 44100}));
  const std::string mp3 = dir + "/bench.mp3";
  const bool haveMp3 = fx::encode(wav, mp3, true);
  std::string line = format("(b) load_file median: module %.2f ms", medianLoadMs(mod));
#ifdef QA_BENCH_HAVE_PSID
  const std::string sid = dir + "/bench.sid";
  qa::test::writeBytes(sid, qa::test::psidTune(3));
  line += format(", SID %.2f ms", medianLoadMs(sid));
  const std::string imf = dir + "/bench.imf";
  qa::test::writeBytes(imf, qa::test::imfTone());
  line += format(", AdLib (IMF) %.2f ms", medianLoadMs(imf));
#else
  line += ", SID n/a (no PSID builder in this build)";
#endif
  if (haveMp3) line += format(", MP3 (3 min, with cover) %.2f ms", medianLoadMs(mp3));
  return line + "\n";
}

std::string callbackFigure(const std::string& mod) {
  auto& e = qa::Engine::instance();
  e.setForcedLoop({.mode = 2});
  e.load(mod);
  e.play();
  std::vector<float> buf(kPeriodFrames * 2);
  std::vector<double> us;
  const int calls = static_cast<int>(kSeconds * qa::kSampleRate / kPeriodFrames);
  std::this_thread::sleep_for(
      std::chrono::milliseconds(50));  // pre-roll, as a device start would have
  for (int i = 0; i < calls; ++i) {
    const auto t0 = Clock::now();
    e.mix(buf.data(), kPeriodFrames);  // exactly what the SDL callback runs
    us.push_back(seconds(Clock::now() - t0) * 1e6);
    std::this_thread::sleep_for(
        std::chrono::microseconds(1'000'000LL * kPeriodFrames / qa::kSampleRate / 4));
  }
  e.stop();
  std::sort(us.begin(), us.end());
  const auto stats = e.stats();
  return format(
      "(c) callback over 60 s of audio (%d calls of %d frames, 4x real time): worst %.1f us "
      "(engine's own counter %lld us), p99 %.1f us, median %.1f us; underruns %lld\n",
      calls, kPeriodFrames, us.back(), static_cast<long long>(stats.deviceMaxBusyUs),
      us[us.size() * 99 / 100], us[us.size() / 2], static_cast<long long>(stats.underruns));
}

}  // namespace

// Arguments name the figures to run ("a", "b", "c"; none: all three); "rounds=N" sets the
// rounds of (a), 30 s of audio each.
int main(int argc, char** argv) {
  bool a = false, b = false, c = false;
  int rounds = 101;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "a")
      a = true;
    else if (arg == "b")
      b = true;
    else if (arg == "c")
      c = true;
    else if (arg.rfind("rounds=", 0) == 0)
      rounds = std::max(1, std::atoi(arg.c_str() + 7));
  }
  if (!a && !b && !c) a = b = c = true;
  const std::string dir = fx::scratchDir("bench");
  fx::ModSpec spec;
  spec.rows = 64;
  spec.speed = 6;
  const std::string mod = dir + "/bench.mod";
  fx::writeFile(mod, fx::mod(spec));

  auto& e = qa::Engine::instance();
  e.initNullOutput();
  const int producerCpu = pinProducer();
  avoid(producerCpu);
  // (c) runs first: the engine's own busy counter is a maximum since start-up, and the
  // pulls of (a) would otherwise feed it.
  const std::string figureC = c ? callbackFigure(mod) : "";
  const std::string figureA = a ? renderRateFigure(mod, rounds, producerCpu) : "";
  const std::string figureB = b ? loadLatencyFigure(dir, mod) : "";
  std::fputs((figureA + figureB + figureC).c_str(), stdout);
  e.uninit();
  std::filesystem::remove_all(dir);
  return 0;
}
