// The full-screen state against the host's window channel, and the pointer hiding.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/method_channel.h"
#include "player/fullscreen_viz_mode.h"
#include "player/window_channel_host.h"

namespace {

// processEvents returns without waiting for timers that are not yet due; the repeated passes let
// work posted during one pass run in a later one.
void runPosted() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

using Host = WindowChannelHost;

// A normal window that answers gets two requests, one to enter and one to leave. If the host never
// confirms, leaving sends nothing and the total stays 1. A window already full gets 0.
TEST(FullscreenVizMode, AsksTheHostOnlyForWhatItEntered) {
  struct Case {
    const char* name;
    bool alreadyFull;       // the host reported full screen before entering
    bool hostAnswers;       // the host reports the change it was asked for
    int togglesAfterLeave;  // requests sent in all
  };
  const Case cases[] = {
      {"from a normal window", false, true, 2},
      {"host never answered", false, false, 1},
      {"window already full", true, true, 0},
  };
  for (const Case& c : cases) {
    Host host;
    FullscreenVizMode mode(&host.registry);
    mode.setVisualizerShown(true);
    if (c.alreadyFull) host.report(true);
    mode.toggleVizFullscreen();
    runPosted();
    EXPECT_TRUE(mode.vizFullScreen()) << c.name;
    EXPECT_TRUE(mode.active()) << c.name;
    EXPECT_EQ(mode.enteredOsFullScreen(), !c.alreadyFull) << c.name;
    // Comes after the check above, so enteredOsFullScreen() must already be true once the request
    // is sent, before the host confirms it.
    if (!c.alreadyFull && c.hostAnswers) host.report(true);
    mode.toggleVizFullscreen();
    runPosted();
    EXPECT_FALSE(mode.vizFullScreen()) << c.name;
    EXPECT_FALSE(mode.enteredOsFullScreen()) << c.name;
    EXPECT_EQ(host.toggles, c.togglesAfterLeave) << c.name;
  }
}

TEST(FullscreenVizMode, LeavingTheSystemFullScreenEndsTheVisualizers) {
  Host host;
  FullscreenVizMode mode(&host.registry);
  mode.setVisualizerShown(true);
  mode.toggleVizFullscreen();
  host.report(true);
  EXPECT_TRUE(mode.osFullScreen());
  // Only the boolean true counts as full screen.
  for (const QVariant& notTrue : {QVariant(1), QVariant(QStringLiteral("true")), QVariant()}) {
    host.report(true);
    mode.toggleVizFullscreen();
    // In the first round the visualizer is still full screen from the setup, so the toggle above
    // leaves it and this one enters again; later rounds enter with the first toggle.
    if (!mode.vizFullScreen()) mode.toggleVizFullscreen();
    // QVariant::toBool() would turn both 1 and the string "true" into true, so a handler that
    // converts instead of checking the type fails here.
    host.report(notTrue);
    EXPECT_FALSE(mode.osFullScreen());
    EXPECT_FALSE(mode.vizFullScreen());
    EXPECT_FALSE(mode.enteredOsFullScreen());
  }
}

TEST(FullscreenVizMode, VideoFullScreenNeverTouchesTheWindow) {
  Host host;
  FullscreenVizMode mode(&host.registry);
  mode.setVideo(true, true);
  // Gives a posted request time to arrive, so the zero count below means something.
  runPosted();
  EXPECT_TRUE(mode.active());
  EXPECT_EQ(host.toggles, 0);
  mode.setVideo(false, true);
  EXPECT_FALSE(mode.active());
}

TEST(FullscreenVizMode, PointerHidesOnlyWhileActive) {
  Host host;
  FullscreenVizMode mode(&host.registry);
  QList<bool> seen;
  QObject::connect(&mode, &FullscreenVizMode::cursorHiddenChanged,
                   [&](bool hidden) { seen << hidden; });
  const auto waitPastTimer = [&] {
    QElapsedTimer t;
    t.start();
    // The limit is only an upper bound: the loop ends as soon as the pointer hides, and runs its
    // full length when it must stay visible.
    while (t.elapsed() < FullscreenVizMode::kCursorHideMs + 400) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      if (mode.cursorHidden()) break;
    }
  };
  mode.pokeCursor();
  waitPastTimer();
  EXPECT_FALSE(mode.cursorHidden());  // not full screen: never hidden

  mode.setVisualizerShown(true);
  mode.toggleVizFullscreen();
  // No poke follows the toggle, so entering full screen must itself start the countdown.
  waitPastTimer();
  EXPECT_TRUE(mode.cursorHidden());
  mode.pokeCursor();  // a movement shows it at once
  EXPECT_FALSE(mode.cursorHidden());
  // Exactly one hide and one show: the poke and wait before full screen must emit nothing.
  EXPECT_EQ(seen, (QList<bool>{true, false}));
}

// The mode dies in its inner scope while the host and its registry live on, so its destructor has
// to remove the handler it registered.
TEST(FullscreenVizMode, MessagesAfterDisposalReachNoOne) {
  Host host;
  { FullscreenVizMode mode(&host.registry); }
  EXPECT_FALSE(host.registry.hasHandler(QStringLiteral("quaven/window"), ChannelEnd::App));
  host.report(true);  // no crash, no handler
}

}  // namespace
