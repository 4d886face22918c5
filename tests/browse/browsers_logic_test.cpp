// The catalogue browsers' logic with a scripted client: the paging cycle's generation guard
// and debounce, the folder browser's paging and local filter, the collections of the facet
// list, the party's years and the playlist's places.
#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "browse/collection_browsers.h"
#include "browse/facet_values.h"
#include "browse/fake_search_client.h"
#include "support/qstring_print.h"
#include "support/run_task.h"
#include "browse/folder_browser.h"
#include "browse/playlist_browsing.h"
#include "browse/song_browser.h"

namespace {

// Runs five passes, so events posted while earlier ones are handled get their turn too. It does
// not wait for a timer that is not yet due, which is why the debounce tests call flushDebounce()
// or QTest::qWait() instead.
void drain() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The total travels on the row itself, since a search answers with a bare list. The id equals the
// title, so rows with different titles also have different ids.
SearchResult track(const QString& title, qint64 total) {
  SearchResult r;
  r.songId = title;
  r.title = title;
  r.filename = title + QStringLiteral(".mod");
  r.collection = QStringLiteral("modland");
  r.totalCount = total;
  return r;
}

// Numbers the titles from 0: prefix "tide " with count 3 gives "tide 0" to "tide 2". Count and
// total are separate so that a page can promise more than it holds, such as 50 rows of 120.
QList<SearchResult> tracks(const QString& prefix, int count, qint64 total) {
  QList<SearchResult> out;
  for (int i = 0; i < count; ++i) out << track(prefix + QString::number(i), total);
  return out;
}

// Dereferences the optional title, so it suits only rows that have one, as those made by track()
// do.
QStringList titlesOf(const SongResultsModel* m) {
  QStringList out;
  for (const SearchResult& r : m->allRows()) out << *r.title;
  return out;
}

}  // namespace

TEST(BrowserPagingTest, LatePagesOfAnOlderListAreDropped) {
  FakeSearchClient client;
  // With hold set, requests stay open until the test answers them by index, which lets it choose
  // the order in which answers arrive.
  client.searches.hold = true;
  SongBrowser b(&client, SongScope{QStringLiteral("modland"), std::nullopt, {}, {}});
  b.start();
  ASSERT_EQ(client.searches.size(), 1u);
  // 50 rows out of a total of 120 leave more to fetch, and the next page must start at offset 50.
  client.searches.at(0).answer(tracks(QStringLiteral("all "), 50, 120));
  drain();
  ASSERT_TRUE(b.hasMore());

  // A next page is on its way when the filter changes.
  b.loadMore();
  ASSERT_EQ(client.searches.size(), 2u);
  EXPECT_EQ(client.searches.at(1).args.filters.offset, 50);
  b.onFilterChanged(QStringLiteral("  tide "));
  // Sends the pending filter now instead of waiting out the debounce. The words go out trimmed,
  // and the request is a search rather than a browse.
  b.flushDebounce();
  ASSERT_EQ(client.searches.size(), 3u);
  EXPECT_EQ(client.searches.at(2).args.query, QStringLiteral("tide"));
  EXPECT_FALSE(client.searches.at(2).args.browse);

  // The old list's next page arrives after the new list's first: it is dropped.
  client.searches.at(2).answer(tracks(QStringLiteral("tide "), 3, 3));
  drain();
  client.searches.at(1).answer(tracks(QStringLiteral("late "), 50, 120));
  drain();
  // Had the late page been accepted, 50 "late" rows would stand here and the total would be 120
  // instead of 3.
  EXPECT_EQ(titlesOf(b.model()), QStringList({"tide 0", "tide 1", "tide 2"}));
  EXPECT_EQ(b.total(), 3);
  // The next page asked for before the filter changed must not leave the loading flag set,
  // although its answer was dropped.
  EXPECT_FALSE(b.loadingMore());
  EXPECT_FALSE(b.hasMore());

  // An older first page answering last changes nothing either.
  b.onFilterChanged(QStringLiteral("a"));
  b.flushDebounce();
  b.onFilterChanged(QStringLiteral("ab"));
  b.flushDebounce();
  // Requests 3 ("a") and 4 ("ab") are now both open first pages. They are answered newest first,
  // so the older answer is the last to arrive.
  ASSERT_EQ(client.searches.size(), 5u);
  client.searches.at(4).answer(tracks(QStringLiteral("ab "), 2, 2));
  drain();
  client.searches.at(3).answer(tracks(QStringLiteral("a "), 9, 9));
  drain();
  EXPECT_EQ(titlesOf(b.model()), QStringList({"ab 0", "ab 1"}));
  EXPECT_FALSE(b.loading());
}

TEST(BrowserPagingTest, TypingQuicklySendsOneRequestAndAFailedNextPageIsAskedAgain) {
  FakeSearchClient client;
  client.searches.hold = true;
  SongBrowser b(&client, SongScope{});
  b.start();
  client.searches.at(0).answer(tracks(QStringLiteral("s"), 50, 200));
  drain();
  // Each keystroke has to restart the debounce. The 50 ms gap must stay shorter than kDebounceMs,
  // or a request would go out in the middle of the word and the count below would no longer be 1.
  for (const char* text : {"n", "ni", "nig", "nigh", "night"}) {
    b.onFilterChanged(QString::fromLatin1(text));
    QTest::qWait(50);
  }
  EXPECT_EQ(client.searches.size(), 1u);
  // Waits past the debounce counted from the last keystroke. Only then does the second request go
  // out, with the whole word "night" and none of its beginnings.
  QTest::qWait(SongBrowser::kDebounceMs + 100);
  ASSERT_EQ(client.searches.size(), 2u);
  EXPECT_EQ(client.searches.at(1).args.query, QStringLiteral("night"));
  // 50 rows of 80, so there is a next page to fail below.
  client.searches.at(1).answer(tracks(QStringLiteral("night "), 50, 80));
  drain();

  b.loadMore();
  ASSERT_EQ(client.searches.size(), 3u);
  client.searches.at(2).fail("timeout");
  drain();
  // A failed next page is not shown as an error of the list, which still has its 50 rows.
  // hasMore() stays true and the offset does not move, so the next loadMore() asks for offset 50
  // again.
  EXPECT_FALSE(b.error());
  EXPECT_TRUE(b.hasMore());
  b.loadMore();
  ASSERT_EQ(client.searches.size(), 4u);
  EXPECT_EQ(client.searches.at(3).args.filters.offset, 50);
  // An empty page ends the list even where the total promised more.
  client.searches.at(3).answer({});
  drain();
  // 50 of the promised 80 rows are loaded, so comparing with the total alone would keep this true
  // and the same empty page would be asked for again and again.
  EXPECT_FALSE(b.hasMore());
}

TEST(FolderBrowserTest, PagesTwoHundredAtATimeAndFiltersUpToThreeThousandRows) {
  // Names rows by their absolute place in the folder, so the page at offset 200 begins with "file
  // 200". It holds tracks only and no folders.
  const auto pageOf = [](qint64 offset, int count, qint64 total) {
    FolderPage p;
    for (int i = 0; i < count; ++i) {
      SearchResult f = track(QStringLiteral("file %1").arg(offset + i), total);
      p.tracks << f;
    }
    p.total = total;
    return p;
  };
  {
    FakeSearchClient client;
    client.folders.hold = true;
    FolderBrowser b(&client, QStringLiteral("modland"), QStringLiteral("Protracker"));
    b.start();
    for (int expected : {0, 200, 400}) {
      ASSERT_EQ(client.folders.last().args.filters.offset, expected);
      // The last page is short: 200 + 200 + 50 = 450.
      const int count = expected == 400 ? 50 : 200;
      client.folders.last().answer(pageOf(expected, count, 450));
      drain();
      // Asks for the page that the next round expects. After the third page all 450 rows are
      // loaded, so this call must send nothing, and the request count stays at 3.
      b.loadMore();
    }
    EXPECT_EQ(client.folders.size(), 3u);
    EXPECT_EQ(b.loaded(), 450);
    EXPECT_FALSE(b.hasMore());
  }
  {
    // A local filter loads pages by itself until 3,000 rows are in hand, and finds deeper
    // folders on the server.
    FakeSearchClient client;
    client.folders.hold = true;
    FolderBrowser b(&client, QStringLiteral("modland"), QString());
    b.start();
    client.folders.at(0).answer(pageOf(0, 200, 5000));
    drain();
    b.onFilterChanged(QStringLiteral("file 1"));
    // Index of the next request to handle. It starts at 1, as does the page count, because the
    // folder's first page was answered above.
    size_t answered = 1;
    int pages = 1;
    // Kept while more page requests may be added, so it relies on the call list leaving its
    // entries where they are.
    Calls<FolderPage, SearchArgs>::Call* subtree = nullptr;
    // Goes on while a request is unanswered or the deeper-folder search has not appeared. The
    // guard ends the loop after 200 rounds, so a browser that never stops paging or never searches
    // fails the checks below instead of hanging the test.
    for (int guard = 0; guard < 200 && (answered < client.folders.size() || !subtree); ++guard) {
      if (answered == client.folders.size()) {
        QTest::qWait(20);  // the deeper-folder search waits a little
        continue;
      }
      auto& call = client.folders.at(answered++);
      // Page requests and the deeper-folder search arrive in the same list and are told apart by
      // their limit. The search is left open here and answered once the paging is over.
      if (call.args.limit == FolderBrowser::kSubtreePage) {
        subtree = &call;
        continue;
      }
      ++pages;
      call.answer(pageOf(call.args.filters.offset, 200, 5000));
      drain();
    }
    EXPECT_EQ(b.loaded(), 3000);
    // 15 pages of 200 rows make the 3,000, counting the page loaded before the filter was typed.
    // The folder's total of 5,000 shows that the bound ended the paging and not the end of the
    // folder.
    EXPECT_EQ(pages, 15);
    ASSERT_TRUE(subtree);
    EXPECT_EQ(subtree->args.query, QStringLiteral("file 1"));
    FolderPage deeper;
    deeper.folders << FolderEntry{QStringLiteral("file 1 remixes"), QStringLiteral("a/file 1 remixes"), 3};
    subtree->answer(deeper);
    drain();
    const FolderRows* rows = b.model();
    ASSERT_GT(rows->itemCount(), 1);
    // The folder found by the server comes ahead of the matching files, so the loop below starts
    // at row 1.
    EXPECT_TRUE(rows->visibleAt(0).dir.has_value());
    for (int i = 1; i < rows->itemCount(); ++i)
      EXPECT_TRUE(rows->visibleAt(i).file.displayTitle().contains(QStringLiteral("file 1")));
  }
}

// Unticking "Search subfolders" loads the folder again and filters it by the field's words
// once the rows are in: words typed meanwhile are the ones kept, and a load that failed
// leaves nothing to run after a later one.
TEST(FolderBrowserTest, TheWordsInTheFieldFilterTheFolderLoadedAfterUnticking) {
  // The same six rows answer every request, so only the browser's own filter can narrow them to
  // three. The total equals the row count, which leaves no further page to load.
  FolderPage page;
  page.tracks = tracks(QStringLiteral("neon "), 3, 6) + tracks(QStringLiteral("cat "), 3, 6);
  page.total = 6;
  const auto shownTitles = [](const FolderBrowser& b) {
    QStringList out;
    for (int i = 0; i < b.model()->itemCount(); ++i)
      out << b.model()->visibleAt(i).file.displayTitle();
    return out;
  };
  // The folder searched with "neon" on the server, then unticked: its reload is held.
  const auto searchThenUntick = [&](FakeSearchClient& client, FolderBrowser& b) {
    // Three requests in a row: the folder, the search for "neon", and the reload after unticking,
    // which stays open for the caller. Each last() has to be the request just made, so this needs
    // setRecursive() to send at once and not after a debounce.
    client.folders.hold = true;
    b.start();
    client.folders.last().answer(page);
    b.setRecursive(true, QStringLiteral("neon"));
    client.folders.last().answer(page);
    drain();
    b.setRecursive(false, QStringLiteral("neon"));
  };
  {
    FakeSearchClient client;
    FolderBrowser b(&client, QStringLiteral("modland"), QString());
    searchThenUntick(client, b);
    // Taken before the filter changes, so the answer below goes to the reload whatever typing may
    // send.
    auto& reload = client.folders.last();
    b.onFilterChanged(QStringLiteral("cat"));
    reload.answer(page);
    drain();
    // The reload was started with "neon", but "cat" was typed before its rows came, so "cat" is
    // what filters them.
    EXPECT_EQ(b.filterText(), QStringLiteral("cat"));
    EXPECT_EQ(shownTitles(b), QStringList({QStringLiteral("cat 0"), QStringLiteral("cat 1"),
                                           QStringLiteral("cat 2")}));
  }
  {
    FakeSearchClient client;
    FolderBrowser b(&client, QStringLiteral("modland"), QString());
    searchThenUntick(client, b);
    // The reload had "neon" waiting to be applied to its rows. Its failure has to discard those
    // words along with it.
    client.folders.last().fail("NetworkError(1): Connection refused");
    drain();
    b.setRecursive(true, QStringLiteral("cat"));
    client.folders.last().answer(page);
    // Waits longer than the server debounce, so that a leftover filter for "neon" would have had
    // time to run and replace the "cat" query checked below.
    QTest::qWait(FolderBrowser::kServerDebounceMs + 200);
    EXPECT_EQ(b.serverQuery(), std::optional<QString>(QStringLiteral("cat")));
    EXPECT_EQ(client.folders.last().args.query, QStringLiteral("cat"));
  }
}

// What a folder's Play all, Radio and Surprise ask of its sub-tree: the first 500 in title
// order, 500 shuffled with a seed, one at random; below the root, only the folder's paths.
TEST(FolderBrowserTest, ASubtreePlayAsksForItsOrderAndCount) {
  // One play request and what the client should be asked for. An empty count means the caller sets
  // none and the limit of 500 applies; an empty prefix means the request carries no path filter at
  // all.
  struct Case {
    const char* name;
    QString path;
    bool shuffle;
    std::optional<int> count;
    qint64 limit;
    QString sort;
    std::optional<QString> prefix;
  };
  for (const Case& c :
       {Case{"play all", QStringLiteral("Protracker"), false, std::nullopt, 500,
             QStringLiteral("title"), QStringLiteral("Protracker/")},
        Case{"radio", QStringLiteral("Protracker"), true, std::nullopt, 500,
             QStringLiteral("random"), QStringLiteral("Protracker/")},
        Case{"surprise", QStringLiteral("Protracker"), true, 1, 1, QStringLiteral("random"),
             QStringLiteral("Protracker/")},
        Case{"play all at the root", QString(), false, std::nullopt, 500,
             QStringLiteral("title"), std::nullopt}}) {
    SCOPED_TRACE(c.name);
    FakeSearchClient client;
    // Nothing is held here: the search is answered from these defaults, so runTask() can run the
    // play to its end without the test stepping in.
    client.searches.defaults = {track(QStringLiteral("one"), 1)};
    FolderBrowser b(&client, QStringLiteral("modland"), c.path);
    QList<SearchResult> played;
    // The first sink receives the rows to play; the second is left empty.
    b.setSinks([&](const QList<SearchResult>& rows) { played = rows; }, {});
    runTask(b.playSubtree(c.shuffle, c.count));
    ASSERT_EQ(client.searches.size(), 1u);
    const SearchArgs& asked = client.searches.last().args;
    EXPECT_EQ(asked.limit, c.limit);
    EXPECT_EQ(asked.filters.sortBy, std::optional<QString>(c.sort));
    // The prefix ends with a slash, so "Protracker/" cannot also match a sibling folder such as
    // "Protracker 2".
    EXPECT_EQ(asked.filters.pathPrefix, c.prefix);
    // A seed goes along with the random order only; the title order has none.
    EXPECT_EQ(asked.filters.seed.has_value(), c.shuffle);
    EXPECT_EQ(played.size(), 1);
    EXPECT_FALSE(b.busy());
  }
}

// The artist rows' second line, the formats' avatars and filter, and a country's songs: the
// songs of its first artists in their order, by id or else by name, a failed one giving none.
TEST(CollectionBrowsersTest, RowsOfArtistsAndFormatsAndACountrysSongs) {
  // An empty id stands for an artist without one, which matters further down, where songs are
  // asked for by id or by name.
  const auto artist = [](const QString& id, const QString& name, std::optional<QString> real,
                         std::optional<QString> country) {
    ArtistResult a;
    a.artistId = id;
    a.name = name;
    a.realName = real;
    a.country = country;
    return a;
  };
  struct Line {
    ArtistResult artist;
    QString subtitle;
  };
  // A real name equal to the artist's name is left out, and so is a missing country. The separator
  // appears only when both parts are there, and empty strings count as missing, as the last case
  // shows.
  for (const Line& l :
       {Line{artist({}, QStringLiteral("Aki"), QStringLiteral("Aki"), QStringLiteral("FI")),
             QStringLiteral("FI")},
        Line{artist({}, QStringLiteral("Aki"), QStringLiteral("Aki"), std::nullopt), QString()},
        Line{artist({}, QStringLiteral("Aki"), QStringLiteral("Aki Berg"), QStringLiteral("FI")),
             QStringLiteral("Aki Berg · FI")},
        Line{artist({}, QStringLiteral("Aki"), QString(), QString()), QString()}})
    EXPECT_EQ(ArtistBrowser::subtitleOf(l.artist), l.subtitle) << l.subtitle.toStdString();

  EXPECT_EQ(formatAbbreviation(QStringLiteral("mod")), QStringLiteral("MOD"));
  // Upper-cased and cut to four characters: "ahxyz" becomes "AHXY".
  EXPECT_EQ(formatAbbreviation(QStringLiteral("ahxyz")), QStringLiteral("AHXY"));
  const QList<QPair<QString, qint64>> formats{
      {QStringLiteral("mod"), 3}, {QStringLiteral("xm"), 2}, {QStringLiteral("MTM"), 1}};
  // The query is trimmed, ignores case and may match anywhere in the name: " M " finds mod, xm and
  // MTM.
  EXPECT_EQ(filterFormats(formats, QStringLiteral(" M ")).size(), 3);
  EXPECT_EQ(filterFormats(formats, QStringLiteral("mt")),
            (QList<QPair<QString, qint64>>{{QStringLiteral("MTM"), 1}}));
  EXPECT_TRUE(filterFormats(formats, QStringLiteral("zz")).isEmpty());

  FakeSearchClient client;
  client.artists.defaults = {artist(QStringLiteral("a-1"), QStringLiteral("Aki"), {}, {}),
                             artist({}, QStringLiteral("Bea"), {}, {})};
  client.searches.hold = true;
  std::optional<QList<SearchResult>> got;
  // Holding the two searches keeps this task unfinished, so it is stored in a variable while the
  // test answers them; the result then lands in got.
  auto running =
      into(&got, countryTracks(&client, QStringLiteral("modland"), QStringLiteral("FI")));
  drain();
  ASSERT_EQ(client.artists.size(), 1u);
  EXPECT_EQ(client.artists.last().args.limit, 5);
  EXPECT_EQ(client.artists.last().args.filters.country, std::optional<QString>(QStringLiteral("FI")));
  ASSERT_EQ(client.searches.size(), 2u) << "both artists are asked at once";
  // The first artist has an id and is asked for by it; the second has none, so the name is used.
  EXPECT_EQ(client.searches.at(0).args.filters.artistId, std::optional<QString>(QStringLiteral("a-1")));
  EXPECT_EQ(client.searches.at(1).args.filters.artistName, std::optional<QString>(QStringLiteral("Bea")));
  // Answered in reverse order and with one failure. The task still finishes, and the failed artist
  // adds no rows instead of losing the other's song.
  client.searches.at(1).answer({track(QStringLiteral("bea song"), 1)});
  client.searches.at(0).fail("NetworkError(1): Connection refused");
  drain();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 1);
  EXPECT_EQ(got->value(0).title, std::optional<QString>(QStringLiteral("bea song")));
}

TEST(FolderBrowserTest, NamesArePercentDecodedOutsideTheVxFamily) {
  EXPECT_EQ(folderDisplayName(QStringLiteral("modland"), QStringLiteral("Club%20Hits")),
            QStringLiteral("Club Hits"));
  // The "%25" alone could be decoded, but the trailing "%2" is an incomplete escape, so the whole
  // name stays as it is rather than being half decoded.
  EXPECT_EQ(folderDisplayName(QStringLiteral("modland"), QStringLiteral("100%25%2")),
            QStringLiteral("100%25%2"));
  // In a "vx_" collection even a valid escape such as "%20" is left alone.
  EXPECT_EQ(folderDisplayName(QStringLiteral("vx_amiga"), QStringLiteral("Disk%201")),
            QStringLiteral("Disk%201"));
}

TEST(FacetValuesTest, CollectionsWithFilesGatheredIntoFamilies) {
  FakeSearchClient client;
  // Two of the five have no files and must vanish. The two remaining "vexor" collections fold into
  // one entry, so two rows are left.
  client.collections.defaults = {{QStringLiteral("modland"), QStringLiteral("Modules"), 40},
                                 {QStringLiteral("empty"), QStringLiteral("Nothing"), 0},
                                 {QStringLiteral("vx_amiga"), QStringLiteral("vexor Amiga"), 7},
                                 {QStringLiteral("vx_atari"), QStringLiteral("vexor Atari"), 5},
                                 {QStringLiteral("vx_zero"), QStringLiteral("vexor Zero"), 0}};
  FacetValues all(&client, std::nullopt, std::nullopt);
  all.reload();
  drain();
  ASSERT_EQ(all.model()->itemCount(), 2);
  EXPECT_EQ(all.model()->at(0).key, QStringLiteral("modland"));
  const FacetEntry family = all.model()->at(1);
  EXPECT_EQ(family.key, QStringLiteral("family:vexor"));
  // The sum of the members with files: 7 + 5.
  EXPECT_EQ(family.count, 12);
  EXPECT_EQ(all.targetOf(family), FacetTarget::Family);
  EXPECT_FALSE(all.hasMore());

  // With a query the collections stand one by one.
  all.onFilterChanged(QStringLiteral("VEXOR"));
  all.flushDebounce();
  drain();
  // The match ignores case, and "vexor Zero" is still left out because it has no files.
  ASSERT_EQ(all.model()->itemCount(), 2);
  EXPECT_EQ(all.model()->at(0).label, QStringLiteral("vexor Amiga"));
  EXPECT_EQ(all.targetOf(all.model()->at(0)), FacetTarget::CollectionHub);

  // Given a family, the list shows that family's members, and their labels drop the family name:
  // "vexor Amiga" becomes "Amiga".
  FacetValues members(&client, std::nullopt, QStringLiteral("vexor"));
  members.reload();
  drain();
  ASSERT_EQ(members.model()->itemCount(), 2);
  EXPECT_EQ(members.model()->at(0).label, QStringLiteral("Amiga"));
}

TEST(FacetValuesTest, AFullTagPageKeepsPagingAndAnEmptyOneEndsIt) {
  FakeSearchClient client;
  client.tags.hold = true;
  FacetValues parties(&client, QStringLiteral("party"), std::nullopt);
  parties.reload();
  QList<TagItem> page;
  // Fills the page to exactly kTagPage entries, since a full page is what tells the list that
  // another may follow.
  for (int i = 0; i < FacetValues::kTagPage; ++i)
    page << TagItem{QStringLiteral("p%1").arg(i), QStringLiteral("Party %1").arg(i),
                    QStringLiteral("party"), 3, 150};
  client.tags.at(0).answer(page);
  drain();
  EXPECT_TRUE(parties.hasMore());
  EXPECT_EQ(parties.targetOf(parties.model()->at(0)), FacetTarget::Party);
  parties.loadMore();
  ASSERT_EQ(client.tags.size(), 2u);
  EXPECT_EQ(client.tags.at(1).args.filters.offset, 100);
  // The same entries come a second time. They are appended and not merged by key, which is why 200
  // rows are counted at the end.
  client.tags.at(1).answer(page);
  drain();
  EXPECT_TRUE(parties.hasMore());
  parties.loadMore();
  client.tags.at(2).answer({});
  drain();
  EXPECT_FALSE(parties.hasMore());
  EXPECT_EQ(parties.model()->itemCount(), 200);
}

TEST(PlaylistBrowsingTest, CompetitionsByYearNewestFirstOthersLast) {
  const auto compo = [](const QString& name, QStringList tags) {
    Playlist p;
    p.name = name;
    p.tags = std::move(tags);
    return p;
  };
  // "1899" is not taken for a year, so "d" goes under 2003 although that tag comes second. "c" has
  // two years but is listed once, under 2024, so there is no 1992 group. "b" has no year and falls
  // into the last group.
  const QList<YearGroup> groups = competitionsByYear(
      {compo(QStringLiteral("a"), {QStringLiteral("compo"), QStringLiteral("1999")}),
       compo(QStringLiteral("b"), {QStringLiteral("compo")}),
       compo(QStringLiteral("c"), {QStringLiteral("2024"), QStringLiteral("1992")}),
       compo(QStringLiteral("d"), {QStringLiteral("1899"), QStringLiteral("2003")}),
       compo(QStringLiteral("e"), {QStringLiteral("1999")})});
  QStringList years;
  for (const YearGroup& g : groups) years << g.year;
  EXPECT_EQ(years, QStringList({"2024", "2003", "1999", kNoYear}));
  // The 1999 group gathers "a" and "e", which were not next to each other in the input.
  EXPECT_EQ(groups.at(2).competitions.size(), 2);
}

TEST(PlaylistBrowsingTest, PlacesKeepTheirRankUnderAFilter) {
  QList<SearchResult> playlist;
  for (int i = 0; i < 20; ++i) {
    SearchResult t = track(i % 2 ? QStringLiteral("Odd %1").arg(i) : QStringLiteral("Even %1").arg(i), 0);
    PlaylistTrackMeta meta;
    // Ranks count from 1 while the index counts from 0, so the song at index 1 has rank 2.
    if (i < 18) meta.rank = i + 1;  // the last two are unranked
    t.meta = meta;
    playlist << t;
  }
  // Yields positions in the unfiltered playlist, not copies of the songs. The first match for
  // "odd" is therefore 1, and its place is the one it has in the whole list.
  const QList<int> visible = visibleTrackIndices(playlist, QStringLiteral("odd"));
  ASSERT_EQ(visible.size(), 10);
  EXPECT_EQ(visible.first(), 1);
  const TrackPlace second = trackPlace(playlist.at(visible.first()), visible.first());
  EXPECT_TRUE(second.medal);
  EXPECT_EQ(second.label, QStringLiteral("🥈"));
  // Index 11 has rank 12, which is past the medals and shows as a plain number.
  const TrackPlace twelfth = trackPlace(playlist.at(11), 11);
  EXPECT_FALSE(twelfth.medal);
  EXPECT_EQ(twelfth.label, QStringLiteral("12"));
  // Without a rank the label falls back to the position in the playlist, 19 + 1 = 20, while ranked
  // stays false so that it can be told from a real place.
  const TrackPlace unranked = trackPlace(playlist.at(19), 19);
  EXPECT_FALSE(unranked.ranked);
  EXPECT_EQ(unranked.label, QStringLiteral("20"));
}
