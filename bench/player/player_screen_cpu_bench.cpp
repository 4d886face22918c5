// What the player costs with its full screen open, per visualizer: this process shows the
// player screen (artwork, title, seek bar, transport, action bar) in a 1280 x 800 window and
// plays a 4-channel module through the real engine; first with no visualizer, then with each
// software-drawn view in the visual area in turn, each for a window (20 s by default, after
// 3 s to settle), and the stereo scope again over a cover ("+art": any view takes it). Per
// window it prints the process's CPU time as a share of one core (all threads: UI, decoder,
// output), the UI thread's share alone, the frames the engine drew for the view per second
// and the view's paints per second (a frame the same as the one before paints nothing), the
// longest gap between two frames, the process's share as it would be at 60 frames a second ("% at
// 60": the share above playing without a visualizer, scaled to 60 frames), the frames drawn
// against those due at 60 a second, the gaps that skipped a frame, how many of those the UI
// thread slept through (for over a frame neither running nor waiting for a CPU: woken late
// by the machine, not held by our work), the wake-ups of a plain thread of the same process
// that sleeps to each 1/60 s and woke more than half a frame late (the machine's own late
// wake-ups over the window, for comparison), the view's size in pixels, and the load
// average at the start and the end: on a shared machine the shares are process CPU time,
// not wall clock, but a busy machine still delays and drops frames.
// Under a view with skips, each one: its gap, the UI thread's CPU time and wait for a CPU in
// it, and the longest event the thread handled in it (wall and CPU time, receiver and type).
// Under each view, where one of its frames spends the UI thread's time (FrameCosts).
// Goal: at most 10 % of a core per view at 60 frames a second.
// Then Audacious plays the same file in the same window system for a window, when it is
// installed: with its Qt interface (`-Q`, our toolkit), and for information its GTK one
// (`-G`); their shares are printed beside ours.
//
// It needs a display: without one it runs itself again under xvfb-run. Sound goes to a
// null sink: a private PulseAudio with a null sink when the `pulseaudio` tool exists (both
// players use it), else SDL's dummy driver and no Audacious figure.
//
//   player_screen_cpu_bench [--seconds 20] [--views none,stereo,spectrum,patterns+art,...]
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../process_tools.h"
#include "../ui_thread_timing.h"
#include "audio_fixtures.h"
#include "engine/quaven_audio.h"
#include "persistence/user_settings.h"
#include "playback/playback_tick.h"
#include "playback/player_controller.h"
#include "playback/quaven_audio_player_engine.h"
#include "playback/queue_controller.h"
#include "player/fake_screen_services.h"
#include "platform/method_channel.h"
#include "player/player_screen.h"
#include "player/screen_wakelock.h"
#include "ui/app_context.h"
#include "visualizers/engine_effect_view.h"
#include "visualizers/frame_clock.h"
#include "visualizers/viz_frame_source.h"
#include "visualizers/viz_selector_widget.h"
#include "visualizers/viz_texture_slot.h"

namespace fs = std::filesystem;
using benchproc::finish;
using benchproc::onPath;
using benchproc::spawn;
namespace fx = qa::fixtures;

namespace {

using benchproc::cpuSeconds;

double clockSeconds(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double loadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = -1;
  in >> one;
  return one;
}

// Where a frame's time goes, by the UI thread's own CPU time per frame (a busy machine's
// waits left out): the engine drawing the view's frame, the upload of that frame into the
// picture the view paints, the view's paint (into a picture of its size, as into the
// window's backing store) and the toolkit's flush (a synchronous repaint of the view in its
// window less its paint). Sampled back to back after a view's window, on the same view.
struct FrameCosts {
  double renderMs = 0, uploadMs = 0, paintMs = 0, flushMs = 0;
};

void renderFor(QuavenAudio& audio, VizEffect e) {
  switch (e) {
    case VizEffect::stereo:
      return audio.vizRenderAndNotify();
    case VizEffect::spectrum:
      return audio.spectrumRenderAndNotify();
    case VizEffect::voices:
      return audio.scopeRenderAndNotify();
    case VizEffect::notes:
      return audio.notevizRenderAndNotify();
    case VizEffect::piano:
      return audio.pianovizRenderAndNotify();
    case VizEffect::patterns:
      return audio.patternvizRenderAndNotify();
    case VizEffect::projectm:
      return audio.projectmRenderAndNotify();
  }
}

FrameCosts sampleFrameCosts(QuavenAudio& audio, VizEffect effect, EngineEffectView* view) {
  constexpr int kFrames = 120;
  FrameCosts c;
  if (!view || view->textureId() < 0) return c;
  const VizFrameReader reader = engineFrameReader(audio);
  VizFramePicture picture;
  QImage target(view->size() * view->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
  target.setDevicePixelRatio(view->devicePixelRatioF());
  double render = 0, upload = 0, paint = 0, repaint = 0;
  for (int i = 0; i < kFrames; ++i) {
    double t = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
    renderFor(audio, effect);
    double u = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
    render += u - t;
    reader(view->textureId(), picture);
    t = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
    upload += t - u;
    view->render(&target);
    u = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
    paint += u - t;
    view->repaint();
    repaint += clockSeconds(CLOCK_THREAD_CPUTIME_ID) - u;
  }
  c.renderMs = 1000 * render / kFrames;
  c.uploadMs = 1000 * upload / kFrames;
  c.paintMs = 1000 * paint / kFrames;
  c.flushMs = std::max(0.0, 1000 * (repaint - paint) / kFrames);
  return c;
}

constexpr double kFrameMs = 1000.0 / 60;

// Counts frames, the longest gap between two of them and the gaps long enough to have
// skipped a frame at 60 frames a second, and of those the ones the UI thread (where frames
// are drawn and counted) slept through for more than a frame.
// Times the UI thread's events (outermost only) by the wall clock and its own CPU time,
// keeping the longest since the last frame; light enough not to move the shares measured.
class BenchApp : public QApplication {
public:
  using QApplication::QApplication;
  bool notify(QObject* o, QEvent* e) override {
    if (QThread::currentThread() != thread() || depth_ > 0) return QApplication::notify(o, e);
    ++depth_;
    const qint64 wall0 = wallNs(), cpu0 = threadCpuNs();
    const char* receiver = o->metaObject()->className();  // the receiver may go in delivery
    const int type = int(e->type());
    const bool r = QApplication::notify(o, e);
    --depth_;
    if (const qint64 wall = wallNs() - wall0; wall > longestWall) {
      longestWall = wall;
      longestCpu = threadCpuNs() - cpu0;
      longestReceiver = receiver;
      longestType = type;
    }
    return r;
  }
  void reset() {
    longestWall = longestCpu = 0;
    longestReceiver = nullptr;
  }
  QString longestEvent() const {
    return longestReceiver
               ? QStringLiteral("%1 event %2").arg(QLatin1String(longestReceiver)).arg(longestType)
               : QStringLiteral("-");
  }
  qint64 longestWall = 0, longestCpu = 0;

private:
  static qint64 wallNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
  }
  int depth_ = 0;
  const char* longestReceiver = nullptr;
  int longestType = 0;
};

struct FrameCounter {
  explicit FrameCounter(BenchApp& app) : app(app) {}
  void reset() {
    frames = 0;
    longestGapMs = 0;
    skips = 0;
    slept = 0;
    skipLines.clear();
    last.invalidate();
  }
  void count() {
    ++frames;
    const qint64 cpu = threadCpuNs(), waited = runQueueWaitNs();
    if (last.isValid()) {
      const double gap = last.nsecsElapsed() / 1e6;
      longestGapMs = std::max(longestGapMs, gap);
      if (gap > 1.5 * kFrameMs) {
        ++skips;
        const double busy = (cpu - lastCpu + waited - lastWaited) / 1e6;
        if (gap - busy > kFrameMs) ++slept;
        skipLines << QStringLiteral(
                         "gap %1 ms: UI thread CPU %2 ms, waited %3 ms; longest event "
                         "%4 ms (CPU %5 ms), %6")
                         .arg(gap, 0, 'f', 1)
                         .arg((cpu - lastCpu) / 1e6, 0, 'f', 1)
                         .arg((waited - lastWaited) / 1e6, 0, 'f', 1)
                         .arg(app.longestWall / 1e6, 0, 'f', 1)
                         .arg(app.longestCpu / 1e6, 0, 'f', 1)
                         .arg(app.longestEvent());
      }
    }
    app.reset();
    last.start();
    lastCpu = cpu;
    lastWaited = waited;
  }
  BenchApp& app;
  int frames = 0;
  double longestGapMs = 0;
  int skips = 0, slept = 0;
  QStringList skipLines;
  QElapsedTimer last;
  qint64 lastCpu = 0, lastWaited = 0;
};

// A plain thread that sleeps to each 1/60 s boundary and counts the wake-ups that came more
// than half a frame late: how often the machine itself wakes a sleeping thread too late for
// a frame, in the same windows as the views. Its own CPU time is left out of the shares.
class WakeProbe {
public:
  WakeProbe() : thread_([this] { run(); }) {}
  ~WakeProbe() {
    stop_ = true;
    thread_.join();
  }
  void reset() {
    late_ = 0;
    worstUs_ = 0;
  }
  int late() const { return late_; }
  double worstMs() const { return worstUs_ / 1000.0; }
  double cpuSeconds() {
    clockid_t id;
    return pthread_getcpuclockid(thread_.native_handle(), &id) == 0 ? clockSeconds(id) : 0.0;
  }

private:
  void run() {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const qint64 startNs = qint64(start.tv_sec) * 1'000'000'000 + start.tv_nsec;
    for (qint64 k = 1; !stop_; ++k) {
      const qint64 dueNs = startNs + k * 1'000'000'000 / 60;
      const timespec due{time_t(dueNs / 1'000'000'000), long(dueNs % 1'000'000'000)};
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const qint64 lateUs = (qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec - dueNs) / 1000;
      if (lateUs > kFrameMs * 500) ++late_;
      if (lateUs > worstUs_) worstUs_ = lateUs;
      // After a late wake-up the next boundary, not a burst of missed ones.
      k = std::max(
          k, (qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec - startNs) * 60 / 1'000'000'000);
    }
  }
  std::atomic<bool> stop_{false};
  std::atomic<int> late_{0};
  std::atomic<qint64> worstUs_{0};
  std::thread thread_;
};

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
  void watch(QWidget* w) {
    if (watched_) watched_->removeEventFilter(this);
    watched_ = w;
    if (w) w->installEventFilter(this);
    paints = 0;
  }
  int paints = 0;

protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == watched_ && e->type() == QEvent::Paint) ++paints;
    return false;
  }

private:
  QPointer<QWidget> watched_;
};

struct View {
  std::string name;
  std::optional<VizEffect> effect;  // none: the visualizer is off
  bool artwork = false;             // a cover behind the view, as a track with one shows
};

const View kViews[] = {
    {"none", std::nullopt},
    {"stereo", VizEffect::stereo},
    {"spectrum", VizEffect::spectrum},
    {"voices", VizEffect::voices},
    {"notes", VizEffect::notes},
    {"piano", VizEffect::piano},
    {"patterns", VizEffect::patterns},
    {"stereo+art", VizEffect::stereo, true},
};

std::vector<View> chosenViews(const std::string& list) {
  if (list.empty()) return {std::begin(kViews), std::end(kViews)};
  std::vector<View> out;
  std::istringstream in(list);
  const std::string art = "+art";
  for (std::string name; std::getline(in, name, ',');) {
    const bool withArt = name.size() > art.size() && name.ends_with(art);
    const std::string base = withArt ? name.substr(0, name.size() - art.size()) : name;
    for (const View& v : kViews)
      if (base == v.name && !v.artwork && (v.effect || !withArt))
        out.push_back({name, v.effect, withArt});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 20;
  std::string viewList;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--seconds") seconds = std::stod(argv[i + 1]);
    if (std::string(argv[i]) == "--views") viewList = argv[i + 1];
  }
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
  const std::vector<View> views = chosenViews(viewList);
  if (views.empty()) {
    std::printf("no known view in --views\n");
    return 1;
  }

  const std::string dir = fx::scratchDir("player-screen-cpu");
  fx::ModSpec spec;
  spec.rows = 64;
  spec.speed = 31;  // 40 s a pass
  std::vector<uint8_t> bytes = fx::mod(spec);
  // As many passes of its one pattern as the windows need (song length at 950, the order
  // table from 952).
  const double total = views.size() * (seconds + 4) + 10;
  const int passes = std::clamp(int(total / 40) + 1, 1, 127);
  if (bytes.size() > 1084) {
    bytes[950] = uint8_t(passes);
    for (int i = 0; i < passes; ++i) bytes[952 + i] = 0;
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
  std::printf("window: %.0f s each; module: %s; %u cores\n", seconds, module.c_str(),
              std::thread::hardware_concurrency());
  std::printf("%-12s %9s %9s %7s %8s %9s %13s %7s %7s %10s %11s %10s %11s\n", "view", "process %",
              "UI thr %", "fps", "paints/s", "% at 60", "drawn/due", "skips", "slept", "worst gap",
              "probe late", "size", "load start/end");
  std::fflush(stdout);

  double noViz = -1;
  {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    BenchApp app(argc, argv);
    UserSettings::initInMemory();
    UserSettings::instance()->setShowVisualizer(false);
    QuavenAudio& audio = QuavenAudio::instance();
    audio.init();
    QuavenAudioPlayerEngine engine(audio);
    PlayerController controller(&engine);
    QueueController queue(&controller, &engine, nullptr);
    PlaybackTick tick(&controller);
    tick.start();
    // What the application's root makes and the screen and its views reach.
    ScreenWakelock wakelock(&MethodChannelRegistry::instance());
    FrameClock frameClock;
    VizTextureSlot textureSlot;
    FakeScreenServices services;
    services.visualizer = [&audio, &controller](PlayerScreen*) -> QWidget* {
      VizSelectorParams params;
      params.localFilePath = controller.filePath();
      return new VizSelectorWidget(audio, std::move(params));
    };
    QMainWindow window;
    window.resize(1280, 800);
    double overlay = 1.0;
    PlayerScreen::Overlay o{[&] { return overlay; }, [&](double v) { overlay = v; },
                            [&] { overlay = 1.0; }, {}};
    AppContext context;
    context.player = &controller;
    context.queue = &queue;
    auto* screen = new PlayerScreen(context, &services, o);
    window.setCentralWidget(screen);
    window.show();
    TrackRecord track;
    track.filePath = QString::fromStdString(module);
    track.title = QStringLiteral("Four channels");
    queue.startLocalTrackQueue({track}, 0);

    // The frames the engine drew for the view; a frame the same as the one before repaints
    // nothing, so the view's paints alone would count too few.
    FrameCounter counter(app);
    audio.vizSetFrameNotifier([&counter](qint64) { counter.count(); });
    PaintCounter paints;
    size_t next = 0;
    double cpu0 = 0, ui0 = 0, load0 = 0;
    QSize viewSize;
    // A 600 x 600 cover of soft bands, at the opacity the settings give artwork behind views.
    QByteArray cover(600 * 600 * 4, Qt::Uninitialized);
    for (int i = 0; i < 600 * 600; ++i) {
      const int x = i % 600, y = i / 600;
      cover[i * 4] = char(x * 255 / 599);
      cover[i * 4 + 1] = char(y * 255 / 599);
      cover[i * 4 + 2] = char((x + y) % 256);
      cover[i * 4 + 3] = char(255);
    }
    QElapsedTimer wall;
    WakeProbe probe;
    double probeCpu0 = 0;
    std::function<void()> startView;
    auto finishView = [&] {
      const double secs = wall.elapsed() / 1000.0;
      const double share =
          (clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - (probe.cpuSeconds() - probeCpu0)) / secs;
      const double ui = (clockSeconds(CLOCK_THREAD_CPUTIME_ID) - ui0) / secs;
      const View& v = views[next];
      if (!v.effect) noViz = share;
      const QString size =
          viewSize.isEmpty() ? QStringLiteral("-")
                             : QStringLiteral("%1x%2").arg(viewSize.width()).arg(viewSize.height());
      const double fps = v.effect ? counter.frames / secs : 0.0;
      // What the view would cost at 60 frames a second where a busy machine let it draw fewer:
      // the share above playing without a visualizer grows with the frames drawn.
      const double base = noViz >= 0 ? noViz : 0.0;
      const double at60 = fps > 0 ? base + (share - base) * 60.0 / fps : share;
      // Frames due at 60 a second over the window; a skip is a gap of more than 1.5 frames.
      const int due = v.effect ? int(std::lround(secs * 60)) : 0;
      const QString probeLate =
          QStringLiteral("%1 (%2 ms)").arg(probe.late()).arg(probe.worstMs(), 0, 'f', 1);
      std::printf(
          "%-12s %9.1f %9.1f %7.1f %8.1f %9.1f %6d/%-6d %7d %7d %7.1f ms %11s %10s %5.2f/%.2f%s\n",
          v.name.c_str(), 100.0 * share, 100.0 * ui, fps, v.effect ? paints.paints / secs : 0.0,
          100.0 * at60, v.effect ? counter.frames : 0, due, v.effect ? counter.skips : 0,
          v.effect ? counter.slept : 0, v.effect ? counter.longestGapMs : 0.0,
          qPrintable(probeLate), qPrintable(size), load0, loadAverage(),
          controller.isPlaying() ? "" : "  (not playing)");
      for (const QString& skip : counter.skipLines)
        std::printf("%-12s   skip: %s\n", "", qPrintable(skip));
      if (v.effect) {
        auto* area = screen->findChild<VizSelectorWidget*>();
        const FrameCosts f = sampleFrameCosts(audio, *v.effect, area ? area->view() : nullptr);
        const double sum = f.renderMs + f.uploadMs + f.paintMs + f.flushMs;
        std::printf("%-12s   a frame: engine render %.2f ms, upload %.2f ms, paint %.2f ms, "
                    "flush %.2f ms (%.2f ms, %.1f %% of a core at 60)\n",
                    "", f.renderMs, f.uploadMs, f.paintMs, f.flushMs, sum, sum * 6);
      }
      std::fflush(stdout);
      ++next;
      if (next < views.size())
        startView();
      else
        app.quit();
    };
    startView = [&] {
      const View& v = views[next];
      if (v.effect) {
        UserSettings::instance()->setVizEffect(viz_effect::nameOf(*v.effect));
        if (!screen->visualizerShown()) screen->toggleVisualizer();
        if (auto* area = screen->findChild<VizSelectorWidget*>()) area->select(*v.effect);
      } else if (screen->visualizerShown()) {
        screen->toggleVisualizer();
      }
      // Measured after 3 s, once the view's start-up and first frames are behind.
      QTimer::singleShot(3000, [&] {
        const View& shown = views[next];
        auto* area = screen->findChild<VizSelectorWidget*>();
        if (shown.effect && (!area || area->effective() != *shown.effect))
          std::printf("%-12s (shows another view: the track does not offer it)\n",
                      shown.name.c_str());
        // Set now: the area's artwork feed clears the engine's cover for a track without one.
        if (shown.artwork)
          audio.vizSetArtwork(cover, 600, 600, UserSettings::instance()->vizArtworkOpacity());
        else
          audio.vizClearArtwork();
        QWidget* view = area ? area->view() : nullptr;
        viewSize = view && shown.effect ? view->size() * view->devicePixelRatioF() : QSize();
        counter.reset();
        paints.watch(view);
        probe.reset();
        probeCpu0 = probe.cpuSeconds();
        cpu0 = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
        ui0 = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
        load0 = loadAverage();
        wall.start();
        QTimer::singleShot(int(seconds * 1000), finishView);
      });
    };
    // The module loads first.
    QTimer::singleShot(1000, startView);
    app.exec();
    tick.stop();
    controller.stop();
    audio.uninit();
    UserSettings::shutdown();
  }
  if (noViz >= 0)
    std::printf("%-34s %6.2f %% of a core\n", "quaven, player screen open", 100.0 * noViz);
  std::fflush(stdout);

  if (!onPath("audacious")) {
    std::printf("audacious: not installed, comparison skipped\n");
  } else if (!env.count("PULSE_SERVER")) {
    std::printf("audacious: no sound server for it, comparison skipped\n");
  } else {
    // Its Qt interface (the player's toolkit) is the yardstick; the GTK one is for information.
    for (const auto& [flag, label] : {std::pair{"-Q", "audacious -Q (its window) playing"},
                                      std::pair{"-G", "(info) audacious -G playing"}}) {
      std::map<std::string, std::string> audEnv = env;
      const std::string home = dir + "/home-audacious" + flag;
      fs::create_directories(home);
      audEnv["HOME"] = home;
      audEnv["XDG_CONFIG_HOME"] = home + "/config";
      const pid_t pid = spawn({"audacious", flag, module}, audEnv);
      std::this_thread::sleep_for(std::chrono::seconds(3));
      const double before = cpuSeconds(pid);
      const auto t0 = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      const double wall =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      std::printf("%-34s %6.2f %% of a core\n", label, 100.0 * (cpuSeconds(pid) - before) / wall);
      finish(pid);
    }
  }
  if (server) finish(server);
  return 0;
}
