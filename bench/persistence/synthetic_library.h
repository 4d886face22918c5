#pragma once
// The synthetic library of the persistence benchmarks, for every benchmark that needs a
// large library: 100k tracks in 10k albums of 10, 20k library items (tracks, every seventh a
// favourite), 5k recent albums and a number of play events (1M by default).

#include "persistence/local_db_schema.h"
#include "persistence/sqlite_db.h"
#include "persistence/track_queries.h"

namespace localdb {

inline void populateSyntheticLibrary(sqlite3* db, int plays = 1000000) {
  // 10k albums of 10 tracks; the newest 5k of them have a recents row.
  constexpr int kAlbums = 10000, kPerAlbum = 10, kRecentAlbums = 5000, kItems = 20000;
  const int kPlays = plays;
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

}  // namespace localdb
