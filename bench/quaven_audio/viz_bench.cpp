// Engine-drawn views at 1280 x 720: each effect drawn for 600 frames while a generated
// 32-channel module plays (output pulled at real time by a thread standing in for the
// device). Prints, per effect, the median and worst time of one frame as the UI thread pays
// it (draw, take the frame, copy it out) by the wall clock and by the thread's CPU time (on
// a busy machine the wall clock also counts the time the thread waited for a core), and the
// CPU the channel scopes' solo renderers use beside playback, in cores. The oscilloscope is
// drawn a second time over a cover at the opacity the app gives artwork by default.
// Goals: median < 4 ms, worst < 16 ms, solo < 0.5 core.
#include <quaven_audio_exports.h>
#include <quaven_audio_frames.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include "engine.h"
#include "quaven_audio/pulled_playback.h"

using Clock = std::chrono::steady_clock;

static double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

int main() {
  auto& e = qa::Engine::instance();
  PulledPlayback playback;
  if (!playback.start("viz_bench")) return 1;
  quaven_set_lookahead_seconds(2.0);

  struct Effect {
    const char* name;
    int64_t (*reg)(int32_t, int32_t);
    void (*render)();
    bool art = false;
  };
  const Effect effects[] = {
      {"oscilloscope", quaven_viz_register, quaven_viz_render_and_notify},
      {"channel scopes", quaven_scope_register, quaven_scope_render_and_notify},
      {"note timeline", quaven_noteviz_register, quaven_noteviz_render_and_notify},
      {"pattern", quaven_patternviz_register, quaven_patternviz_render_and_notify},
      {"spectrum", quaven_spectrum_register, quaven_spectrum_render_and_notify},
      {"piano keyboards", quaven_pianoviz_register, quaven_pianoviz_render_and_notify},
      {"falling notes", quaven_pianoviz_register, quaven_pianoviz_render_and_notify},
      {"scope over art", quaven_viz_register, quaven_viz_render_and_notify, true},
  };
  std::vector<uint8_t> cover(600 * 600 * 4);
  for (size_t i = 0; i < cover.size(); ++i)
    cover[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(i / 7);
  constexpr int kFrames = 600;
  std::vector<uint8_t> copy(1280 * 720 * 4);
  std::printf("%-16s %10s %10s %10s %10s\n", "effect", "median ms", "worst ms", "cpu median",
              "cpu worst");
  double soloCores = 0;
  for (const Effect& fxe : effects) {
    quaven_set_piano_options(std::string(fxe.name) == "falling notes" ? 1 : 0, 0, 1, 1);
    if (fxe.art)
      quaven_viz_set_artwork(cover.data(), 600, 600, 0.3f);
    else
      quaven_viz_clear_artwork();
    const int64_t id = fxe.reg(1280, 720);
    std::vector<double> ms, cpu;
    const double cpu0 = e.soloCpuSeconds();
    const auto wall0 = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      const auto t0 = Clock::now();
      const double c0 = threadCpuMs();
      fxe.render();
      QuavenVizFrame f{};
      if (quaven_viz_frame_acquire(id, &f)) {
        std::memcpy(copy.data(), f.pixels, static_cast<size_t>(f.stride) * f.height);
        quaven_viz_frame_release(f.token);
      }
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      cpu.push_back(threadCpuMs() - c0);
      std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
    if (std::string(fxe.name) == "channel scopes") {
      soloCores =
          (e.soloCpuSeconds() - cpu0) / std::chrono::duration<double>(Clock::now() - wall0).count();
      std::printf("(channel scopes: %d voices with waveforms)\n", quaven_channel_count());
    }
    quaven_viz_unregister();
    const double firstMs = ms.front();
    const int worstAt = static_cast<int>(std::max_element(ms.begin(), ms.end()) - ms.begin());
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("%-16s %10.2f %10.2f %10.2f %10.2f   (p99 %.2f, first frame %.2f, worst at %d)\n",
                fxe.name, ms[ms.size() / 2], ms.back(), cpu[cpu.size() / 2], cpu.back(),
                ms[ms.size() * 99 / 100], firstMs, worstAt);
  }
  std::printf("solo renderers of the channel scopes: %.3f cores\n", soloCores);
  playback.stop();
  e.uninit();
  return 0;
}
