// Opening a folder of 2,000 small modules from outside, as a drop on an idle player does:
// 1,950 loose modules nested two folders deep, five zip archives of ten modules each and
// four M3U playlists. Resolution, the player core, the saved queue and the library
// database are the application's own; the engine plays through SDL's dummy driver.
// Prints, per round, the time from the drop until the first tune is heard (the engine's
// position moves) and until the whole queue is built, and the UI thread's longest stall:
// the longest single event it handled (wall clock, its own CPU time, and how much of that
// wall time it spent runnable but waiting for a CPU on a busy machine) and the largest
// lateness of a 1 ms heartbeat. The first round unpacks the archives, later ones find them
// in the cache. Goal: first tune under 300 ms, no stall over 50 ms.
//
//   sync_open_folder_bench [rounds (3)]

#include "ui_thread_timing.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

#include "audio_fixtures.h"
#include "catalogue/local_archives.h"
#include "engine/quaven_audio.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "playback/player_controller.h"
#include "playback/quaven_audio_player_engine.h"
#include "playback/queue_controller.h"
#include "playback/queue_persistence.h"
#include "shell/local_paths_opener.h"
#include "support/stored_zip.h"

namespace {

using App = TimedApp<QCoreApplication>;

void write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

QByteArray modBytes(int i) {
  qa::fixtures::ModSpec spec;
  spec.title = "Bench " + std::to_string(i);
  spec.rows = 8 + i % 8;
  const auto b = qa::fixtures::mod(spec);
  return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// 1,950 loose modules in 13 x 5 folders of 30, five archives of ten, four playlists.
void generate(const QString& root) {
  int n = 0;
  for (int a = 0; a < 13; ++a)
    for (int b = 0; b < 5; ++b) {
      const QString dir = QStringLiteral("%1/disk %2/part %3").arg(root).arg(a).arg(b);
      for (int k = 0; k < 30; ++k, ++n)
        write(QStringLiteral("%1/tune %2.mod").arg(dir).arg(n, 4, 10, QLatin1Char('0')),
              modBytes(n));
      if (b == 0 && a < 4) {
        QByteArray m3u = "#EXTM3U\n#EXTALB:Album " + QByteArray::number(a) + "\n";
        for (int k = 0; k < 30; ++k)
          m3u += QStringLiteral("tune %1.mod\n").arg(n - 30 + k, 4, 10, QLatin1Char('0')).toUtf8();
        write(dir + "/album.m3u", m3u);
      }
    }
  for (int z = 0; z < 5; ++z) {
    QList<QPair<QString, QByteArray>> members;
    for (int k = 0; k < 10; ++k, ++n)
      members.append({QStringLiteral("packed %1.mod").arg(n), modBytes(n)});
    write(QStringLiteral("%1/disk %2/pack %3.zip").arg(root).arg(z * 3).arg(z), storedZip(members));
  }
}

struct Figures {
  double firstTuneMs = -1, queueBuiltMs = -1, longestWallMs = 0, longestCpuMs = 0, waitedMs = 0,
         lateMs = 0;
  int entries = 0;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("SDL_AUDIODRIVER", "dummy");
  QStandardPaths::setTestModeEnabled(true);
  App app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("quaven-open-bench"));
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

  QTemporaryDir dir;
  const QString music = dir.filePath(QStringLiteral("music"));
  QElapsedTimer gen;
  gen.start();
  generate(music);
  std::printf("generated 2,000 modules in %lld ms\n", gen.elapsed());
  QDir(localarchives::cacheRoot()).removeRecursively();

  UserSettings::initInMemory();
  LocalDb db(dir.filePath(QStringLiteral("quaven_local.db")));
  if (!QCoro::waitFor(db.initialize())) return 1;
  QuavenAudio& audio = QuavenAudio::instance();
  audio.init();
  QuavenAudioPlayerEngine engine(audio);
  auto store = std::make_unique<QueuePersistence>(dir.path());
  QueuePersistence* persistence = store.get();
  PlayerController ctl(&engine);
  ctl.setQueuePersistence(persistence);
  QueueController queue(&ctl, &engine, persistence);
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &ctl, &PlayerController::tick);
  tick.start(PlayerController::kTickMs);

  LocalPathsOpener::Deps deps;
  deps.queue = &queue;
  deps.busy = [&] { return queue.queue().size() > 0 || ctl.hasFile(); };
  deps.askChoice = [](PlayChoiceRequest) -> QCoro::Task<std::optional<PlayChoice>> {
    co_return PlayChoice::Now;  // nothing plays: the choice is now, unasked
  };
  deps.services = [&db] { return LocalOpenServices::standard(&db); };
  LocalPathsOpener opener(deps);

  std::printf(
      "round  first tune ms  queue built ms  entries  longest event ms "
      "(wall / own cpu / waiting for a cpu)  heartbeat late ms\n");
  for (int r = 0; r < rounds; ++r) {
    queue.clearQueue();
    QCoreApplication::processEvents();
    Figures f;
    QElapsedTimer clock;
    qint64 lastBeat = 0, late = 0;
    bool built = false;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      late = std::max(late, now - lastBeat - 1'000'000);
      lastBeat = now;
      if (f.firstTuneMs < 0 && audio.isPlaying() && audio.positionSeconds() > 0)
        f.firstTuneMs = now / 1e6;
    });
    QObject::connect(&opener, &LocalPathsOpener::idle, [&] {
      if (!built) f.queueBuiltMs = clock.nsecsElapsed() / 1e6;
      built = true;
    });
    clock.start();
    beat.start(1);
    app.reset();
    opener.openLocalPaths({music});
    while ((!built || f.firstTuneMs < 0) && clock.elapsed() < 60'000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    beat.stop();
    QObject::disconnect(&opener, &LocalPathsOpener::idle, nullptr, nullptr);
    f.entries = queue.queue().size();
    f.longestWallMs = app.longestWall / 1e6;
    f.longestCpuMs = app.longestCpu / 1e6;
    f.waitedMs = app.waitInLongest / 1e6;
    f.lateMs = late / 1e6;
    std::printf("%5d  %13.1f  %14.1f  %7d  %21.1f / %.1f / %-12.1f  %17.1f\n", r + 1, f.firstTuneMs,
                f.queueBuiltMs, f.entries, f.longestWallMs, f.longestCpuMs, f.waitedMs, f.lateMs);
    std::fflush(stdout);
  }
  queue.clearQueue();
  tick.stop();
  store.reset();
  audio.uninit();
  return 0;
}
