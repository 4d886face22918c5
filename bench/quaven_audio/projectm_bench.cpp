// projectM at 1280 x 720 beside the other engine-drawn views, while a generated 32-channel
// module plays (output pulled at real time by a thread standing in for the device) and a
// 60 Hz tick stands in for the display. projectM draws on its render thread with the
// system's OpenGL (Mesa's software renderer here): its frame time is that thread's, per
// frame, over 600 frames; the tick's own cost is what the UI thread pays. The CPU share is
// the whole process's CPU time over the wall time, in cores, with playback alone subtracted.
// The frame-rate cap is checked at 30 and 60 fps. The machine's load is printed: it is shared.
// Goal: projectM's median frame <= 16 ms with software OpenGL on 8 cores.
#include <quaven_audio_exports.h>
#include <quaven_audio_frames.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include "projectm/projectm_runner.h"
#include "quaven_audio/pulled_playback.h"

using Clock = std::chrono::steady_clock;

namespace {

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string loadAverage() {
  FILE* f = std::fopen("/proc/loadavg", "r");
  char buf[64] = {};
  if (f) {
    if (!std::fgets(buf, sizeof buf, f)) buf[0] = 0;
    std::fclose(f);
  }
  std::string s(buf);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

struct Run {
  std::vector<double> tickMs;  // the UI thread's cost of one due tick
  int frames = 0;              // frames published
  double seconds = 0;
  double cores = 0;
};

// Ticks at 60 Hz until `frames` frames were published (or 60 s went by): renders when a
// frame is due and copies the newest frame out, as the views do.
Run drive(int64_t id, void (*render)(), int frames) {
  Run run;
  std::vector<uint8_t> copy(1280 * 720 * 4);
  uint64_t lastSerial = 0;
  const double cpu0 = processCpuSeconds();
  const auto wall0 = Clock::now();
  auto next = wall0;
  while (run.frames < frames && Clock::now() - wall0 < std::chrono::seconds(60)) {
    if (quaven_viz_frame_due()) {
      const auto t0 = Clock::now();
      render();
      QuavenVizFrame f{};
      if (quaven_viz_frame_acquire(id, &f)) {
        if (f.serial != lastSerial) {
          lastSerial = f.serial;
          ++run.frames;
          std::memcpy(copy.data(), f.pixels, static_cast<size_t>(f.stride) * f.height);
        }
        quaven_viz_frame_release(f.token);
      }
      run.tickMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    next += std::chrono::microseconds(16'667);
    std::this_thread::sleep_until(next);
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - wall0).count();
  run.cores = (processCpuSeconds() - cpu0) / run.seconds;
  return run;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double worst(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

}  // namespace

int main() {
  PulledPlayback playback;
  if (!playback.start("projectm_bench")) return 1;
  std::printf("load average: %s (%u cores)\n", loadAverage().c_str(),
              std::thread::hardware_concurrency());

  // Playback alone, the baseline the shares are measured against.
  const double cpu0 = processCpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double baseCores = (processCpuSeconds() - cpu0) / 3.0;
  std::printf("playback alone: %.2f cores\n\n", baseCores);

  // A fixed list of the shipped presets, in order, each shown 4 s.
  std::string paths;
  const std::string stock = "/usr/share/projectM/presets/presets_stock";
  if (DIR* d = opendir(stock.c_str())) {
    std::vector<std::string> names;
    while (dirent* ent = readdir(d))
      if (std::string n = ent->d_name; n.size() > 5 && n.substr(n.size() - 5) == ".milk")
        names.push_back(stock + "/" + n);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i < names.size() && i < 40; ++i) paths += names[i] + "\n";
  }
  quaven_projectm_set_params(0, 0, 1, 1.0, 4.0, 0, 32, 24, 1.0, 0, 20, 1, 1, 1, -1);
  quaven_projectm_set_playlist(paths.c_str(), 0);

  quaven_viz_set_max_fps(60);
  const auto started = Clock::now();
  const int64_t pm = quaven_projectm_register(1280, 720);
  if (pm < 0) {
    std::printf("projectM: no OpenGL context here\n");
    return 1;
  }
  std::printf("projectM: first registration (OpenGL context) %.0f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - started).count());
  drive(pm, quaven_projectm_render_and_notify, 30);  // settles in: the instance, the shaders
  qa::pm::Projectm::instance().takeFrameTimes();

  std::printf("%-16s %11s %10s %10s %11s %10s %8s\n", "effect", "frame med", "frame max",
              "tick med", "tick max", "cores", "fps");
  const Run projectm = drive(pm, quaven_projectm_render_and_notify, 600);
  const std::vector<double> frames = qa::pm::Projectm::instance().takeFrameTimes();
  std::printf("%-16s %8.2f ms %7.2f ms %7.2f ms %8.2f ms %10.2f %8.1f   (%zu frames drawn)\n",
              "projectM", median(frames), worst(frames), median(projectm.tickMs),
              worst(projectm.tickMs), projectm.cores - baseCores, projectm.frames / projectm.seconds,
              frames.size());
  quaven_viz_unregister();

  struct Effect {
    const char* name;
    int64_t (*reg)(int32_t, int32_t);
    void (*render)();
  };
  for (const Effect& fxe : {Effect{"oscilloscope", quaven_viz_register, quaven_viz_render_and_notify},
                            Effect{"spectrum", quaven_spectrum_register,
                                   quaven_spectrum_render_and_notify}}) {
    const int64_t id = fxe.reg(1280, 720);
    const Run r = drive(id, fxe.render, 600);
    // These draw on the UI thread: the tick is the frame.
    std::printf("%-16s %8.2f ms %7.2f ms %7.2f ms %8.2f ms %10.2f %8.1f\n", fxe.name,
                median(r.tickMs), worst(r.tickMs), median(r.tickMs), worst(r.tickMs),
                r.cores - baseCores, r.frames / r.seconds);
    quaven_viz_unregister();
  }

  // The cap: frames published per second never above it.
  std::printf("\n");
  for (int cap : {30, 60}) {
    quaven_viz_set_max_fps(cap);
    const int64_t id = quaven_projectm_register(1280, 720);
    const Run r = drive(id, quaven_projectm_render_and_notify, cap * 5);
    std::printf("projectM capped at %2d fps: %.1f fps, %.2f cores\n", cap, r.frames / r.seconds,
                r.cores - baseCores);
    quaven_viz_unregister();
  }
  playback.stop();
  std::fflush(stdout);
  // The render thread and its OpenGL context stay with the process, which ends here.
  std::_Exit(0);
}
