// A page's way of playing and its routes: a variant answers only what it overrides and hands
// every other request to the queue's own, untouched; a route the router refuses opens nothing.

#include <gtest/gtest.h>

#include <functional>

#include "blocks/catalogue_routes.h"
#include "support/fake_play_intents.h"
#include "support/fake_router.h"

namespace {

// A row with nothing but its id, which is enough here: the checks look at ids, row counts and call
// names.
SearchResult songWithId(const QString& id) {
  SearchResult r;
  r.songId = id;
  return r;
}

// Overrides the tap alone, so every other request runs the code inherited from PlayVariant. The
// inherited constructor takes the queue to hand on to.
struct TapRecorder : PlayVariant {
  using PlayVariant::PlayVariant;
  void tapRow(QWidget*, const SearchResult& row) override { tapped << row.songId; }
  QStringList tapped;
};

TEST(PagePlay, AVariantHandsOnEveryRequestItDoesNotOverride) {
  TrackRecord track;
  track.filePath = QStringLiteral("/music/a.mod");
  const QList<SearchResult> rows{songWithId("b"), songWithId("c")};
  using Ask = std::function<void(PlayIntents&)>;
  // Each name must match the text the fake queue records for that request, since the loop compares
  // the two. A request missing from this table goes unchecked by the loop.
  const QList<std::pair<QString, Ask>> asks{
      {"playRow", [](PlayIntents& p) { p.playRow(songWithId("a")); }},
      {"playRows", [&](PlayIntents& p) { p.playRows(rows, 1); }},
      {"enqueue", [](PlayIntents& p) { p.enqueue(songWithId("a"), PlayIntents::Placement::Next); }},
      {"enqueueRows",
       [&](PlayIntents& p) { p.enqueueRows(rows, PlayIntents::Placement::End, true); }},
      {"playLocal", [&](PlayIntents& p) { p.playLocal({track}, 0); }},
      {"enqueueLocal",
       [&](PlayIntents& p) { p.enqueueLocal({track}, PlayIntents::Placement::End); }},
      {"playLocalFile", [&](PlayIntents& p) { p.playLocalFile(track); }},
      {"downloadAndPlay", [](PlayIntents& p) { p.downloadAndPlay(songWithId("a")); }},
      {"startRadio",
       [](PlayIntents& p) {
         p.startRadio({{"album", "x"}});
       }},
      {"redownloadCurrent", [](PlayIntents& p) { p.redownloadCurrent(); }},
  };
  for (const auto& [what, ask] : asks) {
    SCOPED_TRACE(what.toStdString());
    // A fresh queue for each request, so calls[0] can only come from the one just asked.
    FakePlayIntents queue;
    TapRecorder variant(queue);
    ask(variant);
    // Exactly one call: neither dropped nor handed on twice. It has to stop the test here, as the
    // next line indexes the list.
    ASSERT_EQ(queue.calls.size(), 1);
    EXPECT_EQ(queue.calls[0].what, what);
  }
  // What it passes on arrives whole.
  FakePlayIntents queue;
  TapRecorder variant(queue);
  variant.playRows(rows, 1);
  variant.enqueueRows(rows, PlayIntents::Placement::End, true);
  EXPECT_EQ(queue.calls[0].rows.size(), 2);
  EXPECT_EQ(queue.calls[0].start, 1);
  EXPECT_EQ(queue.calls[1].placement, PlayIntents::Placement::End);
  EXPECT_TRUE(queue.calls[1].silent);
  // Set after the variant was built, so the variant must ask the queue for its state and not keep
  // an earlier answer.
  queue.isBusy = true;
  EXPECT_TRUE(variant.busy());

  // A tap is the variant's own; the queue's own tap plays the row.
  variant.tapRow(nullptr, songWithId("t"));
  EXPECT_EQ(variant.tapped, QStringList{"t"});
  // Still the two calls from playRows and enqueueRows: the variant's tap added none.
  EXPECT_EQ(queue.calls.size(), 2);
  queue.tapRow(nullptr, songWithId("u"));
  ASSERT_EQ(queue.calls.size(), 3);
  EXPECT_EQ(queue.calls[2].what, "playRow");
}

TEST(PagePlay, RoutesAreTheRoutersOnlyWhereItTakesThem) {
  FakeRouter router;
  router.refused = {Route::Charts};
  AppContext ctx;
  EXPECT_FALSE(ctx.can(Route::Album)) << "no router";
  ctx.router = &router;
  EXPECT_TRUE(ctx.can(Route::Album));
  EXPECT_FALSE(ctx.can(Route::Charts));

  EXPECT_FALSE(openAlbumPage(nullptr, {}, ctx));  // no title: no page
  EXPECT_TRUE(openAlbumPage(
      nullptr,
      {"Harbour Days", QStringLiteral("h1"), std::nullopt, QStringLiteral("modland"), std::nullopt},
      ctx));
  // Comparing the whole list also proves that the untitled album above left no entry. The two
  // absent fields arrive as empty strings.
  EXPECT_EQ(router.of(Route::Album),
            (QList<QStringList>{{"Harbour Days", "h1", "", "modland", ""}}));
  // The context points at this same router, so the refusal counts from the next request on.
  router.refused.insert(Route::Album);
  AlbumRef named;
  named.name = QStringLiteral("Harbour Days");
  EXPECT_FALSE(openAlbumPage(nullptr, named, ctx));
  EXPECT_EQ(router.of(Route::Album).size(), 1);
}

}  // namespace
