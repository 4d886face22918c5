// Archives opened from outside, unpacked by the real engine into the cache.
#include "catalogue/archive_extraction.h"
#include "catalogue/local_archives.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "audio_fixtures.h"
#include "support/stored_zip.h"

namespace {

QByteArray modBytes(int rows = 16) {
  qa::fixtures::ModSpec spec;
  spec.rows = rows;
  const auto b = qa::fixtures::mod(spec);
  return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

void write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

QStringList entriesOf(const QString& dir) {
  QStringList out;
  QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
  out.sort();
  return out;
}

class LocalArchives : public ::testing::Test {
protected:
  void SetUp() override {
    QStandardPaths::setTestModeEnabled(true);
    QDir(localarchives::cacheRoot()).removeRecursively();
  }
  QTemporaryDir dir;
};

TEST_F(LocalArchives, PlayableMembersBecomeTracksInPathOrderOnce) {
  const QString zip = dir.filePath("Tunes.zip");
  write(zip, storedZip({{"b.MOD", modBytes()},
                        {"A/a.xm", modBytes(8)},  // any bytes: the name decides
                        {"mod.intro", modBytes(12)},
                        {"readme.txt", "hello"},
                        {".hidden.mod", modBytes()},
                        {"stub.sid", "This tune is not in this archive.\n"}}));
  const QList<TrackRecord> tracks = localarchives::extractToTracks(zip);
  QStringList got;
  for (const TrackRecord& t : tracks) {
    got << QDir(localarchives::cacheDir(zip)).relativeFilePath(t.filePath) + "=" + *t.formatExt;
    EXPECT_EQ(t.metaAlbum, "Tunes.zip");
    EXPECT_TRUE(t.id.isEmpty());
  }
  EXPECT_EQ(got, QStringList({"A/a.xm=xm", "b.MOD=mod", "mod.intro=mod"}));
  EXPECT_EQ(tracks.first().title, "a.xm");

  // A second open finds the finished folder and unpacks nothing.
  QFile::remove(localarchives::cacheDir(zip) + "/b.MOD");
  EXPECT_EQ(localarchives::extractToTracks(zip).size(), 2);

  // Another file of the same name but another size has its own folder.
  write(zip, storedZip({{"c.mod", modBytes()}}));
  EXPECT_EQ(localarchives::extractToTracks(zip).size(), 1);
  EXPECT_EQ(QDir(localarchives::cacheRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(),
            2);
}

TEST_F(LocalArchives, AFailedUnpackingLeavesNothingThatCountsAsUnpacked) {
  const QString broken = dir.filePath("broken.zip");
  write(broken, storedZip({{"a.mod", modBytes()}}).left(60));
  EXPECT_TRUE(localarchives::extractToTracks(broken).isEmpty());
  EXPECT_TRUE(entriesOf(localarchives::cacheRoot()).isEmpty());
  EXPECT_TRUE(localarchives::extractToTracks(dir.filePath("missing.zip")).isEmpty());
}

TEST_F(LocalArchives, AnAbandonedExtractionRemovesWhatItWrote) {
  QList<QPair<QString, QByteArray>> members;
  for (int i = 0; i < 300; ++i) members.append({QStringLiteral("t%1.mod").arg(i), modBytes(64)});
  const QString zip = dir.filePath("big.zip");
  write(zip, storedZip(members));
  const QString parent = dir.filePath("parent");
  const std::atomic_bool cancel{true};
  const archives::Extraction x =
      archives::extractToStaging(zip, parent, archives::kExtractDeadline, &cancel);
  EXPECT_NE(x.code, 0);
  EXPECT_EQ(x.error, archives::kCancelled);
  EXPECT_TRUE(x.staging.isEmpty());
  archives::waitForExtractions(std::chrono::seconds(60));
  EXPECT_EQ(archives::runningExtractions(), 0);
  EXPECT_TRUE(entriesOf(parent).isEmpty());
}

TEST(ArchiveMerge, NothingInTheDestinationIsReplaced) {
  QTemporaryDir dir;
  const QString staging = dir.filePath(".staging"), dest = dir.filePath("dest");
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
  EXPECT_FALSE(QFileInfo::exists(staging));
}

TEST(ArchiveNames, ExtractedAudioAndTextStubs) {
  for (const char* ext : {"mod", "nsfe", "brstm", "vgz", "xm", "wav"})
    EXPECT_TRUE(archives::isExtractedAudioExt(QString::fromLatin1(ext))) << ext;
  for (const char* ext : {"txt", "jpg", "zip", "", "m3u"})
    EXPECT_FALSE(archives::isExtractedAudioExt(QString::fromLatin1(ext))) << ext;
  QTemporaryDir dir;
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
