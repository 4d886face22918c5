// The search controller with a scripted client: answers that arrive late for criteria that
// have changed, paging to the end, automatic paging over hidden rows, the family filter,
// the debounce and what a search records among the recent searches.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "browse/search_controller.h"
#include "browse/fake_search_client.h"

namespace {

// Rows numbered upwards from the first argument: page(10, 2, 2) holds Song 10 and Song 11. Tests
// give competing answers different numbers, so a title tells which answer a row came from; a total
// above count says that more pages follow.
QList<SearchResult> page(int from, int count, qint64 total) {
  QList<SearchResult> rows;
  for (int i = 0; i < count; ++i) rows << song(from + i, total);
  return rows;
}

Playlist playlist(const QString& id) {
  Playlist p;
  p.id = id;
  p.name = id;
  p.totalCount = 1;
  return p;
}

// An answered promise resumes the waiting coroutine through the event loop, and what resumes may
// post further events, so one pass can be too few. It does not wait for timers to run out, so a
// test calls flushDebounce for a pending search.
void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The controller runs against the scripted client, with its settings callbacks writing into the
// fixture's fields. Only searches are held from the start; other kinds answer at once unless a
// test holds them too.
class SearchControllerTest : public ::testing::Test {
protected:
  void SetUp() override {
    SearchSettings settings;
    settings.exact = [] { return true; };
    settings.setExact = [this](bool on) { storedExact = on; };
    settings.addRecent = [this](const QString& e) { recents << e; };
    controller = std::make_unique<SearchController>(&client, settings);
    client.searches.hold = true;
  }
  // Covers all loaded rows, whichever page brought them; title is an optional that must be set, as
  // song does.
  QStringList firstPageTitles() {
    QStringList titles;
    for (const SearchResult& r : controller->tracks()->allRows()) titles << *r.title;
    return titles;
  }

  // Declared before the controller, which is given its address, so that it is destroyed after it.
  FakeSearchClient client;
  std::unique_ptr<SearchController> controller;
  QStringList recents;
  std::optional<bool> storedExact;
};

}  // namespace

TEST_F(SearchControllerTest, SortChangeWhileTheFirstPageLoadsDropsTheLateAnswer) {
  controller->search(QStringLiteral("lotus"));
  ASSERT_EQ(client.searches.size(), 1u);
  controller->toggleSort();
  ASSERT_EQ(client.searches.size(), 2u);
  EXPECT_EQ(client.searches.at(1).args.filters.sortBy, QStringLiteral("name"));

  client.searches.at(0).answer(page(1, 3, 3));  // made with the old sort
  settle();
  // The dropped answer must not end the loading state either, since call 1 is still open.
  EXPECT_TRUE(controller->loading());
  EXPECT_TRUE(controller->tracks()->allRows().isEmpty());

  client.searches.at(1).answer(page(10, 2, 2));
  settle();
  EXPECT_FALSE(controller->loading());
  EXPECT_EQ(firstPageTitles(), (QStringList{"Song 10", "Song 11"}));
  EXPECT_EQ(controller->tracksTotal(), 2);
}

TEST_F(SearchControllerTest, EveryCriterionChangeDropsAnswersAskedBeforeIt) {
  // Each change runs a new search; the answer to the one before never shows.
  const std::vector<std::pair<const char*, std::function<void(SearchController&)>>> changes{
      {"direction", [](SearchController& c) { c.toggleSortDir(); }},
      {"format", [](SearchController& c) { c.setFormatFilter(QStringLiteral("mod")); }},
      {"podium", [](SearchController& c) { c.setPodiumFilter(1); }},
      {"collection", [](SearchController& c) { c.setCollectionFilter(QStringLiteral("demo")); }},
      {"exact", [](SearchController& c) { c.acceptFuzzyOffer(); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // Emptied so that the indices start at 0 for each case. The count of 2 below also shows that
    // the reset sends no request of its own.
    client.searches.list.clear();
    controller->resetAllCriteria();
    controller->search(QStringLiteral("lotus"));
    change(*controller);
    ASSERT_EQ(client.searches.size(), 2u);
    client.searches.at(0).answer(page(1, 5, 5));
    settle();
    EXPECT_TRUE(controller->tracks()->allRows().isEmpty());
    client.searches.at(1).answer(page(7, 1, 1));
    settle();
    EXPECT_EQ(firstPageTitles(), QStringList{"Song 7"});
  }
}

TEST_F(SearchControllerTest, NewQueryWhileAFirstPageLoadsStartsItsOwnRequest) {
  // Held as well, since a playlist answer given at once would leave no first page under way when
  // the query changes.
  client.playlists.hold = true;
  controller->search(QStringLiteral("lo"));
  controller->search(QStringLiteral("lot"));
  // Tracks and playlists each asked for the new query, not only the first.
  ASSERT_EQ(client.searches.size(), 2u);
  EXPECT_EQ(client.searches.at(1).args.query, QStringLiteral("lot"));
  ASSERT_EQ(client.playlists.size(), 2u);
  EXPECT_EQ(client.playlists.at(1).args.query, std::optional<QString>(QStringLiteral("lot")));

  client.searches.at(0).answer(page(1, 2, 2));
  client.playlists.at(0).answer({playlist(QStringLiteral("old"))});
  settle();
  EXPECT_TRUE(controller->tracks()->allRows().isEmpty());
  EXPECT_TRUE(controller->playlists()->rows().isEmpty());
  // The old playlists are dropped without clearing the loading state, which now belongs to the
  // request for lot.
  EXPECT_TRUE(controller->tabState(SearchTab::Playlists).loading);

  client.searches.at(1).answer(page(5, 1, 1));
  client.playlists.at(1).answer({playlist(QStringLiteral("new"))});
  settle();
  EXPECT_EQ(firstPageTitles(), QStringList{"Song 5"});
  ASSERT_EQ(controller->playlists()->rows().size(), 1);
  EXPECT_EQ(controller->playlists()->at(0).id, QStringLiteral("new"));
  EXPECT_FALSE(controller->tabState(SearchTab::Playlists).loading);
}

TEST_F(SearchControllerTest, LoadMoreAfterASortChangeNeverAppendsTheOldPage) {
  controller->search(QStringLiteral("lotus"));
  // 50 rows of 120, so there is more to load, and the next offset is the number of rows held, 50.
  client.searches.at(0).answer(page(0, 50, 120));
  settle();
  controller->loadMore();
  ASSERT_EQ(client.searches.size(), 2u);
  EXPECT_EQ(client.searches.at(1).args.filters.offset, 50);

  controller->toggleSort();
  ASSERT_EQ(client.searches.size(), 3u);
  controller->loadMore();  // nothing to page while the new list loads
  EXPECT_EQ(client.searches.size(), 3u);

  // The new list is answered first. It then holds 50 rows, so the old page at offset 50 would fit
  // its end exactly; position alone cannot tell the two apart, and only the change of sort makes
  // the page stale.
  client.searches.at(2).answer(page(200, 50, 120));
  settle();
  client.searches.at(1).answer(page(50, 50, 120));  // the old list's second page, late
  settle();
  ASSERT_EQ(controller->tracks()->allRows().size(), 50);
  EXPECT_EQ(*controller->tracks()->allRows().first().title, QStringLiteral("Song 200"));
  EXPECT_FALSE(controller->tracks()->paging().loadingMore);

  controller->loadMore();
  ASSERT_EQ(client.searches.size(), 4u);
  EXPECT_EQ(client.searches.at(3).args.filters.offset, 50);
  EXPECT_EQ(client.searches.at(3).args.filters.sortBy, QStringLiteral("name"));
}

TEST_F(SearchControllerTest, PagesToTheEndAndKeepsARandomSeedAcrossPages) {
  // Moves on at least once, then until the cycle of sorts reaches random; if random were not in
  // it, the loop would not end.
  controller->toggleSort();
  while (controller->sort() != QLatin1String("random")) controller->toggleSort();
  controller->search(QStringLiteral("lotus"));
  client.searches.last().answer(page(0, 50, 120));
  settle();
  // Pages of a random order fit together only if they are cut from the same shuffle, so the seed
  // of the first page has to go with the later ones.
  const auto seed = client.searches.last().args.filters.seed;
  ASSERT_TRUE(seed.has_value());
  EXPECT_TRUE(controller->tracks()->paging().hasMore);
  for (int n : {50, 20}) {
    controller->tracks()->requestMore();
    EXPECT_TRUE(controller->tracks()->paging().loadingMore);
    EXPECT_EQ(client.searches.last().args.filters.seed, seed);
    // The pages are 50 + 50 + 20 = 120 rows, numbered from 0, 1050 and 1020, so no song appears
    // twice.
    client.searches.last().answer(page(1000 + n, n, 120));
    settle();
  }
  EXPECT_EQ(controller->tracks()->allRows().size(), 120);
  EXPECT_FALSE(controller->tracks()->paging().hasMore);
  EXPECT_EQ(controller->tracks()->rowCount(), 120);  // no footer row
  const size_t asked = client.searches.size();
  controller->tracks()->requestMore();
  EXPECT_EQ(client.searches.size(), asked);
}

// At the bound the skipped rows are shown rather than nothing under the tab's count.
TEST_F(SearchControllerTest, PagesOfHiddenRowsAreSkippedUpToABoundThenShown) {
  controller->search(QStringLiteral("lotus"));
  QList<SearchResult> albums;
  // The total of 100000 keeps the list from ending by itself, so the bound is what stops the
  // paging.
  for (int i = 0; i < 50; ++i) albums << wholeAlbum(i, 100000);
  // Each answered page of hidden rows asks for the next by itself, until the bound.
  for (size_t i = 0; i < client.searches.size() && i < 30; ++i) {
    // An answer may add a call, so the loop's condition reads the size anew each round; the 30
    // ends the loop should the paging not stop.
    client.searches.at(i).answer(albums);
    settle();
  }
  EXPECT_EQ(client.searches.size(), size_t(1 + SearchController::kMaxHiddenPages));
  EXPECT_EQ(controller->tracks()->itemCount(), 50 * (1 + SearchController::kMaxHiddenPages));
  EXPECT_FALSE(controller->hiddenPagingExhausted());
}

TEST_F(SearchControllerTest, FamilyFilterWaitsForItsCollectionsInsteadOfSendingNone) {
  client.collections.hold = true;
  controller->start();
  controller->setCollectionFilter(QStringLiteral("family:vexor"));
  controller->search(QStringLiteral("lotus"));
  // The family can be turned into slugs only with the collection list at hand, so the search waits
  // for call 0, made by start.
  EXPECT_EQ(client.searches.size(), 0u);
  client.collections.at(0).answer({{QStringLiteral("vx_one"), QStringLiteral("Vexor One"), 3},
                                   {QStringLiteral("modland"), QStringLiteral("Modland"), 9},
                                   {QStringLiteral("vx_two"), QStringLiteral("Vexor Two"), 4}});
  // The list's arrival sends the waiting search without another action by the user; Modland is not
  // in the family and is left out.
  settle();
  ASSERT_EQ(client.searches.size(), 1u);
  EXPECT_EQ(client.searches.at(0).args.filters.collections, (QStringList{"vx_one", "vx_two"}));
  EXPECT_FALSE(client.searches.at(0).args.filters.collection.has_value());
}

TEST_F(SearchControllerTest, FamilyFilterWithCollectionsThatFailAsksAgainThenFails) {
  client.collections.hold = true;
  controller->start();
  client.collections.at(0).fail("offline");
  settle();
  controller->setCollectionFilter(QStringLiteral("family:vexor"));
  controller->search(QStringLiteral("lotus"));
  // A failed list is not kept as an empty one: the search asks for it again, which gives the
  // second call.
  ASSERT_EQ(client.collections.size(), 2u);
  client.collections.at(1).fail("offline");
  settle();
  // After the second failure the search ends with an error instead of going out without its
  // filter.
  EXPECT_EQ(client.searches.size(), 0u);
  EXPECT_FALSE(controller->loading());
  EXPECT_TRUE(controller->error().has_value());
}

TEST_F(SearchControllerTest, TypingSearchesOnceAfterTheLastKeyAndClearingNeedsNoRequest) {
  for (const char* text : {"l", "lo", "lot"}) controller->onTextChanged(QString::fromLatin1(text));
  EXPECT_TRUE(controller->debouncePending());
  EXPECT_EQ(controller->debounceInterval(), SearchController::kDebounceMs);
  EXPECT_EQ(client.searches.size(), 0u);
  // Stands for the delay running out; one request goes out with the last text, none for l or lo.
  controller->flushDebounce();
  ASSERT_EQ(client.searches.size(), 1u);
  EXPECT_EQ(client.searches.at(0).args.query, QStringLiteral("lot"));

  controller->onTextChanged(QString());
  EXPECT_FALSE(controller->debouncePending());
  EXPECT_FALSE(controller->hasActiveSearch());
  // The request for lot was under way when the field was cleared; its answer must not fill the
  // list again.
  client.searches.at(0).answer(page(1, 1, 1));
  settle();
  EXPECT_TRUE(controller->tracks()->allRows().isEmpty());

  // With a facet left, an empty field browses after the shorter delay, by name.
  controller->setFormatFilter(QStringLiteral("mod"));
  controller->onTextChanged(QStringLiteral("  "));
  EXPECT_EQ(controller->debounceInterval(), SearchController::kFacetsOnlyDebounceMs);
  controller->flushDebounce();
  EXPECT_TRUE(client.searches.last().args.browse);
  EXPECT_EQ(client.searches.last().args.filters.sortBy, QStringLiteral("name"));
}

TEST_F(SearchControllerTest, OnlyASearchThatFindsSomethingIsRemembered) {
  controller->search(QStringLiteral("nothing"));
  client.searches.at(0).answer({});
  settle();
  EXPECT_TRUE(recents.isEmpty());

  SearchController::SheetValues v;
  v.exact = false;
  v.tags = {TagItem{"Demo", "Demo", QStringLiteral("party"), {}, {}}};
  v.yearMax = 1995;
  // The query is trimmed: the entry below has metal without the spaces. The sheet also carries
  // exact, which goes to the settings and into the request as fuzzy but not into the entry.
  controller->applyFilterSheet(v, QStringLiteral(" metal "));
  EXPECT_EQ(storedExact, std::optional<bool>(false));
  client.searches.last().answer(page(1, 1, 1));
  settle();
  EXPECT_EQ(recents, QStringList{R"({"q":"metal","tags":["Demo"],"tcat":["party"],"ymax":1995})"});
  EXPECT_TRUE(client.searches.last().args.filters.fuzzy);
}

TEST_F(SearchControllerTest, CachedTabsReloadOnlyWhenTheirKeyChanges) {
  controller->search(QStringLiteral("lotus"));
  client.searches.at(0).answer(page(1, 1, 1));
  settle();
  const size_t playlists = client.playlists.size(), productions = client.productionSearches.size(),
               groups = client.groups.size();
  SearchController::SheetValues v;
  // A rating is part of the playlist tab's key but not of the other two, whose requests carry just
  // a query, fuzzy and an offset.
  v.ratingMin = 3.5;
  controller->applyFilterSheet(v, QStringLiteral("lotus"));
  EXPECT_EQ(client.playlists.size(), playlists + 1);
  EXPECT_EQ(client.productionSearches.size(), productions);
  EXPECT_EQ(client.groups.size(), groups);

  controller->setPlaylistSource(QStringLiteral("user"));
  EXPECT_EQ(client.playlists.last().args.source, std::optional<QString>(QStringLiteral("user")));
  const size_t now = client.playlists.size();
  controller->setPlaylistSource(QStringLiteral("user"));
  EXPECT_EQ(client.playlists.size(), now);
}

TEST_F(SearchControllerTest, AQueryOfSpacesLoadsEmptyProductionAndGroupTabsWithoutRequests) {
  controller->setFormatFilter(QStringLiteral("mod"));
  controller->search(QStringLiteral("   "));
  EXPECT_EQ(client.groups.size(), 0u);
  EXPECT_EQ(client.productionSearches.size(), 0u);
  // Without text there is nothing to look up, so the tabs pass for loaded with a total of 0
  // instead of waiting for an answer.
  EXPECT_TRUE(controller->tabState(SearchTab::Groups).loaded);
  EXPECT_EQ(controller->tabState(SearchTab::Productions).total, 0);
}

TEST_F(SearchControllerTest, EntityPlayAllGathersTheFirstTenEntitiesInListOrder) {
  client.artists.defaults.clear();
  for (int i = 0; i < 12; ++i) {
    ArtistResult a;
    // Artists 0, 3, 6 and 9 have no id, so their songs must be asked for by name and the others'
    // by id.
    a.artistId = i % 3 == 0 ? QString() : QStringLiteral("id-%1").arg(i);
    a.name = QStringLiteral("Artist %1").arg(i);
    a.totalCount = 12;
    client.artists.defaults << a;
  }
  QList<SearchResult> queued;
  controller->setSinks({[&](const QList<SearchResult>& rows) { queued = rows; }, {}, {}});
  controller->search(QStringLiteral("a"));
  client.searches.at(0).answer(page(1, 1, 1));
  settle();
  controller->setCurrentTab(SearchTab::Artists);
  const auto actions = controller->tabActions();
  ASSERT_TRUE(actions && actions->playAll);
  const size_t before = client.searches.size();
  actions->playAll();
  // Five at a time: answer each call with one song named after the call.
  for (size_t i = before; i < client.searches.size(); ++i) {
    const SearchArgs& a = client.searches.at(i).args;
    const QString who = a.filters.artistId.value_or(QStringLiteral("name:") +
                                                    a.filters.artistName.value_or(QString()));
    SearchResult r = song(int(i), 1);
    // The title is made from the entity asked for, so the queue shows whose songs stand where,
    // whatever the order of the calls.
    r.title = who;
    client.searches.at(i).answer({r});
    settle();
  }
  ASSERT_EQ(client.searches.size() - before, 10u);
  ASSERT_EQ(queued.size(), 10);
  EXPECT_EQ(*queued[0].title, QStringLiteral("name:Artist 0"));
  EXPECT_EQ(*queued[1].title, QStringLiteral("id-1"));
  EXPECT_EQ(*queued[9].title, QStringLiteral("name:Artist 9"));
}
