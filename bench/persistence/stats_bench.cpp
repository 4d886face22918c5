// Statistics page, bulk deletion and playlist resolution at scale: 100k tracks and 1M
// plays; 2,000 tracks deleted under a folder that 50k playlist entries point into; a
// 2,500-entry playlist whose files moved. Prints median wall times in milliseconds; a
// statistics page is timed from a changed database, so it pays for its own shared reads.
//
// Building the library takes minutes: with QUAVEN_BENCH_CACHE=<file> the built database
// is kept in that file and copied in on later runs (delete it after changing populate()).
// Arguments name the parts to run (stats, delete, resolve); none runs all.
#include "persistence/listening_stats.h"
#include "persistence/local_db_schema.h"
#include "persistence/local_files.h"
#include "persistence/playlist_entries.h"
#include "persistence/playlists.h"
#include "median_time.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace localdb;

namespace {

// A cached database keeps the sizes it was built with, so after changing these delete the cache
// file too. The counts in the delete and resolve parts are literals in their loops.
constexpr int kTracks = 100000, kPlays = 1000000;

// Fills the track and play tables in one transaction, which spares a commit per row. The fixed
// seed makes each build hold the same rows.
void populate(sqlite3* db, const QString& docs) {
  // A negative cache_size counts KiB, so this is about 400 MB of page cache. It belongs to this
  // connection and is not stored in the file.
  exec(db, "PRAGMA cache_size = -400000");
  QRandomGenerator rng(42);
  const char* backends[] = {"openmpt", "gme", "sidplay", "adplug", "ffmpeg"};
  const char* formats[] = {"mod", "xm", "sid", "vgm", "mp3"};
  transaction(db, [&] {
    Statement t(db,
                "INSERT INTO tracks (id, file_path, subsong_idx, title, artist, meta_album, "
                "album_id, duration_s, "
                "format_ext, source, online_id) VALUES (?, ?, 0, ?, ?, ?, ?, 180.0, ?, ?, ?)");
    for (int i = 0; i < kTracks; ++i) {
      // Ten consecutive tracks form an album, and three of four tracks are online. Track 25 is
      // online in album 2 with online_id song-25; track 24 shares the album title but is local, so
      // its album_id and online_id are null.
      const int album = i / 10;
      const bool online = i % 4 != 0;
      // SQLite refuses new bindings on a statement that has been stepped until it is reset.
      t.reset();
      t.bind({QString("t%1").arg(i),
              online ? QString("%1/online/coll%2/album%3/%4.mod")
                           .arg(docs)
                           .arg(album % 40)
                           .arg(album)
                           .arg(i)
                     : QString("%1/local/%2.mod").arg(docs).arg(i),
              QString("Track %1").arg(i), QString("Artist %1").arg(album % 700),
              QString("Album %1").arg(album),
              online ? QVariant(QString("album-%1").arg(album)) : QVariant(), formats[i % 5],
              online ? "online" : "local",
              online ? QVariant(QString("song-%1").arg(i)) : QVariant()});
      t.step();
    }
    Statement p(
        db,
        "INSERT INTO play_events (track_id, played_at, played_ms, backend) VALUES (?, ?, ?, ?)");
    const qint64 start = 1600000000;
    for (int i = 0; i < kPlays; ++i) {
      p.reset();
      // One draw decides two things: below 10 leaves played_ms null, about a tenth of the plays,
      // and r % 5 picks the backend. So 7 gives a sidplay play without a length, 12 a sidplay play
      // with one.
      const int r = int(rng.bounded(100));
      // Play times are drawn at random over three years, so ids do not follow time order.
      p.bind({QString("t%1").arg(rng.bounded(kTracks)),
              start + qint64(rng.bounded(3 * 365 * 86400)),
              r < 10 ? QVariant() : QVariant(qint64(rng.bounded(2000, 300000))), backends[r % 5]});
      p.step();
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // Declared before the connection, so it is destroyed after it: the database is closed before its
  // directory is removed.
  QTemporaryDir dir;
  const QString docs = dir.path() + "/docs";
  MigrationEnv env;
  env.appSupportDir = dir.path() + "/support";
  const QString dbPath = dir.path() + "/quaven_local.db";
  const QString cache = qEnvironmentVariable("QUAVEN_BENCH_CACHE");
  // The copy has to come before openDatabase, because QFile::copy does not overwrite an existing
  // file. If it fails, cached is false and the library is built as usual.
  const bool cached = !cache.isEmpty() && QFile::exists(cache) && QFile::copy(cache, dbPath);
  Connection conn = openDatabase(dbPath, env);
  sqlite3* db = conn.get();
  if (cached) {
    std::printf("library copied from %s\n", qPrintable(cache));
  } else {
    QElapsedTimer build;
    build.start();
    populate(db, docs);
    // The planner statistics are stored in the database, so a cached copy carries them along.
    exec(db, "ANALYZE");
    std::printf("built %d tracks, %d plays in %.0f ms\n", kTracks, kPlays,
                build.nsecsElapsed() / 1e6);
    if (!cache.isEmpty()) {
      // Moves what is still in the write-ahead log into the main file, since only that file is
      // copied to the cache.
      query(db, "PRAGMA wal_checkpoint(TRUNCATE)");
      // QFile::copy would fail on a cache file that is already there.
      QFile::remove(cache);
      QFile::copy(dbPath, cache);
    }
  }

  // Times the whole page first, then each query alone. Despite its name, all holds whichever
  // window the caller passes; the default is an empty one.
  const auto page = [&](bool merged, const char* what, const StatsWindow& all = {}) {
    struct Step {
      const char* name;
      std::function<void()> run;
    };
    const Step steps[] = {
        {"overview", [&] { statsOverview(db, all, merged); }},
        {"top tracks", [&] { statsTopTracks(db, all, 5, std::nullopt, merged); }},
        {"top albums", [&] { statsTopAlbums(db, all, 5, merged); }},
        {"top artists", [&] { statsTopArtists(db, all, 5, merged); }},
        {"engines", [&] { statsTopEngines(db, all, merged); }},
        {"formats", [&] { statsTopFormats(db, all, merged); }},
        {"collections", [&] { statsTopCollections(db, all, merged); }},
        {"timeline", [&] { statsTimeline(db, true, all, merged); }},
        {"months", [&] { statsMonths(db, merged); }},
    };
    // Each load follows a change (a play recorded), so none reuses what the last one read.
    const auto touch = [&] { exec(db, "UPDATE play_events SET pushed = pushed WHERE id = 1"); };
    // The small update is inside the timed step, so its cost is part of the total.
    const double total = medianMs(3, [&] {
      touch();
      for (const Step& s : steps) s.run();
    });
    std::printf(
        "statistics page, %s: %.1f ms median of 3 (target <= 1000)\n  each step alone, after the "
        "first:",
        what, total);
    // No update runs between these, so each step reads an unchanged database, unlike the page
    // total above.
    for (const Step& s : steps) std::printf(" %s %.0f", s.name, medianMs(3, s.run));
    std::printf(" ms\n");
  };
  // The parts run in the fixed order below whatever the order of the arguments, on one database,
  // so rows added by one are there for the next. An unknown name matches nothing.
  QStringList parts = app.arguments().mid(1);
  if (parts.isEmpty()) parts = {"stats", "delete", "resolve"};
  if (parts.contains("stats")) {
    page(false, "all time, local only");
    // Runs before the account rows are inserted below; the cache was also saved before them.
    page(true, "all time, merged, no account history");
    // Plays span 2020-09-13 .. 2023-09-13: the last 30 days of them.
    page(false, "30 days, local only",
         {QDateTime::fromSecsSinceEpoch(1600000000 + 3 * 365 * 86400 - 30 * 86400),
          QDateTime::fromSecsSinceEpoch(1600000000 + 3 * 365 * 86400)});
    // The account mirror: 300k plays of the last year over 30k songs, each with its metadata.
    transaction(db, [&] {
      // A generator of its own keeps the account rows the same whether the library was built or
      // copied.
      QRandomGenerator rng(7);
      Statement m(
          db,
          "INSERT INTO account_track_meta (song_id, subsong_idx, title, artist, album, album_id, "
          "collection, format_ext, duration_s) VALUES (?, 0, ?, ?, ?, ?, ?, 'mod', 150.0)");
      for (int i = 0; i < 30000; ++i) {
        m.reset();
        // Ids run song-1, song-4, song-7 up to song-89998. Every fourth, such as song-4, falls on
        // a local track without an online_id, so 22,500 of the 30,000 match a library track.
        m.bind({QString("song-%1").arg(i * 3 + 1), QString("Remote %1").arg(i),
                QString("Artist %1").arg(i % 900), QString("Album %1").arg(i / 8),
                QString("album-%1").arg(i / 8), QString("coll%1").arg(i % 30)});
        m.step();
      }
      // A random repeat that breaks a uniqueness constraint is skipped instead of failing the
      // transaction, so slightly fewer than 300,000 rows may be stored.
      Statement a(db,
                  "INSERT OR IGNORE INTO account_play_events (kind, song_id, subsong_idx, "
                  "played_at, played_ms, "
                  "backend) VALUES ('song', ?, 0, ?, ?, ?)");
      const char* backends[] = {"openmpt", "gme", "sidplay"};
      for (int i = 0; i < 300000; ++i) {
        a.reset();
        const int r = int(rng.bounded(100));
        // Draws from the same id series as the metadata above, so each play has its metadata row.
        // The times fall in the last of the three years.
        a.bind({QString("song-%1").arg(rng.bounded(30000) * 3 + 1),
                1600000000 + 2 * 365 * 86400 + qint64(rng.bounded(365 * 86400)),
                r < 10 ? QVariant() : QVariant(qint64(rng.bounded(2000, 300000))),
                backends[r % 3]});
        a.step();
      }
    });
    // Refreshes the planner statistics now that the account tables have rows.
    exec(db, "ANALYZE");
    page(true, "all time, merged, 300k account plays");
  }

  if (parts.contains("delete")) {
    // 2,000 tracks under one folder, 50k playlist entries pointing at them.
    const QString purge = docs + "/purge";
    transaction(db, [&] {
      Statement t(db,
                  "INSERT INTO tracks (id, file_path, subsong_idx, title) VALUES (?, ?, 0, 'x')");
      for (int i = 0; i < 2000; ++i) {
        t.reset();
        t.bind({QString("p%1").arg(i), QString("%1/%2.mod").arg(purge).arg(i)});
        t.step();
      }
      for (int pl = 0; pl < 50; ++pl) {
        const QString id = createPlaylist(db, QString("P%1").arg(pl));
        Statement e(db,
                    "INSERT INTO playlist_tracks (playlist_id, track_id, position, file_path) "
                    "VALUES (?, ?, ?, ?)");
        for (int i = 0; i < 1000; ++i) {
          e.reset();
          // Even playlists get p0 to p999 and odd ones p1000 to p1999, so each track is in 25
          // playlists. For playlist 3, i = 5: 3005 % 2000 gives p1005.
          e.bind({id, QString("p%1").arg((pl * 1000 + i) % 2000), double(i + 1),
                  QString("%1/x.mod").arg(purge)});
          e.step();
        }
      }
    });
    QElapsedTimer del;
    del.start();
    // Timed once, not as a median: the rows are gone after the first run.
    const int deleted = deleteEntriesUnderPath(db, purge);
    std::printf(
        "deleteEntriesUnderPath: %d tracks, 50k entries unbound: %.1f ms (target <= 1000)\n",
        deleted, del.nsecsElapsed() / 1e6);
  }
  if (parts.contains("resolve")) {
    // 2,500 entries bound to rows whose files moved; the new files exist on disk.
    const AppRoots roots{docs, env.appSupportDir};
    // Opening a file for writing does not create its directory.
    QDir().mkpath(docs + "/moved");
    const QString pl = createPlaylist(db, "Moved");
    transaction(db, [&] {
      Statement t(db,
                  "INSERT INTO tracks (id, file_path, subsong_idx, title) VALUES (?, ?, 0, 'm')");
      Statement e(db,
                  "INSERT INTO playlist_tracks (playlist_id, track_id, position, file_path, "
                  "rel_path) VALUES (?, ?, "
                  "?, ?, ?)");
      for (int i = 0; i < 2500; ++i) {
        const QString name = QString("m%1.mod").arg(i);
        QFile f(docs + "/moved/" + name);
        // Creates an empty file, closed when f goes out of scope; the lookup below is given only
        // an existence check.
        f.open(QIODevice::WriteOnly);
        t.reset();
        t.bind({"old" + QString::number(i), docs + "/old/" + name});
        t.step();
        t.reset();
        t.bind({"new" + QString::number(i), docs + "/moved/" + name});
        t.step();
        e.reset();
        // The entry is bound to the old row and the old path, where no file is created; only
        // rel_path leads to the new one. For i = 7 it holds old7 and docs/old/m7.mod, with
        // moved/m7.mod relative to docs.
        e.bind({pl, "old" + QString::number(i), double(i + 1), docs + "/old/" + name,
                "moved/" + name});
        e.step();
      }
    });
    const ResolveEnv renv{roots, regularFileExists};
    QElapsedTimer res;
    res.start();
    // The first read is timed by itself, apart from the repeats below, so that a median does not
    // hide its cost.
    const auto entries = getPlaylistEntryRefs(db, pl, renv);
    const double first = res.nsecsElapsed() / 1e6;
    const qsizetype bound = std::count_if(entries.begin(), entries.end(),
                                          [](const auto& e) { return e.track.has_value(); });
    const double again = medianMs(3, [&] { getPlaylistEntryRefs(db, pl, renv); });
    std::printf(
        "resolve 2,500 moved entries: %.1f ms (%lld bound; target <= 200), read again: %.1f ms\n",
        first, qint64(bound), again);
  }
  return 0;
}
