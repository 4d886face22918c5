// Library database at scale: builds 100k tracks, 20k library items, 5k recent albums and
// 1M play events, then prints open + upgrade time, the cost of one logged play, the
// recents query and the first page of library items.
#include "persistence/library_items.h"
#include "persistence/local_db_schema.h"
#include "persistence/play_history.h"
#include "persistence/track_queries.h"
#include "median_time.h"
#include "synthetic_library.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace localdb;

namespace {

double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

void populate(sqlite3* db) { populateSyntheticLibrary(db); }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString path = dir.path() + "/quaven_local.db";
  MigrationEnv env;
  env.appSupportDir = dir.path();
  env.log = [](const QString&) {};

  QElapsedTimer build;
  build.start();
  {
    Connection conn = openDatabase(path, env);
    populate(conn.get());
    // Pretend an older release wrote it, so that opening runs the last steps of the ladder.
    exec(conn.get(), "PRAGMA user_version = 60");
  }
  std::printf("build synthetic library: %.0f ms\n", ms(build));

  QElapsedTimer t;
  t.start();
  Connection conn = openDatabase(path, env);
  std::printf("open + migrate 60->77 (100k tracks, 1M plays): %.1f ms\n", ms(t));
  sqlite3* db = conn.get();
  {
    conn.reset();
    t.restart();
    conn = openDatabase(path, env);
    db = conn.get();
    std::printf("open at 77: %.1f ms\n", ms(t));
  }

  constexpr int kPlays = 500;
  t.restart();
  for (int i = 0; i < kPlays; ++i) {
    UpsertTrack u;
    u.filePath = QString("/home/u/.local/share/quaven/documents/online/coll%1/album%2/track%3.mod")
                     .arg(i * 3 % 10000 % 40)
                     .arg(i * 3 % 10000)
                     .arg(i % 10);
    u.title = QString("Track %1").arg(i % 10);
    u.formatExt = "mod";
    u.durationS = 180.0;
    const QString id = upsertTrack(db, u);
    recordPlay(db, id, "openmpt", 3000000 + i);
  }
  std::printf("upsertTrack + recordPlay: %.3f ms per play (autocommit, WAL)\n", ms(t) / kPlays);

  const auto recents = getRecentEntries(db);
  const auto albumEntries =
      std::count_if(recents.begin(), recents.end(), [](const RecentEntry& e) { return e.isAlbum; });
  std::printf("recents query (%d rows, %d albums): %.2f ms median (goal <= 100 ms)\n",
              int(recents.size()), int(albumEntries),
              medianMs(21, [&] { (void)getRecentEntries(db); }));
  std::printf(
      "first page of library items (100 of 20k): %.2f ms median (goal <= 50 ms)\n",
      medianMs(21, [&] { (void)getLibraryItems(db, std::nullopt, std::nullopt, false, 100, 0); }));
  std::printf("all 20k library items: %.1f ms median\n",
              medianMs(5, [&] { (void)getLibraryItems(db); }));
  return 0;
}
