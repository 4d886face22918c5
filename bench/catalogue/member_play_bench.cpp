// Plays a 20 MB member of an archive on the loopback catalogue server through the player
// core and the real engine, and prints the time from the request to the first sound and
// how much the process's peak memory grew (the extraction worker's peak apart). In each
// round, the same archive is also fetched with curl and unpacked with bsdtar for comparison. The
// unpacking runs in the extraction worker, a process of its own: its memory is not ours.
// Five rounds of each; medians are printed.
//   catalogue_member_play_bench [MB]

#include "bench_support.h"

#include "audio_fixtures.h"
#include "catalogue/quaven_db.h"
#include "engine/quaven_audio.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "playback/local_db_library_store.h"
#include "playback/player_controller.h"
#include "playback/quaven_audio_player_engine.h"
#include "playback/quaven_db_downloads.h"
#include "playback/queue_controller.h"
#include "support/catalogue_server.h"
#include "support/stored_zip.h"
#include "support/catalogue_access.h"

#include <QLoggingCategory>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace {

using catalogue_bench::statusKb;
constexpr int kRounds = 5;

// Longer than the engine's rest before it closes the output device: each request starts
// from silence with the device closed, as a tap after a pause does. Back to back, every
// request would start just after a period of the open device and wait for the next one
// (4096 frames), which measures the device's period, not the download.
void letTheDeviceClose() {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 5600) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The peak RSS so far becomes the current RSS (Linux: clear_refs "5").
void resetPeak() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

double median(QList<double> v) {
  std::sort(v.begin(), v.end());
  return v.isEmpty() ? 0 : v[v.size() / 2];
}

// Runs a tool while the loop goes on (the server it fetches from lives on this thread).
double runTool(const QString& program, const QStringList& args) {
  QElapsedTimer t;
  t.start();
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(10000)) return -1;
  while (p.state() != QProcess::NotRunning && t.elapsed() < 120000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  if (p.state() != QProcess::NotRunning || p.exitCode() != 0) return -1;
  return t.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int megabytes = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
  QTemporaryDir home;
  UserSettings::initInMemory();

  // A WAV member of the asked size in a stored ZIP.
  qa::fixtures::WavSpec spec;
  spec.seconds = megabytes * 1048576.0 / (spec.sampleRate * 4);
  const std::vector<uint8_t> wav = qa::fixtures::wav(spec);
  const QByteArray member(reinterpret_cast<const char*>(wav.data()), qsizetype(wav.size()));
  const QByteArray archive = storedZip({{QStringLiteral("big.wav"), member}});

  // The server answers from a thread of its own, as a remote one would: sharing the
  // player's loop would slow its sending and the player's receiving alike.
  QThread serverThread;
  serverThread.start();
  QObject anchor;
  anchor.moveToThread(&serverThread);
  std::unique_ptr<CatalogueServer> server;
  QString base;
  QMetaObject::invokeMethod(
      &anchor,
      [&] {
        server = std::make_unique<CatalogueServer>();
        if (!server->listen()) return;
        for (int round = 0; round < kRounds; ++round)
          for (const char* who : {"", "y"})
            server->serveBytes(QStringLiteral("/files/bench/pack-%1%2.zip").arg(who).arg(round),
                               archive);
        server->serveBytes(QStringLiteral("/files/bench/warm.zip"),
                           storedZip({{QStringLiteral("warm.wav"), member.left(4096)}}));
        base = server->baseUrl();
      },
      Qt::BlockingQueuedConnection);
  if (base.isEmpty()) return 1;
  TestAccess<QuavenDb>::setBaseUrl(base);
  QLoggingCategory::setFilterRules(QStringLiteral("quaven.catalogue=false"));
  TestAccess<QuavenDb>::setDocumentsDir(home.path() + QStringLiteral("/documents"));
  archives::setWorkerProgram(QStringLiteral(QUAVEN_EXTRACT_PROGRAM));
  LocalDb db(home.path() + QStringLiteral("/quaven_local.db"));
  if (!catalogue_bench::await(db.initialize(), "catalogue_member_play_bench")) return 1;
  TestAccess<QuavenDb>::setLibrary(&db);

  std::unique_ptr<QuavenAudio> audio = QuavenAudio::bind();
  if (!audio->init()) return 1;
  QuavenAudioPlayerEngine engine(*audio);
  LocalDbLibraryStore store(&db);
  QuavenDbDownloads downloads;
  PlayerServices services;
  services.library = &store;
  services.catalogue = &downloads;
  PlayerController ctl(&engine, services);
  QueueController queue(&ctl, &engine, nullptr);

  auto row = [&](const QString& file, const QString& zip) {
    return QJsonObject{{"song_id", QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-00000b3nch") + zip},
                       {"collection", "modland"},
                       {"title", file},
                       {"filename", file},
                       {"format_ext", "wav"},
                       {"album", zip},
                       {"download_url", base + "/files/bench/" + zip}};
  };
  auto playAndWait = [&](const QJsonObject& r, int ms) {
    queue.downloadAndPlayOnline(SearchResult::fromJson(r));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      if (ctl.isPlaying() && engine.positionSeconds() > 0) return true;
    }
    return false;
  };

  // One small play first: the network stack, the worker pool and the engine's decoder set
  // up once, as they would have before the user's first download.
  if (!playAndWait(row(QStringLiteral("warm.wav"), QStringLiteral("warm.zip")), 20000)) {
    std::fprintf(stderr, "catalogue_member_play_bench: the warm-up did not play\n");
    return 1;
  }
  ctl.stop();
  letTheDeviceClose();

  // Each round asks for another address of the same archive: a fresh download each time.
  // The yardstick runs in the same round, under the same load: the same archive fetched by
  // curl and unpacked by bsdtar.
  QList<double> firstSound, fetchMs, unpackMs, yardstickMs;
  double growthMb = 0;
  bool yardstick = true;
  for (int round = 0; round < kRounds; ++round) {
    resetPeak();
    const qint64 rssBefore = statusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    const QString zip = QStringLiteral("pack-%1.zip").arg(round);
    const bool played = playAndWait(row(QStringLiteral("big.wav"), zip), 120000);
    firstSound << timer.nsecsElapsed() / 1e6;
    growthMb = std::max(growthMb, (statusKb("VmHWM:") - rssBefore) / 1024.0);
    ctl.stop();
    if (!played) {
      std::fprintf(stderr, "catalogue_member_play_bench: the member did not play\n");
      QMetaObject::invokeMethod(
          &anchor, [&] { server.reset(); }, Qt::BlockingQueuedConnection);
      serverThread.quit();
      serverThread.wait();
      return 1;
    }
    if (yardstick) {
      const QString copy = home.path() + QStringLiteral("/curl-%1.zip").arg(round);
      const QString out = home.path() + QStringLiteral("/bsdtar-%1").arg(round);
      QDir().mkpath(out);
      const double c = runTool(QStringLiteral("curl"),
                               {QStringLiteral("-sf"), QStringLiteral("-o"), copy,
                                base + QStringLiteral("/files/bench/pack-y%1.zip").arg(round)});
      const double t = c < 0 ? -1
                             : runTool(QStringLiteral("bsdtar"),
                                       {QStringLiteral("-xf"), copy, QStringLiteral("-C"), out});
      yardstick = c >= 0 && t >= 0;
      fetchMs << c;
      unpackMs << t;
      yardstickMs << c + t;
    }
    letTheDeviceClose();
  }
  audio->uninit();
  const double firstSoundMs = median(firstSound);

  std::printf(
      "catalogue_member_play_bench: %d MB member, request to first sound %.0f ms (median "
      "of %d); peak memory growth %.1f MB (goal < 32 MB)\n",
      megabytes, firstSoundMs, kRounds, growthMb);
  if (!yardstick) {
    std::printf("catalogue_member_play_bench: curl or bsdtar missing or failed: no yardstick\n");
  } else {
    const double both = median(yardstickMs);
    std::printf(
        "catalogue_member_play_bench: curl %.0f ms + bsdtar %.0f ms = %.0f ms (medians); "
        "ratio %.2f (goal <= 1.5)\n",
        median(fetchMs), median(unpackMs), both, firstSoundMs / both);
  }
  QMetaObject::invokeMethod(
      &anchor, [&] { server.reset(); }, Qt::BlockingQueuedConnection);
  serverThread.quit();
  serverThread.wait();
  return 0;
}
