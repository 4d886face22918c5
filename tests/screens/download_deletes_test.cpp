// What a delete of a download or of an album's files may touch: only the application's own
// files and the album's own folder inside the online library, whatever path a row or a
// library lookup hands in.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "catalogue/quaven_db.h"
#include "screens/download_deletes.h"
#include "support/catalogue_access.h"

class DownloadDeletesTest : public ::testing::Test {
protected:
  void SetUp() override {
    docs = base.path() + QStringLiteral("/documents");
    TestAccess<QuavenDb>::setDocumentsDir(docs);
    online = docs + QStringLiteral("/online");
    album = online + QStringLiteral("/modland/chip-voyage");
    user = base.path() + QStringLiteral("/Music");
    for (const QString& d : {album + QStringLiteral("/Chip Voyage"), online + QStringLiteral("/modland/other"),
                             online + QStringLiteral("/modland/Nova/amiga"), online + QStringLiteral("/_archive_cache"),
                             docs + QStringLiteral("/local/imports"), user + QStringLiteral("/online")})
      QDir().mkpath(d);
    for (const QString& f : {album + QStringLiteral("/night_ferry.mod"),
                             album + QStringLiteral("/Chip Voyage/low_tide.mod"),
                             online + QStringLiteral("/modland/other/x.mod"),
                             docs + QStringLiteral("/local/imports/night_ferry.mod"),
                             user + QStringLiteral("/night_ferry.mod"),
                             user + QStringLiteral("/online/night_ferry.mod")})
      touch(f);
    QFile::link(user + QStringLiteral("/night_ferry.mod"), album + QStringLiteral("/linked.mod"));
    QFile::link(user, album + QStringLiteral("/linked_folder"));
  }
  void TearDown() override { TestAccess<QuavenDb>::setDocumentsDir(QString()); }
  static void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("M.K.");
  }
  static SearchResult albumRow(std::optional<QString> albumId) {
    SearchResult r;
    r.songId = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e02");
    r.collection = QStringLiteral("modland");
    r.filename = QStringLiteral("night_ferry.mod");
    r.formatExt = QStringLiteral("mod");
    r.album = QStringLiteral("Chip Voyage");
    r.albumId = albumId;
    r.artistNames = {QStringLiteral("Nova")};
    r.platform = QStringLiteral("Amiga");
    return r;
  }

  QTemporaryDir base;
  QString docs, online, album, user;
};

TEST_F(DownloadDeletesTest, OnlyFilesInsideTheOnlineLibraryAreDeletable) {
  const QList<std::pair<QString, bool>> cases = {
      {album + "/night_ferry.mod", true},
      {album + "/Chip Voyage/low_tide.mod", true},
      {album + "/missing.mod", false},                              // nothing there
      {online, false},                                              // the library itself
      {album, false},                                               // a folder
      {docs + "/local/imports/night_ferry.mod", false},             // the user's import
      {user + "/night_ferry.mod", false},                           // a file of the user's
      {user + "/online/night_ferry.mod", false},                    // "/online/" in a user path
      {online + "/../local/imports/night_ferry.mod", false},        // climbing out
      {album + "/linked.mod", false},                               // a link that leads out
      {album + "/linked_folder/night_ferry.mod", false},            // through a linked folder
      {QString(), false},
  };
  for (const auto& [path, deletable] : cases)
    EXPECT_EQ(downloads::ownDownloadedFile(path).has_value(), deletable) << path.toStdString();
}

TEST_F(DownloadDeletesTest, OnlyTheAlbumsOwnFolderIsDeletable) {
  const QList<SearchResult> rows{albumRow(QStringLiteral("chip-voyage"))};
  const QList<std::pair<QString, std::optional<QString>>> cases = {
      {album, album},
      {album + "/Chip Voyage", album},  // the archive's top folder stands for the album's
      {online, std::nullopt},
      {online + "/modland", std::nullopt},  // a collection
      {online + "/modland/other", std::nullopt},  // another album
      {online + "/_archive_cache", std::nullopt},
      {docs + "/local/imports", std::nullopt},
      {docs, std::nullopt},
      {user, std::nullopt},
      {album + "/linked_folder", std::nullopt},  // inside by name, outside by link
      {album + "/Chip Voyage/../../other", std::nullopt},
      {QString(), std::nullopt},
  };
  for (const auto& [found, expected] : cases) {
    const auto got = downloads::ownAlbumFolder(found, rows);
    EXPECT_EQ(got.has_value(), expected.has_value()) << found.toStdString();
    if (got && expected) {
      EXPECT_EQ(QDir::cleanPath(*got), QDir::cleanPath(*expected));
    }
  }
  // An album laid out in its artist's folder (no album name, no id) has no folder of its own.
  SearchResult loose = albumRow(std::nullopt);
  loose.album.reset();
  EXPECT_FALSE(downloads::ownAlbumFolder(online + "/modland/Nova/amiga", {loose}).has_value());
  EXPECT_FALSE(downloads::albumFolderToWipe(loose).has_value());
  EXPECT_EQ(downloads::albumFolderToWipe(rows.first()), std::optional<QString>(album));
}
