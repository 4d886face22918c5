/*
 * Checks which files the download code may remove or replace, using real files under a temporary
 * home and the loopback server as source. The path rule comes first, then the purges, wipes and
 * deletes, which must leave shared folders alone. The last cases follow a song whose address
 * changes: the recorded source, the catalogue row and the address that failed together decide what
 * is fetched.
 */
#include "download_road_fixture.h"

// Which folders a purge may empty: album and archive folders inside the online library,
// never the library, a collection, an artist's platform folder or anything outside.
TEST_F(DownloadRoadTest, OnlyAlbumAndArchiveFoldersArePurgeable) {
  const QString r = root();
  // The depth below the library decides: one level down is a collection and refused, two is an
  // album folder, three is an artist's platform folder and refused, four or more is an album or
  // archive folder. Paths are resolved first, so chip-voyage/../.. counts as the library itself.
  const QList<QPair<QString, bool>> cases = {
      {r + "/vgmrips/pixel-harbour", true},
      {r + "/modland/chip-voyage", true},
      {r + "/modland/Nova Drift/amiga/Chip Voyage", true},
      {r + "/modland/Nova Drift/amiga/pack", true},
      {r + "/modland/Nova Drift/amiga/pack/Disk 2", true},
      {r + "/modland/Nova Drift/amiga", false},
      {r + "/modland/Nova Drift", true},  // an album id folder at this depth
      {r + "/modland", false},
      {r, false},
      {r + "/_archive_cache", false},
      {r + "/modland/chip-voyage/../..", false},
      {home.path(), false},
      {QStringLiteral("/"), false},
  };
  for (const auto& [dir, want] : cases)
    EXPECT_EQ(QuavenDb::isPurgeableAlbumFolder(dir), want) << dir.toStdString();
}

TEST_F(DownloadRoadTest, PurgingASongWithoutAlbumKeepsTheArtistsOtherSongs) {
  const QString folder = root() + QStringLiteral("/modland/Nova Drift/amiga");
  write(folder + "/signal_bloom.mod", "old");
  write(folder + "/other_song.mod", "keep");
  write(folder + "/artwork.png", "keep");
  // The row has no album id, so its file lies in the artist's platform folder, which other songs
  // share. Only the file named by the row may go.
  QJsonObject o{{"song_id", "5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e01"},
                {"collection", "modland"},
                {"filename", "signal_bloom.mod"},
                {"platform", "Amiga"},
                {"artist_names", QJsonArray{"Nova Drift"}}};
  const SearchResult song = row(o);
  runTask(QuavenDb::purgeSongDownload(song, song, song.songId));
  EXPECT_FALSE(isFile(folder + "/signal_bloom.mod"));
  EXPECT_TRUE(isFile(folder + "/other_song.mod"));
  EXPECT_TRUE(isFile(folder + "/artwork.png"));

  // A member of an archive: its archive folder is swept, album images stay.
  const QString pack = folder + QStringLiteral("/pack");
  write(pack + "/Disk 1/intro.mod", "member");
  write(pack + "/artwork.jpg", "image");
  o.insert("filename", "intro.mod");
  // The address ends in pack.zip, which ties the song to the folder "pack". Its member is found
  // although it lies one level deeper, in "Disk 1".
  o.insert("download_url", url("/x/pack.zip"));
  const SearchResult member = row(o);
  runTask(QuavenDb::purgeSongDownload(member, member, member.songId));
  EXPECT_FALSE(isFile(pack + "/Disk 1/intro.mod"));
  EXPECT_TRUE(isFile(pack + "/artwork.jpg"));
  EXPECT_TRUE(logged(QStringLiteral("purged 1 stale file(s) for ") + member.songId));
}

TEST_F(DownloadRoadTest, WipesAndDeletesRefuseTargetsOutsideTheirRoots) {
  const QString artist = root() + QStringLiteral("/modland/Nova Drift/amiga");
  write(artist + "/a.mod", "keep");
  write(home.path() + "/outside/b.mod", "keep");
  // Refused folders are skipped without an exception, whereas the deletes below throw. The false
  // lifts the protection of images, so nothing but the path check guards these files.
  runTask(QuavenDb::wipeAlbumDirs({artist, home.path() + "/outside", root()}, false));
  EXPECT_TRUE(isFile(artist + "/a.mod"));
  EXPECT_TRUE(isFile(home.path() + "/outside/b.mod"));

  EXPECT_THROW(runTask(QuavenDb::deleteLocalAlbumDir(artist)), UnsafeTargetError);
  // The three steps up cancel "x", "modland" and the library folder, so the path starts with the
  // root yet ends at its parent.
  EXPECT_THROW(runTask(QuavenDb::deleteLocalAlbumDir(root() + "/modland/x/../../..")),
               UnsafeTargetError);
  EXPECT_THROW(runTask(QuavenDb::deleteLocalTrack(home.path() + "/outside/b.mod")),
               UnsafeTargetError);
  EXPECT_TRUE(QFileInfo(root()).isDir());
  EXPECT_TRUE(isFile(home.path() + "/outside/b.mod"));

  // The album folder itself is emptied, images kept unless asked; the folder stays.
  const QString album = root() + QStringLiteral("/modland/chip-voyage");
  write(album + "/night_ferry.mod", "x");
  write(album + "/artwork.png", "x");
  runTask(QuavenDb::wipeAlbumDirs({album}));
  EXPECT_FALSE(isFile(album + "/night_ferry.mod"));
  EXPECT_TRUE(isFile(album + "/artwork.png"));
  // Unlike the wipe, this removes the folder together with the image that was kept.
  runTask(QuavenDb::deleteLocalAlbumDir(album));
  EXPECT_FALSE(QFileInfo::exists(album));
}

TEST_F(DownloadRoadTest, AChangedSourcePurgesTheOldCopyUnlessAnOverrideHolds) {
  const QString id = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e08");
  server.serveBytes("/v1/coastline.mod", "first");
  server.serveBytes("/v2/coastline.mod", "second");
  QJsonObject o{{"song_id", id},
                {"collection", "modland"},
                {"filename", "coastline.mod"},
                {"album_id", "coast"},
                {"download_url", url("/v1/coastline.mod")}};
  const QString path = runTask(QuavenDb::downloadToLibrary(row(o)));
  o.insert("download_url", url("/v2/coastline.mod"));
  // The new file takes the old one's path, so only its bytes and the recorded address show that it
  // was fetched again.
  EXPECT_EQ(runTask(QuavenDb::downloadToLibrary(row(o))), path);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("second"));
  EXPECT_EQ(runTask(db->getDownloadSourceUrl(id)), url("/v2/coastline.mod"));

  // A recorded override outranks a stale catalogue row that still points at an archive.
  runTask(db->setDownloadSourceUrl(id, url("/overrides/coastline.mod")));
  server.serveBytes("/overrides/coastline.mod", "fixed");
  // With the copy gone the next call has to download, and its bytes tell which address was used.
  QFile::remove(path);
  o.insert("download_url", url("/old/pack.zip"));
  EXPECT_EQ(runTask(QuavenDb::downloadToLibrary(row(o))), path);
  // f is still open on the removed file, and opening an open QFile fails, so it is closed before
  // the new file is read.
  f.close();
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("fixed"));
  EXPECT_TRUE(server.requestsTo("/old/pack.zip").isEmpty());
}

TEST_F(DownloadRoadTest, RefreshAndReplacementAskTheCatalogueForTheSongsCurrentRow) {
  const QString id = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e01");
  // From here the song's old address answers 404 while the catalogue names a new one; the row
  // built next still holds the old one.
  ASSERT_TRUE(server.setFault("moved:" + id));
  const SearchResult stale =
      SearchResult::fromJson(server.data().songRow(*server.data().song(id), server.baseUrl()));
  const auto e = expectThrow<DownloadHttpException>(QuavenDb::downloadToLibrary(stale));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status(), 404);
  SearchResult::Changes query;
  // The subsong mark and the query must be cut off before the catalogue is asked, as the p_song_id
  // check below shows.
  query.songId = id + "#2?x=1";
  const auto fresh =
      runTask(QuavenDb::refreshSongSource(stale.withSubsong(2).copyWith(query), e->url()));
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->downloadUrl->endsWith("/files/moved/signal_bloom.mod"));
  EXPECT_EQ(server.requestsTo("/rpc/get_song_context").last().json().value("p_song_id"), id);
  EXPECT_TRUE(isFile(runTask(QuavenDb::downloadToLibrary(*fresh))));
  // The same address again is no refresh.
  EXPECT_FALSE(runTask(QuavenDb::refreshSongSource(*fresh, *fresh->downloadUrl)));

  // A replacement whose address is the one that failed is none.
  const FormatUnsupportedException same(QStringLiteral("x.mod"), QStringLiteral("mod"), id, 0,
                                        QString(), fresh->downloadUrl);
  // Both calls pass the same stale row, so the address inside the exception makes the difference.
  // The catalogue's current address equals the failed one here, but differs from it in the next
  // call.
  EXPECT_FALSE(runTask(QuavenDb::resolveReplacement(same, stale)));
  const FormatUnsupportedException old(QStringLiteral("x.mod"), QStringLiteral("mod"), id, 0,
                                       QString(), stale.downloadUrl);
  EXPECT_TRUE(runTask(QuavenDb::resolveReplacement(old, stale)));
}
