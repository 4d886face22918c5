// Importing into the local imports tree: copies by content, never over another file;
// archives in folders of their own; playlists into albums; one registration.
#include "sync/local_import.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "audio_fixtures.h"
#include "catalogue/archive_extraction.h"
#include "persistence/local_db_schema.h"
#include "persistence/track_queries.h"
#include "support/stored_zip.h"
#include "sync/import_staging.h"
#include "sync/sync_test_util.h"

namespace {

class LocalImport : public ::testing::Test {
protected:
  void SetUp() override {
    archives::setWorkerProgram(QStringLiteral(QUAVEN_EXTRACT_PROGRAM));
    localdb::MigrationEnv env;
    env.appSupportDir = dir.path();
    conn = localdb::openDatabase(dir.filePath("quaven_local.db"), env);
  }

  LocalImportServices services() {
    LocalImportServices s;
    s.root = root();
    s.roots = {dir.filePath("documents"), dir.path()};
    s.canPlay = [](const QString&) { return false; };
    s.runBatch = [this](const std::function<void(sqlite3*)>& batch) {
      localdb::transaction(conn.get(), [&] { batch(conn.get()); });
    };
    return s;
  }
  LocalImportResult files(const QStringList& rel) {
    QStringList paths;
    for (const QString& r : rel) paths << src(r);
    return LocalImporter(services()).importFiles(paths);
  }
  LocalImportResult folder(const QString& rel) {
    return LocalImporter(services()).importFolder(src(rel));
  }

  QString root() const { return dir.filePath("local"); }
  QString src(const QString& rel) const { return dir.filePath("src/" + rel); }
  void write(const QString& rel, const QByteArray& bytes) {
    const QString p = src(rel);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray read(const QString& relToRoot) const {
    QFile f(QDir(root()).filePath(relToRoot));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  QStringList tree() const {
    QStringList out;
    QDirIterator it(root(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root()).relativeFilePath(it.next());
    out.sort();
    return out;
  }
  qint64 count(const char* sql) {
    return localdb::integer(localdb::queryValue(conn.get(), QString::fromLatin1(sql)));
  }

  QTemporaryDir dir;
  localdb::Connection conn;
};

TEST_F(LocalImport, SameNameAndSizeIsNotTheSameFile) {
  write("a/tune.mod", "AAAA");
  write("b/tune.mod", "BBBB");  // same name, same size, other bytes
  write("c/tune.mod", "CCCC");
  write("a/.DS_Store", "x");
  EXPECT_EQ(files({"a/tune.mod", "a/.DS_Store"}).skipped, 1);
  const LocalImportResult again = files({"a/tune.mod"});  // the same file: found in place
  EXPECT_EQ(again.destinations.value(src("a/tune.mod")), QDir(root()).filePath("tune.mod"));
  files({"b/tune.mod"});
  const LocalImportResult third = files({"c/tune.mod"});
  EXPECT_EQ(third.imported, 1);
  EXPECT_EQ(tree(), QStringList({"tune (2).mod", "tune (3).mod", "tune.mod"}));
  EXPECT_EQ(read("tune.mod"), "AAAA");
  EXPECT_EQ(read("tune (2).mod"), "BBBB");
  EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM library_items WHERE type = 'track'"), 3);
}

// The copy is the user's alone, as a downloaded or unpacked file is, whatever the source's mode.
TEST_F(LocalImport, TheCopyIsTheUsersAlone) {
  write("shared/tune.mod", "AAAA");
  QFile::setPermissions(src("shared/tune.mod"), QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ReadGroup | QFile::ReadOther);
  EXPECT_EQ(files({"shared/tune.mod"}).imported, 1);
  EXPECT_EQ(QFile::permissions(QDir(root()).filePath("tune.mod")) & 0x0077, 0)
      << "readable by others: " << std::hex << QFile::permissions(QDir(root()).filePath("tune.mod"));
}

TEST_F(LocalImport, AFolderTwiceAndAnotherFolderOfTheSameNameOverwriteNothing) {
  write("one/Tunes/a.mod", "a-one");
  write("one/Tunes/sub/b.xm", "b-one");
  write("two/Tunes/a.mod", "a-two");  // same name and size as one's a.mod
  write("two/Tunes/c.mod", "c-two");
  EXPECT_EQ(folder("one/Tunes").imported, 2);
  EXPECT_EQ(folder("one/Tunes").imported, 2);  // re-registered, nothing copied
  EXPECT_EQ(tree(), QStringList({"Tunes/a.mod", "Tunes/sub/b.xm"}));
  const LocalImportResult second = folder("two/Tunes");
  EXPECT_TRUE(second.errors.isEmpty()) << second.errors.join("; ").toStdString();
  EXPECT_EQ(tree(),
            QStringList({"Tunes/a (2).mod", "Tunes/a.mod", "Tunes/c.mod", "Tunes/sub/b.xm"}));
  EXPECT_EQ(read("Tunes/a.mod"), "a-one");
  EXPECT_EQ(read("Tunes/a (2).mod"), "a-two");
  QFile mine(src("one/Tunes/a.mod"));
  ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
  EXPECT_EQ(mine.readAll(), "a-one") << "the sources are never changed";
}

// A FIFO (or a socket, a device) in a picked folder is no file to copy: reading it would
// wait for a writer for ever. The import passes it over and ends.
TEST_F(LocalImport, AFolderHoldingAFifoIsImportedWithoutIt) {
  write("Tunes/a.mod", "a");
  const QString fifo = src("Tunes/pipe.mod");
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  QFuture<LocalImportResult> import =
      QtConcurrent::run([this] { return LocalImporter(services()).importFolder(src("Tunes")); });
  QDeadlineTimer deadline(10000);
  while (!import.isFinished() && !deadline.hasExpired()) QThread::msleep(10);
  const bool ended = import.isFinished();
  if (!ended) {
    // Let the blocked copy end (a writer comes and goes) so that the test itself can.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  const LocalImportResult r = import.result();
  ASSERT_TRUE(ended) << "the import waited on the FIFO";
  EXPECT_EQ(r.imported, 1);
  EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join("; ").toStdString();
  EXPECT_EQ(tree(), QStringList({"Tunes/a.mod"}));
}

TEST_F(LocalImport, APlaylistListingTwoTracksMakesAnAlbum) {
  write("Album/x.mod", "x");
  write("Album/y.mod", "y");
  write("Album/z.mod", "z");  // not listed: copied, not registered
  write("Album/list.m3u", "#@ALBUM The Name\n#@ARTIST Someone\ny.mod\nx.mod\n");
  const LocalImportResult r = folder("Album");
  EXPECT_EQ(r.imported, 2);
  EXPECT_EQ(r.albums, 1);
  EXPECT_EQ(r.skipped, 1);  // the playlist
  EXPECT_EQ(count("SELECT COUNT(*) FROM library_items WHERE type = 'track'"), 0);
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM library_items WHERE type = 'album' AND ref_id = 'The Name'"), 1);
  EXPECT_EQ(count("SELECT position FROM tracks WHERE file_path LIKE '%/x.mod'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE artist = 'Someone'"), 2);
  EXPECT_TRUE(tree().contains("Album/z.mod"));
}

TEST_F(LocalImport, ArchivesGetTheirOwnFolders) {
  const auto mod = [] {
    const auto b = qa::fixtures::mod();
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
  }();
  write("songs.zip", storedZip({{"a.mod", mod}}));
  write("songs.txt", "about the songs");  // beside the archive, not picked
  files({"songs.zip"});
  files({"songs.zip"});  // the same archive: its own folder again
  EXPECT_EQ(tree(), QStringList({"songs/.import_src", "songs/a.mod", "songs/songs.txt"}));
  write("songs.zip", storedZip({{"a.mod", mod}, {"b.mod", mod}}));  // another archive, same name
  const LocalImportResult r = files({"songs.zip"});
  EXPECT_EQ(r.destinations.value(src("songs.zip")), QDir(root()).filePath("songs (2)"));
  EXPECT_TRUE(tree().contains("songs (2)/b.mod"));

  write("Pack/pack.zip", storedZip({{"p.mod", mod}}));
  write("Pack/loose.mod", mod);
  const LocalImportResult f = folder("Pack");
  EXPECT_EQ(f.imported, 2);
  EXPECT_TRUE(tree().contains("Pack/pack/p.mod"));
  EXPECT_FALSE(tree().contains("Pack/pack.zip")) << "the copy goes once unpacked";
  EXPECT_TRUE(QFile::exists(src("Pack/pack.zip")));

  write("broken.zip", "PK not really");
  const LocalImportResult bad = files({"broken.zip"});
  EXPECT_EQ(bad.errors.size(), 1);
  EXPECT_FALSE(QFileInfo::exists(QDir(root()).filePath("broken")))
      << "a failed unpacking leaves no folder behind";
}

// An import killed midway, while it copied or while it wrote its rows, leaves its staging
// folder; the sweep at the next start takes its copies out of the tree. One killed after its
// rows were written keeps them; a running import's folder is passed over.
TEST_F(LocalImport, AnImportKilledMidwayLeavesNoCopyWithoutARow) {
  for (int i = 0; i < 10; ++i)
    write(QStringLiteral("Ten/t%1.mod").arg(i), QByteArray(100 + i, 'm'));
  const QString staging = ImportStaging::stagingRootFor(root());
  auto registered = [this](const QStringList& paths) {
    return !localdb::getTracksForFiles(conn.get(), paths).isEmpty();
  };
  auto stagingFolders = [&] {
    return QDir(staging).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
  };
  for (const char* when : {"copying", "registering"}) {
    SCOPED_TRACE(when);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child's own connection: an open one does not survive a fork.
      localdb::Connection own = localdb::openConnection(dir.filePath("quaven_local.db"));
      LocalImportServices s = services();
      s.runBatch = [&](const std::function<void(sqlite3*)>& batch) {
        localdb::transaction(own.get(), [&] { batch(own.get()); });
      };
      if (std::string(when) == "copying")
        s.progress = [](int done) {
          if (done == 4) ::kill(::getpid(), SIGKILL);  // with four of ten copied
        };
      else
        s.phase = [](LocalOpPhase p, std::optional<int>) {
          if (p == LocalOpPhase::registering) ::kill(::getpid(), SIGKILL);
        };
      LocalImporter(s).importFolder(src("Ten"));
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(stagingFolders(), 1);
    if (std::string(when) == "registering") {
      EXPECT_EQ(tree().size(), 10) << "the copies were in the tree, with no row";
    }
    EXPECT_EQ(ImportStaging::sweep(root(), registered), 1);
    EXPECT_EQ(tree(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(QDir(root()).filePath("Ten")));
    EXPECT_EQ(stagingFolders(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 0);
  }

  // Killed after its rows were written: the copies stay.
  {
    ImportStaging run(root());
    const QString target = QDir(root()).filePath("kept.mod");
    QDir().mkpath(QFileInfo(run.staged(target)).absolutePath());
    QFile::copy(src("Ten/t1.mod"), run.staged(target));
    run.moveIn();
    localdb::UpsertTrack t;
    t.filePath = target;
    localdb::upsertTrack(conn.get(), t);
    // ...and its object never gets to commit: as after a kill, its folder stays.
    EXPECT_EQ(ImportStaging::sweep(root(), registered), 0) << "a running import is passed over";
  }
  EXPECT_EQ(ImportStaging::sweep(root(), registered), 1);
  EXPECT_EQ(tree(), QStringList({"kept.mod"}));
  EXPECT_EQ(stagingFolders(), 0);

  // A whole import leaves no staging folder.
  EXPECT_EQ(folder("Ten").imported, 10);
  EXPECT_EQ(stagingFolders(), 0);
}

TEST(LocalImportNames, CompanionsAndFormats) {
  const std::tuple<const char*, const char*, bool> claims[] = {
      {"tune.sid", "tune.sid.txt", true}, {"tune.lha", "tune.nfo", true},
      {"mdat.tune", "smpl.tune", true},   {"tune.sid", "tune2.sid.txt", false},
      {"mdat.tune", "smpl.other", false}, {"song.mod", "song.txt", true},
  };
  for (const auto& [owner, other, claimed] : claims)
    EXPECT_EQ(localImportCompanionClaims(owner, other), claimed) << owner << " " << other;
  EXPECT_EQ(localAudioFormatOf("/x/mod.Tune"), "mod");
  EXPECT_EQ(localAudioFormatOf("/x/a.XM"), "xm");
  EXPECT_EQ(localAudioFormatOf("/x/.a.mod"), std::nullopt);
  EXPECT_EQ(localAudioFormatOf("/x/a.txt"), std::nullopt);
}

TEST(LocalImportReport, OneMessage) {
  LocalImportResult r;
  EXPECT_EQ(localImportReportText(r), "Nothing playable in the selection");
  r.errors << "a.zip: broken";
  EXPECT_EQ(localImportReportText(r), "Import failed: a.zip: broken");
  r.imported = 3;
  EXPECT_EQ(localImportReportText(r), "3 track(s) imported to library");
  r.albums = 1;
  EXPECT_EQ(localImportReportText(r), "3 track(s) imported — 1 album(s)");
}

}  // namespace
