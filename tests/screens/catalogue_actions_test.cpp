// What a catalogue page passes on: the actions it was given, the queue's own for the absent
// ones, and the routes of its context's router, each refused route giving none.

#include <gtest/gtest.h>

#include "blocks/catalogue_routes.h"
#include "support/fake_play_intents.h"
#include "support/fake_router.h"

namespace {

SearchResult songWithId(const QString& id) {
  SearchResult r;
  r.songId = id;
  return r;
}

TEST(CatalogueActions, AbsentActionsAreTheQueuesOwnAndGivenOnesStay) {
  FakePlayIntents play;
  AppContext ctx;
  ctx.play = &play;
  CatalogueActions given;
  given.context = &ctx;
  QStringList tapped;
  given.songTap = [&](QWidget*, const SearchResult& row) { tapped << row.songId; };
  const CatalogueActions a = given.orDefaults();
  a.songTap(nullptr, songWithId("a"));
  a.playList(nullptr, {songWithId("b"), songWithId("c")}, 1);
  a.queueAdd(songWithId("d"), false);
  a.albumQueueAdd({songWithId("e")}, true);
  EXPECT_EQ(tapped, QStringList{"a"});
  ASSERT_EQ(play.calls.size(), 3);
  EXPECT_EQ(play.calls[0].what, "playRows");
  EXPECT_EQ(play.calls[0].start, 1);
  EXPECT_EQ(play.calls[1].what, "enqueue");
  EXPECT_EQ(play.calls[1].placement, PlayIntents::Placement::Next);
  EXPECT_EQ(play.calls[2].what, "enqueueRows");
  EXPECT_EQ(play.calls[2].placement, PlayIntents::Placement::End);

  // Without a context nothing is filled in: the page's controls stay hidden.
  const CatalogueActions alone = CatalogueActions{}.orDefaults();
  EXPECT_FALSE(alone.songTap || alone.playList || alone.queueAdd || alone.albumQueueAdd);
}

TEST(CatalogueActions, RoutesAreTheRoutersOnlyWhereItTakesThem) {
  FakeRouter router;
  router.refused = {Route::Charts};
  AppContext ctx;
  CatalogueActions a = CatalogueActions::of(ctx);
  EXPECT_FALSE(a.can(Route::Album)) << "no router";
  ctx.router = &router;
  EXPECT_TRUE(a.can(Route::Album));
  EXPECT_FALSE(a.can(Route::Charts));

  EXPECT_FALSE(a.openAlbum(nullptr, {}));  // no title: no page
  EXPECT_TRUE(a.openAlbum(nullptr, {"Harbour Days", QStringLiteral("h1"), std::nullopt,
                                    QStringLiteral("modland"), std::nullopt}));
  EXPECT_EQ(router.of(Route::Album),
            (QList<QStringList>{{"Harbour Days", "h1", "", "modland", ""}}));
  router.refused.insert(Route::Album);
  AlbumRef named;
  named.name = QStringLiteral("Harbour Days");
  EXPECT_FALSE(a.openAlbum(nullptr, named));
  EXPECT_EQ(router.of(Route::Album).size(), 1);
}

}  // namespace
