// What the player costs with its full screen open: this process shows the player screen
// (artwork, title, seek bar, transport, action bar) in a 1280 x 800 window, plays a
// 4-channel module through the real engine for the window (60 s by default) and prints its
// share of one core, then Audacious plays the same file in the same window system for the
// same time, when it is installed, and its share is printed beside it. Goal: no more than
// Audacious.
//
// It needs a display: without one it runs itself again under xvfb-run. Sound goes to a
// null sink: a private PulseAudio with a null sink when the `pulseaudio` tool exists (both
// players use it), else SDL's dummy driver and no Audacious figure.
//
//   player_screen_cpu_bench [--seconds 60]
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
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
#include "engine/quaven_audio.h"
#include "persistence/user_settings.h"
#include "playback/playback_tick.h"
#include "playback/player_controller.h"
#include "playback/quaven_audio_player_engine.h"
#include "playback/queue_controller.h"
#include "player/player_screen.h"

namespace fs = std::filesystem;
using benchproc::finish;
using benchproc::onPath;
using benchproc::spawn;
namespace fx = qa::fixtures;

namespace {

double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  std::vector<std::string> f;
  for (std::string x; rest >> x;) f.push_back(x);
  if (f.size() < 13) return 0;
  return (std::stod(f[11]) + std::stod(f[12])) / double(::sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--seconds") seconds = std::stod(argv[i + 1]);
  if (!std::getenv("DISPLAY") && !std::getenv("QUAVEN_BENCH_UNDER_XVFB")) {
    if (!onPath("xvfb-run")) {
      std::printf("no display and no xvfb-run: nothing measured\n");
      return 1;
    }
    ::setenv("QUAVEN_BENCH_UNDER_XVFB", "1", 1);
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                               const_cast<char*>("-s"), const_cast<char*>("-screen 0 1280x800x24")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("xvfb-run", args.data());
    std::printf("xvfb-run failed to start\n");
    return 1;
  }

  const std::string dir = fx::scratchDir("player-screen-cpu");
  fx::ModSpec spec;
  spec.rows = 64;
  spec.speed = 31;  // 40 s a pass
  std::vector<uint8_t> bytes = fx::mod(spec);
  // Three passes of its one pattern (song length at 950, the order table from 952): two
  // minutes, longer than both windows and their lead-in.
  if (bytes.size() > 1084) {
    bytes[950] = 3;
    bytes[952] = bytes[953] = bytes[954] = 0;
  }
  const std::string module = dir + "/four-channels.mod";
  fx::writeFile(module, bytes);

  // A sound server of its own with a null sink, shared by both players.
  std::map<std::string, std::string> env;
  pid_t server = 0;
  if (!std::getenv("PULSE_SERVER") && onPath("pulseaudio")) {
    const std::string socket = dir + "/pulse.sock";
    fs::create_directories(dir + "/pulse-run");
    fs::permissions(dir + "/pulse-run", fs::perms::owner_all);
    fs::remove(socket);
    server = spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                    "--disable-shm=yes", "--load=module-null-sink sink_name=null",
                    "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                   {{"HOME", dir}, {"XDG_RUNTIME_DIR", dir + "/pulse-run"}});
    for (int i = 0; i < 50 && !fs::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (fs::exists(socket)) env["PULSE_SERVER"] = "unix:" + socket;
  }
  if (env.empty()) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::printf("sound: SDL's dummy driver (no PulseAudio)\n");
  } else {
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    std::printf("sound: a private PulseAudio with a null sink\n");
  }
  std::printf("window: %.0f s each; module: %s\n", seconds, module.c_str());
  std::fflush(stdout);

  double ours = -1;
  {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    UserSettings::initInMemory();
    QuavenAudio& audio = QuavenAudio::instance();
    audio.init();
    QuavenAudioPlayerEngine engine(audio);
    PlayerController controller(&engine);
    QueueController queue(&controller, &engine, nullptr);
    PlaybackTick tick(&controller);
    tick.start();
    QMainWindow window;
    window.resize(1280, 800);
    double overlay = 1.0;
    PlayerScreen::Overlay o{[&] { return overlay; }, [&](double v) { overlay = v; },
                            [&] { overlay = 1.0; }};
    window.setCentralWidget(new PlayerScreen(&controller, &queue, {}, o));
    window.show();
    queue.startLocalTrackQueue(
        {{QString(), QVariantMap{{QStringLiteral("file_path"), QString::fromStdString(module)},
                                 {QStringLiteral("title"), QStringLiteral("Four channels")}}}},
        0);
    double before = 0;
    QElapsedTimer wall;
    // Measured after 3 s, once the start-up and the first frames are behind.
    QTimer::singleShot(3000, [&] {
      before = cpuSeconds(::getpid());
      wall.start();
      QTimer::singleShot(int(seconds * 1000), [&] {
        ours = (cpuSeconds(::getpid()) - before) / (wall.elapsed() / 1000.0);
        std::printf("playing=%s position=%.1f s\n", controller.isPlaying() ? "yes" : "no",
                    controller.position());
        app.quit();
      });
    });
    app.exec();
    tick.stop();
    controller.stop();
    audio.uninit();
    UserSettings::shutdown();
  }
  std::printf("%-34s %6.2f %% of a core\n", "quaven, player screen open", 100.0 * ours);
  std::fflush(stdout);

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
    const pid_t pid = spawn({"audacious", module}, audEnv);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double before = cpuSeconds(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-34s %6.2f %% of a core\n", "audacious (its window) playing",
                100.0 * (cpuSeconds(pid) - before) / wall);
    finish(pid);
  }
  if (server) finish(server);
  return 0;
}
