// The engine parameter push: one full pass in a fixed order, with the value rules.

#include <gtest/gtest.h>

#include "player_fakes.h"
#include "playback/engine_params.h"

namespace {

double sent(const FakeEngine& e, const QString& plugin, const QString& key) {
  for (const auto& p : e.params)
    if (p.plugin == plugin && p.key == key) return p.value;
  ADD_FAILURE() << "not sent: " << plugin.toStdString() << "." << key.toStdString();
  return -1;
}

std::optional<QString> pluginFor(const FakeEngine& e, const QString& ext) {
  for (const auto& p : e.plugins)
    if (p.first == ext) return p.second;
  ADD_FAILURE() << "no plugin for " << ext.toStdString();
  return std::nullopt;
}

TEST(EngineParams, DefaultsSendEveryValueInOrder) {
  FakeEngine e;
  TestSettings s;
  applyPlaybackLibraryPrefs(e, *UserSettings::instance());
  ASSERT_EQ(e.params.size(), 94);
  EXPECT_EQ(e.params.front().plugin, "mt32");
  EXPECT_EQ(e.params.back().key, "interp");
  EXPECT_EQ(e.crossfade, 0.0);
  EXPECT_EQ(e.maxFps, 60);
  EXPECT_EQ(sent(e, "sid", "second_sid_addr"), 0.0);
  EXPECT_EQ(sent(e, "gme", "eq_treble"), -14.0);
  EXPECT_EQ(sent(e, "nsfplay", "apu2_3"), 0.0);
  EXPECT_EQ(sent(e, "nsfplay", "apu2_4"), 1.0);
  EXPECT_EQ(pluginFor(e, "nsfe"), "nsfplay");
  EXPECT_EQ(pluginFor(e, "sndh"), "psgplay");
  EXPECT_EQ(pluginFor(e, "kar"), std::nullopt) << "auto clears the preference";
  EXPECT_EQ(pluginFor(e, "digi"), "libopenmpt");
  EXPECT_EQ(e.plugins.size(), 4 + 4 + 8);
}

TEST(EngineParams, StoredValuesAreMappedAndClamped) {
  struct Case {
    const char* key;
    QVariant stored;
    std::function<void(const FakeEngine&)> check;
  };
  const Case cases[] = {
      {"vis.max_fps", 45, [](const FakeEngine& e) { EXPECT_EQ(e.maxFps, 60); }},
      {"vis.max_fps", 30, [](const FakeEngine& e) { EXPECT_EQ(e.maxFps, 30); }},
      {"sid_second_addr", 54272,
       [](const FakeEngine& e) { EXPECT_EQ(sent(e, "sid", "second_sid_addr"), 0.0); }},
      {"sid_third_on", true,
       [](const FakeEngine& e) { EXPECT_EQ(sent(e, "sid", "third_sid_addr"), 54336.0); }},
      {"playback.midi_synth", "mt32",
       [](const FakeEngine& e) { EXPECT_EQ(pluginFor(e, "rmi"), "mt32"); }},
      {"playback.midi_synth", "soundfont",
       [](const FakeEngine& e) { EXPECT_EQ(pluginFor(e, "mid"), "fluidlite"); }},
      {"playback.sndh_plugin", "whatever",
       [](const FakeEngine& e) { EXPECT_EQ(pluginFor(e, "sndh"), "sndh"); }},
      {"amiga_tracker_plugin", "uade",
       [](const FakeEngine& e) { EXPECT_EQ(pluginFor(e, "okt"), "uade"); }},
      {"uade_led", true, [](const FakeEngine& e) { EXPECT_EQ(sent(e, "uade", "led"), 1.0); }},
      {"xmp_master_volume", 900,
       [](const FakeEngine& e) { EXPECT_EQ(sent(e, "xmp", "master_volume"), 200.0); }},
      {"gme_eq_bass", -3.0, [](const FakeEngine& e) { EXPECT_EQ(sent(e, "gme", "eq_bass"), 0.0); }},
      {"playback.midi_gain", 2.5,
       [](const FakeEngine& e) { EXPECT_EQ(sent(e, "midi", "gain"), 1.0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    FakeEngine e;
    TestSettings s;
    UserSettings& us = *UserSettings::instance();
    if (QString(c.key) == "playback.midi_gain")
      us.setMidiGain(c.stored.toDouble());  // a gain chosen now survives the one-time reset
    else
      s.set(c.key, c.stored);
    if (QString(c.key) == "sid_second_addr") s.set("sid_second_on", false);
    applyPlaybackLibraryPrefs(e, us);
    c.check(e);
  }
}

}  // namespace
