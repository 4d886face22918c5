// Library database at scale: builds 100k tracks, 20k library items, 5k recent albums and
// 1M play events, then prints open + upgrade time, the cost of one logged play, the
// recents query and the first page of library items.
#include "persistence/library_items.h"
#include "persistence/local_db_schema.h"
#include "persistence/play_history.h"
#include "persistence/track_queries.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace localdb;

namespace {

double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

template <typename F>
double medianMs(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer t;
    t.start();
    f();
    times.push_back(ms(t));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void populate(sqlite3* db) {
  // 10k albums of 10 tracks; the newest 5k of them have a recents row.
  constexpr int kAlbums = 10000, kPerAlbum = 10, kRecentAlbums = 5000, kItems = 20000,
                kPlays = 1000000;
  // Building only: a large page cache keeps one big transaction from spilling into the WAL.
  exec(db, "PRAGMA cache_size = -400000");
  transaction(db, [&] {
    for (int a = 0; a < kAlbums; ++a) {
      for (int t = 0; t < kPerAlbum; ++t) {
        UpsertTrack u;
        u.filePath =
            QString("/home/u/.local/share/quaven/documents/online/coll%1/album%2/track%3.mod")
                .arg(a % 40)
                .arg(a)
                .arg(t);
        u.title = QString("Track %1").arg(t);
        u.artist = QString("Artist %1").arg(a % 700);
        u.metaAlbum = QString("Album %1").arg(a);
        u.albumId = QString("album-%1").arg(a);
        u.onlineId = QString("song-%1-%2").arg(a).arg(t);
        u.position = t + 1;
        u.durationS = 180.0;
        u.formatExt = "mod";
        u.source = "online";
        upsertTrack(db, u);
      }
    }
    Statement ins(db,
                  "INSERT INTO library_items (type, ref_id, name, added_at, is_favorite) VALUES "
                  "(?, ?, ?, ?, ?)");
    for (int i = 0; i < kItems; ++i) {
      ins.reset();
      const int a = i % kAlbums, t = i / kAlbums;
      ins.bind({"track", QString("song-%1-%2?subsong=0").arg(a).arg(t), QString("Track %1").arg(t),
                1000000 + i, i % 7 == 0 ? 1 : 0});
      ins.step();
    }
    Statement ra(db,
                 "INSERT INTO recent_albums (album_key, meta_album, album_id, artist, file_path, "
                 "last_played_at) "
                 "VALUES (?, ?, ?, ?, ?, ?)");
    for (int a = 0; a < kRecentAlbums; ++a) {
      ra.reset();
      ra.bind({QString("album-%1").arg(a), QString("Album %1").arg(a), QString("album-%1").arg(a),
               "Artist", QString("/x/album%1/track0.mod").arg(a), 2000000 + a});
      ra.step();
    }
  });
  const Rows ids = query(db, "SELECT id FROM tracks");
  for (int chunk = 0; chunk < kPlays; chunk += 100000) {
    transaction(db, [&] {
      Statement pe(
          db,
          "INSERT INTO play_events (track_id, played_at, played_ms, pushed) VALUES (?, ?, ?, 1)");
      for (int i = chunk; i < chunk + 100000; ++i) {
        pe.reset();
        pe.bind({ids[(qint64(i) * 7919) % ids.size()].value("id"), 1000000 + i, 120000});
        pe.step();
      }
    });
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  }
  exec(db, "PRAGMA cache_size = -2000");
}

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
