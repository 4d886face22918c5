// Peak memory and CPU of the player while a module plays, beside another desktop player (the
// yardstick, `audacious`, which scripts/setup installs) on the same file in the same run:
//  - the player with its window on Home, untouched for the whole window (window idle);
//  - the player with its player screen open (the mini player clicked once it shows);
//  - the yardstick with its Qt interface (`audacious -Q`: the toolkit the player uses), on an
//    X server of its own; then, for information only, with its GTK interface (`-G`).
// Each plays a 4-channel module for the window (20 s by default) on an Xvfb of the driver's
// own, with sound going to a private PulseAudio's null sink and a private session bus. The
// peak is the kernel's high-water mark of resident memory (VmHWM), start-up included; where
// it goes is read from smaps at the end: anonymous memory, the heap, the largest mapped files.
// CPU is the share of one core from 7 s after the start (2 s after the measured start's
// click) to the end of the window, read from each thread's schedstat: the median of five
// samples, with each thread's share and wake-ups beside it. The player's profile (and the
// yardstick's) is filled by an unmeasured first start that dismisses the release notes
// and the welcome tour, so that the measured starts open on Home as every later launch does;
// there, the file opened beside the saved queue is played with "Play now", as a user would.
//
// Goals, against the yardstick's Qt interface: a peak at most 0.8 of its, on Home and with the
// player screen open; CPU on Home at most 0.3 of its. Each figure has the load average
// beside it: the machine may be shared.
//
//   memory_bench [--seconds 20] [--runs 1]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../process_tools.h"
#include "audio_fixtures.h"

namespace fs = std::filesystem;
using benchproc::finish;
using benchproc::loadAverage;
using benchproc::onPath;
using benchproc::spawn;
namespace fx = qa::fixtures;

namespace {

// Where the player's window puts what the driver clicks, at the window's first size
// (1100 x 760 at the top left of a server without a window manager).
constexpr int kReleaseNotesContinue[] = {549, 717};
constexpr int kTourSkip[] = {1088, 37};
// A file opened while a queue is saved asks how to play it.
constexpr int kPlayNow[] = {329, 615};
constexpr int kMiniPlayer[] = {408, 745};
constexpr double kSettleSeconds = 2;
constexpr int kCpuSamples = 5;

void sleepFor(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

long statusKb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  return -1;
}

struct Breakdown {
  long anonymousKb = 0;  // the Anonymous lines of every mapping: heap, arenas, stacks, caches
  long heapKb = 0;       // [heap] resident
  std::vector<std::pair<long, std::string>> files;  // resident kB by mapped file, largest first
};

Breakdown breakdown(pid_t pid) {
  Breakdown b;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, long> byFile;
  std::string name;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
        line.find('-') < line.find(' ')) {
      std::istringstream head(line);
      std::string field;
      for (int i = 0; i < 5; ++i) head >> field;
      name.clear();
      std::getline(head >> std::ws, name);
      continue;
    }
    const auto kb = [&](const char* key) {
      return line.rfind(key, 0) == 0 ? std::atol(line.c_str() + std::strlen(key)) : -1;
    };
    if (long v = kb("Anonymous:"); v >= 0) b.anonymousKb += v;
    if (long v = kb("Rss:"); v >= 0) {
      if (name == "[heap]") b.heapKb += v;
      if (!name.empty() && name[0] == '/') byFile[name] += v;
    }
  }
  for (const auto& [file, kb] : byFile) b.files.emplace_back(kb, file);
  std::sort(b.files.rbegin(), b.files.rend());
  return b;
}

// A thread's use over the measured window; threads of one name are summed.
struct ThreadRow {
  std::string name;
  int count = 0;
  double share = 0;  // of one core
  double wakes = 0;  // a second
};

struct Figures {
  bool ok = false;
  long peakKb = 0;
  double cpuShare = 0;  // of one core: the median of the samples
  double cpuLow = 0, cpuHigh = 0;
  double wakes = 0;                // a second, all threads
  std::vector<ThreadRow> threads;  // busiest first
  double load = 0;                 // one-minute load average at the end of the window
  Breakdown where;
};

// Streams playing (not corked) on the sound server at `server`; -1 when it cannot be asked.
int playingStreams(const std::string& server) {
  const std::string cmd = "PULSE_SERVER=" + server + " LC_ALL=C pactl list sink-inputs 2>/dev/null";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  int playing = 0;
  char line[512];
  while (std::fgets(line, sizeof line, p)) playing += std::strstr(line, "Corked: no") != nullptr;
  return ::pclose(p) == 0 ? playing : -1;
}

void click(const std::string& display, const int (&at)[2]) {
  const std::string cmd = "DISPLAY=" + display + " xdotool mousemove " + std::to_string(at[0]) +
                          " " + std::to_string(at[1]) + " click 1";
  (void)!std::system(cmd.c_str());
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs `argv` for `seconds` of playing, calling `after5s` once 5 s have passed, and answers
// its figures taken just before it is stopped. CPU is sampled kCpuSamples times over the
// window and the median kept: a burst of the player's own housekeeping (or of a neighbour on
// a shared machine) then moves one sample, not the figure. A sample in which no stream of
// the server plays spoils the run: an idle process is no measure of playing.
template <typename Step>
Figures measure(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                double seconds, Step after5s) {
  using clock = std::chrono::steady_clock;
  Figures f;
  const pid_t pid = spawn(argv, env);
  sleepFor(5);
  after5s();
  // Playing settles first: what a click sets off (a dialog closing, the decoder's library
  // loading, the first blocks) is not the idle cost asked about, and the yardstick, which
  // plays from its start, has it behind it by now.
  sleepFor(kSettleSeconds);
  const auto server = env.find("PULSE_SERVER");
  const double window = std::max(1.0, seconds - 5 - kSettleSeconds);
  const auto first = benchproc::threadUse(pid);
  const auto t0 = clock::now();
  auto before = first;
  auto from = t0;
  std::vector<double> shares;
  bool played = true;
  for (int i = 0; i < kCpuSamples; ++i) {
    sleepFor(window / kCpuSamples);
    const auto after = benchproc::threadUse(pid);
    const auto to = clock::now();
    double used = 0;
    for (const auto& [tid, u] : after) {
      const auto was = before.find(tid);
      used += u.cpu - (was == before.end() ? 0.0 : was->second.cpu);
    }
    shares.push_back(used / std::chrono::duration<double>(to - from).count());
    before = after;
    from = to;
    if (server != env.end() && playingStreams(server->second) <= 0) played = false;
  }
  const double wall = std::chrono::duration<double>(from - t0).count();
  if (::kill(pid, 0) == 0 && played) {
    f.ok = true;
    f.cpuShare = median(shares);
    f.cpuLow = *std::min_element(shares.begin(), shares.end());
    f.cpuHigh = *std::max_element(shares.begin(), shares.end());
    std::map<std::string, ThreadRow> byName;
    for (const auto& [tid, u] : before) {
      const auto was = first.find(tid);
      const bool old = was != first.end();
      ThreadRow& row = byName[u.name];
      row.name = u.name;
      ++row.count;
      row.share += (u.cpu - (old ? was->second.cpu : 0.0)) / wall;
      row.wakes += double(u.wakes - (old ? was->second.wakes : 0)) / wall;
    }
    for (const auto& [name, row] : byName) {
      f.threads.push_back(row);
      f.wakes += row.wakes;
    }
    std::sort(f.threads.begin(), f.threads.end(),
              [](const ThreadRow& a, const ThreadRow& b) { return a.share > b.share; });
    f.peakKb = statusKb(pid, "VmHWM");
    f.where = breakdown(pid);
    f.load = loadAverage();
  }
  finish(pid);
  return f;
}

void print(const char* what, const Figures& f) {
  if (!f.ok) {
    std::printf("%-26s not measured: it did not play\n", what);
    return;
  }
  std::printf(
      "%-26s peak %6.1f MB   CPU %5.2f %% of a core, median of %d (%.2f-%.2f)   (load %.2f)\n",
      what, f.peakKb / 1024.0, 100 * f.cpuShare, kCpuSamples, 100 * f.cpuLow, 100 * f.cpuHigh,
      f.load);
  std::printf("%-26s   threads (%% of a core, wake-ups a second; %.0f in all):", "", f.wakes);
  for (size_t i = 0; i < f.threads.size() && i < 6; ++i) {
    const ThreadRow& t = f.threads[i];
    std::printf("%s %s%s %.2f %% %.1f/s", i ? "," : "", t.name.c_str(),
                t.count > 1 ? (" x" + std::to_string(t.count)).c_str() : "", 100 * t.share,
                t.wakes);
  }
  std::printf("\n");
  std::printf("%-26s   anonymous %.1f MB (heap %.1f MB); largest files:", "",
              f.where.anonymousKb / 1024.0, f.where.heapKb / 1024.0);
  for (size_t i = 0; i < f.where.files.size() && i < 6; ++i) {
    const std::string& path = f.where.files[i].second;
    std::printf("%s %s %.1f", i ? "," : "", path.substr(path.rfind('/') + 1).c_str(),
                f.where.files[i].first / 1024.0);
  }
  std::printf("\n");
  std::fflush(stdout);
}

bool goal(const char* what, double ratio, double bound) {
  const bool met = ratio <= bound;
  std::printf("goal  %-36s %5.2fx the yardstick's (goal <= %.1fx, load %.2f): %s\n", what, ratio,
              bound, loadAverage(), met ? "met" : "NOT MET");
  return met;
}

// An X server of the driver's own on the first free display from :140; 0 when none starts.
pid_t startXvfb(std::string& display) {
  for (int n = 140; n < 170; ++n) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
    const pid_t x = spawn({"Xvfb", ":" + std::to_string(n), "-nolisten", "tcp", "-screen", "0",
                           "1400x900x24"},
                          {});
    for (int i = 0; i < 100 && !fs::exists(socket); ++i) sleepFor(0.05);
    if (fs::exists(socket) && ::kill(x, 0) == 0) {
      display = ":" + std::to_string(n);
      return x;
    }
    finish(x);
  }
  return 0;
}

// A profile's folders under `home`, kept short: the app fails to start playing under a home
// folder of 35 characters.
std::map<std::string, std::string> profile(std::map<std::string, std::string> env,
                                           const std::string& home) {
  fs::create_directories(home + "/run");
  fs::permissions(home + "/run", fs::perms::owner_all);
  env["HOME"] = home;
  env["XDG_RUNTIME_DIR"] = home + "/run";
  env["XDG_CONFIG_HOME"] = home + "/c";
  env["XDG_DATA_HOME"] = home + "/d";
  env["XDG_CACHE_HOME"] = home + "/k";
  return env;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 20;
  int runs = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--seconds") seconds = std::max(6.0, std::stod(argv[i + 1]));
    if (k == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }
  for (const char* tool : {"Xvfb", "xdotool", "pulseaudio", "pactl", "dbus-daemon"}) {
    if (!onPath(tool)) {
      std::printf("%s is not installed (scripts/setup installs it): nothing measured\n", tool);
      return 1;
    }
  }
  const std::string dir = fx::scratchDir("mb" + std::to_string(::getpid()));
  fx::ModSpec spec;
  spec.rows = 64;
  spec.speed = 31;  // about 40 s before the pattern ends
  const std::string module = dir + "/four-channels.mod";
  fx::writeFile(module, fx::mod(spec));

  std::map<std::string, std::string> env = {{"SDL_AUDIODRIVER", "pulseaudio"},
                                            {"QT_QPA_PLATFORM", "xcb"}};
  const pid_t sound = benchproc::startNullSink(dir, env);
  if (!sound) {
    std::printf("no private sound server could be started: nothing measured\n");
    return 1;
  }
  const std::string bus = dir + "/bus";
  const pid_t busDaemon =
      spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus}, {});
  for (int i = 0; i < 50 && !fs::exists(bus); ++i) sleepFor(0.1);
  env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus;
  std::string display;
  const pid_t x = startXvfb(display);
  if (!x) {
    std::printf("Xvfb could not be started: nothing measured\n");
    finish(busDaemon);
    finish(sound);
    return 1;
  }
  env["DISPLAY"] = display;
  std::printf("window: %.0f s playing %s; the player on %s\n", seconds, module.c_str(),
              display.c_str());

  const auto player = profile(env, dir + "/p");
  {  // unmeasured: fills the profile
    const pid_t first = spawn({QUAVEN_EXE, module}, player);
    sleepFor(8);
    click(display, kReleaseNotesContinue);
    sleepFor(2);
    click(display, kTourSkip);
    sleepFor(2);
    finish(first);
  }
  // The yardstick in each of its interfaces, each with a profile of its own: its first start
  // writes its configuration.
  const bool hasYardstick = onPath("audacious");
  struct Interface {
    const char* flag;
    const char* label;
    std::map<std::string, std::string> env;
  };
  Interface qt{"-Q", "yardstick, Qt (audacious -Q)", profile(env, dir + "/y")};
  Interface gtk{"-G", "for information: GTK (-G)", profile(env, dir + "/g")};
  // Each on an X server of its own, as the player has its own.
  const auto runYardstick = [&](Interface& ui, double window) {
    Figures f;
    std::string ownDisplay;
    const pid_t ownX = startXvfb(ownDisplay);
    if (!ownX) return f;
    ui.env["DISPLAY"] = ownDisplay;
    if (window > 0) {
      f = measure({"audacious", ui.flag, module}, ui.env, window, [] {});
    } else {
      const pid_t first = spawn({"audacious", ui.flag, module}, ui.env);
      sleepFor(8);
      finish(first);
    }
    finish(ownX);
    return f;
  };
  if (hasYardstick)
    for (Interface* ui : {&qt, &gtk}) runYardstick(*ui, 0);
  int unmet = 0;
  // The second launch asks how to play the file once the intro has gone, which a loaded
  // machine can hold past the first click: the answer is clicked until a stream plays.
  const auto playNow = [&] {
    const auto server = player.find("PULSE_SERVER");
    if (server == player.end()) return click(display, kPlayNow);
    for (int tries = 0; tries < 4; ++tries) {
      click(display, kPlayNow);
      for (int i = 0; i < 6; ++i) {
        sleepFor(0.5);
        if (playingStreams(server->second) > 0) return;
      }
    }
  };
  for (int run = 0; run < runs; ++run) {
    const Figures home = measure({QUAVEN_EXE, module}, player, seconds, playNow);
    print("player, on Home", home);
    const Figures screen = measure({QUAVEN_EXE, module}, player, seconds, [&] {
      playNow();
      click(display, kMiniPlayer);
    });
    print("player, player screen", screen);

    Figures yardstick;
    if (hasYardstick) {
      yardstick = runYardstick(qt, seconds);
      print(qt.label, yardstick);
      print(gtk.label, runYardstick(gtk, seconds));
    } else {
      std::printf("the yardstick (audacious) is not installed: scripts/setup installs it\n");
    }
    if (!home.ok || !screen.ok || !yardstick.ok || yardstick.peakKb <= 0 ||
        yardstick.cpuShare <= 0) {
      ++unmet;
      continue;
    }
    unmet += !goal("peak, player screen open", double(screen.peakKb) / yardstick.peakKb, 0.8);
    unmet += !goal("peak, on Home", double(home.peakKb) / yardstick.peakKb, 0.8);
    unmet += !goal("CPU playing, window idle on Home", home.cpuShare / yardstick.cpuShare, 0.3);
  }
  finish(x);
  finish(busDaemon);
  finish(sound);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return unmet ? 1 : 0;
}
