// Playlists and the account's library against the loopback catalogue: conditional writes,
// inclusive since cursors, and the rows a playlist's tracks become.
#include "catalogue_fixture.h"

#include <QJsonArray>

namespace {

const QString kBloom = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e01");
const QString kTwin = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e05");
const QString kPixel = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e07");

class PlaylistTest : public CatalogueTest {
protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    runTask(QuavenDb::registerUser());
  }
};

}  // namespace

TEST_F(PlaylistTest, StaleVersionGivesAConflictAndTheCurrentVersionWins) {
  const Playlist created = runTask(
      QuavenDb::createPlaylist(QStringLiteral("Evening"), std::nullopt, {{kBloom, std::nullopt}}));
  ASSERT_TRUE(created.updatedAt);
  EXPECT_TRUE(created.isOwned);
  EXPECT_NE(created.updatedAt->usSinceEpoch % 1000, 0) << "versions keep their microseconds";

  const PlaylistWriteResult renamed = runTask(QuavenDb::updatePlaylist(
      created.id, QStringLiteral("Late evening"), QString(), created.updatedAt));
  EXPECT_FALSE(renamed.conflict);
  ASSERT_TRUE(renamed.updatedAt);
  ASSERT_TRUE(renamed.playlist);
  EXPECT_EQ(renamed.playlist->name, QStringLiteral("Late evening"));

  // Another device wrote since: the old version is stale, and nothing is applied.
  const PlaylistWriteResult stale =
      runTask(QuavenDb::addPlaylistItems(created.id, {{kTwin, std::nullopt}}, created.updatedAt));
  EXPECT_TRUE(stale.conflict);
  EXPECT_EQ(stale.updatedAt, renamed.updatedAt);
  ASSERT_TRUE(stale.playlist);
  EXPECT_EQ(stale.playlist->trackCount, 1);
  // A version one microsecond off is stale too.
  const ServiceTime off{renamed.updatedAt->usSinceEpoch - 1};
  EXPECT_TRUE(
      runTask(QuavenDb::reorderPlaylist(created.id, {{kTwin, std::nullopt}}, off)).conflict);

  // The retry with the service's version applies.
  const PlaylistWriteResult retried =
      runTask(QuavenDb::addPlaylistItems(created.id, {{kTwin, std::nullopt}}, stale.updatedAt));
  EXPECT_FALSE(retried.conflict);
  EXPECT_EQ(retried.playlist->trackCount, 2);
  EXPECT_EQ(runTask(QuavenDb::userPlaylists()).value(0).trackCount, 2);

  // The review: submitted, pending, withdrawn; an empty playlist is refused.
  EXPECT_TRUE(runTask(QuavenDb::submitPlaylistForReview(created.id)).isPendingReview());
  EXPECT_EQ(runTask(QuavenDb::withdrawPlaylist(created.id)).reviewStatus,
            QStringLiteral("private"));
  const Playlist empty =
      runTask(QuavenDb::createPlaylist(QStringLiteral("Empty"), QStringLiteral("none yet"), {}));
  EXPECT_EQ(expectThrow<QuavenRpcException>(QuavenDb::submitPlaylistForReview(empty.id))->code(),
            QStringLiteral("23514"));
  runTask(QuavenDb::deletePlaylist(empty.id));
  EXPECT_EQ(runTask(QuavenDb::userPlaylists()).size(), 1);
}

TEST_F(PlaylistTest, SinceCursorsAreInclusiveToTheMicrosecond) {
  const auto first = runTask(QuavenDb::setLibrary(kBloom, QStringLiteral("song"), true));
  ASSERT_TRUE(first);
  LibraryWrite fav;
  fav.favourite = true;
  const auto second = runTask(QuavenDb::setLibrary(kTwin, QStringLiteral("song"), true, fav));
  ASSERT_TRUE(second);
  ASSERT_LT(first->usSinceEpoch, second->usSinceEpoch);

  EXPECT_EQ(runTask(QuavenDb::userSongs()).size(), 2);
  const QList<UserLibrarySong> since = runTask(QuavenDb::userSongs(second));
  ASSERT_EQ(since.size(), 1) << "a row changed at the cursor itself comes again";
  EXPECT_EQ(since[0].songId, kTwin);
  EXPECT_TRUE(since[0].favourite);
  EXPECT_EQ(since[0].updatedAt, second);
  EXPECT_TRUE(runTask(QuavenDb::userSongs(ServiceTime{second->usSinceEpoch + 1})).isEmpty());

  // A service without "p_since" still lists the library.
  server.setKnownParams(QStringLiteral("user_songs"), {});
  EXPECT_EQ(runTask(QuavenDb::userSongs(second)).size(), 2);

  // A batch: the unknown album is refused for good, the rest applied.
  const LibraryBatchResult batch = runTask(QuavenDb::setLibraryBatch(
      QJsonArray{QJsonObject{{QStringLiteral("item_id"), QStringLiteral("chip-voyage")},
                             {QStringLiteral("item_type"), QStringLiteral("album")},
                             {QStringLiteral("value"), true}},
                 QJsonObject{{QStringLiteral("item_id"), QStringLiteral("no-such-album")},
                             {QStringLiteral("item_type"), QStringLiteral("album")},
                             {QStringLiteral("value"), true}}}));
  EXPECT_EQ(batch.applied, 1);
  EXPECT_EQ(batch.rejected, (QList<LibraryBatchRejection>{{1, QStringLiteral("23514")}}));
  const QList<UserLibraryAlbum> albums = runTask(QuavenDb::userAlbums());
  ASSERT_EQ(albums.size(), 1);
  EXPECT_EQ(albums[0].name, QStringLiteral("Chip Voyage"));
  EXPECT_EQ(runTask(QuavenDb::userLibraryIds()).size(), 3);

  // Plays logged here come back in the history and the statistics.
  ASSERT_TRUE(
      runTask(QuavenDb::logPlay(kTwin + QStringLiteral("#1"), 40000, QStringLiteral("xmp"))));
  const QList<UserPlayEvent> history = runTask(QuavenDb::userPlayHistory(0));
  ASSERT_EQ(history.size(), 1);
  EXPECT_EQ(history[0].kind, QStringLiteral("song"));
  EXPECT_EQ(history[0].subsongIndex, 1);
  EXPECT_EQ(history[0].playedMs, 40000);
  EXPECT_EQ(runTask(QuavenDb::userPlayStats(history[0].playedAt)).value(0).playCount, 1);
}

TEST_F(PlaylistTest, PlaylistTracksBecomeRowsOfTheirSubsongOrMember) {
  const QList<Playlist> lists = runTask(QuavenDb::listPlaylists(10));
  ASSERT_EQ(lists.size(), 2);
  for (const Playlist& p : lists) {
    EXPECT_TRUE(p.isApproved());
    EXPECT_EQ(p.totalCount, 2);
  }
  // The podium: the second entry names subsong 1 of a file with two subsongs.
  const QList<SearchResult> podium =
      runTask(QuavenDb::playlistTracks(QStringLiteral("9e4b7a10-2c3d-4e5f-8a9b-000000000001")));
  ASSERT_EQ(podium.size(), 3);
  EXPECT_EQ(podium[1].songId, kTwin + QStringLiteral("#1"));
  EXPECT_EQ(podium[1].subsongIdx, 1);
  EXPECT_EQ(podium[1].title, QStringLiteral("Twin Engines (right)"));
  EXPECT_TRUE(podium[1].durationMs);
  // Calm chips: the last entry is one member of an album archive.
  const QList<SearchResult> calm =
      runTask(QuavenDb::playlistTracks(QStringLiteral("9e4b7a10-2c3d-4e5f-8a9b-000000000002")));
  ASSERT_EQ(calm.size(), 4);
  EXPECT_EQ(calm[3].songId, kPixel);
  EXPECT_EQ(calm[3].title, QStringLiteral("Docks"));
  EXPECT_EQ(calm[3].subsongCount, 1);
  ASSERT_EQ(calm[3].subsongs.size(), 1);
  EXPECT_EQ(calm[3].subsongs[0].file, QStringLiteral("02 Docks.mod"));

  // An entry outside the catalogue comes back from its reference alone.
  PlaylistExtRef ref;
  ref.fileName = QStringLiteral("mine.xm");
  ref.title = QStringLiteral("Mine");
  ref.durationS = 61.5;
  const Playlist own = runTask(QuavenDb::createPlaylist(
      QStringLiteral("Own"), std::nullopt, {{std::nullopt, ref}, {kBloom, std::nullopt}}));
  const QList<SearchResult> rows = runTask(QuavenDb::playlistTracks(own.id));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].totalCount, -1);
  EXPECT_EQ(rows[0].formatExt, QStringLiteral("xm"));
  EXPECT_EQ(rows[0].durationMs, 61500);
  EXPECT_EQ(rows[0].trackPosition, 1);
  EXPECT_EQ(rows[1].songId, kBloom);
}

TEST_F(PlaylistTest, PopularityAndPresetsReadTheDataSet) {
  // An album item of the popularity list names its top song and has no file name.
  const QList<SearchResult> popular =
      runTask(QuavenDb::mostPopularSongs(20, QStringLiteral("all"), QStringLiteral("vgmrips")));
  const auto pixel = std::find_if(popular.begin(), popular.end(),
                                  [](const SearchResult& r) { return r.songId == kPixel; });
  ASSERT_NE(pixel, popular.end());
  EXPECT_EQ(pixel->albumId, QStringLiteral("pixel-harbour"));
  EXPECT_EQ(pixel->filename, QStringLiteral("Pixel Harbour OST"));
  EXPECT_EQ(pixel->rating, 4.3);
  EXPECT_TRUE(pixel->isAlbum);

  // A curated preset playlist in its own order, presets without a position first.
  QStringList order;
  for (const PresetInfo& p : runTask(QuavenDb::getPresetPlaylistItems(QStringLiteral("pp-calm"))))
    order.append(p.id.value_or(QString()));
  EXPECT_EQ(order, (QStringList{QStringLiteral("p-sparks-two"), QStringLiteral("p-waves-slow"),
                                QStringLiteral("p-waves-deep")}));
  EXPECT_EQ(
      runTask(QuavenDb::logPresetUses({QStringLiteral("p-waves-deep"), QStringLiteral("nope")})),
      1);
  EXPECT_EQ(runTask(QuavenDb::mostPopularPresets(7)).value(0).totalUses, 1);
  const PresetBrowsePage root =
      runTask(QuavenDb::browsePresets(QString(), QStringLiteral("loopback-pack")));
  EXPECT_EQ(root.folders.size(), 2);
  EXPECT_TRUE(root.presets.isEmpty());
  EXPECT_EQ(root.totalCount, 2);
  const PresetBrowsePage waves =
      runTask(QuavenDb::browsePresets(QStringLiteral("Waves"), QStringLiteral("loopback-pack")));
  EXPECT_EQ(waves.presets.size(), 2);
  // Uses come back as a number or an object's count; anything else counts 0.
  for (const auto& [answer, count] :
       {std::pair{QJsonValue(5), 5},
        std::pair{QJsonValue(QJsonObject{{QStringLiteral("counted"), 2}}), 2},
        std::pair{QJsonValue(QStringLiteral("3")), 0}}) {
    server.setRpc(QStringLiteral("log_preset_uses"),
                  [answer](const ServerRequest&) { return ServerResponse::json(answer); });
    EXPECT_EQ(runTask(QuavenDb::logPresetUses({QStringLiteral("p")})), count);
  }
}
