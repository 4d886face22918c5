// The favourites list (order, subsong fill-in, de-duplication) and projectM preset
// playlists (positions, duplicates, re-pathing, prefix matching).
#include "db_fixture.h"
#include "persistence/favourites_list.h"
#include "persistence/pm_playlists.h"
#include "persistence/track_queries.h"

using namespace localdb;

namespace {
const QString kSong = "0f8fad5b-d9cb-469f-a165-70867728950e";
const QString kSong2 = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
}  // namespace

class FavouritesTest : public TempDb {
protected:
  // The title joins file name and subsong, as in "Tune.sid#0", so comparing titles checks both
  // which file and which subsong came back.
  QString track(const QString& file, qint64 subsong, std::optional<QString> onlineId = std::nullopt,
                std::optional<QString> album = std::nullopt,
                std::optional<qint64> position = std::nullopt) {
    UpsertTrack t;
    t.filePath = file;
    t.subsongIdx = subsong;
    t.title = file.section('/', -1) + "#" + QString::number(subsong);
    t.artist = "Composer";
    t.onlineId = onlineId;
    t.albumId = album;
    t.position = position;
    return upsertTrack(db, t);
  }
  // Only the favourited time varies: added_at is 0 for every row, so it cannot be what orders the
  // list. The name is the last path section of ref, and a ref without "?subsong=" stands for the
  // whole file.
  void favourite(const QString& type, const QString& ref, qint64 at,
                 std::optional<QString> albumId = std::nullopt,
                 std::optional<QString> artwork = std::nullopt) {
    exec(db,
         "INSERT INTO library_items (type, ref_id, name, album_id, artwork_url, is_favorite, "
         "favorited_at, added_at) "
         "VALUES (?, ?, ?, ?, ?, 1, ?, 0)",
         {type, ref, ref.section('/', -1), nullable(albumId), nullable(artwork), at});
  }
  QStringList titles(const QList<TrackRecord>& l) {
    QStringList out;
    for (const TrackRecord& t : l) out << t.title.value_or("?");
    return out;
  }
  QStringList present;
  // Answers from the present list instead of the disk. It reads the list at each call, so a test
  // can change present between two queries without rebuilding the function.
  std::function<bool(const QString&)> exists = [this](const QString& p) {
    return present.contains(p);
  };
};

TEST_F(FavouritesTest, WholeFileFavouriteFollowsTheProbe) {
  track("/m/Tune.sid", 0);
  favourite("track", "/m/Tune.sid", 1);
  struct Case {
    const char* name;
    SubsongProbe probe;
    QStringList expected;
  };
  // Only subsong 0 has a row. A probe of 3 adds indexes 1 and 2, titled with numbers counted from
  // 1, so index 1 becomes "2". A probe that throws is treated like no probe: the list falls back
  // to the stored row and the exception does not escape.
  const QList<Case> cases = {
      {"no probe", {}, {"Tune.sid#0"}},
      {"probe 3",
       [](const QString&) { return 3; },
       {"Tune.sid#0", "Tune \u2013 2", "Tune \u2013 3"}},
      {"probe fails",
       [](const QString&) -> int { throw std::runtime_error("boom"); },
       {"Tune.sid#0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(titles(getFavorites(db, c.probe, exists)), c.expected);
  }
  const QList<TrackRecord> l = getFavorites(
      db, [](const QString&) { return 3; }, exists);
  ASSERT_EQ(l.size(), 3);
  // The last filled-in entry, index 2. It has no row in tracks, so its id is empty and its online
  // id carries the file path instead.
  const TrackRecord& p = l[2];
  EXPECT_TRUE(p.id.isEmpty());
  EXPECT_EQ(p.subsongIdx, 2);
  EXPECT_EQ(p.formatExt, "sid");
  EXPECT_EQ(p.artist, "Composer");  // from the file's row
  EXPECT_EQ(p.onlineId, "/m/Tune.sid");
  EXPECT_EQ(p.source, "local");
  EXPECT_FALSE(p.isFavorite);

  // A probe below the rows on disk adds nothing and drops nothing.
  for (int i = 1; i < 5; ++i) track("/m/Tune.sid", i);
  // Subsongs 0 to 4 now all have rows, so five entries come back although the probe says 3.
  EXPECT_EQ(getFavorites(
                db, [](const QString&) { return 3; }, exists)
                .size(),
            5);
}

TEST_F(FavouritesTest, OldestFirstAndEachTrackOnce) {
  track("/m/album/a.mod", 0, std::nullopt, "alb", 2);
  track("/m/album/b.mod", 0, std::nullopt, "alb", 1);
  track("/m/solo.mod", 0);
  favourite("track", "/m/album/a.mod?subsong=0", 10);
  favourite("album", "Album", 20, "alb", "http://art/second.jpg");
  favourite("track", "/m/solo.mod?subsong=0", 5, std::nullopt, "http://art/first.jpg");
  favourite("artist", "Somebody", 1);
  // The two oldest favourites yield no track: the artist entry at time 1 is not expanded, and this
  // one at 2 has no row in tracks. The list therefore starts with solo.mod at 5, then a.mod at 10.
  // The album at 20 adds only b.mod, since a.mod is already listed.
  favourite("track", "/m/not-in-tracks.mod?subsong=0", 2);
  // a.mod comes first as a track of its own and is not repeated by its album.
  EXPECT_EQ(titles(getFavorites(db, {}, exists)),
            (QStringList{"solo.mod#0", "a.mod#0", "b.mod#0"}));
  // The oldest favourite that has an artwork wins: solo.mod at 5 comes before the album at 20, and
  // the entries at 1 and 2 have none.
  EXPECT_EQ(getFavoritesArtworkUrl(db), "http://art/first.jpg");
}

TEST_F(FavouritesTest, CopyOnDiskReplacesAMissingCopyInPlace) {
  // This row and here.mod share an online id, which makes them two copies of one song.
  track("/online/gone.mod", 0, kSong);
  track("/m/other.mod", 0);
  track("/online/here.mod", 0, kSong);
  favourite("track", "/online/gone.mod?subsong=0", 1);
  favourite("track", "/m/other.mod?subsong=0", 2);
  favourite("track", "/online/here.mod?subsong=0", 3);
  present = {"/online/here.mod"};
  QList<TrackRecord> l = getFavorites(db, {}, exists);
  // Three favourites give two entries. The copy on disk takes the first slot, the place of the
  // missing one, and is not repeated at its own. other.mod is missing too, but has no other copy
  // to replace it and so stays.
  ASSERT_EQ(l.size(), 2);
  EXPECT_EQ(l[0].filePath, "/online/here.mod");
  EXPECT_EQ(l[1].filePath, "/m/other.mod");
  // The first copy stays when its file is there.
  present = {"/online/gone.mod", "/online/here.mod"};
  EXPECT_EQ(getFavorites(db, {}, exists)[0].filePath, "/online/gone.mod");
}

TEST_F(FavouritesTest, EmptyLibraryGivesNothing) {
  EXPECT_TRUE(getFavorites(
                  db, [](const QString&) { return 3; }, exists)
                  .isEmpty());
  // No artwork is reported as an absent value, not as an empty string.
  EXPECT_EQ(getFavoritesArtworkUrl(db), std::nullopt);
}

// The helpers read back through pmPlaylistItems, so the assertions check the order it returns as
// well as the stored values.
class PresetPlaylistTest : public TempDb {
protected:
  QList<qint64> positions(const QString& id) {
    QList<qint64> out;
    for (const auto& i : pmPlaylistItems(db, id)) out << i.position;
    return out;
  }
  QStringList paths(const QString& id) {
    QStringList out;
    for (const auto& i : pmPlaylistItems(db, id)) out << i.path;
    return out;
  }
  qint64 updatedAt(const QString& id) {
    return count("SELECT updated_at FROM pm_playlists WHERE id = ?", {id});
  }
};

TEST_F(PresetPlaylistTest, ItemsKeepDensePositions) {
  const QString id = createPmPlaylist(db, "Mine", std::nullopt, 100);
  EXPECT_EQ(id.size(), 32);
  EXPECT_TRUE(addPmPlaylistItem(db, id, "A", "/p/a.milk", std::nullopt, 101));
  EXPECT_EQ(positions(id), (QList<qint64>{0}));
  // The path decides what counts as a duplicate: a new name for the same path is still refused.
  EXPECT_FALSE(addPmPlaylistItem(db, id, "A again", "/p/a.milk", std::nullopt, 102));
  addPmPlaylistItem(db, id, "B", "/p/b.milk", "pb", 103);
  addPmPlaylistItem(db, id, "C", "/p/c.milk", std::nullopt, 104);
  // The time of the last successful addition.
  EXPECT_EQ(updatedAt(id), 104);

  // Takes out B from the middle. C moves from position 2 to 1, so no gap is left behind.
  removePmPlaylistItem(db, id, pmPlaylistItems(db, id)[1].id, 105);
  EXPECT_EQ(paths(id), (QStringList{"/p/a.milk", "/p/c.milk"}));
  EXPECT_EQ(positions(id), (QList<qint64>{0, 1}));

  addPmPlaylistItem(db, id, "D", "/p/d.milk", std::nullopt, 106);
  // The list is a, c, d at this point. A target of 99 is beyond the end and is brought down to the
  // last place, so a ends up at position 2.
  EXPECT_TRUE(reorderPmPlaylistItem(db, id, 0, 99, 107));
  EXPECT_EQ(paths(id), (QStringList{"/p/c.milk", "/p/d.milk", "/p/a.milk"}));
  EXPECT_EQ(positions(id), (QList<qint64>{0, 1, 2}));
  // With three items the valid source positions are 0 to 2. Unlike the target, a source out of
  // range is refused, and the playlist keeps its time of 107 rather than taking 200.
  EXPECT_FALSE(reorderPmPlaylistItem(db, id, 3, 0, 200));
  EXPECT_FALSE(reorderPmPlaylistItem(db, id, -1, 0, 200));
  EXPECT_EQ(updatedAt(id), 107);

  // Replacing writes the list as given, duplicates included.
  setPmPlaylistItems(db, id, {{"/p/x.milk", "px", "X"}, {"/p/x.milk", std::nullopt, std::nullopt}},
                     300);
  EXPECT_EQ(paths(id), (QStringList{"/p/x.milk", "/p/x.milk"}));
  EXPECT_EQ(positions(id), (QList<qint64>{0, 1}));
  EXPECT_EQ(pmPlaylistItems(db, id)[0].presetId, "px");

  deletePmPlaylist(db, id);
  // Deleting the playlist removes its items as well, so none are left without an owner.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pm_playlist_items"), 0);
}

TEST_F(PresetPlaylistTest, ListingCountsItemsAndSortsByName) {
  const QString b = createPmPlaylist(db, "beta", std::nullopt, 1);
  const QString a = createPmPlaylist(db, "Alpha", "srv-1", 1);
  addPmPlaylistItem(db, b, "x", "/p/x.milk", std::nullopt, 2);
  addPmPlaylistItem(db, b, "y", "/p/y.milk", std::nullopt, 2);
  // Alpha is listed first although it was created second. The last value is the item count, and an
  // empty playlist is still listed, with 0.
  EXPECT_EQ(pmPlaylists(db),
            (QList<PmPlaylist>{{a, "Alpha", "srv-1", 0}, {b, "beta", std::nullopt, 2}}));
  EXPECT_EQ(pmPlaylistIdForServer(db, "srv-1"), a);
  EXPECT_EQ(pmPlaylistIdForServer(db, "srv-2"), std::nullopt);
}

TEST_F(PresetPlaylistTest, RepathMovesItemsAndTheirPresetId) {
  const QString p1 = createPmPlaylist(db, "1", std::nullopt, 1);
  const QString p2 = createPmPlaylist(db, "2", std::nullopt, 1);
  addPmPlaylistItem(db, p1, "a", "/old/a.milk", std::nullopt, 1);
  addPmPlaylistItem(db, p2, "a", "/old/a.milk", std::nullopt, 1);
  addPmPlaylistItem(db, p2, "b", "/old/b.milk", std::nullopt, 1);
  // Only b.milk and an unrelated preset get an id, so the two moves below cover a path without a
  // cached id and one with it.
  cachePmPresetIds(db, {{"/old/b.milk", "id-b"}, {"/keep.milk", "id-k"}});

  EXPECT_TRUE(repathPmPreset(db, "/old/a.milk", "/new/a.milk"));  // no preset id: items only
  EXPECT_EQ(paths(p1), QStringList{"/new/a.milk"});
  EXPECT_EQ(paths(p2), (QStringList{"/new/a.milk", "/old/b.milk"}));
  // Moving a path that has no id neither adds nor removes a row here.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pm_preset_ids"), 2);

  repathPmPreset(db, "/old/b.milk", "/new/b.milk");
  EXPECT_EQ(pmPathForPresetId(db, "id-b"), "/new/b.milk");
  // The id now belongs to the new path alone. The old one is simply missing from the result, not
  // mapped to an empty string.
  EXPECT_EQ(pmPresetIdsForPaths(db, {"/old/b.milk", "/new/b.milk"}),
            (QHash<QString, QString>{{"/new/b.milk", "id-b"}}));
  // Moving a path onto itself changes nothing and reports false.
  EXPECT_FALSE(repathPmPreset(db, "/new/b.milk", "/new/b.milk"));
}

TEST_F(PresetPlaylistTest, PresetIdLookupsSpanChunks) {
  QHash<QString, QString> ids;
  QStringList asked;
  // Only even numbers get an id, so 600 of the 1200 paths asked for are known. The result must
  // equal ids exactly: nothing lost where one chunk ends and the next begins, and no entry for the
  // odd paths.
  for (int i = 0; i < 1200; ++i) {
    asked << QString("/p/%1.milk").arg(i);
    if (i % 2 == 0) ids.insert(asked.last(), QString("id%1").arg(i));
  }
  cachePmPresetIds(db, ids);
  EXPECT_EQ(pmPresetIdsForPaths(db, asked), ids);
  EXPECT_TRUE(pmPresetIdsForPaths(db, {}).isEmpty());
}

TEST_F(PresetPlaylistTest, PathsUnderAPrefixMatchExactly) {
  const QString id = createPmPlaylist(db, "p", std::nullopt, 1);
  // Each path catches one way of matching too much: "_" or "%" read as an SQL LIKE wildcard would
  // let in aXb, and ignoring case would let in /PACKS. The .bak file does belong, because only the
  // start of the path is compared.
  for (const char* p : {"/packs/a_b/1.milk", "/packs/a_b/1.milk.bak", "/packs/aXb/2.milk",
                        "/PACKS/a_b/3.milk", "/packs/a%b/4.milk"})
    addPmPlaylistItem(db, id, "n", p, std::nullopt, 1);
  QStringList under = pmPlaylistPathsUnder(db, "/packs/a_b/");
  // Sorted here so that the check does not depend on the order in which the rows come back.
  under.sort();
  EXPECT_EQ(under, (QStringList{"/packs/a_b/1.milk", "/packs/a_b/1.milk.bak"}));
  // Read as a wildcard, this "%" would also match the a_b and aXb paths.
  EXPECT_EQ(pmPlaylistPathsUnder(db, "/packs/a%"), QStringList{"/packs/a%b/4.milk"});
}
