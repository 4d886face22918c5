// Start-up time: from just before a child process is spawned to the first frame that shows
// the shell, next to the same figure for an empty Qt main window, both offscreen and on an
// X server (Xvfb). Each child runs with QUAVEN_EXIT_AFTER_FIRST_FRAME, prints the moment of
// its first frame on CLOCK_MONOTONIC and quits. Every run gets fresh HOME and XDG folders
// ("first start"); the "next start" series reuses one set of folders that a first start
// filled, which is what a user sees on every later launch. A private session bus stands in
// for the desktop's, so D-Bus calls answer as they would there.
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
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>

namespace {

constexpr int kChildTimeoutMs = 30000;

struct Env {
  QProcessEnvironment base;
  QString platform;  // "offscreen" or "xcb"
  QString display;
};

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

struct Launch {
  double toMainMs = 0;        // loading and linking the libraries, static initialisers
  double toFirstFrameMs = 0;  // the whole start-up
};

// One launch; none on failure.
std::optional<Launch> launchOnce(const QString& exe, const Env& env, const UserDirs& dirs) {
  QProcessEnvironment pe = env.base;
  makeUserDirs(dirs, pe);
  pe.insert(QStringLiteral("QT_QPA_PLATFORM"), env.platform);
  pe.insert(QString::fromLatin1(FirstFrameProbe::kEnvironmentVariable), QStringLiteral("1"));
  pe.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
  if (env.display.isEmpty())
    pe.remove(QStringLiteral("DISPLAY"));
  else
    pe.insert(QStringLiteral("DISPLAY"), env.display);

  QProcess child;
  child.setProcessEnvironment(pe);
  child.setWorkingDirectory(dirs.root.path());
  child.setStandardOutputFile(QProcess::nullDevice());
  const qint64 startNs = FirstFrameProbe::monotonicNs();
  child.start(exe, {});
  if (!child.waitForStarted(kChildTimeoutMs) || !child.waitForFinished(kChildTimeoutMs)) {
    std::fprintf(stderr, "startup_bench: %s did not finish: %s\n", qPrintable(exe),
                 qPrintable(child.errorString()));
    child.kill();
    child.waitForFinished(2000);
    return std::nullopt;
  }
  const QString err = QString::fromLocal8Bit(child.readAllStandardError());
  if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
    std::fprintf(stderr,
                 "startup_bench: %s ended badly after its first frame (status %d, code %d)\n",
                 qPrintable(exe), int(child.exitStatus()), child.exitCode());
  static const QRegularExpression mainRe(QStringLiteral("\\[host\\] main monotonic_ns=(\\d+)"));
  static const QRegularExpression frameRe(
      QStringLiteral("\\[host\\] first frame monotonic_ns=(\\d+)"));
  const auto mainMatch = mainRe.match(err);
  const auto m = frameRe.match(err);
  if (!m.hasMatch() || !mainMatch.hasMatch()) {
    std::fprintf(stderr, "startup_bench: no first frame from %s (exit %d):\n%s\n", qPrintable(exe),
                 child.exitCode(), qPrintable(err.right(2000)));
    return std::nullopt;
  }
  return Launch{double(mainMatch.captured(1).toLongLong() - startNs) / 1e6,
                double(m.captured(1).toLongLong() - startNs) / 1e6};
}

struct Figure {
  double median = 0;
  double min = 0;
  double max = 0;
  double toMainMedian = 0;
  int runs = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::optional<Figure> summarise(const std::vector<Launch>& launches) {
  if (launches.empty()) return std::nullopt;
  std::vector<double> total, toMain;
  for (const Launch& l : launches) {
    total.push_back(l.toFirstFrameMs);
    toMain.push_back(l.toMainMs);
  }
  const auto [lo, hi] = std::minmax_element(total.begin(), total.end());
  return Figure{median(total), *lo, *hi, median(toMain), int(launches.size())};
}

struct Series {
  std::optional<Figure> minimal, first, next;
};

// The three figures are taken in turns, one launch of each per round, so that a change in
// the machine's load weighs on all of them alike; the order turns every round, because a
// launch runs faster right after one of the same program, whose pages the caches still
// hold. The minimal window and the first starts get fresh folders every launch; the next
// starts reuse one set that the unmeasured first round filled, which also puts the
// libraries in the page cache. A failed launch fails the whole series.
Series measureSeries(const Env& env, int runs) {
  const QString minimalExe = QStringLiteral(MINIMAL_EXE), quavenExe = QStringLiteral(QUAVEN_EXE);
  const UserDirs reused;
  std::vector<Launch> times[3];  // minimal, first start, next start
  const auto launch = [&](int which) {
    if (which == 0) return launchOnce(minimalExe, env, UserDirs{});
    return which == 1 ? launchOnce(quavenExe, env, UserDirs{}) : launchOnce(quavenExe, env, reused);
  };
  for (int round = -1; round < runs; ++round) {
    // The unmeasured round fills the reused folders before any next start is measured.
    for (int k = 0; k < 3; ++k) {
      const int which = round < 0 ? k : (k + round) % 3;
      const auto t = launch(which);
      if (!t) return {};
      if (round >= 0) times[which].push_back(*t);
    }
  }
  return {summarise(times[0]), summarise(times[1]), summarise(times[2])};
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

void printRow(const char* mode, const char* what, const std::optional<Figure>& f,
              const std::optional<Figure>& base) {
  if (!f) {
    std::printf("%-10s %-20s %10s\n", mode, what, "failed");
    return;
  }
  std::printf("%-10s %-20s %8.1f ms  (to main %6.1f; min %6.1f, max %6.1f, n=%d)", mode, what,
              f->median, f->toMainMedian, f->min, f->max, f->runs);
  if (base && base->median > 0) std::printf("  %.2fx minimal", f->median / base->median);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

  Daemon bus;
  Env env{QProcessEnvironment::systemEnvironment(), {}, {}};
  const QString busAddress = startSessionBus(bus);
  if (busAddress.isEmpty())
    std::fprintf(stderr, "startup_bench: no private session bus; children see the caller's\n");
  else
    env.base.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);

  std::printf(
      "start-up to first frame, median of %d warm runs each (\"to main\": the part before "
      "main())\n",
      runs);
  int failures = 0;
  const auto series = [&](const char* mode) {
    const auto [minimal, first, next] = measureSeries(env, runs);
    printRow(mode, "minimal window", minimal, std::nullopt);
    printRow(mode, "shell, first start", first, minimal);
    printRow(mode, "shell, next start", next, minimal);
    failures += !minimal + !first + !next;
    std::fflush(stdout);
  };

  env.platform = QStringLiteral("offscreen");
  series("offscreen");

  Daemon xvfb;
  env.platform = QStringLiteral("xcb");
  env.display = startXvfb(xvfb);
  if (env.display.isEmpty()) {
    std::printf("%-10s not measured: Xvfb could not be started\n", "xvfb");
    ++failures;
  } else {
    series("xvfb");
  }
  return failures ? 1 : 0;
}
