/*
 * Exercises the settings singleton UserSettings together with the preference and secure stores
 * beneath it. The fixture owns both stores and gives UserSettings thin forwarding wrappers, so a
 * test can look into the stores directly, or shut the singleton down and start a new one over the
 * same contents. Because the wrappers hold raw pointers, shutdown has to come before a store is
 * replaced or destroyed. Two later tests open file stores on a temporary directory, and the
 * account tests use a secure store that holds back its answers until released, to fix the order of
 * loading, reading and writing.
 */
#include "persistence/preference_store.h"
#include "persistence/secure_store.h"
#include "persistence/user_settings.h"
#include "support/held_secure_store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {

// Preference store the test can inspect after UserSettings took ownership.
class SharedPrefs : public PreferenceStore {
public:
  // Takes a plain pointer and no ownership, so deleting this wrapper along with UserSettings
  // leaves the inner store and its contents in place.
  explicit SharedPrefs(PreferenceStore* inner) : inner_(inner) {}
  QVariant value(const QString& k) const override { return inner_->value(k); }
  bool contains(const QString& k) const override { return inner_->contains(k); }
  void setValue(const QString& k, const QVariant& v) override { inner_->setValue(k, v); }
  void remove(const QString& k) override { inner_->remove(k); }
  QStringList keys() const override { return inner_->keys(); }
  void clear() override { inner_->clear(); }

private:
  // Must stay valid until UserSettings::shutdown(). TearDown calls that before the fixture's
  // members are destroyed, and DumpAndRestore calls it before assigning a new store.
  PreferenceStore* inner_;
};

// Reports failure through the returned SecureResult and does not throw, which drives callers onto
// their fallback path. The coroutines contain no co_await, so they never wait for the event loop.
class FailingSecure : public SecureStore {
public:
  QCoro::Task<SecureResult> read(QString) override { co_return SecureResult::failure("locked"); }
  QCoro::Task<SecureResult> write(QString, QString) override {
    co_return SecureResult::failure("locked");
  }
  QCoro::Task<SecureResult> remove(QString) override { co_return SecureResult::failure("locked"); }
};

// Secure counterpart of SharedPrefs: the wrapper goes away with UserSettings while the inner
// keyring stays, so a second start() finds what the first run wrote.
class SharedSecure : public SecureStore {
public:
  explicit SharedSecure(SecureStore* inner) : inner_(inner) {}
  // The key is a by-value parameter, so it lives in the coroutine frame and stays valid if the
  // inner read suspends.
  QCoro::Task<SecureResult> read(QString k) override { co_return co_await inner_->read(k); }
  QCoro::Task<SecureResult> write(QString k, QString v) override {
    co_return co_await inner_->write(k, v);
  }
  QCoro::Task<SecureResult> remove(QString k) override { co_return co_await inner_->remove(k); }

private:
  SecureStore* inner_;
};

// waitFor never returns when the task throws; hand the error back as a value instead.
QCoro::Task<bool> threwRuntimeError(QCoro::Task<void> task) {
  // The await has to sit inside the try, since a task's exception is rethrown where it is awaited.
  // Only std::runtime_error becomes true; another exception type would still leave through this
  // task.
  try {
    co_await std::move(task);
  } catch (const std::runtime_error&) {
    co_return true;
  }
  co_return false;
}

// Runs the event loop in steps of about 1 ms for up to 5 seconds, so a condition that never comes
// true fails the test and does not hang it. The predicate is called repeatedly and once more at
// the end, so it must be free of side effects; that last call also counts a condition met during
// the final pass.
bool pumpUntil(const std::function<bool()>& done) {
  for (QDeadlineTimer deadline(5000); !done() && !deadline.hasExpired();) {
    QCoreApplication::processEvents();
    QThread::msleep(1);
  }
  return done();
}

// GoogleTest builds a new fixture for each test, so every test starts with empty stores and its
// own UserSettings.
class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override { start(); }
  void TearDown() override { UserSettings::shutdown(); }
  // Creates the singleton over the fixture's stores; a secure store passed in replaces the keyring
  // wrapper for that run only. Tests that call it again run shutdown() first, and any pointer
  // taken from the earlier instance is stale afterwards, which is why s is fetched anew here.
  void start(std::unique_ptr<SecureStore> secure = nullptr) {
    UserSettings::initInMemory(
        std::make_unique<SharedPrefs>(prefs.get()),
        secure ? std::move(secure) : std::make_unique<SharedSecure>(keyring.get()));
    s = UserSettings::instance();
  }
  std::unique_ptr<PreferenceStore> prefs = PreferenceStore::inMemory();
  std::unique_ptr<SecureStore> keyring = SecureStore::inMemory();
  UserSettings* s = nullptr;
};

TEST_F(SettingsTest, FreshInstallReadsDefaultsAndWritesNothing) {
  EXPECT_EQ(s->loopCount(), 2);
  EXPECT_DOUBLE_EQ(s->defaultTrackLengthSeconds(), 150.0);
  EXPECT_TRUE(s->glassEffect());
  EXPECT_EQ(s->forceLoopMode(), "off");
  EXPECT_EQ(s->themeMode(), "system");
  EXPECT_EQ(s->launchTab(), "home");
  EXPECT_EQ(s->vizMaxFps(), 60);
  EXPECT_EQ(s->pmTransition(), -1);
  EXPECT_EQ(s->sidSecondAddr(), 0xD420);
  EXPECT_EQ(s->scopeColor(), 0x00FF44);
  EXPECT_DOUBLE_EQ(s->patternSize(), 1.0);
  EXPECT_TRUE(s->librarySortAsc("album"));
  EXPECT_FALSE(s->librarySort("album").has_value());
  EXPECT_FALSE(s->libraryCursor().has_value());
  EXPECT_FALSE(s->accountHasEmailKnown());
  // Reading a default must not store it: a key written by a getter would look like a choice of the
  // user and would show up in isSet().
  EXPECT_TRUE(prefs->keys().isEmpty());
}

// Stored value -> value read, and value written -> value stored, for the ranged keys
// and the one-time migrations.
TEST_F(SettingsTest, ClampsValidationAndMigrationsTable) {
  // One row: stored seeds the raw store behind the setters' backs, write goes through
  // UserSettings, and read returns either the getter's result or the raw stored value. Reading the
  // raw value tells a clamp on write from a clamp on read: xmp_stereo_sep keeps 150 in the store
  // but reads as 100, while mesh x 200 is already stored as 128.
  struct Case {
    const char* name;
    std::function<void(PreferenceStore&)> stored;
    std::function<void(UserSettings&)> write;
    std::function<QVariant(UserSettings&)> read;
    QVariant expected;
  };
  const std::vector<Case> cases = {
      {"max fps 45", [](auto& p) { p.setValue("vis.max_fps", 45); }, nullptr,
       [](auto& u) { return QVariant(u.vizMaxFps()); }, qint64(60)},
      {"max fps 0", [](auto& p) { p.setValue("vis.max_fps", 0); }, nullptr,
       [](auto& u) { return QVariant(u.vizMaxFps()); }, qint64(0)},
      {"transition 23", [](auto& p) { p.setValue("vis.pm_transition", 23); }, nullptr,
       [](auto& u) { return QVariant(u.pmTransition()); }, qint64(-1)},
      {"transition write 30", nullptr, [](auto& u) { u.setPmTransition(30); },
       [](auto& u) { return u.preferences().value("vis.pm_transition"); }, qint64(-1)},
      {"mesh x write 200", nullptr, [](auto& u) { u.setPmMeshX(200); },
       [](auto& u) { return u.preferences().value("vis.pm_mesh_x"); }, qint64(128)},
      {"mesh x stored 2", [](auto& p) { p.setValue("vis.pm_mesh_x", 2); }, nullptr,
       [](auto& u) { return QVariant(u.pmMeshX()); }, qint64(8)},
      {"loop count write -3", nullptr, [](auto& u) { u.setLoopCount(-3); },
       [](auto& u) { return u.preferences().value("playback.loop_count"); }, qint64(0)},
      {"engine setter keeps value", nullptr, [](auto& u) { u.setXmpStereoSep(150); },
       [](auto& u) { return u.preferences().value("xmp_stereo_sep"); }, qint64(150)},
      {"engine read clamps", [](auto& p) { p.setValue("xmp_stereo_sep", 150); }, nullptr,
       [](auto& u) { return QVariant(u.xmpStereoSep()); }, qint64(100)},
      {"silence secs write 40", nullptr, [](auto& u) { u.setSilenceSkipSeconds(40); },
       [](auto& u) { return QVariant(u.silenceSkipSeconds()); }, 30.0},
      {"treble read -60", [](auto& p) { p.setValue("gme_eq_treble", -60.0); }, nullptr,
       [](auto& u) { return QVariant(u.gmeEqTreble()); }, -50.0},
      {"loop mode junk", [](auto& p) { p.setValue("playback.force_loop_mode", "always"); }, nullptr,
       [](auto& u) { return QVariant(u.forceLoopMode()); }, QString("off")},
      {"theme junk", [](auto& p) { p.setValue("gen.theme_mode", "blue"); }, nullptr,
       [](auto& u) { return QVariant(u.themeMode()); }, QString("system")},
      {"launch tab unknown", [](auto& p) { p.setValue("shell.launchTab", "queue"); }, nullptr,
       [](auto& u) { return QVariant(u.launchTab()); }, QString("home")},
      {"interp 0 -> 1", [](auto& p) { p.setValue("openmpt.interpolation", 0); }, nullptr,
       [](auto& u) { return QVariant(u.omptInterpolation()); }, qint64(1)},
      {"interp 1 -> 2", [](auto& p) { p.setValue("openmpt.interpolation", 1); }, nullptr,
       [](auto& u) { return QVariant(u.omptInterpolation()); }, qint64(2)},
      {"interp 4 stays", [](auto& p) { p.setValue("openmpt.interpolation", 4); }, nullptr,
       [](auto& u) { return QVariant(u.omptInterpolation()); }, qint64(4)},
      {"interp remapped once", [](auto& p) { p.setValue("openmpt.interpolation", 0); },
       [](auto& u) { u.omptInterpolation(); },
       [](auto& u) { return QVariant(u.omptInterpolation()); }, qint64(1)},
      {"interp absent", nullptr, nullptr, [](auto& u) { return QVariant(u.omptInterpolation()); },
       qint64(8)},
      {"midi gain dropped once", [](auto& p) { p.setValue("playback.midi_gain", 0.8); }, nullptr,
       [](auto& u) { return QVariant(u.midiGain()); }, 0.5},
      {"midi gain capped", nullptr,
       [](auto& u) {
         // The first read uses up the one-time drop of an old gain, so the 1.4 written next is
         // treated as a current value and only capped to 1.0.
         u.midiGain();
         u.setMidiGain(1.4);
       },
       [](auto& u) { return QVariant(u.midiGain()); }, 1.0},
      {"midi gain after marker",
       [](auto& p) {
         // With the marker already present the stored 0.8 is kept; the row without it reads 0.5
         // from the same value.
         p.setValue("playback.midi_gain_forced_v061", true);
         p.setValue("playback.midi_gain", 0.8);
       },
       nullptr, [](auto& u) { return QVariant(u.midiGain()); }, 0.8},
      {"interp of this version after a reset",
       [](auto& p) {
         // Marks the store as already migrated, so a stored 1 means 1. Without the marks the same
         // value would be remapped to 2, as in the row "interp 1 -> 2".
         UserSettings::markMigrationsDone(p);
         p.setValue("openmpt.interpolation", 1);
       },
       nullptr, [](auto& u) { return QVariant(u.omptInterpolation()); }, qint64(1)},
      {"midi gain of this version after a reset",
       [](auto& p) {
         // Same idea for the gain: once marked, 0.8 survives the first read and is not dropped to
         // 0.5.
         UserSettings::markMigrationsDone(p);
         p.setValue("playback.midi_gain", 0.8);
       },
       nullptr, [](auto& u) { return QVariant(u.midiGain()); }, 0.8},
      {"uade led bool", [](auto& p) { p.setValue("uade_led", true); }, nullptr,
       [](auto& u) { return QVariant(u.uadeLed()); }, qint64(1)},
      {"uade led 5", [](auto& p) { p.setValue("uade_led", 5); }, nullptr,
       [](auto& u) { return QVariant(u.uadeLed()); }, qint64(2)},
      {"pattern oldest -1", [](auto& p) { p.setValue("vis.pattern_size", -1); }, nullptr,
       [](auto& u) { return QVariant(u.patternSize()); }, 0.75},
      {"pattern size2 9",
       [](auto& p) {
         // Both older size keys are present at once; the expected 2.0 is the upper limit that
         // quantizePatternSize(7) also lands on.
         p.setValue("vis.pattern_size2", 9);
         p.setValue("vis.pattern_size", 0);
       },
       nullptr, [](auto& u) { return QVariant(u.patternSize()); }, 2.0},
      {"pattern write quantised", nullptr, [](auto& u) { u.setPatternSize(1.2345); },
       [](auto& u) { return u.preferences().value("vis.pattern_size_f"); }, 1.23},
      {"wrong type reads default", [](auto& p) { p.setValue("ui.glass_effect", "yes"); }, nullptr,
       [](auto& u) { return QVariant(u.glassEffect()); }, true},
  };
  // All rows share one UserSettings, so the getters have to follow the store as it changes
  // underneath them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous row's values and also its migration markers; otherwise only the first
    // row of each migration would see it happen.
    prefs->clear();
    // The order matters: old data first, then the setter, then the read. A nullptr in the table
    // makes an empty std::function, which tests false and is skipped.
    if (c.stored) c.stored(*prefs);
    if (c.write) c.write(*s);
    const QVariant got = c.read(*s);
    // The type of the expected value picks the comparison: doubles get a tolerance, the rest use
    // QVariant equality, which in Qt 6 treats an int and a qint64 of the same number as equal.
    // Expected doubles must therefore be written as 30.0, not 30.
    if (c.expected.typeId() == QMetaType::Double)
      EXPECT_NEAR(got.toDouble(), c.expected.toDouble(), 1e-9);
    else
      EXPECT_EQ(got, c.expected);
  }
}

TEST_F(SettingsTest, QuantiseAndNoteColours) {
  // 0.123 is raised to the lower limit 0.15, 1.2345 is rounded to two decimals, and 7 is cut to
  // the upper limit 2.0.
  EXPECT_DOUBLE_EQ(UserSettings::quantizePatternSize(0.123), 0.15);
  EXPECT_DOUBLE_EQ(UserSettings::quantizePatternSize(1.2345), 1.23);
  EXPECT_DOUBLE_EQ(UserSettings::quantizePatternSize(7), 2.0);
  // 00F0FF lightened: 0 + 255*0.4 = 102, F0 -> 240 + 15*0.4 = 246
  EXPECT_EQ(s->noteVoiceColor(16), 0xFF66F6FFu);
  // The next round of sixteen is darkened: F0 is 240 * 0.55 = 132 = 84 hex, and FF is 255 * 0.55 =
  // 140.25, stored as 140 = 8C hex.
  EXPECT_EQ(s->noteVoiceColor(32), 0xFF00848Cu);
  // After the lightened and the darkened round the plain colour returns, so the shades repeat
  // every 48 voices.
  EXPECT_EQ(s->noteVoiceColor(48), 0xFF00F0FFu);
  // A negative index is valid input and gets a colour of its own.
  EXPECT_EQ(s->noteVoiceColor(-1), 0xFFADFF2Fu);
  // Instrument 16: second round, shifted by five colours and lightened.
  EXPECT_EQ(s->noteInstrumentColor(16), s->noteVoiceColor(5 + 16));
  // The first round of instruments has no shift, so instrument 0 and voice 0 share a colour.
  EXPECT_EQ(s->noteInstrumentColor(0), s->noteVoiceColor(0));
  s->setNotePalette(12);  // clamped on write
  EXPECT_EQ(s->noteVoiceColor(0), 0xFFFF87B7u);
}

// Sets values both inside and outside the reset groups, then checks after each kind of reset which
// keys are gone and which remain.
TEST_F(SettingsTest, ResetGroupsKeepOtherKeysAndNotifyOnce) {
  s->setLibraryCursor(QDateTime::currentDateTimeUtc());
  s->setGlassEffect(false);
  s->setLoopCount(5);
  s->setSidModel(2);
  s->setVizMaxFps(30);
  // Plants an older size key that would read as 0.75. The later 1.0 shows that the reset removes
  // older keys too; otherwise the migration would bring the old size back.
  prefs->setValue("vis.pattern_size", -1);
  QCoro::waitFor(s->setUserId("u1"));
  // Created after the setup, so it counts only the reset: many keys are removed, but listeners
  // hear of it once.
  QSignalSpy spy(s, &UserSettings::changed);
  QCoro::waitFor(s->resetAllSettings());
  EXPECT_EQ(spy.count(), 1);
  // The library cursor, the glass effect and the account id lie outside this reset, despite the
  // method's name.
  EXPECT_TRUE(s->isSet("sync.library_cursor"));
  EXPECT_FALSE(s->glassEffect());
  EXPECT_EQ(s->userId(), "u1");
  EXPECT_FALSE(s->isSet("playback.loop_count"));
  EXPECT_FALSE(s->isSet("sid_model"));
  EXPECT_FALSE(s->isSet("vis.max_fps"));
  EXPECT_DOUBLE_EQ(s->patternSize(), 1.0);

  s->setSidModel(2);
  s->setXmpAmplify(3);
  // Limited to one engine: sid_model goes while xmp_amplify stays.
  QCoro::waitFor(s->resetEngineSettings(QString("sid")));
  EXPECT_FALSE(s->isSet("sid_model"));
  EXPECT_TRUE(s->isSet("xmp_amplify"));
  // An unknown section name resets nothing and does not throw.
  QCoro::waitFor(s->resetSectionSettings("no-such-section"));
  EXPECT_TRUE(s->isSet("xmp_amplify"));

  // Resetting the current size key has to take the older one with it, or the read would fall back
  // from 1.5 to 0.75 and not to the default 1.0.
  prefs->setValue("vis.pattern_size", -1);
  s->setPatternSize(1.5);
  QCoro::waitFor(s->resetSetting("vis.pattern_size_f"));
  EXPECT_DOUBLE_EQ(s->patternSize(), 1.0);

  const auto& sections = UserSettings::sectionKeys();
  // Pins position and size of the key tables, so adding, removing or moving a key there means
  // updating these numbers.
  EXPECT_EQ(sections[1].second.size(), 47);
  EXPECT_EQ(UserSettings::engineKeys()[10].second.size(), 29);
}

TEST_F(SettingsTest, NotifyingAndSilentSetters) {
  // One spy covers the whole test: the count stays 0 through the bookkeeping setters and becomes 1
  // at setGlassEffect.
  QSignalSpy spy(s, &UserSettings::changed);
  s->setVizEffect("patterns");
  s->setLibraryViewMode("grid");
  s->setPmLastPreset(QString("a"));
  s->setReleaseNotesShown();
  s->setPlayStatsCursor(QDateTime::currentDateTimeUtc());
  s->setPlayHistoryBackfilled(true);
  s->setMiniWindowSize(true, 300, 200);
  s->setLibrarySort("album", QString("name"), false);
  s->setAlbumMaterialisedReset();
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(s->releaseNotesShown(), 7);
  EXPECT_EQ(s->miniWindowSize(true), QSizeF(300, 200));
  // The two values of the flag have separate sizes, so storing one leaves the other unset.
  EXPECT_FALSE(s->miniWindowSize(false).has_value());
  EXPECT_EQ(s->librarySort("album"), QString("name"));
  EXPECT_FALSE(s->librarySortAsc("album"));
  s->setGlassEffect(false);
  EXPECT_EQ(spy.count(), 1);
  // Passing nullopt leaves no stored key, as opposed to storing an empty value.
  s->setMidiSoundfont(std::nullopt);
  EXPECT_FALSE(s->isSet("playback.midi_soundfont"));
}

TEST_F(SettingsTest, RecentSearchesAndSlowPresets) {
  // A search of blanks only is ignored and does not even create the key.
  s->addRecentSearch("  ");
  EXPECT_FALSE(s->isSet("search.recent"));
  prefs->setValue("search.recent", QStringList{"amiga", "am", "sid"});
  // Adding "Amiga" removes "amiga", equal but for case, and "am", a shorter beginning of it, as
  // left over from typing. "sid" is unrelated and stays behind the new front entry.
  s->addRecentSearch("Amiga");
  EXPECT_EQ(s->recentSearches(), (QStringList{"Amiga", "sid"}));
  // 2 kept + 31 new: the 33rd distinct entry pushes out the oldest ("sid").
  for (int i = 0; i < 31; ++i) s->addRecentSearch(QString("q%1x").arg(i));
  // The x at the end of each term matters: a bare "q1" would be a beginning of "q10" and be
  // dropped, so the list would not reach its limit of 32.
  EXPECT_EQ(s->recentSearches().size(), 32);
  EXPECT_EQ(s->recentSearches().front(), "q30x");
  EXPECT_EQ(s->recentSearches().back(), "Amiga");

  QSignalSpy spy(s, &UserSettings::changed);
  // Clearing an empty list, adding an empty name and removing an unknown one change nothing, so
  // none of them may notify.
  s->clearPmSlowPresets();
  s->addPmSlowPreset("");
  s->removePmSlowPreset("x");
  EXPECT_EQ(spy.count(), 0);
  s->addPmSlowPreset("p1");
  s->addPmSlowPreset("p1");
  EXPECT_EQ(s->pmSlowPresets(), QStringList{"p1"});
  // Removing the last entry removes the key itself and leaves no empty list behind.
  s->removePmSlowPreset("p1");
  EXPECT_FALSE(s->isSet("pm.slow_presets"));
}

TEST_F(SettingsTest, CursorsRoundTripAsUtcAndUnparsableReadsNone) {
  const QDateTime t = QDateTime::fromString("2024-05-06T07:08:09.123Z", Qt::ISODateWithMs);
  s->setPlaylistCursor(t);
  // Cursors are stored as ISO text in UTC with milliseconds; losing the .123 would make the value
  // read back differ from the one set.
  EXPECT_EQ(prefs->value("sync.playlist_cursor").toString(), "2024-05-06T07:08:09.123Z");
  EXPECT_EQ(s->playlistCursor(), t);
  // Text that is no date reads as no cursor, neither an error nor an invalid QDateTime.
  prefs->setValue("sync.playlist_cursor", "yesterday");
  EXPECT_FALSE(s->playlistCursor().has_value());
}

TEST_F(SettingsTest, DumpAndRestore) {
  s->setLoopCount(3);
  s->setVizArtworkOpacity(0.5);
  s->setVizEffect("patterns");
  s->addRecentSearch("sid");
  s->setGlassEffect(false);
  QCoro::waitFor(s->setUserId("user-9"));
  QCoro::waitFor(s->setAuthToken("secret-token"));
  const QVariantMap dump = s->dumpAll();
  // Each dumped entry is a map with a type tag t and the value v, so a restore can rebuild the
  // exact type.
  EXPECT_EQ(dump.value("playback.loop_count").toMap().value("t"), "i");
  EXPECT_EQ(dump.value("vis.artwork_opacity").toMap().value("t"), "d");
  EXPECT_EQ(dump.value("search.recent").toMap().value("t"), "l");
  // The account id is part of the dump although it lives in the secure store; the token must not
  // appear under any key.
  EXPECT_EQ(dump.value("account.user_id").toMap().value("v"), "user-9");
  for (auto it = dump.begin(); it != dump.end(); ++it)
    EXPECT_FALSE(it.value().toMap().value("v").toString().contains("secret-token"))
        << it.key().toStdString();

  QCoro::waitFor(s->restoreAll(QVariantMap{{"a", 3},
                                           {"k", QVariantMap{{"t", "i"}, {"v", 2.9}}},
                                           {"x", QVariantMap{{"t", "x"}, {"v", 1}}},
                                           {"d", QVariantMap{{"t", "d"}, {"v", 2}}}}));
  EXPECT_FALSE(s->isSet("playback.loop_count"));  // cleared first
  // The tag decides the stored type: 2.9 tagged "i" is cut to the integer 2, and the integer 2
  // tagged "d" below becomes a double.
  EXPECT_EQ(prefs->value("k"), QVariant(qint64(2)));
  EXPECT_EQ(prefs->value("d").typeId(), QMetaType::Double);
  // An unknown tag and an entry that is not a map are skipped without stopping the restore.
  EXPECT_FALSE(s->isSet("x"));
  EXPECT_FALSE(s->isSet("a"));

  // A list of pairs keeps this order. A QVariantMap would sort by key and put "after" ahead of
  // "flag", so it would be restored before the error.
  QList<QPair<QString, QVariant>> bad = {{"first", QVariantMap{{"t", "s"}, {"v", "ok"}}},
                                         {"flag", QVariantMap{{"t", "b"}, {"v", "yes"}}},
                                         {"after", QVariantMap{{"t", "s"}, {"v", "no"}}}};
  // "yes" is no bool, so the restore throws at "flag". There is no rollback: "first" stays stored
  // and "after" is never reached.
  EXPECT_TRUE(QCoro::waitFor(threwRuntimeError(s->restoreAll(bad))));
  EXPECT_TRUE(s->isSet("first"));
  EXPECT_FALSE(s->isSet("after"));

  // Restoring onto a fresh install brings the account id back.
  UserSettings::shutdown();
  // Replaced only after shutdown, since the old UserSettings held raw pointers to both stores.
  prefs = PreferenceStore::inMemory();
  keyring = SecureStore::inMemory();
  start();
  QCoro::waitFor(s->restoreAll(dump));
  EXPECT_EQ(s->userId(), "user-9");
  EXPECT_EQ(s->loopCount(), 3);
  EXPECT_FALSE(s->hasAuthToken());
}

TEST_F(SettingsTest, AccountIdAndToken) {
  QSignalSpy spy(s, &UserSettings::changed);
  // Setting an empty id while none is set, or the same id twice, is no change, so the three calls
  // notify once.
  QCoro::waitFor(s->setUserId(""));
  EXPECT_EQ(spy.count(), 0);
  QCoro::waitFor(s->setUserId("abc"));
  QCoro::waitFor(s->setUserId("abc"));
  EXPECT_EQ(spy.count(), 1);
  // With a working keyring the id goes there, and the plain preference user.id stays unused.
  EXPECT_EQ(QCoro::waitFor(keyring->read("quaven.user_id")).value, "abc");
  EXPECT_FALSE(s->isSet("user.id"));
  QCoro::waitFor(s->setAuthToken("tok"));
  EXPECT_TRUE(s->hasAuthToken());

  // A new run reads both back from the keyring.
  UserSettings::shutdown();
  start();
  EXPECT_EQ(s->userId(), "abc");
  EXPECT_EQ(s->authToken(), "tok");

  // Clearing the id also signs out: the token goes from memory and from the keyring.
  QCoro::waitFor(s->clearUserId());
  EXPECT_TRUE(s->userId().isEmpty());
  EXPECT_FALSE(s->hasAuthToken());
  EXPECT_TRUE(QCoro::waitFor(keyring->read("quaven.auth_token")).value.isEmpty());
}

TEST_F(SettingsTest, FailingSecureStoreFallsBackAndLaterMovesIntoKeyring) {
  // SetUp has already started an instance on the working keyring; it has to end before one with
  // the failing store begins.
  UserSettings::shutdown();
  start(std::make_unique<FailingSecure>());
  EXPECT_FALSE(s->secureUsable());
  QCoro::waitFor(s->setUserId("x"));
  QCoro::waitFor(s->setAuthToken("t"));
  EXPECT_EQ(s->userId(), "x");
  EXPECT_EQ(s->authToken(), "t");  // memory only
  // Without a usable secure store the id falls back to the plain preferences.
  EXPECT_EQ(prefs->value("user.id").toString(), "x");
  EXPECT_FALSE(s->dumpAll().value("user.id").toMap().value("v").toString().contains("t") &&
               s->dumpAll().contains("quaven.auth_token"));
  QCoro::waitFor(s->clearUserId());  // delete failures are logged, not thrown
  EXPECT_FALSE(s->isSet("user.id"));

  QCoro::waitFor(s->setUserId("x"));
  UserSettings::shutdown();
  // Starting on a working keyring moves the fallback id there and deletes the plain copy, so it
  // exists in one place only.
  start();  // keyring works again
  EXPECT_EQ(s->userId(), "x");
  EXPECT_FALSE(s->isSet("user.id"));
  EXPECT_EQ(QCoro::waitFor(keyring->read("quaven.user_id")).value, "x");
  EXPECT_FALSE(s->hasAuthToken());
}

TEST(FileSecureStore, PrivateFileRoundTrip) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/sub/credentials.json";
  FileSecureStore store(path);
  // A file that does not exist yet counts as an empty store, not as a failure.
  EXPECT_TRUE(store.readNow("k").ok);
  ASSERT_TRUE(store.writeNow("k", "v").ok);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  // The mask leaves just the permission bits: read and write for the owner, nothing for group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(store.readNow("k").value, "v");
  // Removing the last key deletes the file too.
  ASSERT_TRUE(store.removeNow("k").ok);
  EXPECT_FALSE(QFile::exists(path));
  {
    // The inner scope closes the file, which flushes the text to disk before the store reads it.
    // Broken content must be reported as a failure, unlike a missing file.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not json");
  }
  EXPECT_FALSE(store.readNow("k").ok);
}

TEST(PreferenceFile, KeepsTypesAcrossReopen) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/preferences.json";
  {
    // The scope destroys the first store before the path is opened again, so the values below come
    // from the file.
    auto p = PreferenceStore::openFile(path);
    p->setValue("d", 2.0);
    p->setValue("i", qint64(1) << 60);
    p->setValue("b", true);
    p->setValue("l", QStringList{"a", "b"});
    p->setValue("s", "text");
  }
  auto p = PreferenceStore::openFile(path);
  // A whole number such as 2.0 is the hard case: it must come back as a double and not turn into
  // an integer.
  EXPECT_EQ(p->value("d").typeId(), QMetaType::Double);
  EXPECT_EQ(p->value("i"), QVariant(qint64(1) << 60));
  EXPECT_EQ(p->value("b").typeId(), QMetaType::Bool);
  EXPECT_EQ(p->value("l").toStringList(), (QStringList{"a", "b"}));
  EXPECT_EQ(p->value("s").toString(), "text");
}

}  // namespace

// The start reads the account after its first frame: a reader that asks before waits for
// what the store holds, and a store that fails still ends loaded, with the fallback id.
TEST(AccountLoad, EarlyReadersWaitForTheStoredAccount) {
  // The stored values seed the secure store and fallbackId seeds the plain preference; id and
  // token are what a waiting reader must then see.
  struct Case {
    const char* what;
    bool failing;
    QString storedId, storedToken, fallbackId, id, token;
  };
  const Case cases[] = {
      {"keyring holds the account", false, "u1", "tok1", "", "u1", "tok1"},
      {"id of a run without keyring", false, "", "", "u2", "u2", ""},
      {"keyring fails", true, "", "", "u3", "u3", ""},
      {"nothing stored", false, "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    auto prefs = PreferenceStore::inMemory();
    if (!c.fallbackId.isEmpty()) prefs->setValue("user.id", c.fallbackId);
    // Observes a store owned by UserSettings; it stays null in the failing case, which has nothing
    // to release.
    HeldSecureStore* held = nullptr;
    std::unique_ptr<SecureStore> secure;
    if (c.failing) {
      secure = std::make_unique<FailingSecure>();
    } else {
      held = new HeldSecureStore;
      secure.reset(held);
      if (!c.storedId.isEmpty()) held->put("quaven.user_id", c.storedId);
      if (!c.storedToken.isEmpty()) held->put("quaven.auth_token", c.storedToken);
    }
    UserSettings::init(std::move(prefs), std::move(secure));
    EXPECT_FALSE(UserSettings::instance()->isAccountLoaded()) << c.what;
    std::optional<std::pair<QString, QString>> seen;
    // The coroutine reaches seen through the lambda's capture, so the lambda needs a name that
    // outlives the wait; a temporary one would leave the capture dangling.
    auto reader = [&seen]() -> QCoro::Task<void> {
      const UserSettings* s = co_await UserSettings::whenAccountLoaded();
      seen.emplace(s->userId(), s->authToken());
    };
    auto reading = reader();
    if (held) {
      // Gives the event loop several passes, so a reader that did not wait for the store would
      // show up here.
      for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
      EXPECT_FALSE(seen) << c.what;
      held->release();
    }
    // Has to be an ASSERT, because the lines below dereference seen.
    ASSERT_TRUE(pumpUntil([&] { return seen.has_value(); })) << c.what;
    EXPECT_EQ(seen->first, c.id) << c.what;
    EXPECT_EQ(seen->second, c.token) << c.what;
    EXPECT_EQ(UserSettings::instance()->secureUsable(), !c.failing) << c.what;
    UserSettings::shutdown();
  }
}

// Starts a token write while the store still withholds the old token. The write must wait for the
// load; the loaded id is then kept, and "new" wins over "old" both in memory and in the store.
TEST(AccountLoad, AWriteBeforeTheLoadIsNotUndoneByIt) {
  auto* held = new HeldSecureStore;
  held->put("quaven.user_id", "u1");
  held->put("quaven.auth_token", "old");
  UserSettings::init(PreferenceStore::inMemory(), std::unique_ptr<SecureStore>(held));
  UserSettings* s = UserSettings::instance();
  bool written = false;
  auto writer = [&]() -> QCoro::Task<void> {
    co_await s->setAuthToken("new");
    written = true;
  };
  // QCoro tasks start running when called, so the write is already under way before the events are
  // pumped.
  auto writing = writer();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(written);
  held->release();
  ASSERT_TRUE(pumpUntil([&] { return written; }));
  EXPECT_EQ(s->userId(), "u1");
  EXPECT_EQ(s->authToken(), "new");
  EXPECT_EQ(QCoro::waitFor(held->read("quaven.auth_token")).value, "new");

  // Shut down while the store has not answered: the load still ends, on an object kept
  // alive for it.
  auto* late = new HeldSecureStore;
  UserSettings::init(PreferenceStore::inMemory(), std::unique_ptr<SecureStore>(late));
  UserSettings::instance()->loadAccount();
  UserSettings::shutdown();
  late->release();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  // The load that finishes late must not bring the singleton back.
  EXPECT_EQ(UserSettings::instance(), nullptr);
}
