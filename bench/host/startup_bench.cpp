// Start-up time: from just before a child process is spawned to its first window, for the
// player and, in the same run, for another desktop player (the yardstick, `audacious`, which
// scripts/setup installs) with its Qt interface (`-Q`), and for information with its GTK
// interface (`-G`), all on an X server of the driver's own (Xvfb). "First window" is
// the same moment for both, taken from the X server by the driver: the first top-level
// window the child maps. The player also prints the end of its first frame that shows the
// shell, by its own clock (QUAVEN_EXIT_AFTER_FIRST_FRAME), and then quits; the yardstick,
// which fills its window before mapping it, is asked to quit (SIGTERM) once it is mapped.
// Every "first start" gets fresh HOME and XDG folders; a "next start" reuses one set of
// folders per program that an unmeasured first start filled, which is what a user sees on
// every later launch. A private session bus stands in for the desktop's, so D-Bus calls
// answer as they would there.
//
// Goal: the player's first window in at most half the yardstick's time, first start against
// first start and next start against next start. Its first frame with the shell is set
// against the same figure too, the stricter reading. The player alone is also timed
// offscreen (no X server, to its first frame), for information.
//
// Usage: startup_bench [runs per figure, default 10]

#include "first_frame_probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <xcb/xcb.h>

namespace {

constexpr int kChildTimeoutMs = 30000;
constexpr double kGoalRatio = 0.5;

// A desktop session's runtime folder (the single-instance lock and socket) is a tmpfs; one on
// disk would add a disk sync to every start that no user pays.
QString runtimeTemplate() {
  const QFileInfo shm(QStringLiteral("/dev/shm"));
  const QString base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
  return base + QStringLiteral("/quaven-bench-runtime-XXXXXX");
}

// One user's folders, removed with the object.
struct UserDirs {
  QTemporaryDir root;
  QTemporaryDir runtime{runtimeTemplate()};
};

void makeUserDirs(const UserDirs& dirs, QProcessEnvironment& env) {
  const std::pair<const char*, const char*> folders[] = {{"HOME", "home"},
                                                         {"XDG_CONFIG_HOME", "config"},
                                                         {"XDG_DATA_HOME", "data"},
                                                         {"XDG_CACHE_HOME", "cache"},
                                                         {"XDG_STATE_HOME", "state"}};
  for (const auto& [var, name] : folders) {
    const QString path = dirs.root.filePath(QLatin1String(name));
    QDir().mkpath(path);
    env.insert(QLatin1String(var), path);
  }
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dirs.runtime.path());  // created owner-only
}

// Watches the X server for the first top-level window a child maps (a server without a
// window manager, so every top-level window is a child of the root). One connection for the
// whole run, made before any child starts, so that no map can slip past it.
class MapWatch {
public:
  explicit MapWatch(const QString& display) {
    conn_ = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(conn_)) return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t c =
        xcb_change_window_attributes_checked(conn_, root, XCB_CW_EVENT_MASK, &mask);
    xcb_generic_error_t* error = xcb_request_check(conn_, c);
    ok_ = !error;
    std::free(error);
  }
  ~MapWatch() { xcb_disconnect(conn_); }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  bool ok() const { return ok_; }

  // Drops what earlier children left in the queue (their windows going away).
  void drain() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) std::free(e);
  }

  // The moment (CLOCK_MONOTONIC) the first top-level window that is not a pop-up is mapped;
  // none when the child ends first or nothing comes in time.
  std::optional<qint64> wait(const QProcess& child) {
    const qint64 deadline = FirstFrameProbe::monotonicNs() + qint64(kChildTimeoutMs) * 1000000;
    pollfd fd{xcb_get_file_descriptor(conn_), POLLIN, 0};
    for (bool last = false; !last;) {
      // After the child ends, one more look at what the server sent meanwhile.
      last = child.state() == QProcess::NotRunning || FirstFrameProbe::monotonicNs() >= deadline;
      while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
        const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                            !reinterpret_cast<xcb_map_notify_event_t*>(e)->override_redirect;
        std::free(e);
        if (mapped) return FirstFrameProbe::monotonicNs();
      }
      if (xcb_connection_has_error(conn_)) return std::nullopt;
      fd.revents = 0;
      if (!last) ::poll(&fd, 1, 20);
    }
    return std::nullopt;
  }

private:
  xcb_connection_t* conn_ = nullptr;
  bool ok_ = false;
};

struct Env {
  QProcessEnvironment base;
  QString platform;  // "offscreen" or "xcb"
  QString display;
  MapWatch* watch = nullptr;  // with an X server
};

struct Launch {
  double toMainMs = 0;    // the player: loading and linking the libraries, static initialisers
  double toWindowMs = 0;  // X server: its first top-level window mapped
  double toFrameMs = 0;   // the player: the end of its first frame with the shell, its clock
};

QProcessEnvironment childEnvironment(const Env& env, const UserDirs& dirs) {
  QProcessEnvironment pe = env.base;
  makeUserDirs(dirs, pe);
  pe.insert(QStringLiteral("QT_QPA_PLATFORM"), env.platform);
  pe.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
  if (env.display.isEmpty())
    pe.remove(QStringLiteral("DISPLAY"));
  else
    pe.insert(QStringLiteral("DISPLAY"), env.display);
  return pe;
}

void stop(QProcess& child) {
  child.kill();
  child.waitForFinished(2000);
}

// One launch of the player; none on failure.
std::optional<Launch> launchPlayer(const Env& env, const UserDirs& dirs) {
  QProcessEnvironment pe = childEnvironment(env, dirs);
  pe.insert(QString::fromLatin1(FirstFrameProbe::kEnvironmentVariable), QStringLiteral("1"));
  QProcess child;
  child.setProcessEnvironment(pe);
  child.setWorkingDirectory(dirs.root.path());
  child.setStandardOutputFile(QProcess::nullDevice());
  if (env.watch) env.watch->drain();
  const qint64 startNs = FirstFrameProbe::monotonicNs();
  child.start(QStringLiteral(QUAVEN_EXE), {});
  std::optional<qint64> mapNs;
  if (child.waitForStarted(kChildTimeoutMs) && env.watch) mapNs = env.watch->wait(child);
  if (!child.waitForFinished(kChildTimeoutMs) || (env.watch && !mapNs)) {
    std::fprintf(stderr, "startup_bench: the player showed no window or did not finish: %s\n",
                 qPrintable(child.errorString()));
    stop(child);
    return std::nullopt;
  }
  const QString err = QString::fromLocal8Bit(child.readAllStandardError());
  if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
    std::fprintf(stderr,
                 "startup_bench: the player ended badly after its first frame (status "
                 "%d, code %d)\n",
                 int(child.exitStatus()), child.exitCode());
  static const QRegularExpression mainRe(QStringLiteral("\\[host\\] main monotonic_ns=(\\d+)"));
  static const QRegularExpression frameRe(
      QStringLiteral("\\[host\\] first frame monotonic_ns=(\\d+)"));
  const auto mainMatch = mainRe.match(err);
  const auto m = frameRe.match(err);
  if (!m.hasMatch() || !mainMatch.hasMatch()) {
    std::fprintf(stderr, "startup_bench: no first frame from the player (exit %d):\n%s\n",
                 child.exitCode(), qPrintable(err.right(2000)));
    return std::nullopt;
  }
  const auto ms = [&](qint64 ns) { return double(ns - startNs) / 1e6; };
  return Launch{ms(mainMatch.captured(1).toLongLong()), mapNs ? ms(*mapNs) : 0,
                ms(m.captured(1).toLongLong())};
}

// One launch of the yardstick with the interface `flag` names, asked to quit once its window
// is up; none on failure.
std::optional<Launch> launchYardstick(const QString& exe, const QString& flag, const Env& env,
                                      const UserDirs& dirs) {
  QProcess child;
  child.setProcessEnvironment(childEnvironment(env, dirs));
  child.setWorkingDirectory(dirs.root.path());
  child.setStandardOutputFile(QProcess::nullDevice());
  child.setStandardErrorFile(QProcess::nullDevice());  // it reports the missing sound server
  env.watch->drain();
  const qint64 startNs = FirstFrameProbe::monotonicNs();
  child.start(exe, {flag});
  std::optional<qint64> mapNs;
  if (child.waitForStarted(kChildTimeoutMs)) mapNs = env.watch->wait(child);
  child.terminate();
  if (!child.waitForFinished(10000)) stop(child);
  if (!mapNs) {
    std::fprintf(stderr, "startup_bench: %s showed no window\n", qPrintable(exe));
    return std::nullopt;
  }
  return Launch{0, double(*mapNs - startNs) / 1e6, 0};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Figure {
  double window = 0, frame = 0, toMain = 0;  // medians
  double min = 0, max = 0;                   // of the headline figure
  int runs = 0;
};

// The headline figure is the first window on an X server, else the first frame.
std::optional<Figure> summarise(const std::vector<Launch>& launches, bool onX) {
  if (launches.empty()) return std::nullopt;
  std::vector<double> window, frame, toMain;
  for (const Launch& l : launches) {
    window.push_back(l.toWindowMs);
    frame.push_back(l.toFrameMs);
    toMain.push_back(l.toMainMs);
  }
  const std::vector<double>& head = onX ? window : frame;
  const auto [lo, hi] = std::minmax_element(head.begin(), head.end());
  return Figure{median(window), median(frame), median(toMain), *lo, *hi, int(launches.size())};
}

// The yardstick is its Qt interface (`-Q`, the player's toolkit); its GTK interface (`-G`) is
// timed beside it for information.
enum Kind {
  PlayerFirst,
  PlayerNext,
  YardstickFirst,
  YardstickNext,
  GtkFirst,
  GtkNext,
  KindCount
};

// The figures are taken in turns, one launch of each per round, so that a change in the
// machine's load weighs on all of them alike; the order turns every round, because a launch
// runs faster right after one of the same program, whose pages the caches still hold. The
// unmeasured first round fills the reused folders of the next starts and puts each program's
// libraries in the page cache. A failed launch fails the whole series.
std::vector<std::optional<Figure>> measureSeries(const Env& env, const QString& yardstick,
                                                 int runs) {
  const UserDirs reusedPlayer, reusedYardstick, reusedGtk;
  const int kinds = yardstick.isEmpty() ? YardstickFirst : KindCount;
  const QString qt = QStringLiteral("-Q"), gtk = QStringLiteral("-G");
  std::vector<std::vector<Launch>> times(kinds);
  const auto launch = [&](int which) -> std::optional<Launch> {
    switch (which) {
      case PlayerFirst:
        return launchPlayer(env, UserDirs{});
      case PlayerNext:
        return launchPlayer(env, reusedPlayer);
      case YardstickFirst:
        return launchYardstick(yardstick, qt, env, UserDirs{});
      case YardstickNext:
        return launchYardstick(yardstick, qt, env, reusedYardstick);
      case GtkFirst:
        return launchYardstick(yardstick, gtk, env, UserDirs{});
      default:
        return launchYardstick(yardstick, gtk, env, reusedGtk);
    }
  };
  for (int round = -1; round < runs; ++round) {
    for (int k = 0; k < kinds; ++k) {
      const int which = round < 0 ? k : (k + round) % kinds;
      const auto t = launch(which);
      if (!t) return std::vector<std::optional<Figure>>(kinds);
      if (round >= 0) times[which].push_back(*t);
    }
  }
  std::vector<std::optional<Figure>> out;
  for (const auto& t : times) out.push_back(summarise(t, env.watch != nullptr));
  return out;
}

// A child process that this driver started and stops at the end, by its own handle; it
// also dies with the driver when the driver is killed.
struct Daemon {
  Daemon() = default;
  Daemon(const Daemon&) = delete;
  void make() {
    proc = std::make_unique<QProcess>();
    proc->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  }
  std::unique_ptr<QProcess> proc;
  ~Daemon() {
    if (proc && proc->state() != QProcess::NotRunning) {
      proc->terminate();
      if (!proc->waitForFinished(3000)) proc->kill();
      proc->waitForFinished(1000);
    }
  }
};

QString startSessionBus(Daemon& bus) {
  const QString exe = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
  if (exe.isEmpty()) return {};
  bus.make();
  bus.proc->start(exe, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
  if (!bus.proc->waitForStarted(5000)) return {};
  while (!bus.proc->canReadLine() && bus.proc->waitForReadyRead(5000)) {
  }
  return QString::fromLocal8Bit(bus.proc->readLine()).trimmed();
}

// Starts Xvfb on the first free display from :90; answers ":N", or empty when it can't.
QString startXvfb(Daemon& x) {
  const QString exe = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  if (exe.isEmpty()) return {};
  for (int n = 90; n < 120; ++n) {
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
    if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) continue;
    x.make();
    x.proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    x.proc->start(exe,
                  {QStringLiteral(":%1").arg(n), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                   QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24")});
    if (!x.proc->waitForStarted(5000)) return {};
    for (int i = 0; i < 100 && !QFile::exists(socket); ++i) {
      if (x.proc->waitForFinished(50)) break;  // lost the race for this display
    }
    if (QFile::exists(socket) && x.proc->state() == QProcess::Running)
      return QStringLiteral(":%1").arg(n);
    x.proc.reset();
  }
  return {};
}

void printRow(const char* mode, const char* what, const std::optional<Figure>& f, bool player,
              bool onX) {
  if (!f) {
    std::printf("%-10s %-26s %10s\n", mode, what, "failed");
    return;
  }
  std::printf("%-10s %-26s %8.1f ms  (min %6.1f, max %6.1f, n=%d", mode, what,
              onX ? f->window : f->frame, f->min, f->max, f->runs);
  if (player) {
    if (onX) std::printf("; first frame %6.1f", f->frame);
    std::printf("; to main %6.1f", f->toMain);
  }
  std::printf(")\n");
}

// Prints the goal's lines; answers whether it was met (by the first window).
bool printGoal(const char* what, const std::optional<Figure>& player,
               const std::optional<Figure>& yardstick) {
  if (!player || !yardstick || yardstick->window <= 0) return false;
  const double ratio = player->window / yardstick->window;
  const bool met = ratio <= kGoalRatio;
  std::printf("goal       %-26s %6.2fx the yardstick's first window (goal <= %.2fx): %s\n", what,
              ratio, kGoalRatio, met ? "met" : "NOT MET");
  std::printf("           %-26s %6.2fx by the player's first frame with the shell\n", "",
              player->frame / yardstick->window);
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

  Daemon bus;
  Env env{QProcessEnvironment::systemEnvironment(), {}, {}, nullptr};
  const QString busAddress = startSessionBus(bus);
  if (busAddress.isEmpty())
    std::fprintf(stderr, "startup_bench: no private session bus; children see the caller's\n");
  else
    env.base.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);

  std::printf(
      "start-up, median of %d warm runs each: to the first window mapped on Xvfb, or "
      "to the first frame offscreen\n",
      runs);
  int failures = 0;

  env.platform = QStringLiteral("offscreen");
  {
    const auto figures = measureSeries(env, {}, runs);
    printRow("offscreen", "player, first start", figures[PlayerFirst], true, false);
    printRow("offscreen", "player, next start", figures[PlayerNext], true, false);
    failures += !figures[PlayerFirst] + !figures[PlayerNext];
    std::fflush(stdout);
  }

  const QString yardstick = QStandardPaths::findExecutable(QStringLiteral("audacious"));
  Daemon xvfb;
  env.platform = QStringLiteral("xcb");
  env.display = startXvfb(xvfb);
  if (env.display.isEmpty()) {
    std::printf("%-10s not measured: Xvfb could not be started\n", "xvfb");
    return 1;
  }
  MapWatch watch(env.display);
  if (!watch.ok()) {
    std::printf("%-10s not measured: cannot watch the X server's windows\n", "xvfb");
    return 1;
  }
  env.watch = &watch;
  if (yardstick.isEmpty())
    std::printf("%-10s the yardstick (audacious) is not installed: scripts/setup installs it\n",
                "xvfb");
  const auto figures = measureSeries(env, yardstick, runs);
  printRow("xvfb", "player, first start", figures[PlayerFirst], true, true);
  printRow("xvfb", "player, next start", figures[PlayerNext], true, true);
  failures += !figures[PlayerFirst] + !figures[PlayerNext];
  if (yardstick.isEmpty()) return 1;
  printRow("xvfb", "yardstick -Q, first start", figures[YardstickFirst], false, true);
  printRow("xvfb", "yardstick -Q, next start", figures[YardstickNext], false, true);
  printRow("xvfb", "(info) -G, first start", figures[GtkFirst], false, true);
  printRow("xvfb", "(info) -G, next start", figures[GtkNext], false, true);
  failures += !printGoal("first start", figures[PlayerFirst], figures[YardstickFirst]);
  failures += !printGoal("next start", figures[PlayerNext], figures[YardstickNext]);
  return failures ? 1 : 0;
}
