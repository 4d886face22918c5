// The engine parameter push: one full pass in a fixed order at start, with the value rules;
// afterwards each changed key sends only what depends on it.

#include <gtest/gtest.h>

#include "player_fakes.h"
#include "playback/engine_params.h"

#include <QCoro/QCoroTask>

namespace {

// Checks what the playback settings push into an engine, with a fake that records parameters,
// plugin preferences, crossfade and frame limit. applyPlaybackLibraryPrefs makes the full pass
// over settings stored beforehand, while followEngineSettings is attached first and answers later
// writes. The full-pass tests look up single values with sent and pluginFor; the change tests
// flatten the whole record with sentBy and compare it exactly, so an extra push fails as surely as
// a missing one.
double sent(const FakePlayerEngine& e, const QString& plugin, const QString& key) {
  // The first match wins, so a key pushed twice would show only its earlier value here.
  for (const auto& p : e.params)
    if (p.plugin == plugin && p.key == key) return p.value;
  ADD_FAILURE() << "not sent: " << plugin.toStdString() << "." << key.toStdString();
  // ADD_FAILURE lets the test go on, so something must be returned; no caller expects -1.
  return -1;
}

std::optional<QString> pluginFor(const FakePlayerEngine& e, const QString& ext) {
  for (const auto& p : e.plugins)
    if (p.first == ext) return p.second;
  // The recorded failure is what tells a missing extension from one set to auto, since both come
  // back as nullopt.
  ADD_FAILURE() << "no plugin for " << ext.toStdString();
  return std::nullopt;
}

TEST(EngineParams, DefaultsSendEveryValueInOrder) {
  FakePlayerEngine e;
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
  // Eight module extensions from mod to digi and four MIDI ones, as the change table below lists
  // them; nsfe and sndh are among the other four.
  EXPECT_EQ(e.plugins.size(), 4 + 4 + 8);
}

TEST(EngineParams, StoredValuesAreMappedAndClamped) {
  struct Case {
    const char* key;
    QVariant stored;
    std::function<void(const FakePlayerEngine&)> check;
  };
  // A frame limit of 45 falls back to 60 while 30 is kept, and numbers outside a range stop at its
  // nearer end: 900 becomes 200, -3 becomes 0. An unknown sndh plugin name gives sndh, not the
  // psgplay sent by default.
  const Case cases[] = {
      {"vis.max_fps", 45, [](const FakePlayerEngine& e) { EXPECT_EQ(e.maxFps, 60); }},
      {"vis.max_fps", 30, [](const FakePlayerEngine& e) { EXPECT_EQ(e.maxFps, 30); }},
      {"sid_second_addr", 54272,
       [](const FakePlayerEngine& e) { EXPECT_EQ(sent(e, "sid", "second_sid_addr"), 0.0); }},
      {"sid_third_on", true,
       [](const FakePlayerEngine& e) { EXPECT_EQ(sent(e, "sid", "third_sid_addr"), 54336.0); }},
      {"playback.midi_synth", "mt32",
       [](const FakePlayerEngine& e) { EXPECT_EQ(pluginFor(e, "rmi"), "mt32"); }},
      {"playback.midi_synth", "soundfont",
       [](const FakePlayerEngine& e) { EXPECT_EQ(pluginFor(e, "mid"), "fluidlite"); }},
      {"playback.sndh_plugin", "whatever",
       [](const FakePlayerEngine& e) { EXPECT_EQ(pluginFor(e, "sndh"), "sndh"); }},
      {"amiga_tracker_plugin", "uade",
       [](const FakePlayerEngine& e) { EXPECT_EQ(pluginFor(e, "okt"), "uade"); }},
      {"uade_led", true, [](const FakePlayerEngine& e) { EXPECT_EQ(sent(e, "uade", "led"), 1.0); }},
      {"xmp_master_volume", 900,
       [](const FakePlayerEngine& e) { EXPECT_EQ(sent(e, "xmp", "master_volume"), 200.0); }},
      {"gme_eq_bass", -3.0, [](const FakePlayerEngine& e) { EXPECT_EQ(sent(e, "gme", "eq_bass"), 0.0); }},
      {"playback.midi_gain", 2.5,
       [](const FakePlayerEngine& e) { EXPECT_EQ(sent(e, "midi", "gain"), 1.0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // A new engine for each case, because sent() would otherwise find the value recorded by an
    // earlier one.
    FakePlayerEngine e;
    TestSettings s;
    UserSettings& us = *UserSettings::instance();
    // The way the gain is written matters: 2.5 through the setter arrives as 1, but stored
    // straight under its key it is reset to 0.5, as the change table shows.
    if (QString(c.key) == "playback.midi_gain")
      us.setMidiGain(c.stored.toDouble());  // a gain chosen now survives the one-time reset
    else
      s.set(c.key, c.stored);
    if (QString(c.key) == "sid_second_addr") s.set("sid_second_on", false);
    applyPlaybackLibraryPrefs(e, us);
    c.check(e);
  }
}

// What one write sends, as "engine.param=value" and "ext>plugin" (none: "ext>auto").
QStringList sentBy(const FakePlayerEngine& e) {
  // Grouped by kind, so the order between a parameter and a plugin preference is lost. A negative
  // crossfade or frame limit counts as not sent, while a crossfade of 0 is listed.
  QStringList out;
  for (const auto& p : e.params) out << p.plugin + '.' + p.key + '=' + QString::number(p.value);
  for (const auto& [ext, name] : e.plugins) out << ext + '>' + name.value_or("auto");
  if (e.crossfade >= 0) out << "crossfade=" + QString::number(e.crossfade);
  if (e.maxFps >= 0) out << "fps=" + QString::number(e.maxFps);
  return out;
}

TEST(EngineParams, AChangedKeySendsOnlyWhatDependsOnIt) {
  struct Case {
    const char* key;
    QVariant stored;
    QStringList want;
  };
  // With the second chip off by default, its new address still sends 0; switching it on sends the
  // default address, 54304.
  const Case cases[] = {
      {"openmpt.stereo_sep", 150, {"openmpt.stereo_sep=150"}},
      {"xmp_master_volume", 900, {"xmp.master_volume=200"}},
      {"playback.cd_rip_declick", false, {"quaven.cd_rip_declick=0"}},
      {"uade_led", true, {"uade.led=1"}},
      {"playback.midi_gain", 2.5, {"midi.gain=0.5"}},  // an old gain: reset once
      // The second chip's switch and address make one parameter.
      {"sid_second_on", true, {"sid.second_sid_addr=54304"}},
      {"sid_second_addr", 54528, {"sid.second_sid_addr=0"}},
      {"playback.crossfade_secs", 3.0, {"crossfade=3"}},
      {"vis.max_fps", 45, {"fps=60"}},
      {"playback.sndh_plugin", "other", {"sndh>sndh"}},
      {"playback.midi_synth", "auto", {"mid>auto", "midi>auto", "kar>auto", "rmi>auto"}},
      {"amiga_tracker_plugin",
       "uade",
       {"mod>uade", "med>uade", "mmd0>uade", "mmd1>uade", "mmd2>uade", "mmd3>uade", "okt>uade",
        "digi>uade"}},
      {"gen.theme_mode", "dark", {}},
      {"vis.pm_mesh_x", 64, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TestSettings s;
    FakePlayerEngine e;
    QObject context;
    // Attaching must send nothing by itself, or the cases with an empty list would fail. The
    // context is declared last and so destroyed before the engine and the settings.
    followEngineSettings(e, *UserSettings::instance(), &context);
    s.set(c.key, c.stored);
    EXPECT_EQ(sentBy(e), c.want);
  }
}

TEST(EngineParams, ResetsAndRestoresSendTheKeysTheyChanged) {
  TestSettings s;
  UserSettings& us = *UserSettings::instance();
  // Written before following starts, so these three changes are not in the record.
  us.setXmpAmplify(3);
  us.setXmpStereoSep(20);
  us.setSidModel(2);
  FakePlayerEngine e;
  QObject context;
  followEngineSettings(e, us, &context);

  QCoro::waitFor(us.resetEngineSettings(QString("xmp")));
  QStringList sent = sentBy(e);
  // Sorted because the order in which a reset reports its keys is not part of the check.
  sent.sort();
  EXPECT_EQ(sent, QStringList({"xmp.amplify=1", "xmp.stereo_sep=70"}));

  // A restore may change any key: those stored before it and those it writes.
  e.params.clear();
  // The backup lacks the SID model, so the stored 2 goes back to 0 and is sent; the xmp keys were
  // already reset and are not sent again.
  QCoro::waitFor(us.restoreAll(QVariantMap{
      {"gme_eq_bass", QVariantMap{{"t", "d"}, {"v", 3.0}}},
  }));
  sent = sentBy(e);
  sent.sort();
  EXPECT_EQ(sent, QStringList({"gme.eq_bass=3", "sid.model=0"}));
}

}  // namespace
