// The selector's rules without a screen: which effects a track offers and which one shows,
// the one texture slot shared by several areas, the frame clock, the overlay's timing, the
// shortcuts and the palettes.
#include <gtest/gtest.h>

#include "engine/fake_engine.h"
#include "persistence/user_settings.h"
#include "visualizers/frame_clock.h"
#include "visualizers/pattern_palette.h"
#include "visualizers/viz_effect.h"
#include "visualizers/viz_overlay.h"
#include "visualizers/viz_texture_slot.h"

namespace {

// Turns on the four option flags set here, so a case varies only in voice count, pattern support
// and backend name. A case that needs a capability gone clears that flag on the returned copy;
// fields not named here keep the struct's own defaults.
VizEngineFacts facts(int voices, bool pattern, QString backend = QStringLiteral("libopenmpt")) {
  VizEngineFacts f;
  f.voiceCountRaw = voices;
  f.patternSupported = pattern;
  f.backendName = backend;
  f.vizGpu = f.spectrum = f.pianoOptions = f.patternOptions = true;
  return f;
}

}  // namespace

TEST(VizEffectRules, AvailabilityAndFallbacks) {
  using E = VizEffect;
  // Only vizGpu is cleared while the spectrum and piano flags stay on, so the loss of those two
  // effects in the "no texture path" row comes from vizGpu alone. Patterns stay on offer there.
  auto noGpu = facts(4, true);
  noGpu.vizGpu = false;
  auto noPatternViz = facts(8, false);
  noPatternViz.patternOptions = false;
  // chosen is what the user picked, shown is what replaces it when the track can't offer it.
  // Patterns fall back to notes when there are voices (the SID row) and to stereo when there are
  // none (the MP3 row). A piano without the texture path goes to stereo, even though notes are
  // still offered.
  const struct {
    const char* what;
    VizEngineFacts f;
    E chosen;
    E shown;
    QList<E> offered;
  } cases[] = {
      {"tracker module",
       facts(4, true),
       E::patterns,
       E::patterns,
       {E::stereo, E::spectrum, E::voices, E::notes, E::piano, E::patterns}},
      {"MP3 without voices",
       facts(0, false, "ffmpeg"),
       E::patterns,
       E::stereo,
       {E::stereo, E::spectrum}},
      {"chip tune: notes drawn as rows",
       facts(3, false, "libgme"),
       E::patterns,
       E::patterns,
       {E::stereo, E::spectrum, E::voices, E::notes, E::piano, E::patterns}},
      {"SID offers no pattern view",
       facts(3, false, "libsidplayfp"),
       E::patterns,
       E::notes,
       {E::stereo, E::spectrum, E::voices, E::notes, E::piano}},
      {"voices without the pattern renderer",
       noPatternViz,
       E::patterns,
       E::notes,
       {E::stereo, E::spectrum, E::voices, E::notes, E::piano}},
      {"no texture path",
       noGpu,
       E::piano,
       E::stereo,
       {E::stereo, E::voices, E::notes, E::patterns}},
      {"projectM stays hidden",
       facts(4, true),
       E::projectm,
       E::stereo,
       {E::stereo, E::spectrum, E::voices, E::notes, E::piano, E::patterns}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(vizEffectiveEffect(c.chosen, c.f), c.shown);
    // List equality also compares order, so each row fixes the sequence of the offered effects as
    // well as their presence.
    EXPECT_EQ(vizAvailableEffects(c.f), c.offered);
  }
}

TEST(VizEffectRules, StoredNamesAndFactsFromTheBinding) {
  EXPECT_EQ(viz_effect::fromName("patterns"), VizEffect::patterns);
  // An unknown stored name resolves to stereo, so a settings value that no longer matches an
  // effect still gives a usable view.
  EXPECT_EQ(viz_effect::fromName("bogus"), VizEffect::stereo);
  EXPECT_EQ(viz_effect::nameOf(VizEffect::piano), "piano");

  FakeEngine fake;
  fake.quaven_voice_count_raw = [] { return 4; };
  fake.quaven_get_backend_name = [] { return "libopenmpt"; };
  fake.missing = {"quaven_set_piano_options"};  // the piano group goes whole
  auto audio = fake.bind();
  const auto f = VizEngineFacts::read(*audio);
  EXPECT_EQ(f.voiceCountRaw, 4);
  EXPECT_TRUE(f.vizGpu);
  EXPECT_TRUE(f.spectrum);
  EXPECT_FALSE(f.pianoOptions);
  // Four voices and the texture path are both present, so the missing piano function alone takes
  // the effect away.
  EXPECT_FALSE(vizAvailableFor(VizEffect::piano, f));
  EXPECT_TRUE(f.projectm);
}

TEST(VizTextureSlot, EachAreaReleasesOnlyItsOwnRegistrations) {
  FakeEngine fake;
  auto audio = fake.bind();
  VizTextureSlot slot;
  // These integers serve only as identities: the slot is handed their addresses, and their values
  // are never read.
  int playerArea = 0, miniArea = 0, spectrum = 0, scopes = 0, mini = 0, alone = 0;
  slot.selectorCreated(&playerArea);
  slot.selectorCreated(&miniArea);
  slot.registered(&spectrum, &playerArea);
  // The area is still alive, so disposing its view does not unregister at once; the release waits
  // for selectorDisposed. That is why the count is still 0 after three registrations and one
  // disposal.
  slot.viewDisposed(&spectrum, &playerArea, *audio);  // an effect change inside the area
  slot.registered(&scopes, &playerArea);
  slot.registered(&mini, &miniArea);  // registering replaces: the mini window's view owns it
  EXPECT_EQ(fake.callCount("quaven_viz_unregister"), 0);
  EXPECT_FALSE(slot.owns(&scopes));
  EXPECT_TRUE(slot.owns(&mini));
  // The slot already belongs to the mini view, so this disposal must leave that ownership
  // untouched.
  slot.viewDisposed(&scopes, &playerArea, *audio);
  slot.selectorDisposed(&playerArea, *audio);             // the player screen's area closes
  EXPECT_EQ(fake.callCount("quaven_viz_unregister"), 2);  // its two registrations, no more
  EXPECT_TRUE(slot.selectorAlive());
  EXPECT_EQ(slot.registrationsHeldBy(&miniArea), 1);
  EXPECT_TRUE(slot.owns(&mini));
  slot.viewDisposed(&mini, &miniArea, *audio);
  slot.selectorDisposed(&miniArea, *audio);
  // The mini area held one registration, which adds one call to the earlier two.
  EXPECT_EQ(fake.callCount("quaven_viz_unregister"), 3);
  EXPECT_FALSE(slot.selectorAlive());
  // The view passes itself as its area and no selector was created for it, so there is no later
  // close to wait for and viewDisposed releases immediately, making the fourth call.
  slot.registered(&alone, &alone);  // a view outside any area releases its own
  slot.viewDisposed(&alone, &alone, *audio);
  EXPECT_EQ(fake.callCount("quaven_viz_unregister"), 4);
}

TEST(FrameClock, RunsOnlyWhileAViewCanBeSeen) {
  FrameClock clock;
  int a = 0, b = 0;
  int ticksA = 0;
  clock.attach(&a, [&](qint64) { ++ticksA; });
  clock.attach(&b, [](qint64) {});
  EXPECT_FALSE(clock.running());  // attached views start unseen
  clock.setVisible(&a, true);
  EXPECT_TRUE(clock.running());
  // Ticking by hand keeps the test free of an event loop and real time.
  clock.tickAll();
  EXPECT_EQ(ticksA, 1);
  clock.setVisible(&a, false);  // hidden or minimised
  EXPECT_FALSE(clock.running());
  // Even a direct tick skips a hidden view, so the count stays at 1.
  clock.tickAll();
  EXPECT_EQ(ticksA, 1);
  clock.setVisible(&b, true);
  // The view is detached while still marked visible; the clock must drop that mark too, or it
  // would go on running with nothing to draw.
  clock.detach(&b);
  EXPECT_FALSE(clock.running());
}

// Views are capped at 60 frames a second: a clock that ticks more often makes them draw
// frames a display at 60 never shows.
TEST(FrameClock, TicksSixtyTimesASecondOnFrameBoundaries) {
  qint64 nowUs = 0;
  int ticks = 0;
  int shortestMs = 1000, longestMs = 0;
  // Frame boundaries lie 16,667 µs apart and waits are whole milliseconds rounded up, so the steps
  // repeat as 17, 17, 16 and land on 17, 34 and 50 ms. Twenty such rounds give 60 ticks.
  for (;;) {
    const int ms = FrameClock::msToNextFrame(nowUs);
    nowUs += ms * 1000;  // each tick as the timer brings it
    // The comparison is strict because the sixtieth tick lands exactly on 1,000,000 µs and has to
    // be counted.
    if (nowUs > 1'000'000) break;
    ++ticks;
    shortestMs = std::min(shortestMs, ms);
    longestMs = std::max(longestMs, ms);
  }
  EXPECT_EQ(ticks, 60);
  EXPECT_GE(shortestMs, 16);
  EXPECT_LE(longestMs, 17);
  // Never before a boundary; a late tick waits for the next one rather than catching up.
  const std::pair<qint64, int> cases[] = {
      {0, 17}, {16'000, 1}, {16'667, 17}, {40'000, 10}, {50'000, 17}, {999'999, 1}};
  // At 40,000 µs the next boundary is 50,000, hence 10 ms; at 16,000 the remaining 667 µs round up
  // to 1 ms. Exactly on a boundary, as at 50,000, the wait runs to the following one and is never
  // zero.
  for (const auto& [elapsedUs, ms] : cases)
    EXPECT_EQ(FrameClock::msToNextFrame(elapsedUs), ms) << elapsedUs;
}

TEST(VizOverlay, TapShowsMovementKeepsAndHidesThreeSecondsAfterLastActivity) {
  qint64 now = 1000;
  // The state reads time through this lambda, so moving now forward replaces real waiting.
  VizOverlayState o(nullptr, [&] { return now; });
  o.poke();  // movement over a hidden overlay shows nothing
  EXPECT_FALSE(o.shown());
  o.show();
  EXPECT_TRUE(o.shown());
  now += 2000;
  o.poke();
  now += 1000;  // 3 s after showing, 1 s after the last movement
  // The timer firing does not hide by itself: the last activity was at 3000 and now is 4000, so
  // the overlay stays and the timer remains armed.
  o.hideTimerFired();
  EXPECT_TRUE(o.shown());
  EXPECT_TRUE(o.hideTimerActive());
  now += 2000;
  // Now is 6000, exactly 3 s after the movement at 3000, so the limit itself already hides.
  o.hideTimerFired();
  EXPECT_FALSE(o.shown());
  o.show();
  // Dismissing ignores the elapsed time and also stops the timer, so no late firing is left over
  // from this showing.
  o.dismiss();
  EXPECT_FALSE(o.shown());
  EXPECT_FALSE(o.hideTimerActive());
}

TEST(VizOverlay, Shortcuts) {
  using A = VizKeyAction;
  // editing stands for text entry, which blocks the plain letters so they can be typed; Ctrl or
  // Alt turns a letter shortcut off as well. pm must be set for H and N to act.
  const struct {
    int key;
    const char* text;
    bool ctrl, alt, editing, pm;
    A want;
  } cases[] = {
      {Qt::Key_F1, "", false, false, false, false, A::showOverlay},
      {Qt::Key_I, "i", false, false, false, false, A::showOverlay},
      {Qt::Key_I, "i", true, false, false, false, A::none},
      {Qt::Key_I, "i", false, false, true, false, A::none},
      {Qt::Key_H, "h", false, false, false, false, A::none},  // projectM keys only over projectM
      {Qt::Key_H, "h", false, false, false, true, A::toggleLock},
      {Qt::Key_H, "h", true, false, false, true, A::none},
      {Qt::Key_H, "h", false, false, true, true, A::none},
      {Qt::Key_N, "n", false, false, false, true, A::nextPreset},
      {Qt::Key_L, "l", false, true, false, true, A::none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vizKeyAction(c.key, QString::fromLatin1(c.text), c.ctrl, c.alt, c.editing, c.pm),
              c.want)
        << c.text << " " << c.key;
}

TEST(PatternPalette, ClampsAndFlags) {
  EXPECT_EQ(PatternPalette::at(9).name, "Visualiser");
  EXPECT_EQ(PatternPalette::at(-1).name, "Quaven");
  int withCursorText = 0;
  // has_value() adds as 0 or 1, so the sum counts the palettes with their own cursor text.
  // Together with the check on index 1 below, it proves that no other palette has one.
  for (const auto& p : PatternPalette::all()) withCursorText += p.cursorText.has_value();
  EXPECT_EQ(withCursorText, 1);
  EXPECT_TRUE(PatternPalette::at(1).cursorText.has_value());
  EXPECT_TRUE(PatternPalette::selectedPinsBar(1));
  EXPECT_TRUE(PatternPalette::selectedPinsBar(6));
  EXPECT_FALSE(PatternPalette::selectedPinsBar(0));
  for (int i = 0; i < PatternPalette::kCount; ++i)
    EXPECT_EQ(PatternPalette::selectedForcesNoSmooth(i), i == 6) << i;
  // Zero alpha is fully transparent, so this palette draws neither separators nor a beat tint,
  // whatever their colour channels hold.
  EXPECT_EQ(qAlpha(PatternPalette::at(6).separator), 0);
  EXPECT_EQ(qAlpha(PatternPalette::at(6).beatTint), 0);
}
