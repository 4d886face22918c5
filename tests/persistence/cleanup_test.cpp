// The local clean-up on a seeded database, its start-up run behind the ticket, the
// artwork cache's files, and the imports index across a database reset.
#include "persistence/artwork_cache_files.h"
#include "persistence/data_reset.h"
#include "persistence/library_identity.h"
#include "persistence/local_db.h"
#include "support/persistence_access.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace localdb;

namespace {
// Used with "#2" appended as a track's online id in seed(), and bare as the ref of a library
// entry.
const QString kGoneSong = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The duration of 61 seconds gives each inserted row a measured value, so a test can tell whether
// the clean-up has set duration_s back to NULL.
UpsertTrack trackAt(const QString& path, std::optional<QString> onlineId = std::nullopt) {
  UpsertTrack t;
  t.filePath = path;
  t.onlineId = onlineId;
  t.durationS = 61.0;
  return t;
}

// Creates the parent folders first, since opening a file for writing does not make them. A failed
// ASSERT leaves only this helper, not the test that called it.
void touchFile(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("x");
}
}  // namespace

class CleanupTest : public ::testing::Test {
protected:
  void SetUp() override {
    // This flag is not a member of the fixture, so it is put back to false before each test rather
    // than carried over from the one before.
    TestAccess<datareset::WipedThisRun>::set(false);
    env.appSupportDir = dir.filePath("support");
    db = std::make_unique<LocalDb>(dir.filePath("support/quaven_local.db"), env);
    ASSERT_TRUE(QCoro::waitFor(db->initialize()));
  }
  // Runs f through LocalDb::run and blocks until it has finished, which is what lets callers
  // capture their locals by reference. The result is fetched only when f returns something; for a
  // void f the helper returns void too.
  template <typename F>
  auto onDb(F f) {
    auto fut = db->run(std::move(f));
    fut.waitForFinished();
    if constexpr (!std::is_void_v<std::invoke_result_t<F, sqlite3*>>) return fut.result();
  }
  qint64 count(const QString& sql) {
    return onDb([sql](sqlite3* c) { return integer(queryValue(c, sql)); });
  }
  // Two orphans, one kept for its catalogue id, one kept because its file is there, one
  // kept for its plays; cached metadata and a measured duration.
  void seed() {
    const QString here = dir.filePath("music/here.mod");
    touchFile(here);
    const QString gone = dir.filePath("music/gone");
    onDb([=](sqlite3* c) {
      for (const QString& p : {gone + "1.mod", gone + "2.mod", here}) upsertTrack(c, trackAt(p));
      upsertTrack(c, trackAt(gone + "3.mod", kGoneSong + "#2"));
      const QString played = upsertTrack(c, trackAt(gone + "4.mod"));
      exec(c, "INSERT INTO play_events (track_id, played_at) VALUES (?, 1)", {played});
      // One row in each of the three metadata tables, so that a table the clearing skipped would
      // show up in the summed count.
      exec(c, "INSERT INTO sid_info (md5, subsong_idx, fetched_at) VALUES ('d', 0, 1)");
      exec(c, "INSERT INTO uade_cache (md5, subsong_idx, fetched_at) VALUES ('d', -1, 1)");
      exec(c, "INSERT INTO sap_info (md5, fetched_at) VALUES ('d', 1)");
    });
  }
  // Declared before db, so it is destroyed after it: the database object goes first, then the
  // folder that holds its file.
  QTemporaryDir dir;
  MigrationEnv env;
  std::unique_ptr<LocalDb> db;
};

TEST_F(CleanupTest, RunsEveryStepInOrderAndCounts) {
  seed();
  QStringList steps, stages;
  datareset::LocalCleanupServices services;
  // Counting the tracks inside the callback records the state at the moment it runs. Five rows are
  // seeded and two are orphans, so "after 3 tracks" proves that the orphan purge came first. The
  // coroutine reaches its captures through the lambda object, so services has to outlive the run.
  services.purgeMissing = [&](datareset::StageFn onStage) -> QCoro::Task<int> {
    steps << QString("purge after %1 tracks").arg(count("SELECT COUNT(*) FROM tracks"));
    onStage("scan");
    co_return 2;
  };
  services.clearArtworkCache = [&]() -> QCoro::Task<int> {
    steps << "artwork";
    co_return 7;
  };
  const auto r = QCoro::waitFor(
      datareset::runLocalCleanup(*db, services, [&](const QString& s) { stages << s; }));
  // The first number is the two orphan rows deleted; the other two are the counts returned by the
  // callbacks, passed through unchanged.
  EXPECT_EQ(r, (datareset::LocalCleanupResult{2, 2, 7}));
  EXPECT_EQ(steps, (QStringList{"purge after 3 tracks", "artwork"}));
  EXPECT_EQ(stages, QStringList{"scan"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM sid_info") + count("SELECT COUNT(*) FROM sap_info") +
                count("SELECT COUNT(*) FROM uade_cache"),
            0);
  // The three surviving rows were inserted with a duration, so a count of 0 means the values were
  // cleared and not that the rows are gone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE duration_s IS NOT NULL"), 0);
}

TEST_F(CleanupTest, WithoutServicesItPurgesLocallyAndClearsTheCacheFolder) {
  const QString online = dir.filePath("docs/online");
  // The roots are set outside the fixture's own objects, so the test ends by setting them back to
  // empty for whatever runs next.
  setLibraryRoots({dir.filePath("support/local"), std::nullopt, online, std::nullopt});
  touchFile(online + "/kept-on-disk.mod");
  onDb([=, this](sqlite3* c) {
    const auto add = [&](const QString& ref) {
      exec(c, "INSERT INTO library_items (type, ref_id, name) VALUES ('track', ?, 'n')", {ref});
    };
    add(online + "/kept-on-disk.mod?subsong=0");  // a download: never a durable entry
    add(dir.filePath(
        "support/local/vanished.mod"));  // an import: kept while the account may hold it
    add(kGoneSong);
  });
  // This folder is outside the fixture's temporary one. The expected count of 1 relies on its
  // artwork folder holding no other plain file.
  const QString cacheRoot = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  touchFile(cacheRoot + "/artwork/a.jpg");
  const auto r = QCoro::waitFor(datareset::runLocalCleanup(*db));
  // Of the three entries only the download is dropped, although its file exists, which leaves the
  // import and the catalogue id.
  EXPECT_EQ(r.unplayableEntries, 1);
  EXPECT_EQ(r.cachedArtworks, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM library_items"), 2);
  setLibraryRoots({});
}

// On a large library the purge and the clearing take seconds: a page's read asked for
// meanwhile is answered between their steps, not once they end.
TEST_F(CleanupTest, ReadsAreAnsweredBetweenTheStepsOfALargePurgeAndClearing) {
  // Enough rows for the work to need several steps; with a handful, the reads below could find it
  // already finished.
  constexpr int kTracks = 3000;
  const auto addTracks = [&] {
    onDb([&](sqlite3* c) {
      transaction(c, [&] {
        for (int i = 0; i < kTracks; ++i)
          upsertTrack(c, trackAt(dir.filePath(QStringLiteral("gone/%1.mod").arg(i))));
      });
    });
  };
  addTracks();
  // A QCoro task starts running when it is called, so the purge is already under way when the
  // count below is asked for. Had it done all its work in one go ahead of that read, the count
  // would be 0.
  QCoro::Task<int> purging = db->purgeOrphanEntries();
  EXPECT_GT(count("SELECT COUNT(*) FROM tracks"), 0);
  EXPECT_EQ(QCoro::waitFor(std::move(purging)), kTracks);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 0);

  // The purge emptied the table, so the rows are inserted again, each with a duration. Clearing
  // keeps the rows and only empties that column, hence the different query.
  addTracks();
  QCoro::Task<void> clearing = db->clearMetadataCache();
  EXPECT_GT(count("SELECT COUNT(*) FROM tracks WHERE duration_s IS NOT NULL"), 0);
  QCoro::waitFor(std::move(clearing));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE duration_s IS NOT NULL"), 0);
}

TEST_F(CleanupTest, StartUpRunIsGatedByItsTicketAndNeverThrows) {
  seed();
  QStringList logs;
  const auto log = [&](const QString& l) { logs << l; };
  datareset::LocalCleanupServices services;
  services.purgeMissing = [](datareset::StageFn) -> QCoro::Task<int> { co_return 0; };
  services.clearArtworkCache = []() -> QCoro::Task<int> { co_return 3; };
  // The first run finds no ticket, does the work and logs a start line and a summary: two orphans
  // from seed(), then the 0 and 3 returned by the callbacks. The second run finds the ticket and
  // logs nothing at all.
  QCoro::waitFor(datareset::runAutoCleanup(env.appSupportDir, *db, services, log));
  EXPECT_EQ(
      logs,
      (QStringList{"[auto-cleanup] v1 — nettoyage automatique de la base locale et des caches",
                   "[auto-cleanup] terminé — 2 ligne(s) orpheline(s), 0 entrée(s) injouable(s), 3 "
                   "pochette(s) en cache"}));
  logs.clear();
  QCoro::waitFor(datareset::runAutoCleanup(env.appSupportDir, *db, services, log));
  EXPECT_TRUE(logs.isEmpty());

  // Removing the ticket file makes the next call do a full run again, which is needed to reach the
  // failing callback.
  QFile::remove(env.appSupportDir + "/.auto_cleanup");
  services.clearArtworkCache = []() -> QCoro::Task<int> {
    throw std::runtime_error("disk gone");
    // Never reached, but it makes the lambda a coroutine, so the exception is stored in the task
    // and surfaces when that is awaited instead of at the call.
    co_return 0;
  };
  QCoro::waitFor(datareset::runAutoCleanup(env.appSupportDir, *db, services, log));
  EXPECT_EQ(logs.last(), "[auto-cleanup] échec (sans conséquence): disk gone");
}

TEST_F(CleanupTest, ImportsIndexStartsAfreshWithANewDatabase) {
  const QString local = env.appSupportDir + "/local";
  touchFile(local + "/a/Song.mod");
  // The requested name differs from the file's in case only, and the answer is the path as spelled
  // on disk. This first lookup also fixes what the index knows.
  EXPECT_EQ(QCoro::waitFor(db->expectedPathFor("song.MOD", std::nullopt)), local + "/a/Song.mod");
  // The index is not refreshed while the database lives...
  touchFile(local + "/b/song.mod");
  EXPECT_EQ(QCoro::waitFor(db->expectedPathFor("song.mod", std::nullopt)), local + "/a/Song.mod");
  // ...but a reset starts over: the name is no longer unique.
  QCoro::waitFor(db->resetDatabase());
  // With a match in both a and b, neither is chosen and the answer is the plain name directly
  // under the local folder, where no file exists.
  EXPECT_EQ(QCoro::waitFor(db->expectedPathFor("song.mod", std::nullopt)), local + "/song.mod");
}

TEST(ArtworkCacheFiles, DeletesOnlyPlainFilesOfTheFolder) {
  QTemporaryDir root;
  const QString art = root.filePath("artwork");
  for (const char* f : {"a.jpg", ".hidden.png", "embedded_12ab.png", "sub/b.jpg"})
    touchFile(art + "/" + f);
  touchFile(root.filePath("outside.jpg"));
  ASSERT_TRUE(QFile::link(root.filePath("outside.jpg"), art + "/link.jpg"));
  // The three are a.jpg, the hidden file and the embedded one; the link and the file in the
  // subfolder are not counted.
  EXPECT_EQ(clearArtworkCacheFiles(root.path()), 3);
  // The Hidden flag matters: without it a leftover .hidden.png would go unnoticed.
  EXPECT_EQ(QDir(art).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"link.jpg", "sub"}));
  EXPECT_TRUE(QFileInfo::exists(root.filePath("outside.jpg")));
  EXPECT_TRUE(QFileInfo::exists(art + "/sub/b.jpg"));

  QTemporaryDir other;
  EXPECT_EQ(clearArtworkCacheFiles(other.path()), 0);  // no artwork folder
  // Here the artwork folder itself is a link to a folder that holds b.jpg, which would be deleted
  // if the link were followed.
  ASSERT_TRUE(QFile::link(root.filePath("artwork/sub"), other.filePath("artwork")));
  EXPECT_EQ(clearArtworkCacheFiles(other.path()), 0);  // a linked folder is not followed
  EXPECT_TRUE(QFileInfo::exists(art + "/sub/b.jpg"));
}
