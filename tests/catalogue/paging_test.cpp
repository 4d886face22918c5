// Paging through the loopback catalogue, the client's own podium filter, and the calls that
#include "test_rows.h"
// split their work (entry chunks, purge chunks) or retry without what the service lacks.
#include "catalogue_fixture.h"
#include "support/catalogue_access.h"

#include <QJsonArray>

namespace {

// Adds two helpers to the catalogue fixture: one narrows what the server accepts, the other
// reduces result rows to titles, so that order and contents can be compared in one check.
class PagingTest : public CatalogueTest {
protected:
  // The service as it was before it learned "p_podium".
  void lackPodium(const QString& procedure) {
    // The list names what the procedure accepts. A call that also carries "p_podium" is refused,
    // and the client has to ask again without it and filter the rows itself.
    server.setKnownParams(procedure, {QStringLiteral("q"), QStringLiteral("fuzzy"),
                                      QStringLiteral("sort_by"), QStringLiteral("sort_dir"),
                                      QStringLiteral("lim"), QStringLiteral("from_offset")});
  }
  // The order of the rows is kept, since the tests compare it too.
  QStringList titles(const QList<SearchResult>& rows) {
    QStringList out;
    for (const SearchResult& r : rows) out.append(r.displayTitle());
    return out;
  }
};

}  // namespace

TEST_F(PagingTest, SearchPagesToTheEnd) {
  CatalogueFilters f;
  f.sortBy = QStringLiteral("name");
  QStringList seen;
  qint64 total = -1;
  // At most 10 pages of 3 are read, so a server that never came to an end would fail the test
  // rather than hang it.
  for (int page = 0; page < 10; ++page) {
    // The offset is the number of rows already received, not the page number times 3, so a short
    // page could not leave a gap.
    f.offset = seen.size();
    const QList<SearchResult> rows = runTask(QuavenDb::search(QString(), 3, f));
    // The total comes with the rows, so an empty page has none and leaves the last known one
    // standing.
    for (const SearchResult& r : rows) total = r.totalCount;
    seen += titles(rows);
    if (rows.size() < 3 || seen.size() >= total) break;
  }
  EXPECT_EQ(seen.size(), server.data().songs.size());
  EXPECT_EQ(total, seen.size());
  // removeDuplicates returns how many it took out. 0 means no song appeared on two pages.
  EXPECT_EQ(seen.removeDuplicates(), 0);
  QStringList sorted = seen;
  // Compared without regard to case, as the service sorts names that way; a plain comparison would
  // put capitals first.
  std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  EXPECT_EQ(seen, sorted) << "pages follow one another in the asked order";
  // An offset equal to the total is just past the last row and must give an empty page, not an
  // error.
  f.offset = seen.size();
  EXPECT_TRUE(runTask(QuavenDb::search(QString(), 3, f)).isEmpty());
}

TEST_F(PagingTest, PodiumFilterRunsHereWhenTheServiceLacksIt) {
  // The data set holds one song on each podium place; the service filters when it knows
  // "p_podium", the client when it does not, with the same result.
  struct Case {
    // 1 to 3 ask for that place alone, 0 for any place on the podium. That is why the last case
    // expects all three songs, the most popular first.
    qint64 podium;
    QStringList titles;
  } cases[] = {
      {1, {QStringLiteral("Signal Bloom")}},
      {3, {QStringLiteral("Static Fields Intro")}},
      {0,
       {QStringLiteral("Signal Bloom"), QStringLiteral("Twin Engines"),
        QStringLiteral("Static Fields Intro")}},
  };
  for (bool lacking : {false, true}) {
    // What the client has learned about the service outlives a search. Without the reset the
    // second round would start with knowledge from the first.
    TestAccess<QuavenDb>::resetState();
    if (lacking) lackPodium(QStringLiteral("search_music"));
    for (const Case& c : cases) {
      CatalogueFilters f;
      f.podium = c.podium;
      f.sortBy = QStringLiteral("popularity");
      f.sortDir = QStringLiteral("desc");
      EXPECT_EQ(titles(runTask(QuavenDb::search(QString(), 20, f))), c.titles)
          << c.podium << (lacking ? " lacking" : "");
    }
    // The client must have noted the lack in the second round, and must not have noted one in the
    // first.
    EXPECT_EQ(QuavenDb::serverLacks(QStringLiteral("p_podium")), lacking);
    // Matters only in the round where the parameter is lacking, as "&& lacking" makes the
    // condition false in the other. There the last search sent must no longer carry "p_podium".
    EXPECT_FALSE(server.requestsTo(QStringLiteral("/rpc/search_music"))
                     .last()
                     .json()
                     .contains(QStringLiteral("p_podium")) &&
                 lacking);
  }
  // A place outside 0..3 is never sent; with the filter here, no row has that place.
  CatalogueFilters fourth;
  // The service still lacks the parameter here, so the client filters, and no row stands on place
  // 4.
  fourth.podium = 4;
  EXPECT_TRUE(runTask(QuavenDb::search(QString(), 20, fourth)).isEmpty());
  // Now the service accepts every parameter again and the client has forgotten the lack. Place 4
  // is left out of the request, nobody filters, and the whole data set comes back.
  TestAccess<QuavenDb>::resetState();
  server.removeKnownParams(QStringLiteral("search_music"));
  EXPECT_EQ(runTask(QuavenDb::search(QString(), 20, fourth)).size(), server.data().songs.size());

  // Albums: none of the data set's albums stands on a podium.
  lackPodium(QStringLiteral("search_albums"));
  CatalogueFilters any;
  any.podium = 0;
  // The same search without a podium does find albums, so the empty result on the next line is the
  // work of the filter.
  EXPECT_FALSE(runTask(QuavenDb::searchAlbums(QString(), 20, CatalogueFilters{})).isEmpty());
  EXPECT_TRUE(runTask(QuavenDb::searchAlbums(QString(), 20, any)).isEmpty());
}

TEST_F(PagingTest, EntriesGoInChunksAndAFailedChunkLeavesItsEntriesNone) {
  QList<SongEntryRef> refs;
  // All 120 refs name the same song, so an entry's place in the list is the only thing that tells
  // them apart.
  for (int i = 0; i < 120; ++i) refs.append({kSong, std::nullopt});
  int calls = 0;
  server.setRpc(QStringLiteral("get_song_entries"), [&calls](const ServerRequest& req) {
    // Only the second request fails. The others are answered with one row for each ref sent.
    if (++calls == 2)
      return ServerResponse::error(500, QStringLiteral("XX000"), QStringLiteral("boom"));
    QJsonArray rows;
    for (const QJsonValue& ref : req.json().value(QStringLiteral("p_refs")).toArray())
      rows.append(
          QJsonObject{{QStringLiteral("song_id"), ref.toObject().value(QStringLiteral("song_id"))},
                      {QStringLiteral("collection"), QStringLiteral("demo")},
                      {QStringLiteral("filename"), QStringLiteral("twin_engines.mod")},
                      {QStringLiteral("file_name"), QStringLiteral("twin_engines.mod")},
                      {QStringLiteral("subsong_count"), 2}});
    return ServerResponse::json(rows);
  });
  const auto entries = runTask(QuavenDb::getSongEntries(refs));
  ASSERT_EQ(entries.size(), 120);
  QList<int> sizes;
  for (const ServerRequest& r : server.requestsTo(QStringLiteral("/rpc/get_song_entries")))
    sizes.append(int(r.json().value(QStringLiteral("p_refs")).toArray().size()));
  // 120 = 50 + 50 + 20. The failed chunk is sent once and does not stop the third.
  EXPECT_EQ(sizes, (QList<int>{50, 50, 20}));
  for (int i = 0; i < 120; ++i) {
    // Results keep the places of their refs: 0 to 49 and 100 to 119 have an entry, 50 to 99 are
    // empty instead of being left out.
    EXPECT_EQ(entries[i].has_value(), i < 50 || i >= 100) << i;
    if (entries[i]) {
      // The second field of each ref was empty, yet an entry that was found always has its subsong
      // filled in.
      EXPECT_TRUE(entries[i]->resolvedSubsong);
    }
  }
}

TEST_F(PagingTest, PurgeGoesInChunksOf500) {
  runTask(QuavenDb::registerUser());
  QStringList keys;
  // 1001 is two full chunks of 500 and one key over, which tests the short last chunk as well.
  for (int i = 0; i < 1001; ++i) keys.append(QStringLiteral("local:%1").arg(i));
  LibraryWrite w;
  // Only the very last key is put into the library, so the count of 1 can come from the third
  // chunk alone. A sum that stopped earlier would give 0.
  w.extKey = keys[1000];
  runTask(QuavenDb::setLibrary(QString(), QStringLiteral("song"), true, w));
  EXPECT_EQ(runTask(QuavenDb::purgeExtLibrary(keys)), 1);
  QList<int> sizes;
  for (const ServerRequest& r : server.requestsTo(QStringLiteral("/rpc/purge_ext_library")))
    sizes.append(int(r.json().value(QStringLiteral("p_ext_keys")).toArray().size()));
  EXPECT_EQ(sizes, (QList<int>{500, 500, 1}));
  // A count may come as text; anything that does not read as a number counts 0.
  for (const auto& [answer, count] :
       {std::pair{QJsonValue(QStringLiteral(" 7")), 7}, std::pair{QJsonValue(QJsonArray{3}), 3},
        std::pair{QJsonValue(QStringLiteral("many")), 0}}) {
    server.setRpc(QStringLiteral("purge_ext_library"),
                  [answer](const ServerRequest&) { return ServerResponse::json(answer); });
    // One key makes one request, so the returned count is exactly what was read from that answer:
    // " 7" gives 7 despite the space, a list holding 3 gives 3, "many" gives 0.
    EXPECT_EQ(runTask(QuavenDb::purgeExtLibrary({QStringLiteral("local:a")})), count);
  }
}

TEST_F(PagingTest, PlaylistListingDropsWhatTheServiceLacks) {
  runTask(QuavenDb::registerUser());
  // Neither "p_collections" nor "fuzzy" is accepted, so one retry is not enough.
  server.setKnownParams(
      QStringLiteral("list_playlists"),
      {QStringLiteral("q"), QStringLiteral("lim"), QStringLiteral("from_offset")});
  PlaylistListFilters f;
  f.query = QStringLiteral("chips");
  f.fuzzy = true;
  f.collections = {QStringLiteral("modland")};
  const QList<Playlist> found = runTask(QuavenDb::listPlaylists(10, f));
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0].name, QStringLiteral("Calm chips"));
  const auto sent = server.requestsTo(QStringLiteral("/rpc/list_playlists"));
  // The first request carries everything, the second has lost "p_collections", the third "fuzzy"
  // as well. They are dropped one after the other, so a service that lacks only the first keeps
  // its fuzzy search.
  ASSERT_EQ(sent.size(), 3);
  EXPECT_TRUE(sent[0].json().contains(QStringLiteral("p_collections")));
  EXPECT_TRUE(sent[1].json().contains(QStringLiteral("fuzzy")));
  EXPECT_FALSE(sent[1].json().contains(QStringLiteral("p_collections")));
  EXPECT_FALSE(sent[2].json().contains(QStringLiteral("fuzzy")));
  EXPECT_TRUE(logged(QStringLiteral(
      "[QuavenDb] list_playlists: server lacks p_collections \u2014 retrying without")));
  // Still refused after both retries: the status reaches the caller.
  server.setKnownParams(QStringLiteral("list_playlists"), {QStringLiteral("nothing")});
  // Now even the basic parameters are refused and there is nothing left to drop. The failure must
  // be thrown, as an empty list would look like a search without matches.
  const auto failed = expectThrow<CatalogueHttpError>(QuavenDb::listPlaylists(10, f));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text(), QStringLiteral("list_playlists HTTP 404"));
}

TEST_F(PagingTest, MatchedTracksResolveToTheirMember) {
  // Builds an album hit as the service sends it: the row names the archive, and the match fields
  // say which track inside it was meant.
  const auto hit = [](const char* albumId, const char* title, qint64 index) {
    return SearchResult::fromJson(QJsonObject{
        {QStringLiteral("song_id"), QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e07")},
        {QStringLiteral("collection"), QStringLiteral("vgmrips")},
        {QStringLiteral("filename"), QStringLiteral("pixel-harbour.zip")},
        {QStringLiteral("album_id"), QString::fromLatin1(albumId)},
        {QStringLiteral("match_track_title"), QString::fromLatin1(title)},
        {QStringLiteral("match_track_index"), index},
        {QStringLiteral("match_track_length_ms"), 1234}});
  };
  // The index 9 does not agree with the member expected below, "02 Docks.mod", so the title has to
  // find it. The second hit names an album the data set does not have.
  QList<SearchResult> hits{hit("pixel-harbour", "Docks", 9), hit("no-such-album", "x", 3)};
  // A hit without any match fields has nothing to resolve and must pass through with its song
  // unchanged.
  hits.append(
      SearchResult::fromJson(QJsonObject{{QStringLiteral("song_id"), kSong},
                                         {QStringLiteral("collection"), QStringLiteral("demo")},
                                         {QStringLiteral("filename"), QStringLiteral("t.mod")}}));
  // Five equal hits for one album: each must be resolved, not just the first.
  for (int i = 0; i < 5; ++i) hits.append(hit("pixel-harbour", "Finale", 9));
  const QList<SearchResult> resolved = runTask(QuavenDb::resolveMatchedTracks(hits));
  // One result for each hit, in the same order, whether it could be resolved or not. The checks
  // below rely on these positions.
  ASSERT_EQ(resolved.size(), hits.size());
  EXPECT_EQ(resolved[0].title, QStringLiteral("Docks"));
  EXPECT_EQ(resolved[0].filename, QStringLiteral("02 Docks.mod"));
  EXPECT_EQ(resolved[1].subsongIdx, 3) << "no album tracks: the hit narrowed to the matched index";
  EXPECT_EQ(resolved[1].durationMs, 1234);
  EXPECT_EQ(resolved[2].songId, kSong);
  for (int i = 3; i < resolved.size(); ++i) EXPECT_EQ(resolved[i].title, QStringLiteral("Finale"));
}

TEST_F(PagingTest, BrowseWalksFoldersAndNamesCollections) {
  // Before the collections are fetched only the slug is known, so it serves as its own label. The
  // fetch fills in the names that later calls use.
  EXPECT_EQ(QuavenDb::collectionLabel(QStringLiteral("modland")), QStringLiteral("modland"));
  ASSERT_EQ(runTask(QuavenDb::fetchCollections()).size(), 3);
  EXPECT_EQ(QuavenDb::collectionLabel(QStringLiteral("modland")),
            QStringLiteral("Tracker modules"));
  for (const auto& [slug, tree] : {std::pair{"modland", true}, std::pair{"vx_amiga", true},
                                   std::pair{"vexor", false}, std::pair{"demo", false}})
    EXPECT_EQ(QuavenDb::collectionHasFolderTree(QString::fromLatin1(slug)), tree) << slug;

  // One walk from the root down to the tracks: each level's folder is the path of the one before
  // with a name added. The first two hold only folders, the last only tracks.
  struct Level {
    QString folder;
    QStringList folders;
    int tracks;
  } levels[] = {
      {QString(), {QStringLiteral("Protracker")}, 0},
      {QStringLiteral("Protracker"),
       {QStringLiteral("Nova Drift"), QStringLiteral("Oscar Vale")},
       0},
      {QStringLiteral("Protracker/Nova Drift"), {}, 4},
  };
  for (const Level& l : levels) {
    const FolderPage page =
        runTask(QuavenDb::browseFolder(QStringLiteral("modland"), l.folder, 50));
    QStringList names;
    for (const FolderEntry& f : page.folders) names.append(f.name);
    EXPECT_EQ(names, l.folders) << l.folder.toStdString();
    EXPECT_EQ(page.tracks.size(), l.tracks) << l.folder.toStdString();
    // The total counts folders and tracks together: 1 + 0, then 2 + 0, then 0 + 4.
    EXPECT_EQ(page.total, l.folders.size() + l.tracks);
  }

  // The first two rows show that the count may come as "usage_count" or as "tag_count". The other
  // three have a null name, an empty name and a count written as text.
  server.setRpc(QStringLiteral("list_tag_categories"), [](const ServerRequest&) {
    return ServerResponse::json(
        QJsonArray{QJsonObject{{QStringLiteral("category"), QStringLiteral("mood")},
                               {QStringLiteral("usage_count"), 3}},
                   QJsonObject{{QStringLiteral("category"), QStringLiteral("genre")},
                               {QStringLiteral("tag_count"), 9}},
                   QJsonObject{{QStringLiteral("category"), QJsonValue()}},
                   QJsonObject{{QStringLiteral("category"), QString()}},
                   QJsonObject{{QStringLiteral("category"), QStringLiteral("x")},
                               {QStringLiteral("usage_count"), QStringLiteral("7")}}});
  });
  // The two sound rows survive, with "genre" ahead of "mood" although it was sent second. One bad
  // row does not cost the whole list; it leaves a line in the log.
  EXPECT_EQ(runTask(QuavenDb::listTagCategories()),
            (QStringList{QStringLiteral("genre"), QStringLiteral("mood")}));
  EXPECT_TRUE(logged(QStringLiteral("[QuavenDb] list_tag_categories: row dropped: ")));

  // Notes are read from a plain path, not from a procedure. Text of nothing but spaces and line
  // breaks counts as no notes, so the caller never has a blank block to show.
  server.setPath(QStringLiteral("/demoparties"), [](const ServerRequest&) {
    return ServerResponse::json(
        QJsonArray{QJsonObject{{QStringLiteral("notes"), QStringLiteral("  \n ")}}});
  });
  EXPECT_FALSE(runTask(QuavenDb::getPartyNotes(QStringLiteral("Harbour Party 1994"))));
}
