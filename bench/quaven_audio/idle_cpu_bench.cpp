// What the player costs at rest and while it plays, as a share of one core, beside another
// player on the same file in the same run:
//  (a) the engine alone (a child process calling the C functions): 30 s at rest after
//      quaven_init, then 30 s playing a 4-channel module;
//  (b) the application (the quaven executable, given with --app, on a fresh profile): 30 s
//      at rest after start, then 30 s playing the same module opened on its command line;
//  (c) Audacious playing the same module, when it is installed (else said and skipped).
// Each share is the process's CPU time over the window's wall time, with its busiest
// threads. Sound goes to a null sink: a private PulseAudio when none is running and the
// `pulseaudio` tool exists, else SDL's dummy driver (and no Audacious figure).
//
//   quaven_audio_idle_bench [--seconds 30] [--app path/to/quaven]
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <quaven_audio_exports.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
using benchproc::onPath;
using benchproc::spawn;
namespace fx = qa::fixtures;

namespace {

using benchproc::threadUse;

// Samples `pid` over `seconds`, prints its share of a core, the machine's load and its
// busiest threads with their wake-ups per second; returns the share.
double measure(const char* label, pid_t pid, double seconds) {
  const auto before = threadUse(pid);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const auto after = threadUse(pid);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double total = 0;
  struct Row {
    double cpu;
    long wakes;
    std::string name;
  };
  std::vector<Row> threads;
  for (const auto& [tid, u] : after) {
    const auto it = before.find(tid);
    const bool old = it != before.end();
    const double used = u.cpu - (old ? it->second.cpu : 0.0);
    total += used;
    if (used > 0) threads.push_back({used, u.wakes - (old ? it->second.wakes : 0), u.name});
  }
  std::sort(threads.begin(), threads.end(),
            [](const Row& a, const Row& b) { return a.cpu > b.cpu; });
  std::printf("%-22s %6.2f %% of a core (load %.1f)", label, 100.0 * total / wall,
              benchproc::loadAverage());
  for (size_t i = 0; i < threads.size() && i < 4; ++i)
    std::printf("%s %s %.2f %% %.1f wakes/s", i == 0 ? "  (" : ",", threads[i].name.c_str(),
                100.0 * threads[i].cpu / wall, threads[i].wakes / wall);
  std::printf("%s\n", threads.empty() ? "" : ")");
  std::fflush(stdout);
  return total / wall;
}

// Streams playing on the sound server; -1 when it cannot be asked.
int streams() {
  if (!std::getenv("PULSE_SERVER")) return -1;
  std::FILE* p = ::popen("pactl list short sink-inputs 2>/dev/null", "r");
  if (!p) return -1;
  int lines = 0;
  for (int c; (c = std::fgetc(p)) != EOF;) lines += c == '\n';
  return ::pclose(p) == 0 ? lines : -1;
}

// The engine alone: rests, then plays; the parent samples it.
void engineChild(const std::string& module, int toParent) {
  char go;
  quaven_init();
  (void)!::write(toParent, "r", 1);
  (void)!::read(toParent, &go, 1);
  quaven_set_forced_loop(2, 0, 0, 0, 0);
  quaven_load_file(module.c_str());
  quaven_play();
  (void)!::write(toParent, "p", 1);
  (void)!::read(toParent, &go, 1);
  quaven_uninit();
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 30;
  std::string app;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--seconds") seconds = std::stod(argv[i + 1]);
    if (k == "--app") app = argv[i + 1];
  }
  // A folder per run: two runs at once (other worktrees) would otherwise share the sound
  // server's socket, and one's start-up would remove the other's, leaving it silent. The
  // name stays short: the app fails to start playing under a home folder of 35 characters.
  const std::string dir = fx::scratchDir("ic" + std::to_string(::getpid()));
  fx::ModSpec spec;
  spec.rows = 64;
  spec.speed = 31;  // about 40 s before the pattern ends
  const std::string module = dir + "/four-channels.mod";
  fx::writeFile(module, fx::mod(spec));

  std::map<std::string, std::string> env;
  const pid_t server = benchproc::startNullSink(dir, env);
  if (server) {
    std::printf("sound: a private PulseAudio with a null sink\n");
  } else if (std::getenv("PULSE_SERVER")) {
    env["PULSE_SERVER"] = std::getenv("PULSE_SERVER");
    std::printf("sound: the PulseAudio at %s\n", std::getenv("PULSE_SERVER"));
  }
  if (env.empty()) {
    env["SDL_AUDIODRIVER"] = "dummy";
    std::printf("sound: SDL's dummy driver (no PulseAudio)\n");
  } else {
    env["SDL_AUDIODRIVER"] = "pulseaudio";
  }
  for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
  std::printf("window: %.0f s each; module: %s\n", seconds, module.c_str());

  // (a) the engine alone.
  int sv[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  const pid_t engine = ::fork();
  if (engine == 0) {
    ::close(sv[0]);
    engineChild(module, sv[1]);
  }
  ::close(sv[1]);
  char step;
  (void)!::read(sv[0], &step, 1);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  measure("engine at rest", engine, seconds);
  (void)!::write(sv[0], "g", 1);
  (void)!::read(sv[0], &step, 1);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  measure("engine playing", engine, seconds);
  (void)!::write(sv[0], "g", 1);
  ::waitpid(engine, nullptr, 0);

  // (b) the application on a fresh profile.
  double appPlaying = 0, otherPlaying = 0;
  if (!app.empty()) {
    std::map<std::string, std::string> appEnv = env;
    appEnv["QT_QPA_PLATFORM"] = "offscreen";
    for (const char* run : {"rest", "play"}) {
      const std::string home = dir + "/home-" + run;
      fs::create_directories(home + "/run");
      fs::permissions(home + "/run", fs::perms::owner_all);
      appEnv["HOME"] = home;
      appEnv["XDG_RUNTIME_DIR"] = home + "/run";
      std::vector<std::string> args = {app};
      if (std::string(run) == "play") args.push_back(module);
      const pid_t pid = spawn(args, appEnv);
      std::this_thread::sleep_for(std::chrono::seconds(5));  // start-up done
      if (std::string(run) == "play" && streams() == 0) {
        std::printf("app playing                  not measured: it plays no stream\n");
        finish(pid);
        continue;
      }
      const double share =
          measure(std::string(run) == "rest" ? "app at rest" : "app playing", pid, seconds);
      if (std::string(run) == "play") appPlaying = share;
      finish(pid);
    }
  }

  // (c) Audacious on the same file.
  if (!onPath("audacious")) {
    std::printf("audacious: not installed, comparison skipped\n");
  } else if (!env.count("PULSE_SERVER")) {
    std::printf("audacious: no sound server for it, comparison skipped\n");
  } else {
    std::map<std::string, std::string> audEnv = env;
    const std::string home = dir + "/home-audacious";
    fs::create_directories(home);
    audEnv["HOME"] = home;
    audEnv["XDG_CONFIG_HOME"] = home + "/config";
    const pid_t pid = spawn({"audacious", "--headless", module}, audEnv);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // A player that failed to start its stream would make a yardstick of an idle process.
    if (streams() == 0)
      std::printf("audacious playing            not measured: it plays no stream\n");
    else
      otherPlaying = measure("audacious playing", pid, seconds);
    finish(pid);
  }
  if (appPlaying > 0 && otherPlaying > 0)
    std::printf("app playing / audacious playing: %.2f\n", appPlaying / otherPlaying);
  if (server) finish(server);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
