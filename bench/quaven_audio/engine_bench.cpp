// Engine figures, printed one per line:
//  (a) render rate through the whole pipeline (decoder -> producer -> ring -> consumer)
//      divided by libopenmpt's own render rate on the same module, in one run. Rates by CPU
//      time (producer + consumer threads) are the figure: on a shared machine the wall
//      clock of a two-thread pipeline measures the scheduler as much as the code;
//  (b) median latency of Engine::load for a module, a SID tune and an MP3;
//  (c) the worst time spent in the callback body (Engine::mix, what the SDL callback runs)
//      during 60 s of playback, called at four times real time by a thread standing in for
//      the device; the dummy driver would add its own sleeps and nothing else.
#include <libopenmpt/libopenmpt.hpp>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

constexpr double kSeconds = 60.0;       // playback measured in (c)
constexpr double kRateSeconds = 900.0;  // audio rendered per rate sample in (a)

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

// libopenmpt alone: seconds of audio per wall-clock second.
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
        done += static_cast<int64_t>(mod.read_interleaved_stereo(qa::kSampleRate, qa::Engine::kBlockFrames, buf.data()));
    return {kRateSeconds / seconds(Clock::now() - t0), kRateSeconds / (threadCpu() - c0)};
}

// Our libopenmpt decoder alone, with the per-block questions the producer asks.
Rate decoderRate(const std::string& path) {
    qa::OpenmptDecoder d;
    d.open(path);
    d.setRepeat(-1);
    std::vector<float> buf(qa::Engine::kBlockFrames * 2);
    const auto total = static_cast<int64_t>(kRateSeconds * qa::kSampleRate);
    const auto t0 = Clock::now();
    const double c0 = threadCpu();
    for (int64_t done = 0; done < total;) {
        done += d.render(buf.data(), qa::Engine::kBlockFrames).frames;
        (void)d.positionMs();
        (void)d.activeInstruments();
    }
    return {kRateSeconds / seconds(Clock::now() - t0), kRateSeconds / (threadCpu() - c0)};
}

// The whole pipeline, drained as fast as the producer fills it.
Rate pipelineRate(const std::string& path) {
    auto& e = qa::Engine::instance();
    e.setForcedLoop({.mode = 2});
    e.load(path);
    std::vector<float> buf(qa::Engine::kRingFrames * 2);
    const auto total = static_cast<int64_t>(kRateSeconds * qa::kSampleRate);
    const auto t0 = Clock::now();
    const double p0 = e.producerCpuSeconds();
    double consumerCpu = 0;
    e.play();
    // Take half a ring at a time, waiting with the pause instruction; only the time spent
    // inside the pull counts as the consumer's CPU, as a device callback's would.
    for (int64_t done = 0; done < total;) {
        while (e.buffered() < static_cast<int64_t>(qa::Engine::kRingFrames / 2)) __builtin_ia32_pause();
        const double c0 = threadCpu();
        done += e.pullAvailable(buf.data(), static_cast<int>(qa::Engine::kRingFrames));
        consumerCpu += threadCpu() - c0;
    }
    const Rate rate{kRateSeconds / seconds(Clock::now() - t0),
                    kRateSeconds / (e.producerCpuSeconds() - p0 + consumerCpu)};
    e.stop();
    return rate;
}

double medianLoadMs(const std::string& path) {
    auto& e = qa::Engine::instance();
    std::vector<double> ms;
    for (int i = 0; i < 21; ++i) {
        const auto t0 = Clock::now();
        const int rc = e.load(path);
        ms.push_back(seconds(Clock::now() - t0) * 1000);
        if (rc != 0) return -1;
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main() {
    const std::string dir = fx::scratchDir("bench");
    fx::ModSpec spec;
    spec.rows = 64;
    spec.speed = 6;
    const std::string mod = dir + "/bench.mod";
    fx::writeFile(mod, fx::mod(spec));

    auto& e = qa::Engine::instance();
    e.initNullOutput();

    // (a) alternate the two so both see the same machine state; keep the best of each.
    Rate raw, dec, pipe;
    for (int round = 0; round < 5; ++round) {
        raw.keepBest(rawRate(mod));
        dec.keepBest(decoderRate(mod));
        pipe.keepBest(pipelineRate(mod));
    }
    std::printf("(a) render rate by CPU time: libopenmpt %.0fx real time, our decoder %.0fx, pipeline %.0fx, "
                "ratio %.3f\n", raw.cpu, dec.cpu, pipe.cpu, pipe.cpu / raw.cpu);
    std::printf("    by wall clock (two threads, shared machine): libopenmpt %.0fx, pipeline %.0fx, ratio %.3f\n",
                raw.wall, pipe.wall, pipe.wall / raw.wall);

    // (b)
    const std::string wav = dir + "/src.wav";
    fx::writeFile(wav, fx::wav({.seconds = 180, .sampleRate = 44100}));
    const std::string mp3 = dir + "/bench.mp3";
    const bool haveMp3 = fx::encode(wav, mp3, true);
    std::printf("(b) load_file median: module %.2f ms", medianLoadMs(mod));
#ifdef QA_BENCH_HAVE_PSID
    const std::string sid = dir + "/bench.sid";
    qa::test::writeBytes(sid, qa::test::psidTune(3));
    std::printf(", SID %.2f ms", medianLoadMs(sid));
#else
    std::printf(", SID n/a (no PSID builder in this build)");
#endif
    if (haveMp3) std::printf(", MP3 (3 min, with cover) %.2f ms", medianLoadMs(mp3));
    std::printf("\n");

    // (c)
    e.setForcedLoop({.mode = 2});
    e.load(mod);
    e.play();
    std::vector<float> buf(1024 * 2);
    std::vector<double> us;
    const int calls = static_cast<int>(kSeconds * qa::kSampleRate / 1024);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // pre-roll, as a device start would have
    for (int i = 0; i < calls; ++i) {
        const auto t0 = Clock::now();
        e.mix(buf.data(), 1024);  // exactly what the SDL callback runs
        us.push_back(seconds(Clock::now() - t0) * 1e6);
        std::this_thread::sleep_for(std::chrono::microseconds(1'000'000LL * 1024 / qa::kSampleRate / 4));
    }
    std::sort(us.begin(), us.end());
    const auto stats = e.stats();
    std::printf("(c) callback over 60 s of audio (%d calls of 1024 frames, 4x real time): worst %.1f us "
                "(engine's own counter %lld us), p99 %.1f us, median %.1f us; underruns %lld\n",
                calls, us.back(), static_cast<long long>(stats.deviceMaxBusyUs), us[us.size() * 99 / 100],
                us[us.size() / 2], static_cast<long long>(stats.underruns));
    e.uninit();
    std::filesystem::remove_all(dir);
    return 0;
}
