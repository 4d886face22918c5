// Archives opened from outside, unpacked by the real engine into the cache.
#include "catalogue/archive_extraction.h"
#include "catalogue/local_archives.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <sys/stat.h>

#include "audio_fixtures.h"
#include "support/stored_zip.h"

namespace {

// The bytes are copied into the returned array, because b is destroyed when the function returns.
QByteArray modBytes(int rows = 16) {
  qa::fixtures::ModSpec spec;
  spec.rows = rows;
  const auto b = qa::fixtures::mod(spec);
  return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// Missing parent folders are made first, so a test can name a nested path straight away. Opening
// truncates, so a second write to one path replaces the file. The ASSERT leaves only this helper:
// after a failed open the caller still runs on.
void write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Hidden entries and folders are listed as well as files, so a forgotten dot-named staging folder
// shows up in the checks for emptiness. A folder that does not exist gives an empty list. The sort
// is needed because QDirIterator promises no order.
QStringList entriesOf(const QString& dir) {
  QStringList out;
  QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
  out.sort();
  return out;
}

void writeScript(const QString& path, const QString& body) {
  write(path, ("#!/bin/sh\n" + body).toUtf8());
  // The script is started as a program, so it needs the execute bit beside its "#!" line. write()
  // has closed the file by now, its QFile being destroyed on return.
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

class LocalArchives : public ::testing::Test {
protected:
  // The worker is set for each test because some tests put a script in its place. Test mode must
  // be on before cacheRoot() is asked for: the folder is removed whole, and a root under the
  // user's real standard paths would take their files with it.
  void SetUp() override {
    archives::setWorkerProgram(QStringLiteral(QUAVEN_EXTRACT_PROGRAM));
    QStandardPaths::setTestModeEnabled(true);
    QDir(localarchives::cacheRoot()).removeRecursively();
  }
  // Written at the first call and reused by later ones in the same test. The name cannot clash
  // between tests, as each gets a new fixture and so a new temporary folder.
  QString zipOfOne() {
    const QString zip = dir.filePath("one.zip");
    if (!QFileInfo::exists(zip)) write(zip, storedZip({{"a.mod", modBytes()}}));
    return zip;
  }
  QTemporaryDir dir;
};

TEST_F(LocalArchives, PlayableMembersBecomeTracksInPathOrderOnce) {
  const QString zip = dir.filePath("Tunes.zip");
  // Six members of which three count: "b.MOD" by its extension in any case, "A/a.xm" by its
  // extension in a subfolder, "mod.intro" by its prefix. The text file, the dot file and the .sid
  // that holds only a sentence must not become tracks.
  write(zip, storedZip({{"b.MOD", modBytes()},
                        {"A/a.xm", modBytes(8)},  // any bytes: the name decides
                        {"mod.intro", modBytes(12)},
                        {"readme.txt", "hello"},
                        {".hidden.mod", modBytes()},
                        {"stub.sid", "This tune is not in this archive.\n"}}));
  const QList<TrackRecord> tracks = localarchives::extractToTracks(zip);
  QStringList got;
  for (const TrackRecord& t : tracks) {
    // The path is taken relative to the archive's cache folder, so a member unpacked anywhere else
    // would show as a "../" path and fail the comparison.
    got << QDir(localarchives::cacheDir(zip)).relativeFilePath(t.filePath) + "=" + *t.formatExt;
    EXPECT_EQ(t.metaAlbum, "Tunes.zip");
    EXPECT_TRUE(t.id.isEmpty());
  }
  EXPECT_EQ(got, QStringList({"A/a.xm=xm", "b.MOD=mod", "mod.intro=mod"}));
  EXPECT_EQ(tracks.first().title, "a.xm");

  // A second open finds the finished folder and unpacks nothing.
  QFile::remove(localarchives::cacheDir(zip) + "/b.MOD");
  // Deleting a member makes the reuse visible: a fresh unpacking would bring b.MOD back and give
  // 3, the reused folder gives the 2 that are left.
  EXPECT_EQ(localarchives::extractToTracks(zip).size(), 2);

  // Another file of the same name but another size has its own folder.
  write(zip, storedZip({{"c.mod", modBytes()}}));
  EXPECT_EQ(localarchives::extractToTracks(zip).size(), 1);
  // One folder from the first archive and one from its replacement. The old one is not removed
  // when the archive at that path changes.
  EXPECT_EQ(QDir(localarchives::cacheRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(),
            2);
}

// Unpacked members are the user's alone, as downloaded songs are, whatever the umask.
TEST_F(LocalArchives, UnpackedFilesAreTheUsersAlone) {
  // 022 takes away only write access for others, so a file made with 0666 would end as 0644 and be
  // readable by all. The umask belongs to the whole process, hence it is put back right after the
  // unpacking and before any ASSERT can leave the test.
  const mode_t umaskBefore = ::umask(022);
  const QString zip = dir.filePath("Private.zip");
  write(zip, storedZip({{"a.mod", modBytes()}, {"Disk 2/b.mod", modBytes(8)}}));
  const QList<TrackRecord> tracks = localarchives::extractToTracks(zip);
  ::umask(umaskBefore);
  ASSERT_EQ(tracks.size(), 2);
  QStringList open;
  // Both the file and the folder holding it are looked at, so "Disk 2" is covered as well as the
  // archive's own folder.
  for (const TrackRecord& t : tracks)
    for (const QString& path : {t.filePath, QFileInfo(t.filePath).absolutePath()}) {
      struct stat st {};
      // lstat reads the entry itself and does not follow a symbolic link to its target.
      ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
      // 077 covers every bit for group and others. Mode 0644 gives 044 here and is listed as "644
      // <path>", in octal; 0600 and 0700 give 0 and pass.
      if (st.st_mode & 077) open << QString::number(st.st_mode & 0777, 8) + " " + path;
    }
  EXPECT_TRUE(open.isEmpty()) << open.join(", ").toStdString();
}

TEST_F(LocalArchives, AFailedUnpackingLeavesNothingThatCountsAsUnpacked) {
  const QString broken = dir.filePath("broken.zip");
  // A zip keeps its directory of members at the end, so the first 60 bytes hold a local header and
  // a little data but no directory.
  write(broken, storedZip({{"a.mod", modBytes()}}).left(60));
  EXPECT_TRUE(localarchives::extractToTracks(broken).isEmpty());
  // The whole cache root is searched, hidden entries too: neither a finished folder nor a staging
  // folder may remain, or a later open could take it for an unpacked archive.
  EXPECT_TRUE(entriesOf(localarchives::cacheRoot()).isEmpty());
  EXPECT_TRUE(localarchives::extractToTracks(dir.filePath("missing.zip")).isEmpty());
}

// Two opens of one archive at once unpack it once.
TEST_F(LocalArchives, OpensAtOnceUnpackOnce) {
  // The wrapper adds one line to this file for each worker started, then becomes the real worker
  // through exec with the same arguments. The lines therefore count the unpackings.
  const QString runs = dir.filePath("runs.txt");
  const QString wrapper = dir.filePath("count.sh");
  writeScript(wrapper, QStringLiteral("echo run >> '%1'\nexec '%2' \"$@\"\n")
                           .arg(runs, QStringLiteral(QUAVEN_EXTRACT_PROGRAM)));
  archives::setWorkerProgram(wrapper);
  const QString zip = dir.filePath("Tunes.zip");
  write(zip, storedZip({{"a.mod", modBytes()}, {"b.mod", modBytes()}}));
  // Each thread writes a variable of its own, and both are read only after the joins, so no lock
  // is needed.
  qsizetype first = 0, second = 0;
  std::thread a([&] { first = localarchives::extractToTracks(zip).size(); });
  std::thread b([&] { second = localarchives::extractToTracks(zip).size(); });
  a.join();
  b.join();
  // The open that did not start the worker must still get the full list, not an empty or partial
  // one.
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 2);
  QFile counted(runs);
  ASSERT_TRUE(counted.open(QIODevice::ReadOnly));
  EXPECT_EQ(counted.readAll(), "run\n");
}

// A worker past its deadline, or cancelled, is killed and waited for before the call
// answers, and the half-filled staging folder it left goes with it.
TEST_F(LocalArchives, AStoppedWorkerIsGoneAndLeavesNothing) {
  const QString pidFile = dir.filePath("worker.pid");
  const QString hang = dir.filePath("hang.sh");
  // The script stores its process id before exec, and exec keeps that id, so the id in the file is
  // that of the sleeping process. It also leaves a hidden staging folder with a partial member in
  // the folder given as its second argument, for the call to clear away.
  writeScript(hang, QStringLiteral("echo $$ > '%1'\nmkdir -p \"$2/.quaven-staging-x\"\n"
                                   "echo part > \"$2/.quaven-staging-x/a.mod\"\nexec sleep 60\n")
                        .arg(pidFile));
  archives::setWorkerProgram(hang);
  struct Case {
    std::chrono::milliseconds deadline;
    bool cancel;
    const char* error;
  };
  // The first case runs into a 400 ms deadline with the flag left unset. The second has the full
  // deadline and is ended by the flag, which the other thread sets after 400 ms. Each must report
  // its own error.
  for (const Case& c : {Case{std::chrono::milliseconds(400), false, archives::kTimedOut},
                        Case{archives::kExtractDeadline, true, archives::kCancelled}}) {
    // An id left from the case before would make the later checks pass without a worker having
    // started.
    QFile::remove(pidFile);
    std::atomic_bool cancel{false};
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      if (c.cancel) cancel = true;
    });
    const QString into = dir.filePath("into");
    const archives::Extraction x = archives::extractInto(zipOfOne(), into, c.deadline, &cancel);
    canceller.join();
    EXPECT_EQ(x.code, -1);
    EXPECT_EQ(x.error, c.error);
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pid = f.readAll().trimmed();
    ASSERT_FALSE(pid.isEmpty());
    // A killed process keeps its /proc entry until its parent has waited for it, so a missing
    // entry shows both the kill and the wait.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid)));
    EXPECT_TRUE(entriesOf(into).isEmpty()) << entriesOf(into).join(' ').toStdString();

    // The same stop through the staging call, which must hand back no folder name. In the second
    // case the flag is already true when this call begins.
    const QString parent = dir.filePath("parent");
    const archives::Extraction y =
        archives::extractToStaging(zipOfOne(), parent, c.deadline, &cancel);
    EXPECT_EQ(y.error, c.error);
    EXPECT_TRUE(y.staging.isEmpty());
    EXPECT_TRUE(entriesOf(parent).isEmpty());
  }
  EXPECT_EQ(archives::runningExtractions(), 0);
}

TEST(ArchiveMerge, NothingInTheDestinationIsReplaced) {
  QTemporaryDir dir;
  const QString staging = dir.filePath(".staging"), dest = dir.filePath("dest");
  // same.mod equals its counterpart and needs no second copy. other.mod differs, and "other
  // (2).mod" is taken too, so the staged one must land as "other (3).mod".
  write(staging + "/same.mod", "same");
  write(staging + "/other.mod", "staged");
  write(staging + "/sub/new.mod", "new");
  write(dest + "/same.mod", "same");
  write(dest + "/other.mod", "mine!");  // same size, other bytes
  write(dest + "/other (2).mod", "taken");
  ASSERT_TRUE(archives::mergeWithoutReplacing(staging, dest));
  EXPECT_EQ(entriesOf(dest), QStringList({"other (2).mod", "other (3).mod", "other.mod", "same.mod",
                                          "sub", "sub/new.mod"}));
  QFile kept(dest + "/other.mod");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "mine!");
  // A successful merge uses up the staging folder, including the duplicate that was not moved.
  EXPECT_FALSE(QFileInfo::exists(staging));
}

TEST(ArchiveNames, ExtractedAudioAndTextStubs) {
  for (const char* ext : {"mod", "nsfe", "brstm", "vgz", "xm", "wav"})
    EXPECT_TRUE(archives::isExtractedAudioExt(QString::fromLatin1(ext))) << ext;
  for (const char* ext : {"txt", "jpg", "zip", "", "m3u"})
    EXPECT_FALSE(archives::isExtractedAudioExt(QString::fromLatin1(ext))) << ext;
  QTemporaryDir dir;
  // The length 7 is given because a plain C string would end at the zero byte. A zero byte rules
  // out text; 100 high bytes of 100 do too, while 5 of 100 are allowed. 70000 plain letters are
  // too long for a stub.
  const std::pair<QByteArray, bool> cases[] = {
      {"Just a note.\r\n", true},       {QByteArray("bin\0ary", 7), false},
      {QByteArray(100, '\x90'), false}, {QByteArray(95, 'a') + QByteArray(5, '\x90'), true},
      {QByteArray(70000, 'a'), false},
  };
  for (const auto& [bytes, stub] : cases) {
    write(dir.filePath("f"), bytes);
    EXPECT_EQ(archives::isTextStub(dir.filePath("f"), bytes.size()), stub)
        << bytes.left(20).toStdString();
  }
}

}  // namespace
