// The Engines section through its widgets: every engine row writes the key its marker names
// and each page covers its reset group, the resets, rows that follow their switches, the
// pages of engines this system lacks, the sound-font picker against the loopback catalogue,
// the MT-32 ROM panel, the formats page, and the grabs of them all.
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QSet>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "audio_fixtures.h"
#include "catalogue/quaven_db.h"
#include "engine/fake_engine.h"
#include "playback/engine_params.h"
#include "playback/quaven_audio_player_engine.h"
#include "settings/engine_formats_screen.h"
#include "settings/engine_pages.h"
#include "settings/expandable_rows.h"
#include "settings/mt32_panel.h"
#include "settings/mt32_rom_manager.h"
#include "settings/row_keys.h"
#include "settings/setting_rows.h"
#include "settings/soundfont_manager.h"
#include "settings/soundfont_picker.h"
#include "settings_fixture.h"
#include "support/catalogue_server.h"
#include "support/fake_file_picker.h"
#include "ui/chip.h"
#include "ui/clamped_text.h"
#include "ui/toggle_switch.h"
#include "support/catalogue_access.h"

using namespace settingstest;

namespace {

// A page's rows with nsfplay's chip groups opened out.
RowList flatRows(const EnginePage& page) {
  RowList r = page.rows(SettingsContext{});
  // nsfplay keeps its chip rows inside folding groups, so page.rows() does not return them.
  // Without adding them here the marker test would find keys in the nsfplay group that no row
  // writes.
  if (QLatin1String(page.id) == QLatin1String("nsfplay"))
    for (const auto& [title, rows] : enginepages::nsfChipGroups())
      r.insert(r.end(), rows.begin(), rows.end());
  return r;
}

QStringList groupKeys(const QString& group) {
  for (const auto& [name, keys] : UserSettings::engineKeys())
    if (name == group) return keys;
  return {};
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
}

// Collects the texts of the children with this object name at any depth, from plain labels and
// ClampedText alike; other widgets and empty texts are passed over. A null name, as {} gives,
// matches children of any name, which the formats test uses to read a whole header.
QStringList labelsIn(QWidget* w, const QString& objectName) {
  QStringList out;
  for (QWidget* c : w->findChildren<QWidget*>(objectName)) {
    auto* label = qobject_cast<QLabel*>(c);
    auto* clamped = qobject_cast<ClampedText*>(c);
    const QString text = label ? label->text() : clamped ? clamped->text() : QString();
    if (!text.isEmpty()) out << text;
  }
  return out;
}

}  // namespace

// Shows real settings pages in the base fixture's window. The tests reach the sound-font and ROM
// managers through instance(), so SetUp() points those at this test's folder and engine. The
// members depend on their order: files is built before app, which keeps its address, and app
// before context, which keeps the address of app; neither owns what it points to.
class EnginePages : public SettingsFixture {
protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(server.listen());
    TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
    TestAccess<QuavenDb>::resetState();
    fake.quaven_midi_set_soundfont = [this](const char* p) { fonts.append(QString::fromUtf8(p)); };
    // An empty status stands for no usable ROMs: the engines list and the MT-32 page then show the
    // missing-ROMs text.
    fake.quaven_mt32_rom_status = [] { return ""; };
    fake.quaven_mt32_identify_rom = [](const char* p) -> const char* {
      return QString::fromUtf8(p).endsWith(QLatin1String(".rom"))
                 ? "Control ROM (MT-32 1.0x / CM-32L)"
                 : "";
    };
    engine = fake.bind();
    SoundfontManager::instance().init(tmp.path(), engine.get());
    Mt32RomManager::instance().init(tmp.path(), engine.get());
  }
  SettingsPage* showEngine(const char* id) {
    const std::optional<SettingsPageSpec> spec =
        enginepages::pageFor(QString::fromLatin1(id), context);
    return spec ? showRows(*spec) : nullptr;
  }
  // The user imports a font "Organ" through the picker's file panel: it is chosen and listed.
  void importOrgan(SoundfontPicker* picker) {
    const QString organ = tmp.filePath(QStringLiteral("in/Organ.sf2"));
    writeFile(organ, bytesOf(qa::fixtures::soundFont("Organ")));
    // The path is captured by value because this picker answer stays in force after the helper
    // returns: a later importLocal() gets Organ.sf2 again, which the blocked-folder step relies
    // on. A failed assert ends this helper alone, hence ASSERT_NO_FATAL_FAILURE around its calls.
    files.open = [organ](const QString&) { return organ; };
    picker->importLocal();
    ASSERT_TRUE(settleUntil(
        [this] { return settings().midiSoundfont() == QStringLiteral("local-organ"); }));
    ASSERT_TRUE(
        settleUntil([picker] { return labelsIn(picker, "entry-title").contains("Organ"); }));
  }
  QToolButton* resetButton(SettingsPage* page, const char* name = "engine-reset") {
    // A row that has not been built yet has no widget to find, so all of them are built before the
    // search. The result is null when the page has no button of that name.
    page->buildAll();
    return page->findChild<QToolButton*>(QString::fromLatin1(name));
  }

  QTemporaryDir tmp;
  CatalogueServer server;
  FakeEngine fake;
  std::unique_ptr<QuavenAudio> engine;
  SoundfontManager soundfonts;
  Mt32RomManager roms;
  QStringList fonts;
  FakeFilePicker files;
  AppContext app = [this] {
    AppContext a;
    a.files = &this->files;
    return a;
  }();
  std::shared_ptr<SettingsContext> context = [this] {
    auto c = std::make_shared<SettingsContext>();
    c->app = &app;
    return c;
  }();
};

TEST_F(EnginePages, EveryRowWritesItsMarkersKeyAndEachPageCoversItsGroup) {
  std::vector<std::pair<QString, RowList>> pages;
  for (const EnginePage& p : enginepages::all())
    pages.push_back({QString::fromLatin1(p.group), flatRows(p)});
  pages.push_back({QStringLiteral("decoders"), enginepages::decodersPage().rows()});
  for (const auto& [group, rows] : pages) {
    SCOPED_TRACE(group.toStdString());
    QSet<QString> written;
    for (const RowSpec& spec : rows) {
      if (!spec.rowId) continue;
      SCOPED_TRACE(spec.rowId);
      const std::optional<QString> key = settingKeyForRow(spec.rowId);
      ASSERT_TRUE(key) << "a row id without a reset marker";
      // Wiping the store for each row is what makes the next check exact: the keys found
      // afterwards are this row's own, so a row that writes a second key, or another one than its
      // marker names, is caught.
      UserSettings::initInMemory();
      writeThrough(spec, settings());
      EXPECT_EQ(storedMapKeys(settings()), QSet<QString>{*key});
      written << *key;
    }
    // Compared both ways. A key in the group but on no row would be reset without the page ever
    // showing it; a key on a row but not in the group would survive "Reset this engine".
    const QStringList keys = groupKeys(group);
    EXPECT_EQ(written, QSet<QString>(keys.begin(), keys.end()))
        << "the group holds what its page edits";
  }
}

// The engine hears a dragged slider at each move, and only the option it moves: the rest is
// not sent again on every step.
TEST_F(EnginePages, ADraggedSliderReachesTheEngineAtEachMoveAndAlone) {
  QStringList sent;
  fake.quaven_set_engine_param = [&sent](const char* plugin, const char* key, double v) {
    sent << QStringLiteral("%1.%2=%3").arg(plugin, key).arg(v);
  };
  QuavenAudioPlayerEngine player(*engine);
  followEngineSettings(player, settings(), window.get());
  SettingsPage* page = showEngine("libopenmpt");
  auto* row = qobject_cast<SliderRow*>(page->rowLabelled(l10n().settingsStereoSeparation()));
  ASSERT_TRUE(row);
  // Building the page and attaching the player may have called the engine; the log is emptied so
  // that the count at the end is of the drag alone.
  fake.calls.clear();
  QStringList heard;  // what the engine had been told after each move
  dragSliderToEnd(row->slider(), 6, [&] {
    // Looks at the newest message after each move and notes it once. If one move sent two
    // different messages, the first would be missing from heard, so heard == sent at the end shows
    // that they arrived one at a time, as the slider moved.
    if (!sent.isEmpty() && (heard.isEmpty() || heard.last() != sent.last())) heard << sent.last();
    // Before the first message size() - 1 is -1 and value() falls back to 100, the default
    // separation. From then on the last message must agree with the stored setting after each
    // move, so the engine does not lag behind the slider.
    EXPECT_EQ(sent.value(sent.size() - 1, QStringLiteral("openmpt.stereo_sep=100")),
              QStringLiteral("openmpt.stereo_sep=%1").arg(settings().omptStereoSep()));
  });
  // From 100% to 200% in steps of 10: ten moves heard, one call each, nothing else sent.
  EXPECT_EQ(sent.size(), 10);
  EXPECT_EQ(heard, sent);
  EXPECT_EQ(sent.last(), QStringLiteral("openmpt.stereo_sep=200"));
  EXPECT_EQ(fake.calls, std::vector<std::string>(10, "quaven_set_engine_param"));
}

TEST_F(EnginePages, ResetThisEngineRemovesItsGroupAndNothingElse) {
  for (const EnginePage& p : enginepages::all()) {
    SCOPED_TRACE(p.id);
    UserSettings::initInMemory();
    // The rows of all engine pages are written, not just this page's, so a reset that reaches into
    // another group shows up as a missing key. The chosen font is set as well, since it belongs to
    // no group.
    for (const EnginePage& q : enginepages::all())
      for (const RowSpec& spec : flatRows(q)) writeThrough(spec, settings());
    settings().setMidiSoundfont(QStringLiteral("local-piano"));
    const QSet<QString> before = storedMapKeys(settings());
    SettingsPage* page = showEngine(p.id);
    QToolButton* reset = resetButton(page);
    ASSERT_TRUE(reset);
    QTest::mouseClick(reset, Qt::LeftButton);
    const QStringList keys = groupKeys(QString::fromLatin1(p.group));
    ASSERT_TRUE(settleUntil([&] { return !settings().isSet(keys.first()); }));
    QSet<QString> expected = before;
    for (const QString& k : keys) expected.remove(k);
    EXPECT_EQ(storedMapKeys(settings()), expected);
    EXPECT_EQ(settings().midiSoundfont(), QStringLiteral("local-piano"))
        << "the chosen font is in no group";
  }
}

TEST_F(EnginePages, EnginesPageListsByNameMarksWhatIsMissingAndResetsAllOnlyOnYes) {
  SettingsPage* page = showRows(enginepages::enginesPage(context));
  page->buildAll();
  QStringList titles, missing;
  for (SettingsTile* t : page->findChildren<SettingsTile*>()) {
    titles << t->title();
    if (t->subtitle().contains(l10n().settingsEngineUnavailable())) missing << t->title();
  }
  // The page also has tiles that are no engines; those up to and including the default-decoders
  // tile are cut off. Were that tile missing, indexOf() would give -1, mid(0) the whole list, and
  // the comparison would fail.
  const QStringList engines = titles.mid(titles.indexOf(l10n().settingsDefaultDecoders()) + 1);
  // Sorted without regard to case: "gbsplay" stands between "FluidLite" and "Highly Experimental".
  // Seven of the thirteen are missing on the test system, and they stay in the list, marked.
  EXPECT_EQ(engines, (QStringList{"AdPlug", "FluidLite", "gbsplay", "Highly Experimental", "libgme",
                                  "libgsf (VBA)", "libopenmpt", "libsidplayfp", "libvgm", "libxmp",
                                  "Munt (mt32emu)", "nsfplay", "UADE"}));
  EXPECT_EQ(missing, (QStringList{"gbsplay", "Highly Experimental", "libgsf (VBA)", "libvgm",
                                  "Munt (mt32emu)", "nsfplay", "UADE"}));
  auto* munt = qobject_cast<SettingsTile*>(page->rowLabelled(QStringLiteral("Munt (mt32emu)")));
  ASSERT_TRUE(munt);
  EXPECT_TRUE(munt->subtitle().startsWith(l10n().settingsMt32RomsMissing()));

  // One key of each kind: an engine option, a decoder choice and the sound font. The reset takes
  // the first two and leaves the font.
  settings().setSidModel(2);
  settings().setNsfPlugin(QStringLiteral("libgme"));
  settings().setMidiSoundfont(QStringLiteral("timgm6mb"));
  auto* resetAll =
      qobject_cast<SettingsTile*>(page->rowLabelled(l10n().settingsResetDefaultsTitle()));
  ASSERT_TRUE(resetAll);
  QTest::mouseClick(resetAll, Qt::LeftButton);
  ASSERT_TRUE(answerDialog(l10n().playerCancel()));
  // Gives a reset that wrongly follows Cancel the time to happen; without the pause the check
  // could pass too early.
  settle(20);
  EXPECT_TRUE(settings().isSet(QStringLiteral("sid_model")));
  QTest::mouseClick(resetAll, Qt::LeftButton);
  ASSERT_TRUE(answerDialog(l10n().settingsReset()));
  ASSERT_TRUE(settleUntil([this] { return !settings().isSet(QStringLiteral("sid_model")); }));
  EXPECT_FALSE(settings().isSet(QStringLiteral("playback.nsf_plugin")));
  EXPECT_EQ(settings().midiSoundfont(), QStringLiteral("timgm6mb"));
}

TEST_F(EnginePages, DecodersPageShowsWhatReallyPlaysAndResetsOnlyItsChoices) {
  SettingsPage* page = showRows(enginepages::decodersPage());
  page->buildAll();
  const QList<QComboBox*> combos = page->findChildren<QComboBox*>();
  ASSERT_EQ(combos.size(), 5);
  const auto shown = [&combos] {
    QStringList out;
    for (QComboBox* c : combos) out << c->currentText();
    return out;
  };
  // Reads the item's flag from the model, because a missing decoder stays in the list and is only
  // made unselectable; the box itself can still be enabled.
  const auto enabled = [](QComboBox* c, int i) {
    return bool(c->model()->flags(c->model()->index(i, 0)) & Qt::ItemIsEnabled);
  };
  const QString missing = l10n().settingsEngineUnavailable();
  // The defaults name nsfplay, gbsplay, PSG play, UADE and (for MIDI's "Automatic") the
  // MT-32, which this system lacks: each is listed as missing and cannot be chosen, and the
  // decoder that plays instead is shown.
  EXPECT_EQ(shown(), (QStringList{"libgme", "libgme", "", "libopenmpt",
                                  l10n().settingsMidiSynthSoundfont()}));
  struct Case {
    int row, item;
    QString text;
  };
  // row is the box's place on the page and item the place in its list: row 0 is NSF, row 2 is SNDH
  // and row 4 is MIDI.
  for (const Case& c : {Case{0, 0, "nsfplay"}, Case{1, 0, "gbsplay"}, Case{2, 0, "PSG play"},
                        Case{2, 1, "AtariAudio"}, Case{3, 1, "UADE"},
                        Case{4, 0, l10n().settingsMidiSynthAuto()},
                        Case{4, 2, l10n().settingsMidiSynthMt32()}}) {
    EXPECT_EQ(combos[c.row]->itemText(c.item), c.text + QStringLiteral(" — ") + missing);
    EXPECT_FALSE(enabled(combos[c.row], c.item)) << c.text.toStdString();
  }
  EXPECT_TRUE(enabled(combos[0], 1));
  // No SNDH decoder at all: the row says so and offers nothing.
  EXPECT_FALSE(combos[2]->isEnabled());
  EXPECT_EQ(combos[2]->placeholderText(), missing);
  // The keys pass over a missing engine.
  combos[0]->setFocus();
  // libgme is item 1 and the missing nsfplay item 0, so Up has nowhere to go: the box stays on
  // libgme and nothing is stored.
  QTest::keyClick(combos[0], Qt::Key_Up);
  EXPECT_FALSE(settings().isSet(QStringLiteral("playback.nsf_plugin")));
  EXPECT_EQ(combos[0]->currentText(), QStringLiteral("libgme"));
  // A stored MT-32 choice plays on the sound font, which is what the row shows.
  settings().setMidiSynth(QStringLiteral("mt32"));
  EXPECT_EQ(combos[4]->currentText(), l10n().settingsMidiSynthSoundfont());
  // The MIDI choice's long text fits when the row has room for it.
  window->resize(1000, 700);
  settle(60);
  QComboBox* midi = page->findChildren<QComboBox*>().last();
  EXPECT_GT(midi->width(), midi->fontMetrics().horizontalAdvance(midi->currentText()));
  settings().setSndhPlugin(QStringLiteral("atariaudio"));
  // xmp_amplify belongs to an engine's page, so it has to outlast the reset of the decoder
  // choices.
  settings().setXmpAmplify(3);
  QTest::mouseClick(resetButton(page, "decoders-reset"), Qt::LeftButton);
  ASSERT_TRUE(
      settleUntil([this] { return !settings().isSet(QStringLiteral("playback.sndh_plugin")); }));
  EXPECT_TRUE(settings().isSet(QStringLiteral("xmp_amplify")));
}

// Each decoder row shows its whole label and its whole choice, and the five boxes are one
// width: beside the labels when wide, under them when narrow.
TEST_F(EnginePages, DecoderRowsShowLabelAndChoiceWholeAtAnyWidth) {
  for (const char* lang : {"en", "de"})
    for (const int width : {1000, 420}) {
      SCOPED_TRACE(std::string(lang) + " " + std::to_string(width));
      setCurrentAppLocale(AppLocale::fromTag(QString::fromLatin1(lang)));
      window->resize(width, 760);
      SettingsPage* page = showRows(enginepages::decodersPage());
      page->buildAll();
      settle(60);
      const QList<QComboBox*> combos = page->findChildren<QComboBox*>();
      ASSERT_EQ(combos.size(), 5);
      for (QComboBox* c : combos) {
        EXPECT_EQ(c->width(), combos.first()->width());
        // The SNDH row has no selected item, so currentIndex() is -1 and the placeholder is the
        // text that has to fit.
        const QString text = c->currentIndex() < 0 ? c->placeholderText() : c->currentText();
        EXPECT_GT(c->width(), c->fontMetrics().horizontalAdvance(text) + 24) << text.toStdString();
        EXPECT_TRUE(page->rect().contains(QRect(c->mapTo(page, QPoint()), c->size())));
        const QLabel* label = c->parentWidget()->findChild<QLabel*>();
        ASSERT_TRUE(label);
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
            << label->text().toStdString();
      }
    }
}

TEST_F(EnginePages, RowsFollowTheSwitchesTheyDependOn) {
  struct Case {
    const char* engine;
    QString row;
    bool shownAtFirst;
    std::function<void(UserSettings&)> flip;
  };
  // Three directions are covered: rows that appear when a switch goes on, one that appears when it
  // goes off (the 6581 range, shown without the automatic filter), and one shown from the start
  // that disappears (the pan value, whose switch is on by default).
  const Case cases[] = {
      {"libsidplayfp", l10n().settingsSidSecondAddr(), false,
       [](UserSettings& s) { s.setSidSecondOn(true); }},
      {"libsidplayfp", l10n().settingsSid6581Range(), false,
       [](UserSettings& s) { s.setSidAutoFilter(false); }},
      {"libgme", l10n().settingsTreble(), false, [](UserSettings& s) { s.setGmeEqEnabled(true); }},
      {"uade", l10n().settingsUadePanValue(), true,
       [](UserSettings& s) { s.setUadePanEnabled(false); }},
      {"uade", l10n().settingsUadeGainValue(), false,
       [](UserSettings& s) { s.setUadeGainEnabled(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.toStdString());
    UserSettings::initInMemory();
    SettingsPage* page = showEngine(c.engine);
    QWidget* row = page->rowLabelled(c.row);
    ASSERT_TRUE(row);
    // isVisibleTo(page) asks whether the row would show if the page did, so ancestors above the
    // page do not matter. The same pointer is tested after the flip: the row must be hidden and
    // shown in place, not replaced.
    EXPECT_EQ(row->isVisibleTo(page), c.shownAtFirst);
    c.flip(settings());
    settle(20);
    EXPECT_EQ(row->isVisibleTo(page), !c.shownAtFirst);
  }
}

TEST_F(EnginePages, PagesSayWhenTheirEngineIsMissingAndOnlyKnownIdsHaveAPage) {
  for (const EnginePage& p : enginepages::all()) {
    SettingsPage* page = showEngine(p.id);
    page->buildAll();
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("engine-unavailable")) != nullptr,
              !p.available)
        << p.id;
  }
  EXPECT_FALSE(enginepages::pageFor(QStringLiteral("ffmpeg"), context));
  EXPECT_FALSE(enginepages::pageFor(QStringLiteral("LIBOPENMPT"), context));
}

TEST_F(EnginePages, ChipGroupsOpenByMouseAndKeyboardAndStayOpenWhileChanged) {
  SettingsPage* page = showEngine("nsfplay");
  page->buildAll();
  const QList<ExpandableRows*> groups = page->findChildren<ExpandableRows*>();
  ASSERT_EQ(groups.size(), 6);
  ExpandableRows* apu1 = groups.first();
  EXPECT_FALSE(apu1->isOpen());
  QTest::mouseClick(apu1->header(), Qt::LeftButton);
  EXPECT_TRUE(apu1->isOpen());
  auto* sw = apu1->findChild<ToggleSwitch*>();
  ASSERT_TRUE(sw);
  EXPECT_TRUE(sw->isChecked()) << "APU1's unmute-on-reset is on when nothing is stored";
  QTest::mouseClick(sw, Qt::LeftButton);
  settle(20);
  EXPECT_FALSE(settings().nsfApu1Unmute());
  EXPECT_TRUE(apu1->isOpen());
  apu1->header()->setFocus();
  QTest::keyClick(apu1->header(), Qt::Key_Space);
  EXPECT_FALSE(apu1->isOpen());
}

TEST_F(EnginePages, SoundFontPickerDownloadsChoosesAndRefusesWhatIsNoFont) {
  SettingsPage* page = showEngine("fluidlite");
  auto* picker = page->findChild<SoundfontPicker*>();
  ASSERT_TRUE(picker);
  ASSERT_TRUE(
      settleUntil([picker] { return labelsIn(picker, "entry-title").contains("Loopback Sine"); }));

  // A tap on a font not on disk downloads it, then chooses it.
  QWidget* sine = nullptr;
  for (QWidget* e : picker->findChildren<QWidget*>(QStringLiteral("soundfont-entry")))
    if (e->accessibleName() == QLatin1String("Loopback Sine")) sine = e;
  ASSERT_TRUE(sine);
  QTest::mouseClick(sine, Qt::LeftButton);
  ASSERT_TRUE(settleUntil(
      [this] { return settings().midiSoundfont() == QStringLiteral("loopback-sine"); }));
  EXPECT_EQ(fonts.last(), SoundfontManager::instance().pathFor(QStringLiteral("loopback-sine")));
  EXPECT_TRUE(SoundfontManager::instance().isInstalled(QStringLiteral("loopback-sine")));

  // A file that is no SoundFont is refused with its message; a real one is imported and chosen.
  const QString broken = tmp.filePath(QStringLiteral("in/broken.sf2"));
  writeFile(broken, "RIFF\x04\0\0\0WAVEnot a font");
  this->files.open = [broken](const QString&) { return broken; };
  picker->importLocal();
  ASSERT_TRUE(settleUntil([] { return snackText() == l10n().settingsSoundfontInvalid(); }));
  EXPECT_EQ(settings().midiSoundfont(), QStringLiteral("loopback-sine"));
  ASSERT_NO_FATAL_FAILURE(importOrgan(picker));

  // A font that cannot be kept (a file stands where its folder goes) is said in words.
  const QString blocked = tmp.filePath(QStringLiteral("blocked"));
  // A plain file named soundfonts takes the place of the manager's folder, so the folder cannot be
  // made, not even by root. files.open still gives Organ.sf2 from importOrgan(), a good font, so
  // the failure can come from the saving alone.
  QDir().mkpath(blocked);
  writeFile(blocked + QStringLiteral("/soundfonts"), "not a folder");
  SoundfontManager::instance().init(blocked, engine.get());
  picker->importLocal();
  const QString notKept = l10n().settingsSoundfontImportFailed(l10n().settingsSoundfontNotSaved());
  EXPECT_TRUE(settleUntil([&] { return snackText() == notKept; })) << snackText().toStdString();
  SoundfontManager::instance().init(tmp.path(), engine.get());

  // A font the user may not read is said in words too. Permission bits don't stop root: there,
  // a kernel file that refuses every reader stands in.
  QString locked = tmp.filePath(QStringLiteral("in/Locked.sf2"));
  writeFile(locked, bytesOf(qa::fixtures::soundFont("Locked")));
  QFile::setPermissions(locked, QFileDevice::WriteOwner);
  // Tries the file before relying on its permissions: if the open succeeds, the mode bits do not
  // bind this user and the other path is used. The probe is closed when the if statement ends.
  if (QFile probe(locked); probe.open(QIODevice::ReadOnly))
    locked = QStringLiteral("/proc/sys/vm/compact_memory");
  this->files.open = [locked](const QString&) { return locked; };
  picker->importLocal();
  const QString unread = l10n().settingsSoundfontImportFailed(l10n().settingsSoundfontUnreadable());
  EXPECT_TRUE(settleUntil([&] { return snackText() == unread; })) << snackText().toStdString();
  EXPECT_EQ(settings().midiSoundfont(), QStringLiteral("local-organ"));

  // "Reset this engine" keeps the chosen font.
  settings().setMidiPolyphony(64);
  QTest::mouseClick(resetButton(page), Qt::LeftButton);
  ASSERT_TRUE(
      settleUntil([this] { return !settings().isSet(QStringLiteral("playback.midi_polyphony")); }));
  EXPECT_EQ(settings().midiSoundfont(), QStringLiteral("local-organ"));
}

// The picker is a list for the keys, in its place on the page: Tab comes to it from the
// reset button above it, Up and Down walk its entries, one stop each, and the keys stay on
// the font they chose once it has downloaded and the entries are made anew.
TEST_F(EnginePages, SoundFontPickerIsWalkedAndChosenByTheKeys) {
  SettingsPage* page = showEngine("fluidlite");
  auto* picker = page->findChild<SoundfontPicker*>();
  ASSERT_TRUE(picker);
  ASSERT_TRUE(
      settleUntil([picker] { return labelsIn(picker, "entry-title").contains("Loopback Sine"); }));
  // Looks the entry up by name at each call, since the entries are made anew and an old pointer
  // may be gone. Entries that are not visible are passed over, so one on its way out is not taken
  // for its successor.
  const auto entry = [picker](const QString& name) -> QWidget* {
    for (QWidget* e : picker->findChildren<QWidget*>(QStringLiteral("soundfont-entry")))
      if (e->isVisible() && e->accessibleName() == name) return e;
    return nullptr;
  };
  // Keys go to whichever widget has the focus, as from a real keyboard, so each press also tests
  // where the last one left it.
  const auto press = [this](Qt::Key key) {
    QTest::keyClick(window->focusWidget(), key);
    settle(10);
  };
  QToolButton* reset = resetButton(page);
  ASSERT_TRUE(reset);
  reset->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Tab);
  QWidget* first = window->focusWidget();
  ASSERT_TRUE(first && picker->isAncestorOf(first)) << "Tab from the reset button leaves the fonts";
  const QString firstName = first->accessibleName();
  // At most four steps, so a list that never gives the font the focus ends in the assert and not
  // in an endless loop.
  for (int i = 0; i < 4 && window->focusWidget() != entry("Loopback Sine"); ++i) press(Qt::Key_Down);
  ASSERT_EQ(window->focusWidget(), entry("Loopback Sine"));
  press(Qt::Key_Space);
  ASSERT_TRUE(settleUntil(
      [this] { return settings().midiSoundfont() == QStringLiteral("loopback-sine"); }));
  // The list may be rebuilt after the setting has changed; the pause lets it settle, so that the
  // focus is checked on the new entry and not on the old one.
  settle(30);
  EXPECT_EQ(window->focusWidget(), entry("Loopback Sine")) << "the keys left the chosen font";
  // What a reader hears as the keys land on an entry: a choice, and which one is made.
  for (const QString& name : {QStringLiteral("Loopback Sine"), firstName}) {
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(entry(name));
    ASSERT_TRUE(read) << qPrintable(name);
    EXPECT_EQ(read->role(), QAccessible::RadioButton) << qPrintable(name);
    EXPECT_TRUE(read->state().checkable) << qPrintable(name);
    EXPECT_EQ(bool(read->state().checked), name == QLatin1String("Loopback Sine")) << qPrintable(name);
  }
  press(Qt::Key_Tab);
  // The import entry is reached by Tab, yet belongs to the same walk as the fonts: Up from it
  // returns to the font above, and Home goes to the first entry.
  EXPECT_EQ(window->focusWidget(), entry(l10n().settingsSoundfontImport()));
  press(Qt::Key_Up);
  EXPECT_EQ(window->focusWidget(), entry("Loopback Sine"));
  press(Qt::Key_Home);
  EXPECT_EQ(window->focusWidget(), entry(firstName));
}

// The suite runs in the dark theme, where the style's own disc is nearly the page's colour.
TEST_F(EnginePages, SoundFontChoicesShowTheirMarkOnThePage) {
  SettingsPage* page = showEngine("fluidlite");
  auto* picker = page->findChild<SoundfontPicker*>();
  ASSERT_TRUE(picker);
  ASSERT_TRUE(
      settleUntil([picker] { return labelsIn(picker, "entry-title").contains("Loopback Sine"); }));
  // One font on disk but not chosen, one chosen: both marks must show.
  for (QWidget* e : picker->findChildren<QWidget*>(QStringLiteral("soundfont-entry")))
    if (e->accessibleName() == QLatin1String("Loopback Sine")) QTest::mouseClick(e, Qt::LeftButton);
  ASSERT_TRUE(settleUntil(
      [this] { return settings().midiSoundfont() == QStringLiteral("loopback-sine"); }));
  ASSERT_NO_FATAL_FAILURE(importOrgan(picker));
  settle(30);
  // The picture is in device pixels and widget geometry in logical ones, so the rectangles below
  // are multiplied by the ratio before they are used on the picture.
  const QImage shot = window->grab().toImage();
  const qreal dpr = shot.devicePixelRatio();
  int seen = 0;
  for (QRadioButton* radio : picker->findChildren<QRadioButton*>()) {
    if (!radio->isVisible() || !radio->isEnabled()) continue;
    QStyleOptionButton opt;
    opt.initFrom(radio);
    // Asks the style where the indicator sits, since the radio widget can be larger than its mark.
    // An empty rectangle would leave nothing to measure and is stopped by the assert.
    const QRect mark = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &opt, radio);
    ASSERT_FALSE(mark.isEmpty());
    const QRect at((radio->mapTo(window.get(), mark.topLeft())) * dpr, mark.size() * dpr);
    QWidget* entry = radio->parentWidget();
    const QColor bg = dominantColor(
        shot, QRect(entry->mapTo(window.get(), QPoint(0, 0)) * dpr, entry->size() * dpr));
    // The strongest pixel decides, not an average, because a thin ring fills few pixels of its
    // rectangle. The start value 1 is the contrast of a colour with itself, the lowest there is.
    // bottom() and right() are the last pixels inside a QRect, hence the <= in both loops.
    double strongest = 1;
    for (int y = at.top(); y <= at.bottom(); ++y)
      for (int x = at.left(); x <= at.right(); ++x)
        strongest = std::max(strongest, contrastRatio(shot.pixelColor(x, y), bg));
    EXPECT_GE(strongest, 3.0) << radio->accessibleName().toStdString()
                              << (radio->isChecked() ? " (chosen)" : "");
    ++seen;
  }
  // Without this the test would pass with no radio button examined at all.
  EXPECT_GE(seen, 2);
}

TEST_F(EnginePages, PickerSizesAndCatalogueFailure) {
  // The units are powers of 1024: 1572864 is 1.5 × 1024 × 1024, and 524288 is 512 × 1024.
  EXPECT_EQ(SoundfontPicker::sizeText(1572864), QStringLiteral("1.5 MB"));
  EXPECT_EQ(SoundfontPicker::sizeText(524288), QStringLiteral("512 kB"));

  // A long description takes two lines at most, the second ending in an ellipsis.
  server.setRpc(QStringLiteral("list_assets"), [](const ServerRequest&) {
    // Sixty times "many words " is 660 characters, far more than two lines hold. The entry is
    // shown but not downloaded, so its url is not used.
    return ServerResponse::json(QJsonArray{QJsonObject{
        {"slug", "wordy"}, {"name", "Wordy"}, {"description", QString("many words ").repeated(60)},
        {"url", "http://127.0.0.1:1/wordy.sf2"}, {"size_bytes", 1000}, {"kind", "soundfont"}}});
  });
  SettingsPage* wordy = showEngine("fluidlite");
  ClampedText* about = nullptr;
  ASSERT_TRUE(settleUntil([&] {
    for (auto* e : wordy->findChildren<QWidget*>(QStringLiteral("soundfont-entry")))
      if (e->accessibleName() == QLatin1String("Wordy"))
        about = e->findChild<ClampedText*>(QStringLiteral("entry-subtitle"));
    return about != nullptr;
  }));
  settle(60);
  ASSERT_EQ(about->shownLines().size(), 2);
  EXPECT_TRUE(about->shownLines().last().endsWith(QChar(0x2026)));
  // A catalogue that fails or can't be reached is said in the app's words, never in the
  // network's.
  server.setRpc(QStringLiteral("list_assets"),
                [](const ServerRequest&) { return ServerResponse::empty(503); });
  struct Case {
    const char* what;
    QString base;
    QString reason;
  };
  for (const Case& c : {Case{"refused", QStringLiteral("http://127.0.0.1:1"),
                             l10n().playbackServerUnreachable()},
                        Case{"503", server.baseUrl(), l10n().playbackServerError()}}) {
    SCOPED_TRACE(c.what);
    TestAccess<QuavenDb>::setBaseUrl(c.base);
    SettingsPage* page = showEngine("fluidlite");
    auto* picker = page->findChild<SoundfontPicker*>();
    const QString shown = l10n().settingsSoundfontCatalogueError(c.reason);
    // Waits for the first ten characters of the error text, built with an empty reason. The exact
    // text is compared afterwards, so a wrong reason is reported along with the labels shown
    // instead of as a mere timeout.
    ASSERT_TRUE(settleUntil([picker] {
      return labelsIn(picker, "entry-title")
          .join('|')
          .contains(l10n().settingsSoundfontCatalogueError(QString()).left(10));
    }));
    EXPECT_TRUE(labelsIn(picker, "entry-title").contains(shown))
        << labelsIn(picker, "entry-title").join('|').toStdString();
    EXPECT_TRUE(labelsIn(picker, "entry-title").contains(l10n().settingsSoundfontImport()));
  }
  // The address is static state of QuavenDb and not of this fixture, so it is put back for what
  // runs next.
  TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
}

TEST_F(EnginePages, Mt32PanelImportsWhatTheEngineKnowsAndNamesWhatItRefuses) {
  SettingsPage* page = showEngine("mt32");
  auto* panel = page->findChild<Mt32RomsPanel*>();
  ASSERT_TRUE(panel);
  EXPECT_EQ(labelsIn(panel, "entry-subtitle").first(), l10n().settingsMt32RomsMissing());
  EXPECT_TRUE(panel->findChildren<QWidget*>(QStringLiteral("mt32-rom")).isEmpty());

  // Hides the fixture's file picker of the same name, hence this->files below. The faked engine
  // judges by the ending, so identical bytes do for all three, and notes.txt is the one refused.
  QStringList files;
  for (const char* name : {"ctrl.rom", "pcm.rom", "notes.txt"}) {
    files << tmp.filePath(QStringLiteral("in/") + QLatin1String(name));
    writeFile(files.last(), "rom bytes");
  }
  this->files.openMany = [files](const QString&) { return files; };
  panel->importRoms();
  ASSERT_TRUE(settleUntil([] { return snackText() == l10n().settingsMt32ImportDone(2); }));
  // The two messages come one after the other, the refusal after the success; the longer limit
  // leaves time for the first to go.
  ASSERT_TRUE(settleUntil(
      [] { return snackText() == l10n().settingsMt32ImportRejected("notes.txt"); }, 8000));
  panel = page->findChild<Mt32RomsPanel*>();
  ASSERT_TRUE(settleUntil(
      [panel] { return panel->findChildren<QWidget*>(QStringLiteral("mt32-rom")).size() == 2; }));
  EXPECT_FALSE(panel->importing());

  // A file the engine does not know (put there by hand) shows "?"; delete takes a file away.
  writeFile(Mt32RomManager::instance().folder() + QStringLiteral("/odd.bin"), "x");
  settings().setMt32Reverb(false);  // any change rebuilds the panel
  ASSERT_TRUE(settleUntil(
      [panel] { return labelsIn(panel, "entry-subtitle").join('|').contains("? — 0 KB"); }));
  QTest::mouseClick(panel->findChild<QToolButton*>(QStringLiteral("mt32-delete")), Qt::LeftButton);
  ASSERT_TRUE(settleUntil(
      [panel] { return panel->findChildren<QWidget*>(QStringLiteral("mt32-rom")).size() == 2; }));

  // A long file name is cut on its line: the page keeps to a narrow window, delete in reach.
  writeFile(Mt32RomManager::instance().folder() + QStringLiteral("/") + QString(120, u'm') +
                QStringLiteral(".rom"),
            "x");
  settings().setMt32Reverb(true);
  window->resize(420, 700);
  ASSERT_TRUE(settleUntil(
      [panel] { return panel->findChildren<QWidget*>(QStringLiteral("mt32-rom")).size() == 3; }));
  settle(60);
  // The right edge of each button in window coordinates. Past 420 pixels, the width given to the
  // window, the 124-character name would have pushed the button out of sight.
  for (QToolButton* del : panel->findChildren<QToolButton*>(QStringLiteral("mt32-delete")))
    EXPECT_LE(del->mapTo(window.get(), QPoint(del->width(), 0)).x(), 420);
}

// The ROM list keeps its place for the keys when it is made anew (on any change of the
// page's settings): a file deleted from the keys hands them to the next file's delete
// button, and Tab goes on from the list to the import entry and then to the Model row.
TEST_F(EnginePages, Mt32PanelKeepsTheKeysInPlaceWhenItIsMadeAnew) {
  for (const char* name : {"a.rom", "b.rom", "c.rom"})
    writeFile(Mt32RomManager::instance().folder() + QLatin1Char('/') + QLatin1String(name), "x");
  SettingsPage* page = showEngine("mt32");
  auto* panel = page->findChild<Mt32RomsPanel*>();
  ASSERT_TRUE(panel);
  // A change made before the keys are used has the list rebuilt, so the focus order is tested on
  // rebuilt rows and not on the first ones.
  settings().setMt32Reverb(false);
  settle(30);
  // findChildren() gives the buttons in the order of the object tree, which need not be the order
  // on screen after a rebuild. Sorting by their height on the panel makes index 1 the middle file;
  // buttons that are not visible are left out, such as those of a list being replaced.
  const auto deletes = [panel] {
    QList<QToolButton*> out;
    for (QToolButton* b : panel->findChildren<QToolButton*>(QStringLiteral("mt32-delete")))
      if (b->isVisible()) out << b;
    std::sort(out.begin(), out.end(), [panel](QWidget* a, QWidget* b) {
      return a->mapTo(panel, QPoint()).y() < b->mapTo(panel, QPoint()).y();
    });
    return out;
  };
  ASSERT_EQ(deletes().size(), 3);
  deletes()[1]->setFocus(Qt::TabFocusReason);
  QTest::keyClick(window->focusWidget(), Qt::Key_Space);
  ASSERT_TRUE(settleUntil([&] { return deletes().size() == 2; }));
  settle(20);
  // The middle one of three was deleted, so the file that stood third is now second and its button
  // has index 1. value() gives null if the list is shorter, where operator[] would stop or read
  // past the end.
  EXPECT_EQ(window->focusWidget(), deletes().value(1)) << "the keys left the list";
  QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(window->focusWidget(), panel->findChild<QWidget*>(QStringLiteral("mt32-import")));
  QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(qobject_cast<QComboBox*>(window->focusWidget())) << "Tab should reach the Model row";
}

TEST_F(EnginePages, FormatsPageCountsAndBuildsChipsOnlyWhenOpened) {
  SettingsPage* page = showRows(engineformats::page());
  page->buildAll();
  auto* summary = page->findChild<QLabel*>(QStringLiteral("formats-summary"));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->text(), QStringLiteral("1246 playable formats, across 42 playback engines."));
  // Chips are made when an engine is opened, not with the page: buildAll() leaves none, and after
  // the click there are just UADE's 364.
  EXPECT_TRUE(page->findChildren<Chip*>().isEmpty());
  QWidget* uade = nullptr;
  for (QWidget* h : page->findChildren<QWidget*>(QStringLiteral("engine-formats-header")))
    if (h->accessibleName() == QLatin1String("UADE")) uade = h;
  ASSERT_TRUE(uade);
  EXPECT_TRUE(
      labelsIn(uade, {}).contains(QStringLiteral("GPL-2.0 (+ songdb CC BY-NC-SA) · 364 formats")));
  QTest::mouseClick(uade, Qt::LeftButton);
  const QList<Chip*> chips = page->findChildren<Chip*>();
  ASSERT_EQ(chips.size(), 364);
  EXPECT_EQ(chips.first()->label(), QStringLiteral(".!pm!"));
}

// The engines of the formats page are a list for the keys: Down goes from an engine whose
// formats are open to the next engine, past its chips, and Up comes back.
TEST_F(EnginePages, FormatsPageEnginesAreWalkedByTheArrows) {
  SettingsPage* page = showRows(engineformats::page());
  page->buildAll();
  // Taken once, before anything is opened, and used until the end: opening an engine must add
  // chips without remaking the headers, or these pointers would no longer be the widgets that hold
  // the focus.
  const QList<QWidget*> headers = page->findChildren<QWidget*>(QStringLiteral("engine-formats-header"));
  const auto named = [&headers](const char* name) -> QWidget* {
    for (QWidget* h : headers)
      if (h->accessibleName() == QLatin1String(name)) return h;
    return nullptr;
  };
  QWidget* uade = named("UADE");
  ASSERT_TRUE(uade && named("HivelyTracker"));
  uade->setFocus(Qt::TabFocusReason);
  QTest::keyClick(uade, Qt::Key_Space);
  ASSERT_FALSE(page->findChildren<Chip*>().isEmpty());
  QTest::keyClick(window->focusWidget(), Qt::Key_Down);
  EXPECT_EQ(window->focusWidget(), named("HivelyTracker"));
  QTest::keyClick(window->focusWidget(), Qt::Key_Up);
  EXPECT_EQ(window->focusWidget(), uade);
}

TEST_F(EnginePages, PagesAreGrabbed) {
  const auto page = [](std::function<SettingsPageSpec()> make) {
    // Gives back a maker, not a page: each call builds a new page, and the caller has to take
    // charge of it. make is captured by value because the maker outlives this call.
    return [make]() -> QWidget* {
      const SettingsPageSpec s = make();
      return new SettingsPage(s.title, s.rows());
    };
  };
  const auto engineOf = [&](const char* id) {
    return page([this, id] { return *enginepages::pageFor(QString::fromLatin1(id), context); });
  };
  // An engine this system lacks says so on its page; one it has does not.
  const auto saysMissing = [](bool missing) {
    return [missing](QWidget* p) {
      static_cast<SettingsPage*>(p)->buildAll();
      QWidget* note = p->findChild<QWidget*>(QStringLiteral("engine-unavailable"));
      EXPECT_EQ(note && note->isVisible(), missing);
    };
  };
  const auto engines = page([this] { return enginepages::enginesPage(context); });
  grab(QStringLiteral("engines"), engines, [](QWidget* p) {
    auto* uade = qobject_cast<SettingsTile*>(static_cast<SettingsPage*>(p)->rowLabelled("UADE"));
    ASSERT_TRUE(uade);
    EXPECT_TRUE(uade->subtitle().endsWith(l10n().settingsEngineUnavailable()));
  });
  grab(QStringLiteral("decoders"), page(&enginepages::decodersPage), [](QWidget* p) {
    const QList<QComboBox*> combos = p->findChildren<QComboBox*>();
    ASSERT_EQ(combos.size(), 5);
    EXPECT_EQ(combos[0]->currentText(), QStringLiteral("libgme"));  // what plays NSF here
    EXPECT_FALSE(combos[2]->isEnabled());                           // nothing plays SNDH
  });
  for (const char* id : {"libopenmpt", "libxmp", "libgme", "adplug"})
    grab(QStringLiteral("engine_") + QLatin1String(id), engineOf(id), saysMissing(false));
  for (const char* id : {"uade", "libvgm"})
    grab(QStringLiteral("engine_") + QLatin1String(id), engineOf(id), saysMissing(true));
  settings().setSidSecondOn(true);
  grab(QStringLiteral("engine_libsidplayfp"), engineOf("libsidplayfp"));
  // The fonts come from the catalogue after the page is made, so the maker waits for them;
  // otherwise the picture could show the list before they are in it. A wait that runs out is not
  // an error here, and the page is then grabbed as it stands.
  grab(QStringLiteral("engine_fluidlite"), [&]() -> QWidget* {
    auto* p = static_cast<SettingsPage*>(engineOf("fluidlite")());
    settleUntil([p] { return labelsIn(p, "entry-title").contains("Loopback Sine"); });
    return p;
  });
  // The .rom ending makes the faked engine give the file an identity, and 65536 bytes give its row
  // a size other than 0 KB.
  writeFile(Mt32RomManager::instance().folder() + QStringLiteral("/mt32_ctrl_1_07.rom"),
            QByteArray(65536, 'x'));
  grab(QStringLiteral("engine_mt32"), engineOf("mt32"));
  grab(QStringLiteral("engine_nsfplay"), [&]() -> QWidget* {
    auto* p = static_cast<SettingsPage*>(engineOf("nsfplay")());
    p->buildAll();
    // Opened so that the picture shows the rows inside a chip group and not just closed headers.
    p->findChildren<ExpandableRows*>().first()->setOpen(true);
    return p;
  });
  grab(QStringLiteral("formats"), [&]() -> QWidget* {
    auto* p = static_cast<SettingsPage*>(page(&engineformats::page)());
    p->buildAll();
    for (QWidget* h : p->findChildren<QWidget*>(QStringLiteral("engine-formats-header")))
      if (h->accessibleName() == QLatin1String("libopenmpt")) {
        // The event goes straight to the header, which needs neither the focus nor a shown window
        // for it, and it is handled before sendEvent() returns, so the chips are there when the
        // page is given back.
        QKeyEvent open(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        QApplication::sendEvent(h, &open);
      }
    return p;
  });
}
