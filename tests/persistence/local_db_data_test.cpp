/*
 * Checks the queries for tracks, library items and play history on a temporary database, then the
 * rules that decide which reference a library item gets and the cache of missing files. Most tests
 * write through the public functions and read back through them or with plain SQL, so a merge rule
 * shows as the state of a row after a second write. The library roots and the reference rewrites
 * are kept outside the database and outlast a test, so the tests that set them clear them again.
 * The identity and presence tests need no database: file checks, archive lookups and imports are
 * passed in as functions.
 */
#include "db_fixture.h"
#include "persistence/library_identity.h"
#include "persistence/library_items.h"
#include "persistence/play_history.h"
#include "persistence/track_queries.h"
#include "support/persistence_access.h"

#include <QCoro/QCoroTask>

using namespace localdb;

namespace {

// Fields not given here stay unset, which upsertTrack treats differently from a given value; the
// tests below rely on that.
UpsertTrack track(const QString& path, std::optional<QString> title = std::nullopt,
                  qint64 sub = 0) {
  UpsertTrack t;
  t.filePath = path;
  t.title = title;
  t.subsongIdx = sub;
  return t;
}

class TracksTest : public TempDb {};

// A row is first written with rich data, then upserted again by poorer writes. Each one must find
// the same row and keep its id, favourite flag and play count.
TEST_F(TracksTest, UpsertKeepsIdentityFlagsAndWhatRicherPathsWrote) {
  UpsertTrack first = track("/m/island.sid", QString("Island (7)"));
  first.artist = "Composer";
  first.durationS = 120.0;
  first.subsongCount = 5;
  first.position = 3;
  first.onlineId = "song-1";
  first.collectionSlug = "hvsc";
  const QString id = upsertTrack(db, first);
  ASSERT_EQ(id.size(), 32);
  setFavorite(db, id, true);
  recordPlay(db, id, "sid", 1000);

  struct Step {
    const char* name;
    std::function<void(UpsertTrack&)> change;
    std::function<void(const TrackRecord&)> check;
  };
  // The steps run in order on one row, so each sees what the earlier ones left. "island" does not
  // replace "Island (7)", as it is the same title without the number and in other case; "Island
  // (8)" and "Isl" are different titles and do. A missing duration clears the stored 120, whereas
  // a missing subsong count keeps the 5.
  const std::vector<Step> steps = {
      {"bare title keeps numbered one", [](auto& u) { u.title = "island"; },
       [](auto& r) { EXPECT_EQ(r.title, QString("Island (7)")); }},
      {"other number replaces", [](auto& u) { u.title = "Island (8)"; },
       [](auto& r) { EXPECT_EQ(r.title, QString("Island (8)")); }},
      {"shorter prefix replaces", [](auto& u) { u.title = "Isl"; },
       [](auto& r) { EXPECT_EQ(r.title, QString("Isl")); }},
      {"empty artist keeps", [](auto& u) { u.artist = ""; },
       [](auto& r) { EXPECT_EQ(r.artist, QString("Composer")); }},
      {"missing duration clears", [](auto&) {},
       [](auto& r) { EXPECT_FALSE(r.durationS.has_value()); }},
      {"missing count keeps", [](auto&) {}, [](auto& r) { EXPECT_EQ(r.subsongCount, 5); }},
      {"given count replaces", [](auto& u) { u.subsongCount = 2; },
       [](auto& r) { EXPECT_EQ(r.subsongCount, 2); }},
      {"play path keeps position, ids, origin", [](auto&) {},
       [](auto& r) {
         // No step passes a position, online id or collection, so these are still the values of
         // the first write after seven further upserts.
         EXPECT_EQ(r.position, 3);
         EXPECT_EQ(r.onlineId, QString("song-1"));
         EXPECT_EQ(r.collectionSlug, QString("hvsc"));
       }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // "Isl" is the default title, so the steps that do not set a title keep writing it.
    UpsertTrack u = track("/m/island.sid", QString("Isl"));
    s.change(u);
    EXPECT_EQ(upsertTrack(db, u), id);
    const auto r = getTrackById(db, id);
    ASSERT_TRUE(r);
    s.check(*r);
    EXPECT_TRUE(r->isFavorite);
    EXPECT_EQ(r->playCount, 1);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 1);
}

TEST_F(TracksTest, LookupsByOnlineIdFilesAndAlbums) {
  UpsertTrack a = track("/gone/x.mod");
  a.onlineId = "song";
  UpsertTrack b = track(dir.path() + "/x.mod");
  b.onlineId = "song";
  upsertTrack(db, a);
  const QString bId = upsertTrack(db, b);
  // Both rows hold the id "song", so the "#3" is dropped for the search. The predicate says which
  // file is present and thereby picks b over the older a.
  const auto found =
      getTrackByOnlineId(db, "song#3", [&](const QString& p) { return p == b.filePath; });
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, bId);

  // A song's file under another of its ids: a multi-song file is found by its name, an
  // archive's other member never.
  for (const auto& [id, file] :
       {std::pair{"tune#0", "/dl/tune.sid"}, std::pair{"arc#0", "/dl/arc/01.mod"}}) {
    UpsertTrack t = track(QString::fromLatin1(file));
    t.onlineId = QString::fromLatin1(id);
    upsertTrack(db, t);
  }
  // Every file counts as present, so in the cases below the id and the file name alone decide.
  const auto here = [](const QString&) { return true; };
  struct Case {
    const char* id;
    const char* name;
    std::optional<QString> path;
  };
  // "tune#2" finds the row stored as "tune#0" because the file name is equal too. With "other.sid"
  // the same id finds nothing, and "arc#1" must not be given "01.mod" when "02.mod" was asked for.
  for (const Case& c :
       {Case{"tune", "tune.sid", "/dl/tune.sid"}, Case{"tune#2", "tune.sid", "/dl/tune.sid"},
        Case{"arc", "arc.zip", std::nullopt}, Case{"arc#1", "02.mod", std::nullopt},
        Case{"tune#2", "other.sid", std::nullopt}}) {
    SCOPED_TRACE(c.id);
    const auto t = trackOfSongFile(db, c.id, c.name, here);
    EXPECT_EQ(t ? std::optional(t->filePath) : std::nullopt, c.path);
  }

  QStringList paths;
  // One transaction around the loop saves a commit for each of the 1200 inserts.
  transaction(db, [&] {
    for (int i = 0; i < 1200; ++i) {
      paths << QString("/many/%1.mod").arg(i);
      upsertTrack(db, track(paths.back()));
    }
  });
  // 1201 paths go in and 1200 keys come out, as a repeated path adds none. The list is also longer
  // than the 999 bound parameters that older SQLite builds allow in one statement by default.
  paths << paths.front();
  const auto byPath = getTracksForFiles(db, paths);
  EXPECT_EQ(byPath.size(), 1200);
  EXPECT_EQ(byPath.value("/many/7.mod").size(), 1);
}

// Exact, case-sensitive paths: "Foo", "foo", "Foo Bar" and names holding % and _ stay apart.
TEST_F(TracksTest, PathsAreComparedExactly) {
  // As a LIKE pattern "/m/F_o" would also match "/m/Fxo", and "/m/50%" would match "/m/50%off".
  // LIKE also ignores ASCII case by default, which would mix "Foo" and "foo".
  const QStringList folders = {"/m/Foo", "/m/foo", "/m/Foo Bar", "/m/F_o",
                               "/m/Fxo", "/m/50%", "/m/50%off"};
  for (const QString& f : folders) {
    UpsertTrack t = track(f + "/t.mod");
    t.metaAlbum = "Same";
    upsertTrack(db, t);
  }
  for (const QString& f : folders) {
    SCOPED_TRACE(f.toStdString());
    // No row has the path "other.mod"; only its folder is used to choose among albums that share
    // the name "Same".
    const auto rows = getTracksForAlbum(db, "Same", std::nullopt, f + "/other.mod");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front().filePath, f + "/t.mod");
  }

  // One reference carries a subsong and one is bare, and the lookup by path has to find both
  // forms.
  for (const char* ref : {"/m/F_o/t.mod?subsong=0", "/m/50%/t.mod"}) {
    AddToLibrary a;
    a.type = "track";
    a.refId = ref;
    a.name = "t";
    addToLibrary(db, a);
  }
  EXPECT_TRUE(isTrackInLibraryAnySubsong(db, "/m/F_o/t.mod"));
  EXPECT_FALSE(isTrackInLibraryAnySubsong(db, "/m/Fxo/t.mod"));
  EXPECT_FALSE(isTrackInLibraryAnySubsong(db, "/m/f_o/t.mod"));
  EXPECT_TRUE(isTrackInLibraryAnySubsong(db, "/m/50%/t.mod"));
  EXPECT_FALSE(isTrackInLibraryAnySubsong(db, "/m/50%off/t.mod"));
  // Taken as a pattern, "/m/F%" would find the stored "/m/F_o/t.mod?subsong=0".
  EXPECT_FALSE(libraryRefIdForSong(db, "/m/F%", 0).has_value());
}

// The album is looked for in the folder of the path given, and below it; a bare file name
// names no folder, so it narrows nothing.
TEST_F(TracksTest, AlbumNearAPathLooksInThatPathsFolder) {
  const QStringList all = {"/m/a/1.mod", "/m/a/sub/2.mod", "/m/b/3.mod", "4.mod"};
  for (const QString& p : all) {
    UpsertTrack t = track(p);
    t.metaAlbum = "Album";
    upsertTrack(db, t);
  }
  // "/m/c" holds no track of the album, so the search falls back to the whole album instead of
  // answering nothing. The lists are compared in order, not as sets.
  const QList<QPair<QString, QStringList>> cases = {
      {"/m/a/x.mod", {"/m/a/1.mod", "/m/a/sub/2.mod"}},
      {"/m/b/3.mod", {"/m/b/3.mod"}},
      {"/m/c/x.mod", all},
      {"x.mod", all},
      {"", all},
  };
  for (const auto& [near, expected] : cases) {
    SCOPED_TRACE(near.toStdString());
    QStringList found;
    for (const TrackRecord& r : getTracksForAlbum(db, "Album", std::nullopt, near))
      found << r.filePath;
    EXPECT_EQ(found, expected);
  }
}

class LibraryTest : public TempDb {
protected:
  AddToLibrary item(const QString& ref, bool favourite = false, bool explicitAdd = true) {
    AddToLibrary a;
    a.type = "track";
    a.refId = ref;
    a.name = "Name";
    a.isFavorite = favourite;
    a.explicitAdd = explicitAdd;
    return a;
  }
  // Reads the row anew at each call. A missing row gives an empty Row, which the tests use to see
  // that an item is gone.
  Row row(const QString& ref) {
    return queryOne(db, "SELECT * FROM library_items WHERE type = 'track' AND ref_id = ?", {ref})
        .value_or(Row());
  }
};

// addToLibrary answers whether it wrote anything. Favourite and saved can be switched on by a
// later add but not off, so an add without them leaves both as they are.
TEST_F(LibraryTest, AddMergesWithoutLosingFavouriteOrSaved) {
  EXPECT_TRUE(addToLibrary(db, item("s1", true, false)));
  const qint64 favAt = integer(row("s1")["favorited_at"]);
  EXPECT_EQ(integer(row("s1")["saved"]), 0);
  EXPECT_FALSE(addToLibrary(db, item("s1", true, false)));  // same values: nothing to write
  EXPECT_TRUE(addToLibrary(db, item("s1", false, true)));
  EXPECT_EQ(integer(row("s1")["is_favorite"]), 1);
  EXPECT_EQ(integer(row("s1")["saved"]), 1);
  // Adding a favourite again must not move the time at which it became one.
  EXPECT_EQ(integer(row("s1")["favorited_at"]), favAt);
  EXPECT_FALSE(addToLibrary(db, item("s1", false, false)));
  EXPECT_EQ(integer(row("s1")["saved"]), 1);
  AddToLibrary renamed = item("s1");
  renamed.name = "New";
  EXPECT_TRUE(addToLibrary(db, renamed));
  EXPECT_EQ(text(row("s1")["name"]), "New");
}

TEST_F(LibraryTest, FavouriteLifecycle) {
  // Favourite-only item disappears when un-favourited; a saved one stays.
  EXPECT_TRUE(setLibraryItemFavorite(db, "track", "fav-only", true));
  // Favouriting something not in the library creates a row for it, but does not count as saving
  // it. That is why the row goes once the favourite is taken back.
  EXPECT_EQ(integer(row("fav-only")["saved"]), 0);
  EXPECT_TRUE(setLibraryItemFavorite(db, "track", "fav-only", false));
  EXPECT_TRUE(row("fav-only").isEmpty());
  addToLibrary(db, item("saved", true));
  setLibraryItemFavorite(db, "track", "saved", false);
  EXPECT_EQ(integer(row("saved")["is_favorite"]), 0);
  EXPECT_FALSE(setLibraryItemFavorite(db, "track", "missing", false));

  // Removing a bare reference clears the flags of every subsong row of the file.
  for (int sub = 0; sub < 3; ++sub) {
    const QString id = upsertTrack(db, track("/a.sid", std::nullopt, sub));
    exec(db, "UPDATE tracks SET is_favorite = 1, in_library = 1 WHERE id = ?", {id});
  }
  // Nothing is in the library under this reference yet, so there is no item to remove.
  EXPECT_FALSE(removeFromLibrary(db, "track", "/a.sid"));
  addToLibrary(db, item("/a.sid"));
  EXPECT_TRUE(removeFromLibrary(db, "track", "/a.sid"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE is_favorite = 1 OR in_library = 1"), 0);

  addToLibrary(db, item("x", true));
  AddToLibrary album = item("alb", true);
  album.type = "album";
  addToLibrary(db, album);
  AddToLibrary artist = item("art", true);
  artist.type = "artist";
  addToLibrary(db, artist);
  const LibraryOverview o = libraryOverview(db);
  // Of the three favourites "x", "alb" and "art" the artist is left out, which gives 2. The item
  // "saved" lost its flag above.
  EXPECT_EQ(o.favourites, 2);  // favourite artists are not counted
  EXPECT_EQ(o.albums, 1);
  clearAllFavorites(db);
  EXPECT_EQ(libraryOverview(db).favourites, 0);
  // "x" was added explicitly, so clearing the favourites takes its flag and not its row.
  EXPECT_FALSE(row("x").isEmpty());
}

TEST_F(LibraryTest, ReferenceIdsSplitFindAndRewrite) {
  struct Split {
    const char* ref;
    const char* path;
    std::optional<qint64> sub;
  };
  // The path ends at the first "?subsong=". Whatever follows must be a number as a whole, so "x"
  // and "1?subsong=2" give no subsong, though the path is still cut.
  for (const Split& s : std::vector<Split>{{"/p/a.mod?subsong=3", "/p/a.mod", 3},
                                           {"/p/a.mod?subsong=x", "/p/a.mod", std::nullopt},
                                           {"/p/a.mod", "/p/a.mod", std::nullopt},
                                           {"a?subsong=1?subsong=2", "a", std::nullopt}}) {
    const LibraryRefParts p = splitLibraryRefId(s.ref);
    EXPECT_EQ(p.path, QString(s.path)) << s.ref;
    EXPECT_EQ(p.subsong, s.sub) << s.ref;
  }
  // An empty album id is treated as no id, and the name serves as the reference.
  EXPECT_EQ(albumLibraryRefId("Name", QString("")), "Name");
  EXPECT_EQ(albumLibraryRefId("Name", QString("id")), "id");

  addToLibrary(db, item("song#2"));
  EXPECT_EQ(libraryRefIdForSong(db, "song", 2), QString("song#2"));
  addToLibrary(db, item("other?subsong=4"));
  // Subsong 0 also accepts an entry stored for another subsong, here 4; subsong 1 needs its own
  // entry and finds none.
  EXPECT_EQ(libraryRefIdForSong(db, "other", 0), QString("other?subsong=4"));
  EXPECT_FALSE(libraryRefIdForSong(db, "other", 1).has_value());

  // The rewrites are not part of the temporary database, so those of an earlier test could still
  // be there.
  clearLibraryRefRewrites();
  recordLibraryRefRewrite("a", "b");
  recordLibraryRefRewrite("b", "c");
  recordLibraryRefRewrite("c", "d");
  EXPECT_EQ(libraryRefRewrite("a"), "c");  // at most two steps
  // Forgetting by target answers the source that led to it, "a", and drops that rewrite, so "a"
  // stands for itself again.
  EXPECT_EQ(forgetLibraryRefRewrite("b"), QString("a"));
  EXPECT_EQ(libraryRefRewrite("a"), "a");
  clearLibraryRefRewrites();
}

TEST_F(LibraryTest, ItemsResolveFromTracksAndScopeByFolder) {
  UpsertTrack t = track("/f/a.sid", QString("Title 2"), 2);
  t.metaAlbum = "Alb";
  t.artworkUrl = "/f/cover.png";
  upsertTrack(db, t);
  addToLibrary(db, item("/f/a.sid?subsong=2"));
  exec(db,
       "INSERT INTO library_items (type, ref_id, name, folder_id, added_at) VALUES "
       "('playlist','p','P','fold',5)");
  const auto all = getLibraryItems(db);
  ASSERT_EQ(all.size(), 2);
  // The two items may come in either order, so the track is picked by its type.
  const LibraryItem& track = all.front().type == "track" ? all.front() : all.back();
  EXPECT_EQ(track.trackTitle, QString("Title 2"));
  EXPECT_EQ(track.album, QString("Alb"));
  EXPECT_EQ(track.artworkUrl, QString("/f/cover.png"));
  EXPECT_TRUE(track.isLocal());
  // With the last argument true the folder is a filter, and no folder means items that lie in
  // none: the playlist in "fold" is left out.
  EXPECT_EQ(getLibraryItems(db, std::nullopt, std::nullopt, true).size(), 1);
  EXPECT_EQ(getLibraryItems(db, QString("playlist"), QString("fold"), true).size(), 1);
}

class HistoryTest : public TempDb {};

TEST_F(HistoryTest, PlaysCountPushStatesAndLastPlayedNeverGoesBack) {
  const QString id = upsertTrack(db, track("/a.mod"));
  const qint64 play = recordPlay(db, id, "", 5000);
  // An empty backend name is stored as NULL, not as an empty string.
  EXPECT_FALSE(queryValue(db, "SELECT backend FROM play_events WHERE id = ?", {play}).isValid());
  EXPECT_TRUE(insertPlayEventRaw(db, 1000, 30000, id));
  // The same play a second time is refused and not counted: the play count is 2, from recordPlay
  // and the first insert. The inserted play at 1000 is older and leaves the last played time at
  // 5000.
  EXPECT_FALSE(insertPlayEventRaw(db, 1000, 30000, id));
  const auto t = getTrackById(db, id);
  EXPECT_EQ(t->playCount, 2);
  EXPECT_EQ(t->lastPlayedAt->toSecsSinceEpoch(), 5000);

  const qint64 shortPlay = recordPlay(db, id, "x", 100);
  setPlayEventDuration(db, shortPlay, 9999);
  const qint64 exact = recordPlay(db, id, "x", 100);
  setPlayEventDuration(db, exact, 10000);
  const qint64 unknown = recordPlay(db, id, "x", 100);
  // Of the three plays at 100, the one of 9999 ms and the one of unknown length are marked, while
  // exactly 10000 ms is long enough. The play at 5000 has no length either, but it lies after the
  // limit of 200.
  EXPECT_EQ(markShortPlaysOffAccount(db, 200), 2);
  auto pushed = [&](qint64 pid) {
    return integer(queryValue(db, "SELECT pushed FROM play_events WHERE id = ?", {pid}));
  };
  EXPECT_EQ(pushed(shortPlay), 2);
  EXPECT_EQ(pushed(exact), 0);
  EXPECT_EQ(pushed(unknown), 2);
}

TEST_F(HistoryTest, AccountMirrorCountsOnlyNewRows) {
  QList<AccountPlayEvent> events;
  for (int i = 0; i < 3; ++i) {
    AccountPlayEvent e;
    e.kind = "song";
    e.songId = "s";
    e.playedAt = 100 + i;
    events << e;
  }
  EXPECT_EQ(upsertAccountPlayEvents(db, events), 3);
  // The same three events again add no row, so the answer is 0 and not 3.
  EXPECT_EQ(upsertAccountPlayEvents(db, events), 0);
  EXPECT_EQ(accountPlayHistoryStart(db), 100);
  AccountTrackMeta m;
  m.songId = "s";
  m.title = "T";
  upsertAccountTrackMeta(db, m);
  m.title.reset();
  m.artist = "A";
  upsertAccountTrackMeta(db, m);
  // The second write had no title and must not erase the first one's. In SQL a NULL on either side
  // of || makes the whole result NULL, so "T/A" proves that both are there.
  EXPECT_EQ(text(queryValue(db, "SELECT title || '/' || artist FROM account_track_meta")), "T/A");
  EXPECT_TRUE(unnamedAccountSongs(db, 10).isEmpty());
}

TEST_F(HistoryTest, RecentAlbumsAndRecents) {
  RecentAlbumPlay p{"Alb", "/m/alb/1.mod", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  upsertRecentAlbum(db, p, 10);
  p.albumId = "album-id";
  p.onlineId = "song#2";
  upsertRecentAlbum(db, p, 20);
  // The first row was keyed without an album id. Once the id is known the same album takes it as
  // its key instead of getting a second row.
  EXPECT_EQ(text(queryValue(db, "SELECT group_concat(album_key) FROM recent_albums")), "album-id");
  EXPECT_EQ(text(queryValue(db, "SELECT online_id FROM recent_albums")), "song");
  p.albumId.reset();
  p.onlineId.reset();
  // A later play without ids still joins the row that has one: the time moves on to 30 and the id
  // stays.
  upsertRecentAlbum(db, p, 30);
  EXPECT_EQ(
      text(queryValue(
          db, "SELECT album_key || ':' || album_id || ':' || last_played_at FROM recent_albums")),
      "album-id:album-id:30");

  // Two subsongs of one file played at the same second: one entry, the lower subsong.
  for (int sub : {1, 0}) {
    const QString id = upsertTrack(db, track("/single/x.sid", QString("X"), sub));
    recordPlay(db, id, "sid", 40);
  }
  UpsertTrack albumTrack = track("/m/alb/1.mod");
  albumTrack.metaAlbum = "Alb";
  recordPlay(db, upsertTrack(db, albumTrack), "", 50);
  const auto entries = getRecentEntries(db);
  ASSERT_EQ(entries.size(), 2);
  // The album comes second because recent_albums gives it 30, behind the 40 of the single file.
  // Its track's own play at 50 belongs to the album and makes no further entry.
  EXPECT_TRUE(entries[1].isAlbum);
  EXPECT_FALSE(entries[0].isAlbum);
  EXPECT_EQ(entries[0].subsongIdx, 0);

  for (int i = 0; i < 40; ++i)
    recordPlay(db, upsertTrack(db, track(QString("/r/%1.mod").arg(i))), "", 100 + i);
  // There are 42 candidates by now, 40 new files, the single file and the album, and the list
  // stops at 32.
  EXPECT_EQ(getRecentEntries(db).size(), 32);
}

TEST(LibraryIdentity, KindsAndDecisions) {
  // Without roots the kind follows from a folder named "online" or "local" in the path. With roots
  // set, a path outside all of them is ephemeral.
  setLibraryRoots({});
  EXPECT_EQ(libraryRefKind("/x/online/c/a.mod"), LibraryRefKind::download);
  EXPECT_EQ(libraryRefKind("/x/local/a.mod"), LibraryRefKind::durableImport);
  EXPECT_EQ(libraryRefKind("song-id"), LibraryRefKind::catalogue);
  setLibraryRoots({QString("/s/local"), QString("/d/local"), QString("/d/online"),
                   QString("/c/local_archives")});
  EXPECT_EQ(libraryRefKind("/Users/x/Music/a.mod?subsong=2"), LibraryRefKind::ephemeral);
  EXPECT_EQ(libraryRefKind("/s/local/a.mod"), LibraryRefKind::durableImport);
  // A root matches whole folder names: "/s/localx" merely begins with the same letters as
  // "/s/local".
  EXPECT_EQ(libraryRefKind("/s/localx/a.mod"), LibraryRefKind::ephemeral);

  LibraryRefEnv env;
  env.fileExists = [](const QString&) { return false; };
  env.tracksForFile = [](const QString&) {
    TrackRecord a, b;
    b.subsongIdx = 1;
    b.onlineId = "sid-1";
    return QList<TrackRecord>{a, b};
  };
  env.archiveForCacheKey = [](const QString& key) {
    return key == "k123" ? std::optional<QString>("/dl/arc.zip") : std::nullopt;
  };
  // A downloaded file is added under its online id. Of the file's two rows only the second has
  // one, "sid-1", while the subsong 0 comes from the reference asked for.
  const auto d = resolveLibraryRefForAdd("/d/online/c/a.sid?subsong=0", env);
  ASSERT_TRUE(std::holds_alternative<LibraryRefAccepted>(d));
  EXPECT_EQ(std::get<LibraryRefAccepted>(d).refId, "sid-1?subsong=0");
  // This path lies in the import folder but env reports the file as absent, so there is nothing to
  // add.
  EXPECT_TRUE(
      std::holds_alternative<LibraryRefRefused>(resolveLibraryRefForAdd("/s/local/gone.mod", env)));
  // The folder below the archive cache, "k123", is the key that leads to "/dl/arc.zip". The import
  // therefore has to start from the archive and not from the unpacked member.
  const auto n = resolveLibraryRefForAdd("/c/local_archives/k123/sub/a.sid", env);
  ASSERT_TRUE(std::holds_alternative<LibraryRefNeedsImport>(n));
  EXPECT_TRUE(std::get<LibraryRefNeedsImport>(n).sourceIsArchive());

  clearLibraryRefRewrites();
  LibraryAddHooks hooks;
  bool askedArchive = false;
  hooks.confirmImport = [&](bool archive) -> QCoro::Task<bool> {
    askedArchive = archive;
    co_return true;
  };
  // The import answers the new folder; the member's path inside the archive, "sub/a.sid", is then
  // put behind it to form the final reference.
  hooks.importSource = [](QString) -> QCoro::Task<std::optional<QString>> {
    co_return QString("/s/local/arc");
  };
  const auto id =
      QCoro::waitFor(ensureLibraryRefForAdd("/c/local_archives/k123/sub/a.sid", env, hooks));
  EXPECT_TRUE(askedArchive);
  // Subsong 0 is the entry the import registered for the whole file, under its bare path.
  EXPECT_EQ(id, QString("/s/local/arc/sub/a.sid"));
  // The old reference is recorded as leading to the new one, so a holder of the cache path can
  // still find the item.
  EXPECT_EQ(libraryRefRewrite("/c/local_archives/k123/sub/a.sid"), "/s/local/arc/sub/a.sid");
  EXPECT_EQ(QCoro::waitFor(
                ensureLibraryRefForAdd("/c/local_archives/k123/sub/a.sid?subsong=2", env, hooks)),
            QString("/s/local/arc/sub/a.sid?subsong=2"));
  clearLibraryRefRewrites();
  setLibraryRoots({});
}

TEST(LibraryPresence, CachesForFiveSecondsAndReportsMissingAlbums) {
  LibraryPresence presence;
  int checks = 0;
  // Replaces the look at the disk and counts the paths it is asked about, which makes cache hits
  // visible.
  TestAccess<LibraryPresence>::setChecker(presence, [&](QStringList paths) {
    checks += int(paths.size());
    QSet<QString> missing;
    for (const QString& p : paths)
      if (p.startsWith("/gone")) missing.insert(p);
    return missing;
  });
  EXPECT_EQ(QCoro::waitFor(presence.missingPaths({"/gone/a", "/here/b", "/here/b"})),
            QSet<QString>{"/gone/a"});
  QCoro::waitFor(presence.missingPaths({"/gone/a", "/here/b"}));
  // Two checks for five paths asked: the repeated "/here/b" is checked once, and the second call
  // is answered from the cache.
  EXPECT_EQ(checks, 2);
  presence.invalidate();
  QCoro::waitFor(presence.missingPaths({"/here/b"}));
  EXPECT_EQ(checks, 3);

  LibraryItem album;
  album.id = "alb";
  album.type = "album";
  LibraryItem empty = album;
  empty.id = "empty";
  LibraryItem tr;
  tr.id = "t";
  tr.type = "track";
  tr.refId = "/gone/x.mod?subsong=1";
  // "alb" still has "/here/1" and so is not missing as a whole. "empty" has no known file and
  // counts as missing, and for "t" the subsong suffix is cut off before its path is checked.
  const auto missing = QCoro::waitFor(
      presence.missingLocalLibraryRefs({album, empty, tr}, {{"alb", {"/here/1", "/gone/2"}}}));
  EXPECT_EQ(missing, (QSet<QString>{"empty", "t"}));
  EXPECT_EQ(libraryElsewhereLabel(std::nullopt), ElsewhereLabel::onAnotherDevice);
  EXPECT_EQ(libraryElsewhereLabel(false), ElsewhereLabel::fileMissing);
}

}  // namespace
