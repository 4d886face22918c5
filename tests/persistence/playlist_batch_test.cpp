// Reading a playlist resolves its entries from rows read ahead in batches; it must bind
// every entry exactly as resolving the entries one by one does, adoptions included.
#include "db_fixture.h"
#include "persistence/playlist_entries.h"
#include "persistence/playlists.h"
#include "persistence/track_queries.h"

#include <QSet>

using namespace localdb;

// Keeps two databases with the same contents: db is read through the batched path, ref is resolved
// entry by entry as the yardstick. Files exist just as names in onDisk, so no real file is needed.
class PlaylistBatchTest : public TempDb {
protected:
  void SetUp() override {
    TempDb::SetUp();
    refConn = openDatabase(dir.path() + "/reference.db", env);
    ref = refConn.get();
    renv.roots = AppRoots{"/docs", "/support"};
    // Looks at onDisk on each call, so paths that a test adds later are seen too.
    renv.exists = [this](const QString& p) { return onDisk.contains(p); };
    // The paths left out matter as much: /docs/old/m.mod, /support/old/m2.mod and /docs/g/b.mod
    // have rows in tracks but no file, which forces the resolver past them.
    onDisk = {"/docs/ok.mod",          "/docs/moved/m.mod",    "/docs/online/abc.mod",
              "/docs/online/pack.zip", "/docs/online/def.zip", "/docs/g/c.mod",
              "/docs/g/a.mod",         "/docs/x/Tune_1.mod",   "/docs/local_archives/Tune_1.mod",
              "/docs/new/adopt.mod",   "/docs/multi.sid",      "/support/s/m2.mod",
              "/docs/new/s.mod"};
    for (sqlite3* d : {db, ref}) fill(d);
  }

  // Must write the same rows in the same order to both databases, since the row order decides some
  // of the matches.
  void fill(sqlite3* d) {
    // A null online id is stored as NULL and not as an empty string.
    const auto track = [&](const char* id, const char* path, const char* online, int sub) {
      exec(d,
           "INSERT INTO tracks (id, file_path, subsong_idx, online_id, title) VALUES (?, ?, ?, ?, "
           "?)",
           {id, path, sub, online ? QVariant(online) : QVariant(), QString("T %1").arg(id)});
    };
    track("ok", "/docs/ok.mod", nullptr, 0);
    track("old", "/docs/old/m.mod", nullptr, 0);
    track("new", "/docs/moved/m.mod", nullptr, 0);
    track("zip", "/docs/online/pack.zip", "abc#2",
          2);  // the full id comes first, but is an archive
    track("plain", "/docs/online/abc.mod", "abc", 2);
    track("defzip", "/docs/online/def.zip", "def", 0);
    track("g-missing", "/docs/g/b.mod", "ghi", 0);  // rowid order, not path order, decides
    track("g-second", "/docs/g/c.mod", "ghi", 0);
    track("g-third", "/docs/g/a.mod", "ghi", 0);
    // The archive copy is inserted first, so that plain row order would pick it; the expected
    // result is the file in /docs/x.
    track("tune-arch", "/docs/local_archives/Tune_1.mod", nullptr, 0);
    track("tune", "/docs/x/Tune_1.mod", nullptr, 0);
    // Just subsong 0 has a row. The entry asking for subsong 3 must get a new one for the same
    // file.
    track("multi0", "/docs/multi.sid", nullptr, 0);
    track("s-old", "/support/old/m2.mod", nullptr, 0);
    track("s-new", "/support/s/m2.mod", nullptr, 0);
    exec(d, "INSERT INTO playlists (id, name) VALUES ('p', 'P')");
    // Columns are track_id, song_id, file_path, rel_path and subsong_idx. The order of the entries
    // matters, because some depend on a row that an earlier one adopts.
    const QList<QVariantList> entries{
        {"ok", QVariant(), QVariant(), QVariant(), 0},
        {"old", QVariant(), "/docs/old/m.mod", "moved/m.mod", 0},
        {"old", QVariant(), "/docs/old/m.mod", "moved/m.mod", 0},  // the same stale row twice
        {QVariant(), "abc#2", QVariant(), QVariant(), 2},
        {QVariant(), "def", QVariant(), QVariant(), 0},
        {QVariant(), "ghi", QVariant(), QVariant(), 0},
        {QVariant(), QVariant(), "/elsewhere/Tune_1.mod", QVariant(), 0},
        {QVariant(), QVariant(), "/docs/new/adopt.mod", QVariant(), 0},  // no row yet: adopted …
        {QVariant(), QVariant(), "/docs/new/adopt.mod", QVariant(), 0},  // … then found by path
        {QVariant(), QVariant(), "/docs/multi.sid", QVariant(), 3},      // a sibling subsong
        {"s-old", QVariant(), "/support/old/m2.mod", "s/m2.mod", 0},  // only below the support root
        {QVariant(), "nothing", "/docs/none.mod", "none.mod", 0},
        {QVariant(), "song-s", "/docs/new/s.mod", QVariant(), 0},  // adopted with its song id …
        {QVariant(), "song-s", "/docs/other/gone.mod", QVariant(), 0},  // … which this one finds
    };
    Statement st(d,
                 "INSERT INTO playlist_tracks (playlist_id, track_id, position, song_id, "
                 "file_path, rel_path, "
                 "subsong_idx) VALUES ('p', ?, ?, ?, ?, ?, ?)");
    for (qsizetype i = 0; i < entries.size(); ++i) {
      const QVariantList& e = entries[i];
      // The statement is reused for every entry and has to be reset before new values are bound.
      st.reset();
      st.bind({e[0], double(i + 1), e[1], e[2], e[3], e[4]});
      st.step();
    }
  }

  // Entries as "path#subsong" (ids of adopted rows are random), "-" when unresolved.
  static QStringList bindings(const QList<std::optional<TrackRecord>>& tracks) {
    QStringList out;
    for (const auto& t : tracks)
      out << (t ? t->filePath + "#" + QString::number(t->subsongIdx) : QString("-"));
    return out;
  }
  // Reads back what the bindings left in the table: the entry's own paths, plus the path and
  // subsong of the track it points to. Track ids are left out because adopted rows get different
  // ones in each database.
  static QStringList stored(sqlite3* d) {
    QStringList out;
    for (const Row& r :
         query(d,
               "SELECT p.file_path, p.rel_path, t.file_path AS tp, t.subsong_idx AS ts FROM "
               "playlist_tracks p LEFT JOIN tracks t ON t.id = p.track_id ORDER BY p.position"))
      out << QStringList{text(r.value("file_path")), text(r.value("rel_path")), text(r.value("tp")),
                         text(r.value("ts"))}
                 .join('|');
    return out;
  }

  localdb::Connection refConn;
  // Borrowed from refConn, which has to stay open as long as this is used.
  sqlite3* ref = nullptr;
  ResolveEnv renv;
  QSet<QString> onDisk;
};

// Runs the one-by-one resolution on ref, then the batched read on db, and compares both the
// returned tracks and the stored rows.
TEST_F(PlaylistBatchTest, ReadingAPlaylistBindsAsResolvingEachEntryDoes) {
  // Reference: the entries taken one at a time with single-row reads.
  QList<std::optional<TrackRecord>> expected;
  for (const Row& r :
       query(ref, "SELECT * FROM playlist_tracks WHERE playlist_id = 'p' ORDER BY position")) {
    std::optional<TrackRecord> t;
    if (const auto id = optText(r.value("track_id"))) t = getTrackById(ref, *id);
    // A bound track whose file is gone counts as unbound, so the entry goes through resolution
    // again.
    if (t && !onDisk.contains(t->filePath)) t.reset();
    if (!t) {
      t = resolvePlaylistEntry(ref, r, renv);
      // Binding inside the loop is needed: the second adopt.mod entry and the second song-s entry
      // must find what the earlier ones wrote.
      if (t) bindPlaylistEntry(ref, renv.roots, integer(r.value("id")), *t);
    }
    expected << t;
  }
  const QStringList want = bindings(expected);
  // The reference is checked against literal values first; otherwise a mistake shared by both ways
  // would go unnoticed.
  ASSERT_EQ(want, (QStringList{"/docs/ok.mod#0", "/docs/moved/m.mod#0", "/docs/moved/m.mod#0",
                               "/docs/online/abc.mod#2", "/docs/online/def.zip#0",
                               "/docs/g/c.mod#0", "/docs/x/Tune_1.mod#0", "/docs/new/adopt.mod#0",
                               "/docs/new/adopt.mod#0", "/docs/multi.sid#3", "/support/s/m2.mod#0",
                               "-", "/docs/new/s.mod#0", "/docs/new/s.mod#0"}));

  for (int read = 0; read < 2; ++read) {  // the second read finds everything bound
    QList<std::optional<TrackRecord>> got;
    for (const PlaylistEntry& e : getPlaylistEntryRefs(db, "p", renv)) got << e.track;
    EXPECT_EQ(bindings(got), want) << "read " << read;
    // ref was bound once and is not touched again, so the second round also shows that reading a
    // bound playlist changes nothing in it.
    EXPECT_EQ(stored(db), stored(ref)) << "read " << read;
  }
  // The adopted file got one row, shared by both entries.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE file_path = '/docs/new/adopt.mod'"), 1);
}

// Entry 2 points to o2 at /docs/was/f2.mod, which is gone; its relative path now/f2.mod leads to
// n2. Entry 3 has the same kind of rows, but its new file is missing as well, so it stays
// unresolved.
TEST_F(PlaylistBatchTest, LongPlaylistsReadInChunks) {
  // More stale entries than one IN list may carry, half of them resolvable.
  transaction(db, [&] {
    Statement t(db, "INSERT INTO tracks (id, file_path, subsong_idx) VALUES (?, ?, 0)");
    Statement e(
        db,
        "INSERT INTO playlist_tracks (playlist_id, track_id, position, file_path, rel_path) VALUES "
        "('long', ?, ?, ?, ?)");
    exec(db, "INSERT INTO playlists (id, name) VALUES ('long', 'L')");
    for (int i = 0; i < 1200; ++i) {
      const QString name = QString("f%1.mod").arg(i);
      t.reset();
      t.bind({"o" + QString::number(i), "/docs/was/" + name});
      t.step();
      t.reset();
      t.bind({"n" + QString::number(i), "/docs/now/" + name});
      t.step();
      // Even numbers alone get a file, so good and failing entries alternate throughout every
      // chunk.
      if (i % 2 == 0) onDisk << "/docs/now/" + name;
      e.reset();
      e.bind({"o" + QString::number(i), double(i), "/docs/was/" + name, "now/" + name});
      e.step();
    }
  });
  const auto entries = getPlaylistEntryRefs(db, "long", renv);
  // Unresolved entries are returned too, without a track, so the size is the full 1200.
  ASSERT_EQ(entries.size(), 1200);
  for (int i = 0; i < 1200; ++i) {
    // Checking by index also shows that joining the chunks keeps the playlist's order.
    ASSERT_EQ(entries[i].track.has_value(), i % 2 == 0) << i;
    if (i % 2 == 0) {
      EXPECT_EQ(entries[i].track->id, "n" + QString::number(i));
    }
  }
  // The new bindings must have been written to the table and not merely returned: 600 for the even
  // numbers.
  EXPECT_EQ(
      count(
          "SELECT COUNT(*) FROM playlist_tracks WHERE playlist_id = 'long' AND track_id LIKE 'n%'"),
      600);
}
