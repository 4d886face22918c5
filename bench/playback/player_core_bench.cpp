// Cost of one playback tick on a steadily playing track, and of saving a 2,000-entry queue:
// the UI thread's part and the writer's part. Medians over repetitions.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QTemporaryDir>

#include "playback/player_controller.h"
#include "playback/queue_model.h"
#include "playback/queue_persistence.h"
#include "playback/player_fakes.h"

// Measures two recurring playback costs with Google Benchmark: a controller tick on a playing
// track, and saving a full queue. The tick case drives a PlayerController over a fake engine and a
// hand-moved clock. The two save cases share fillQueue, then split the work: one times taking the
// snapshot and handing it to QueuePersistence, the other times turning a ready snapshot into bytes
// and writing them. main creates the Qt application object first and then runs the registered
// cases.
static void BM_Tick(benchmark::State& state) {
  FakePlayerEngine engine;
  TestSettings settings;
  qint64 now = 100000;
  PlayerController ctl(&engine, {}, [&now] { return now; });
  TrackLoad l;
  l.track.filePath = QStringLiteral("/music/a.mod");
  l.track.title = QStringLiteral("A");
  // Long enough that the position, which gains 0.25 s per iteration, stays far from the end of the
  // track however many iterations run.
  l.track.durationS = 1e9;
  ctl.loadFile(l);
  int notified = 0;
  QObject::connect(&ctl, &PlayerController::changed, [&] { ++notified; });
  for (auto _ : state) {
    // Clock and engine position advance by the same 250 ms, so each tick sees playback that keeps
    // pace with time, with no jump or stall.
    now += 250;
    engine.pos += 0.25;
    ctl.tick();
  }
  benchmark::DoNotOptimize(notified);
}
// With nine repetitions the median is the fifth-smallest result, so a single disturbed run hardly
// moves it.
BENCHMARK(BM_Tick)->Repetitions(9)->ReportAggregatesOnly(true);

// Fills the queue to kQueueCap, odd indexes as online entries and even ones as local tracks, so a
// save covers both kinds. The index goes into ids, titles and file names to keep entries distinct.
static void fillQueue(PlayQueue& q) {
  std::vector<QueueItemPtr> items;
  for (int i = 0; i < kQueueCap; ++i) {
    if (i % 2) {
      items.push_back(q.makeOnline(SearchResult::fromJson(
          QJsonObject{{"song_id", QString("0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0#%1").arg(i)},
                      {"collection", "modland"},
                      {"title", QString("Catalogue song %1").arg(i)},
                      {"filename", QString("song_%1.mod").arg(i)},
                      {"album", "Some album"},
                      {"format_ext", "mod"},
                      {"download_url", "https://example.invalid/files/song.mod"},
                      {"artist_names", QJsonArray{"Someone"}},
                      {"subsong_index", 0},
                      {"track_count", 1},
                      {"subsong_length_ms", 183000}})));
    } else {
      items.push_back(q.makeLocal(TrackRecord::fromMap(
          QVariantMap{{"id", QString::number(i)},
                      {"file_path", QString("/home/user/music/album/track_%1.xm").arg(i)},
                      {"entry_path", ""},
                      {"subsong_idx", 0},
                      {"title", QString("Local track %1").arg(i)},
                      {"artist", "Artist"},
                      {"meta_album", "Album"},
                      {"album_id", ""},
                      {"position", 0},
                      {"duration_s", 201.5},
                      {"format_ext", "xm"},
                      {"subsong_count", 1},
                      {"source", "local"},
                      {"online_id", ""},
                      {"artwork_url", ""},
                      {"is_favorite", 0},
                      {"in_library", 1},
                      {"play_count", 3},
                      {"last_played_at", 1760000000}})));
    }
  }
  q.replace(std::move(items), 1000);
}

// What the UI thread pays per queue change: the saved form of 2,000 entries, handed to
// the coalescing writer.
static void BM_SaveQueueUiThread(benchmark::State& state) {
  QTemporaryDir dir;
  // Declared after dir, so it is destroyed before the temporary directory is removed.
  QueuePersistence store(dir.path(), 60000);
  QueuePersistence* p = &store;
  PlayQueue q;
  fillQueue(q);
  // saved() stays inside the loop because building the snapshot is part of the cost measured.
  for (auto _ : state) p->save(q.saved());
}
BENCHMARK(BM_SaveQueueUiThread)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// What the writer thread pays per coalesced save: the stored form, serialising and the
// atomic, synced write.
static void BM_SaveQueueWrite(benchmark::State& state) {
  QTemporaryDir dir;
  PlayQueue q;
  fillQueue(q);
  // Taken once outside the loop, so the snapshot's cost is left out here.
  const PlayQueue::Saved saved = q.saved();
  const QString path = dir.filePath(QStringLiteral("queue_state.json"));
  // Each pass writes the same path, so from the second one on the file already exists.
  for (auto _ : state) {
    const QByteArray bytes = savedQueueText(saved);
    benchmark::DoNotOptimize(QueuePersistence::writeAtomically(path, bytes));
  }
}
BENCHMARK(BM_SaveQueueWrite)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
