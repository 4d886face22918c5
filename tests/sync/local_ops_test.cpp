/*
 * Checks how LocalOps reports running file operations and how their state is worded for the user.
 * A hand-moved clock and a counter of change signals make the throttling exact: starting, changing
 * phase and ending are told at once, while progress is limited by time. Operations form a stack
 * whose top is the current state, and the wording is tested separately on states built by hand.
 */
#include "sync/local_ops.h"

#include <gtest/gtest.h>

namespace {

struct Fixture {
  qint64 now = 1'000'000;
  // The callback reads now through this, so a test moves time by changing the field, and the
  // fixture must stay where it was built.
  LocalOps ops{[this] { return now; }};
  int notified = 0;
  Fixture() {
    QObject::connect(&ops, &LocalOps::changed, [this] { ++notified; });
  }
};

TEST(LocalOps, ProgressIsToldAtMostEvery100msYetTheLatestStateShowsNext) {
  Fixture f;
  f.ops.begin(LocalOpKind::import, QStringLiteral("tunes"));
  f.ops.phase(LocalOpPhase::copying, 500);
  EXPECT_EQ(f.notified, 2);
  // The phase change was told at 0 ms. Step 34, at 102 ms, is the first at least 100 ms later and
  // is told; the next could come only at 202 ms, after the loop ends.
  for (int i = 1; i <= 50; ++i) {  // one every 3 ms for 150 ms
    f.now += 3;
    f.ops.progress(i);
  }
  EXPECT_EQ(f.notified, 3);  // only the one 100 ms after the phase change
  // Untold steps are still stored: the last signal came at step 34, yet the state reads 50.
  EXPECT_EQ(f.ops.current()->done, 50);
  f.ops.phase(LocalOpPhase::registering, 40);  // a forced change shows at once
  EXPECT_EQ(f.notified, 4);
  EXPECT_EQ(f.ops.current()->done, 0);
  f.ops.end();
  EXPECT_EQ(f.notified, 5);
  EXPECT_FALSE(f.ops.current());
  // On an empty stack nothing changes and nobody is told.
  f.now += 1000;
  f.ops.progress(3);
  f.ops.phase(LocalOpPhase::deleting);
  f.ops.end();
  EXPECT_EQ(f.notified, 5);
}

TEST(LocalOps, NestedOperationsShowTheTopOne) {
  Fixture f;
  f.ops.begin(LocalOpKind::import, std::nullopt);
  f.ops.begin(LocalOpKind::delete_, QStringLiteral("a.mod"));
  // Each kind starts in its own phase without a call to phase(): deleting here, copying for the
  // import below.
  EXPECT_EQ(f.ops.current()->phase, LocalOpPhase::deleting);
  f.ops.end();
  EXPECT_EQ(f.ops.current()->kind, LocalOpKind::import);
  EXPECT_EQ(f.ops.current()->phase, LocalOpPhase::copying);
}

TEST(LocalOps, StatusText) {
  auto state = [](LocalOpKind k, std::optional<QString> label, LocalOpPhase p, int done,
                  std::optional<int> total) {
    LocalOpState s;
    s.kind = k;
    s.label = label;
    s.phase = p;
    s.done = done;
    s.total = total;
    return s;
  };
  using K = LocalOpKind;
  using P = LocalOpPhase;
  // A count of zero is hidden without a total but shown with one, even as 0 / 0. A count above its
  // total is printed unchanged, as in 12 / 10. A missing label has replacement words for an import
  // and stays blank for a deletion.
  const std::pair<LocalOpState, QString> cases[] = {
      {state(K::import, "tunes", P::copying, 0, std::nullopt), "Importing tunes… · copying"},
      {state(K::import, "tunes", P::copying, 7, std::nullopt), "Importing tunes… · copying · 7"},
      {state(K::import, std::nullopt, P::registering, 0, 0),
       "Importing the selected files… · adding to library · 0 / 0"},
      {state(K::import, "x", P::extracting, 12, 10), "Importing x… · extracting · 12 / 10"},
      {state(K::delete_, std::nullopt, P::deleting, 0, std::nullopt),
       "Deleting … · removing files"},
  };
  for (const auto& [s, text] : cases) EXPECT_EQ(localOpStatusText(s), text);
}

}  // namespace
