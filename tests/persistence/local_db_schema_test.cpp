/*
 * Checks how the database file is created, migrated, refused and recovered, first on bare
 * connections and then through LocalDb. A freshly created file is the yardstick: a migrated or
 * re-created one must give the same schema snapshot. The LocalDb tests then look at what surrounds
 * the file: a broken one is moved aside and the sync cursors are cleared, while a newer or locked
 * one stays in place. Connections are often closed on purpose before a file is inspected or opened
 * again, so their scopes and resets matter.
 */
#include "db_fixture.h"
#include "persistence/local_db.h"
#include "persistence/preference_store.h"
#include "persistence/user_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace localdb;

namespace {

// Tables with their columns (as a set), indexes and triggers with their SQL.
QStringList schemaSnapshot(sqlite3* db) {
  // Builds one line of text for each table, index and trigger, so that two schemas can be compared
  // as lists and a failure names the differing object.
  QStringList out;
  for (const Row& r : query(db,
                            "SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE "
                            "'sqlite_%' ORDER BY type, name")) {
    const QString type = text(r["type"]), name = text(r["name"]);
    if (type == "table") {
      QStringList cols;
      for (const Row& c : query(db, "PRAGMA table_info(" + name + ")"))
        cols << QString("%1 %2 nn=%3 d=%4 pk=%5")
                    .arg(text(c["name"]), text(c["type"]), text(c["notnull"]),
                         text(c["dflt_value"]), text(c["pk"]));
      // Columns are sorted because ALTER TABLE appends new ones at the end: a migrated table may
      // have the same columns as a fresh one in another order.
      cols.sort();
      QStringList fks;
      for (const Row& f : query(db, "PRAGMA foreign_key_list(" + name + ")"))
        fks << QString("%1->%2.%3 %4")
                   .arg(text(f["from"]), text(f["table"]), text(f["to"]), text(f["on_delete"]));
      fks.sort();
      out << "table " + name + ": " + cols.join(", ") + " | " + fks.join(", ");
    } else {
      // Only the white space of the SQL is evened out, so an index or trigger that is worded
      // differently counts as a difference.
      out << type + " " + name + ": " + text(r["sql"]).simplified();
    }
  }
  return out;
}

// The shape of a version-1 file: what the ladder's steps assume of it.
void buildVersion1(sqlite3* db) {
  // The rows are chosen for what a table rebuild could lose. Play events and playlist entries
  // refer to tracks with ON DELETE CASCADE, so dropping the old tracks table with foreign keys on
  // would delete them too.
  execScript(db, R"(
    CREATE TABLE albums (id TEXT PRIMARY KEY, name TEXT, file_path TEXT, play_count INTEGER NOT NULL DEFAULT 0,
      last_played_at INTEGER);
    CREATE INDEX idx_albums_file_path ON albums(file_path);
    CREATE INDEX idx_albums_last_played ON albums(last_played_at DESC);
    CREATE TABLE tracks (id TEXT PRIMARY KEY, album_id TEXT REFERENCES albums(id), file_path TEXT NOT NULL,
      entry_path TEXT NOT NULL DEFAULT '', subsong_idx INTEGER NOT NULL DEFAULT 0, title TEXT, artist TEXT,
      meta_album TEXT, position INTEGER, duration_s REAL, format_ext TEXT, source TEXT NOT NULL DEFAULT 'local',
      online_id TEXT, is_favorite INTEGER NOT NULL DEFAULT 0, in_library INTEGER NOT NULL DEFAULT 0,
      library_added_at INTEGER, play_count INTEGER NOT NULL DEFAULT 0, last_played_at INTEGER,
      UNIQUE (file_path, entry_path, subsong_idx));
    CREATE TABLE play_events (id INTEGER PRIMARY KEY AUTOINCREMENT,
      track_id TEXT NOT NULL REFERENCES tracks(id) ON DELETE CASCADE, played_at INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE playlists (id TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))), name TEXT NOT NULL,
      description TEXT, created_at INTEGER NOT NULL DEFAULT 0, updated_at INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE playlist_tracks (id INTEGER PRIMARY KEY AUTOINCREMENT,
      playlist_id TEXT NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
      track_id TEXT NOT NULL REFERENCES tracks(id) ON DELETE CASCADE, position REAL NOT NULL,
      added_at INTEGER NOT NULL DEFAULT 0);
    INSERT INTO albums (id, name) VALUES ('al1', 'Album');
    INSERT INTO tracks (id, album_id, file_path, title, meta_album, play_count, last_played_at)
      VALUES ('t1', 'al1', '/music/a.mod', 'A', 'Album', 2, 200), ('t2', NULL, '/music/b.mod', 'B', NULL, 1, 100);
    INSERT INTO play_events (track_id, played_at) VALUES ('t1', 100), ('t1', 200), ('t2', 100);
    INSERT INTO playlists (id, name) VALUES ('p1', 'Mix');
    INSERT INTO playlist_tracks (playlist_id, track_id, position) VALUES ('p1', 't1', 1), ('p1', 't2', 2);
    PRAGMA user_version = 1;
  )");
}

class SchemaTest : public TempDb {};

TEST_F(SchemaTest, FreshDatabaseIsVersion80WithItsObjectsAndPragmas) {
  // The numbers of tables, triggers and creation statements are fixed here on purpose, so adding
  // or dropping an object means changing them along with the schema version.
  EXPECT_EQ(userVersion(db), 80);
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"),
      24);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 10);
  for (const char* idx : {"idx_tracks_last_played", "idx_outbox_item", "idx_sid_info_md5",
                          "idx_pm_playlist_items_order", "idx_recent_albums_album",
                          "idx_library_items_album", "idx_playlist_tracks_track"})
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?", {idx}),
              1)
        << idx;
  EXPECT_EQ(text(queryValue(db, "PRAGMA journal_mode")), "wal");
  // SQLite keeps this setting for each connection and not in the file, so every opening has to
  // switch it on.
  EXPECT_EQ(count("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(creationStatements().size(), 52);
}

TEST_F(SchemaTest, Version1FileMigratesToTheFreshSchemaKeepingPlaysAndPlaylists) {
  const QString oldPath = dir.path() + "/old.db";
  {
    // The block closes this connection before openDatabase gets the file.
    Connection old = openConnection(oldPath);
    buildVersion1(old.get());
  }
  OpenOutcome outcome{};
  Connection migrated = openDatabase(oldPath, env, &outcome);
  EXPECT_EQ(outcome, OpenOutcome::Upgraded);
  EXPECT_EQ(userVersion(migrated.get()), 80);
  // db is the fixture's freshly created file, so this compares the end of the migration ladder
  // with the creation statements.
  EXPECT_EQ(schemaSnapshot(migrated.get()), schemaSnapshot(db));
  // Table rebuilds ran with foreign keys off: nothing cascaded away.
  EXPECT_EQ(integer(queryValue(migrated.get(), "SELECT COUNT(*) FROM play_events")), 3);
  EXPECT_EQ(integer(queryValue(migrated.get(), "SELECT COUNT(*) FROM playlist_tracks")), 2);
  EXPECT_EQ(integer(queryValue(migrated.get(), "SELECT play_count FROM tracks WHERE id = 't1'")),
            2);
  // Switching foreign keys back on does not check existing rows, so references broken by a rebuild
  // would show only here.
  EXPECT_TRUE(query(migrated.get(), "PRAGMA foreign_key_check").isEmpty());
  EXPECT_EQ(integer(queryValue(migrated.get(), "PRAGMA foreign_keys")), 1);
}

TEST_F(SchemaTest, NewerVersionIsRefusedAndLeftUntouched) {
  // One above the version this build creates, which is 80.
  exec(db, "PRAGMA user_version = 81");
  conn.reset();
  try {
    openDatabase(path, env);
    FAIL() << "a newer file was opened";
  } catch (const DbError& e) {
    // The error must not look like that of a broken file, because a file taken for broken is moved
    // aside and replaced.
    EXPECT_FALSE(isBrokenFileError(e));
    EXPECT_NE(QString(e.what()).indexOf("newer"), -1);
  }
  Connection check = openConnection(path);
  EXPECT_EQ(userVersion(check.get()), 81);
}

// A creation interrupted at any point leaves no database behind, only what the next
// opening clears away before it creates the whole file.
TEST_F(SchemaTest, AnInterruptedCreationLeavesNoDatabaseAndTheNextOpeningCreatesIt) {
  const QString fresh = dir.path() + "/fresh.db";
  const auto write = [](const QString& file, const QByteArray& content) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  };
  // Lists whatever lies beside the new file under its name, such as logs and half-built copies,
  // hidden files included.
  const auto leftovers = [&] {
    return QDir(dir.path()).entryList({"fresh.db*"}, QDir::Files | QDir::Hidden).join(", ");
  };
  MigrationEnv failing = env;
  // Stops the creation at index 20 of the 52 statements, when part of the schema has already been
  // built.
  failing.beforeCreationStatement = [](int i) {
    if (i == 20) throw DbError("interrupted");
  };
  EXPECT_THROW(openDatabase(fresh, failing), DbError);
  EXPECT_EQ(QFileInfo(fresh).size(), 0);  // none, or one with no page

  // What a process killed while creating leaves: an empty file, an empty log, a half-built
  // file beside it.
  struct Case {
    const char* name;
    QStringList files;
  };
  for (const Case& c : {Case{"nothing", {}}, Case{"empty file", {"fresh.db"}},
                        Case{"empty log", {"fresh.db", "fresh.db-wal"}},
                        Case{"half-built", {"fresh.db.creating", "fresh.db.creating-journal"}}}) {
    SCOPED_TRACE(c.name);
    for (const QString& f : QDir(dir.path()).entryList({"fresh.db*"}, QDir::Files))
      QFile::remove(dir.filePath(f));
    // Files with "creating" in their name get 2048 bytes of junk and the others stay empty, so the
    // opening has to cope with half-built files it cannot read.
    for (const QString& f : c.files)
      write(dir.filePath(f), f.contains("creating") ? QByteArray(2048, 'x') : QByteArray());
    OpenOutcome outcome{};
    {
      // Closed at the end of this block, because the last connection to close removes the -wal and
      // -shm files, which the list of leftovers would otherwise show.
      Connection created = openDatabase(fresh, env, &outcome);
      EXPECT_EQ(outcome, OpenOutcome::Created);
      EXPECT_EQ(schemaSnapshot(created.get()), schemaSnapshot(db));
      EXPECT_EQ(userVersion(created.get()), kSchemaVersion);
      EXPECT_EQ(text(queryValue(created.get(), "PRAGMA journal_mode")), "wal");
    }
    EXPECT_EQ(leftovers(), "fresh.db");
    // The second opening finds a finished file and must not create it again, hence Opened instead
    // of Created.
    openDatabase(fresh, env, &outcome);
    EXPECT_EQ(outcome, OpenOutcome::Opened);
  }
}

TEST_F(SchemaTest, FailingStepRollsBackAndKeepsTheFile) {
  // A file that says version 60 but lacks this table makes a step between 60 and 80 fail.
  exec(db, "DROP TABLE library_items");
  exec(db, "INSERT INTO tracks (id, file_path) VALUES ('keep', '/x.mod')");
  exec(db, "PRAGMA user_version = 60");
  conn.reset();
  EXPECT_THROW(openDatabase(path, env), DbError);
  Connection check = openConnection(path);
  // The version is still 60 and the track is still there, so a later attempt starts from the same
  // state.
  EXPECT_EQ(userVersion(check.get()), 60);
  EXPECT_EQ(integer(queryValue(check.get(), "SELECT COUNT(*) FROM tracks")), 1);
}

TEST_F(SchemaTest, GuardedRepairFailureIsLoggedAndTheLadderGoesOn) {
  exec(db, "DROP TABLE library_items");  // steps 65 and 66 read it
  // These two steps catch their own error and log it. If they let it out, as the unguarded steps
  // do, the call would throw and the test would fail.
  runMigrationStep(db, 65, env);
  runMigrationStep(db, 66, env);
  EXPECT_TRUE(logs.join("\n").contains("mig 65 failed"));
  EXPECT_TRUE(logs.join("\n").contains("mig 66 failed"));
}

// Steps that transform data, each on a small fixture in a version-77 file.
TEST_F(SchemaTest, DataStepsTable) {
  struct Case {
    int step;
    const char* fixture;
    const char* check;  // a query answering one row: expected text in column 0
    const char* expected;
  };
  // Step 14 clears the NSF length 300.2 in either spelling of the format and keeps 301. Step 15
  // folds k2, which has no album id, into k1 from the same folder, while k3 lies in another folder
  // and stays. Step 17 gives bare track references "?subsong=0" and merges "s1" into the existing
  // "s1?subsong=0", taking over the favourite and its time. Step 41 replaces album names by ids,
  // and item 3 then falls together with item 2.
  const std::vector<Case> cases = {
      {14,
       "INSERT INTO tracks (id, file_path, format_ext, duration_s) VALUES "
       "('a','/a.nsf','NSF',300.2),('b','/b.nsf','nsf',301)",
       "SELECT group_concat(COALESCE(duration_s, 'null')) FROM (SELECT duration_s FROM tracks "
       "ORDER BY id)",
       "null,301.0"},
      {15,
       "INSERT INTO recent_albums (album_key, meta_album, album_id, file_path, last_played_at) "
       "VALUES "
       "('k1','Alb','id1','/m/x/1.mod',10),('k2','Alb',NULL,'/m/x/2.mod',99),('k3','Alb',NULL,'/m/"
       "y/3.mod',5)",
       "SELECT group_concat(album_key) FROM (SELECT album_key FROM recent_albums ORDER BY "
       "album_key)",
       "k1,k3"},
      {17,
       "INSERT INTO library_items (type, ref_id, name, is_favorite, favorited_at) VALUES "
       "('track','s1',  'n',1,50),('track','s1?subsong=0','n',0,NULL),('track','s2','n',0,NULL)",
       "SELECT group_concat(ref_id || ':' || is_favorite || ':' || COALESCE(favorited_at,'-')) "
       "FROM "
       "(SELECT * FROM library_items ORDER BY ref_id)",
       "s1?subsong=0:1:50,s2?subsong=0:0:-"},
      {41,
       "INSERT INTO library_items (id, type, ref_id, name, album_id) VALUES "
       "('1','album','Name A','A','uuid-a'),('2','album','uuid-b','B',NULL),('3','album','Name "
       "B','B','uuid-b')",
       "SELECT group_concat(ref_id) FROM (SELECT ref_id FROM library_items ORDER BY id)",
       "uuid-a,uuid-b"},
      {49,
       "INSERT INTO tracks (id, file_path, subsong_idx, online_id, subsong_count) VALUES "
       "('p3','/gone.sid',3,'s',3),('p2','/present.sid',2,'s',3),('h3','/"
       "h.sid',0,'s#3',NULL),('h2','/h.sid',1,'s#2',NULL)",
       "SELECT group_concat(id) FROM (SELECT id FROM tracks ORDER BY id)", "h2,h3,p2"},
      {71,
       "INSERT INTO tracks (id, file_path, title) VALUES ('a','/a','Song (Remix) "
       "(Remix)'),('b','/b','X (1) (1) (1)'),"
       "('c','/c','Y (a) (b)')",
       "SELECT group_concat(title, '|') FROM (SELECT title FROM tracks ORDER BY id)",
       "Song (Remix)|X (1)|Y (a) (b)"},
      {72,
       "INSERT INTO tracks (id, file_path, local_origin) VALUES "
       "('t','/imp/a.mod','picker'),('u','/imp/b.mod','drop');"
       "INSERT INTO library_items (type, ref_id, name) VALUES ('track','/imp/a.mod?subsong=0','a'),"
       "('track','/imp/b.mod?subsong=0','b'),('track','/imp/b.mod','b')",
       "SELECT group_concat(ref_id) FROM (SELECT ref_id FROM library_items ORDER BY ref_id)",
       "/imp/a.mod,/imp/b.mod"},
      {75,
       "INSERT INTO tracks (id, file_path, source, artwork_url) VALUES "
       "('a','/m/my_dir/a.mod','local','/m/my_dir/cover.png'),('b','/m/myXdir/b.mod','local','/m/"
       "my_dir/cover.png'),"
       "('c','/m/Foo/c.mod','local','/m/foo/cover.png'),('d','/m/x/d.mod','local','https://h/"
       "x.png')",
       "SELECT group_concat(COALESCE(artwork_url,'null'), '|') FROM (SELECT artwork_url FROM "
       "tracks ORDER BY id)",
       "/m/my_dir/cover.png|null|null|https://h/x.png"},
  };
  // Each step is called by itself on the fixture's fresh file, so it meets tables in their present
  // shape and not in that of the version it was written for.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    // Rows of an earlier case would otherwise appear in the result of the next.
    for (const char* t : {"tracks", "library_items", "recent_albums"})
      exec(db, QString("DELETE FROM ") + t);
    execScript(db, c.fixture);
    // This matters for step 49: p3 goes because its file is gone, and p2 stays because
    // "/present.sid" exists. The rows h2 and h3 stay although "/h.sid" is reported absent as well.
    env.fileExists = [](const QString& p) { return p == "/present.sid"; };
    runMigrationStep(db, c.step, env);
    // Step 71 shortens "X (1) (1) (1)" to "X (1)" but leaves "(a) (b)", as these differ. Step 72
    // makes the references bare, so the two forms of b become one. Step 75 keeps a local cover
    // only if it lies in the track's own folder, compared exactly: "my_dir" is not "myXdir" and
    // "Foo" is not "foo". The web address is left alone.
    EXPECT_EQ(text(queryValue(db, c.check)), QString(c.expected));
  }
}

// A ghost import (its name is in the imports folder, its own file is gone) loses its rows
// and every library item of it, subsong forms included, whatever characters its path holds.
TEST_F(SchemaTest, GhostImportsGoWithTheirSubsongItemsInAnyScript) {
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/local"));
  // This file shares its name with the ghosts below but lies in another folder. The predicate that
  // follows denies every file, so the ghosts' own paths count as gone.
  QFile imported(dir.path() + "/local/x.mod");
  ASSERT_TRUE(imported.open(QIODevice::WriteOnly));
  imported.close();
  env.fileExists = [](const QString&) { return false; };
  // QString counts UTF-16 units and SQLite counts characters: "/d/𝄞𝄞" has 7 of the former and 5 of
  // the latter. A prefix length measured on one side and used on the other would cut at the wrong
  // place and miss the subsong items.
  for (const char* folder : {"/d/Music", "/d/Chansons à écouter", "/d/🎵 Songs", "/d/𝄞𝄞"}) {
    const QString ghost = QString::fromUtf8(folder) + "/local/x.mod";
    SCOPED_TRACE(ghost.toStdString());
    exec(db, "INSERT INTO tracks (id, file_path) VALUES ('g', ?)", {ghost});
    for (const QString& ref : {ghost, ghost + "?subsong=0", ghost + "?subsong=12"})
      exec(db, "INSERT INTO library_items (type, ref_id, name) VALUES ('track', ?, 'x')", {ref});
    runMigrationStep(db, 64, env);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_items"), 0);
    // Clears what a failed round may have left, so that one bad folder name does not fail the next
    // ones too.
    exec(db, "DELETE FROM library_items");
  }
}

TEST_F(SchemaTest, VacuumIntoTakesThePathAsAParameter) {
  const QString dest = dir.path() + "/it's a copy.db";
  exec(db, "INSERT INTO tracks (id, file_path) VALUES ('a', '/a')");
  // The apostrophe in the file name would end a quoted SQL string early if the path were pasted
  // into the statement; as a bound value it is plain data.
  exec(db, "VACUUM INTO ?", {dest});
  Connection copy = openConnection(dest, false);
  EXPECT_EQ(integer(queryValue(copy.get(), "SELECT COUNT(*) FROM tracks")), 1);
}

TEST_F(SchemaTest, RowsOfUnexpectedTypesAreReadTolerantly) {
  // SQLite converts values to a column's type where it can, so '2' becomes a number and 5 becomes
  // text. 'x' is no number and stays text in the duration column, where the reader answers no
  // duration instead of 0 or an error.
  exec(db,
       "INSERT INTO tracks (id, file_path, subsong_idx, title, duration_s, year) VALUES ('a', "
       "'/a', '2', 5, 'x', '1990')");
  const auto t = TrackRecord::fromMap(*queryOne(db, "SELECT * FROM tracks"));
  EXPECT_EQ(t.subsongIdx, 2);
  EXPECT_EQ(t.title, QString("5"));
  EXPECT_FALSE(t.durationS.has_value());
  EXPECT_EQ(t.year, 1990);
}

// ---- LocalDb itself: opening with recovery, reset, notifications ----

class LocalDbTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The settings live in memory, so the cursors can be set and cleared without touching a stored
    // settings file.
    UserSettings::initInMemory();
    env.appSupportDir = dir.path();
    path = dir.path() + "/quaven_local.db";
  }
  void TearDown() override { UserSettings::shutdown(); }
  template <typename T>
  T wait(QCoro::Task<T>&& t) {
    // Runs an event loop until the task is done, and rethrows its exception if it has one.
    return QCoro::waitFor(std::move(t));
  }
  QTemporaryDir dir;
  QString path;
  MigrationEnv env;
};

TEST_F(LocalDbTest, NotADatabaseIsMovedAsideAndCursorsAreCleared) {
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A full page of bytes that do not begin with SQLite's header, so the file is recognised as no
    // database.
    f.write(QByteArray(4096, 'x'));
  }
  auto* s = UserSettings::instance();
  // The cursors mark how far syncing has come. They must go together with the data, since an empty
  // library with an old cursor would not ask for the earlier entries again.
  s->setLibraryCursor(QDateTime::currentDateTimeUtc());
  s->setPlayStatsCursor(QDateTime::currentDateTimeUtc());
  s->setPlayHistoryBackfilled(true);
  LocalDb db(path, env);
  EXPECT_TRUE(wait(db.initialize()));
  EXPECT_TRUE(db.isOpen());
  const QStringList broken = QDir(dir.path()).entryList({"quaven_local.db.*.broken"});
  ASSERT_EQ(broken.size(), 1);
  QFile aside(dir.filePath(broken.front()));
  ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
  // The unreadable file is kept byte for byte under its new name and not deleted.
  EXPECT_EQ(aside.readAll(), QByteArray(4096, 'x'));
  EXPECT_FALSE(s->libraryCursor().has_value());
  EXPECT_FALSE(s->playStatsCursor().has_value());
  EXPECT_FALSE(s->playHistoryBackfilled());
  EXPECT_EQ(wait(db.libraryOverview()), LibraryOverview{});
}

// The play history and the paths of the user's files are the user's alone, whatever the
// umask: for a new file, and for one an earlier build left readable by all.
TEST_F(LocalDbTest, TheDatabaseItsLogsAndItsFolderArePrivateToTheUser) {
  auto mode = [](const QString& p) {
    struct stat st {};
    // A missing file gives -1, which no expected mode equals, so absence cannot pass for the right
    // permission.
    return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
  };
  // With this mask new files would normally be readable by everyone, so the 0600 and 0700 below
  // have to come from LocalDb itself. The mask belongs to the whole process and is put back at the
  // end.
  const mode_t umaskBefore = ::umask(022);
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "an earlier build's files" : "a new file");
    // The second round reuses the files of the first and opens up their permissions, to see that
    // an opening also narrows what already exists.
    if (earlier) {
      for (const QString& p : {path, path + "-wal", path + "-shm"})
        if (QFile::exists(p)) ::chmod(QFile::encodeName(p).constData(), 0644);
      ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    }
    LocalDb db(path, env);
    ASSERT_TRUE(wait(db.initialize()));
    UpsertTrack t;
    t.filePath = "/music/a.mod";
    // A write makes sure that the log files exist; they are checked while the database is open,
    // because closing it may remove them.
    wait(db.upsertTrack(t));
    EXPECT_EQ(mode(dir.path()), 0700);
    EXPECT_EQ(mode(path), 0600);
    ASSERT_TRUE(QFile::exists(path + "-wal"));
    EXPECT_EQ(mode(path + "-wal"), 0600);
    EXPECT_EQ(mode(path + "-shm"), 0600);
  }
  ::umask(umaskBefore);
}

// A page deep inside the file is damaged: the opening, which reads none of it, succeeds; the
// check that follows finds it, and the file goes aside as an unreadable one does.
TEST_F(LocalDbTest, ADamagedPageDeepInsideIsFoundAfterTheOpeningAndTheFileMovedAside) {
  {
    Connection c = openDatabase(path, env);
    transaction(c.get(), [&] {
      // 3000 rows with long paths make the file large enough to have pages that an opening does
      // not read.
      for (int i = 0; i < 3000; ++i)
        addTrack(c.get(), QString::number(i),
                 QString("/music/%1-%2.mod").arg(i).arg(QString(60, 'x')));
    });
  }  // the last connection closes: everything is in the main file
  QByteArray damaged;
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_GT(f.size(), 64 * 4096);
    // Whole pages are counted first so that the damage starts on a page boundary: with 300 pages,
    // 300 * 2 / 3 is 200, and the offset 200 * 4096. The minimum size checked above leaves room
    // for the four pages that are overwritten.
    f.seek((f.size() / 4096) * 2 / 3 * 4096);
    f.write(QByteArray(4 * 4096, '\xFF'));
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    damaged = f.readAll();
  }
  auto* s = UserSettings::instance();
  s->setLibraryCursor(QDateTime::currentDateTimeUtc());
  LocalDb db(path, env);
  ASSERT_TRUE(wait(db.initialize()));
  // The spies start after the opening, so they count only what the check itself causes.
  QSignalSpy changed(&db, &LocalDb::changed);
  QSignalSpy setAside(&db, &LocalDb::librarySetAside);
  // False says that damage was found. By the time the answer comes the damaged file has been
  // replaced by a fresh one, and the database is open and usable again.
  EXPECT_FALSE(wait(db.checkIntegrity()));
  EXPECT_TRUE(db.isOpen());
  EXPECT_EQ(changed.count(), 1);
  const QStringList broken = QDir(dir.path()).entryList({"quaven_local.db.*.broken"});
  ASSERT_EQ(broken.size(), 1);
  ASSERT_EQ(setAside.count(), 1) << "said where the damaged file is kept";
  EXPECT_EQ(setAside.at(0).at(0).toString(), dir.filePath(broken.front()));
  EXPECT_EQ(db.setAsidePath(), dir.filePath(broken.front()));
  QFile aside(dir.filePath(broken.front()));
  ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
  // Equal to the bytes read right after the damage was done, so neither the opening nor the check
  // has altered the file that is set aside.
  EXPECT_EQ(aside.readAll(), damaged);
  EXPECT_FALSE(s->libraryCursor().has_value());
  EXPECT_EQ(wait(db.libraryOverview()), LibraryOverview{});
  EXPECT_TRUE(wait(db.checkIntegrity())) << "the fresh file passes";
}

// The start-up's data reset may delete the file: queued before the opening, it ends first.
TEST_F(LocalDbTest, WorkQueuedBeforeTheOpeningEndsBeforeIt) {
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
  }
  LocalDb db(path, env);
  // Queued before initialize(), so it runs first on the same file. If the opening came first, it
  // would find the junk and move it aside as broken.
  QFuture<void> reset = db.runBeforeOpening([this] { QFile::remove(path); });
  EXPECT_TRUE(wait(db.initialize()));
  EXPECT_TRUE(reset.isFinished());
  // Opened after the reset: a fresh file, nothing taken for broken and moved aside.
  EXPECT_EQ(QDir(dir.path()).entryList({"quaven_local.db.*"}).join(", "), "");
  EXPECT_EQ(wait(db.libraryOverview()), LibraryOverview{});
}

// Start-up opens the database while the settings still load: a recovery that finishes first
// clears the cursors once the settings are in, and only once.
TEST_F(LocalDbTest, RecoveryBeforeTheSettingsLoadClearsTheCursorsOnceTheyDo) {
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
  }
  // From here until the settings are started again there is no place to clear the cursors in, so
  // the recovery has to remember that it still owes this.
  UserSettings::shutdown();
  LocalDb db(path, env);
  EXPECT_TRUE(wait(db.initialize()));
  UserSettings::initInMemory();
  auto* s = UserSettings::instance();
  s->setLibraryCursor(QDateTime::currentDateTimeUtc());
  s->setPlayHistoryBackfilled(true);
  db.clearOwedSyncCursors();
  EXPECT_FALSE(s->libraryCursor().has_value());
  EXPECT_FALSE(s->playHistoryBackfilled());
  // A cursor set after the debt is paid belongs to the new database, and a second call must leave
  // it alone.
  s->setLibraryCursor(QDateTime::currentDateTimeUtc());
  db.clearOwedSyncCursors();
  EXPECT_TRUE(s->libraryCursor().has_value());
}

TEST_F(LocalDbTest, NewerOrBusyFileIsNotWiped) {
  {
    Connection c = openDatabase(path, env);
    exec(c.get(), "INSERT INTO tracks (id, file_path) VALUES ('a', '/a')");
    exec(c.get(), "PRAGMA user_version = 81");
  }
  auto* s = UserSettings::instance();
  s->setLibraryCursor(QDateTime::currentDateTimeUtc());
  // Read after the connection above has closed, so the log has been merged and the main file is
  // complete.
  const QByteArray before = [&] {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  {
    LocalDb db(path, env);
    EXPECT_FALSE(wait(db.initialize()));
    EXPECT_EQ(db.openFailure(), LocalDb::OpenFailure::newerVersion);
    // Nothing was lost, so the cursor still fits the data and must stay.
    EXPECT_TRUE(s->libraryCursor().has_value());
  }
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before) << "the newer build's file is left exactly as it was";
  }
  Connection check = openConnection(path);
  EXPECT_EQ(userVersion(check.get()), 81);
  // An older version gets past the refusal of newer files and gives the opening steps to run.
  // These have to write, and the write then meets the lock taken below.
  exec(check.get(), "PRAGMA user_version = 77");

  // Another process holding the write lock: a busy error after the time-out, no wipe.
  exec(check.get(), "BEGIN EXCLUSIVE");
  sqlite3_busy_timeout(check.get(), 0);
  LocalDb second(path, env);
  EXPECT_FALSE(wait(second.initialize()));
  EXPECT_EQ(second.openFailure(), LocalDb::OpenFailure::inUse);
  exec(check.get(), "ROLLBACK");
  // The locked file was neither moved aside nor replaced: its row is still there once the lock is
  // gone.
  EXPECT_EQ(integer(queryValue(check.get(), "SELECT COUNT(*) FROM tracks")), 1);
}

TEST_F(LocalDbTest, ResetAndReplaceKeepOrRefillAsAsked) {
  LocalDb db(path, env);
  ASSERT_TRUE(wait(db.initialize()));
  UpsertTrack t;
  t.filePath = "/a.mod";
  wait(db.upsertTrack(t));
  UserSettings::instance()->setPlayStatsCursor(QDateTime::currentDateTimeUtc());

  // A restore from a file that cannot be opened leaves the current data in place.
  const QString bad = dir.path() + "/newer.db";
  {
    Connection c = openConnection(bad);
    exec(c.get(), "PRAGMA user_version = 99");
  }
  // The lambda runs as a coroutine that uses its captures by reference. That works because wait()
  // finishes it within this statement, while the lambda object still exists.
  EXPECT_TRUE(wait([&]() -> QCoro::Task<bool> {
    try {
      co_await db.replaceDatabaseFromFile(bad);
    } catch (const DbError&) {
      co_return true;
    }
    co_return false;
  }()));
  EXPECT_EQ(wait(db.getTracksForFile("/a.mod")).size(), 1);

  wait(db.resetDatabase());
  EXPECT_TRUE(wait(db.getTracksForFile("/a.mod")).isEmpty());
  // A reset empties the library, so the cursor has to go with it, as after a recovery.
  EXPECT_FALSE(UserSettings::instance()->playStatsCursor().has_value());
}

// A timer the test fires by hand.
class ManualTimer : public NotifyTimer {
public:
  // Notes the delay and keeps the callback without any clock, so the test can count how often the
  // timer was armed.
  void start(int ms, std::function<void()> fire) override {
    starts << ms;
    fire_ = std::move(fire);
    active_ = true;
  }
  void stop() override { active_ = false; }
  bool isActive() const override { return active_; }
  void fire() {
    ASSERT_TRUE(active_);
    // Cleared before the call, so that the callback finds the timer idle and could arm it again.
    active_ = false;
    fire_();
  }
  QList<int> starts;

private:
  std::function<void()> fire_;
  bool active_ = false;
};

TEST_F(LocalDbTest, NotificationsAreThrottledNotDebounced) {
  auto owned = std::make_unique<ManualTimer>();
  // The database takes over the timer in the next line, so this reference is valid only as long as
  // db lives.
  ManualTimer& timer = *owned;
  LocalDb db(path, env, std::move(owned));
  QSignalSpy spy(&db, &LocalDb::changed);
  // A burst arms the timer once, at its first request; the later ones never restart it.
  for (int i = 0; i < 10; ++i) db.notifyListeners();
  // Ten requests lead to a single start of 120 ms. If each one restarted the timer, a steady
  // stream of requests could put off the signal without end.
  EXPECT_EQ(timer.starts, QList<int>{120});
  EXPECT_EQ(spy.count(), 0);
  timer.fire();
  EXPECT_EQ(spy.count(), 1);

  // After delivery a request arms it again; an immediate one replaces the pending one.
  db.notifyListeners();
  EXPECT_EQ(timer.starts, (QList<int>{120, 120}));
  db.notifyListenersNow();
  // Two and not three: the immediate signal also stops the pending timer, which would otherwise
  // report the same change again.
  EXPECT_EQ(spy.count(), 2);
  EXPECT_FALSE(timer.isActive());
  db.notifyListeners();
  EXPECT_TRUE(timer.isActive());
}

// initialize() is never called here. The error has to come out at the co_await as a DbError, so a
// caller that is too early neither hangs nor gets an empty answer.
TEST_F(LocalDbTest, OperationsBeforeOpeningFailWithAnError) {
  LocalDb db(path, env);
  EXPECT_TRUE(wait([&]() -> QCoro::Task<bool> {
    try {
      co_await db.getTrackById("x");
    } catch (const DbError&) {
      co_return true;
    }
    co_return false;
  }()));
}

}  // namespace
