// The settings frame and its section pages: row descriptors against the reset markers' map,
// the value texts, markers, section and full resets, sliders that write on release, rows
// that follow their switch, the launch-tab chooser and the colour picker.
#include <QAccessible>
#include <QComboBox>
#include <algorithm>
#include <QLabel>
#include <QAbstractScrollArea>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include "settings/about_screen.h"
#include "settings/color_picker.h"
#include "settings/segmented_control.h"
#include "settings/setting_formats.h"
#include "settings/setting_rows.h"
#include "settings/settings_screen.h"
#include "settings/settings_sections.h"
#include "settings_fixture.h"
#include "support/fake_router.h"
#include "ui/list_row.h"
#include "ui/theme.h"
#include "ui/toggle_switch.h"

using namespace settingstest;

namespace {

std::shared_ptr<const SettingsContext> testCallbacks() {
  auto c = std::make_shared<SettingsContext>();
  c->launchTabs = {{QStringLiteral("home"), QStringLiteral("Home"), 0},
                   {QStringLiteral("search"), QStringLiteral("Search"), 0},
                   {QStringLiteral("library"), QStringLiteral("Library"), 0}};
  return c;
}

// The first row of the type that reads label (a sub-header may share its text).
template <typename W>
W* rowOf(SettingsPage* page, const QString& label) {
  for (QWidget* w : page->rowsLabelled(label))
    if (auto* row = qobject_cast<W*>(w)) return row;
  return nullptr;
}

}  // namespace

class SettingsRows : public SettingsFixture {};

TEST_F(SettingsRows, EveryRowWritesTheKeyItsResetMarkerNames) {
  const auto c = testCallbacks();
  std::vector<std::pair<QString, RowList>> pages = {
      {"general", settingspages::general(c)},
      {"visualisation", settingspages::visualisation(c)},
      {"pattern", settingspages::patternPage().rows()},
      {"projectm", settingspages::projectMPage(c).rows()},
      {"playback", settingspages::playback()},
  };
  QSet<QString> seen;
  for (const auto& [name, rows] : pages) {
    for (const RowSpec& spec : rows) {
      if (!spec.rowId) continue;
      SCOPED_TRACE((name + QLatin1Char('/') + QLatin1String(spec.rowId)).toStdString());
      const std::optional<QString> key = settingKeyForRow(spec.rowId);
      ASSERT_TRUE(key) << "a row id without a reset marker";
      UserSettings::initInMemory();
      writeThrough(spec, settings());
      // The one key written is the marker's: a marker that names another key would show
      // for the wrong row and reset the wrong value.
      EXPECT_EQ(storedMapKeys(settings()), QSet<QString>{*key});
      seen << QString::fromLatin1(spec.rowId);
    }
  }
  // Rows 1 to 62 of the map belong to these pages: each has its row.
  for (int i = 0; i < 62; ++i) {
    const QString id = QString::fromLatin1(kRowSettingKeys[size_t(i)].rowId);
    EXPECT_TRUE(seen.contains(id)) << id.toStdString();
  }
}

TEST_F(SettingsRows, ValueTextsRoundAsShown) {
  struct Case {
    QString got, want;
  };
  const Case cases[] = {
      {settingformat::secondsOrOff(0), "Off"},
      {settingformat::secondsOrOff(1), "1 s"},
      {settingformat::minutesSeconds(150), "2:30"},
      {settingformat::minutesSeconds(600), "10:00"},
      {settingformat::minutesSeconds(3600), "60:00"},
      {settingformat::minutesSeconds(119.6), "2:00"},  // the total rounds first: never 1:60
      {settingformat::minutesSeconds(59.4), "0:59"},
      {settingformat::tenthSeconds(2.5), "2.5 s"},
      {settingformat::percent(0.35), "35%"},
      {settingformat::times1(0.5), "×0.5"},
      {settingformat::times2(1.23), "×1.23"},
      {settingformat::fileSize(1023), "1023 B"},
      {settingformat::fileSize(1536), "2 KB"},
      {settingformat::fileSize(1572864), "1.5 MB"},
      {settingformat::fileSize(3221225472), "3.00 GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(SettingsRows, MarkerShowsOnceWrittenAndResetsItsRow) {
  SettingsPage* page = showRows(SettingsScreen::generalPage(testCallbacks()));
  auto* tint = rowOf<SwitchTile>(page, l10n().settingsArtworkTintTitle());
  ASSERT_TRUE(tint);
  auto* dot = tint->findChild<ResetDot*>();
  EXPECT_FALSE(dot->isVisible());  // nothing stored
  QTest::mouseClick(tint->toggle(), Qt::LeftButton);
  EXPECT_FALSE(settings().artworkTintedPlayer());
  EXPECT_TRUE(dot->isVisible());
  QTest::mouseClick(tint->toggle(), Qt::LeftButton);  // back to the default value
  EXPECT_TRUE(settings().artworkTintedPlayer());
  EXPECT_TRUE(dot->isVisible());  // stored all the same
  QTest::mouseClick(dot, Qt::LeftButton);
  settle(20);
  EXPECT_FALSE(settings().isSet(QStringLiteral("ui.artwork_tinted_player")));
  EXPECT_FALSE(dot->isVisible());
}

TEST_F(SettingsRows, SectionResetsKeepTheirExceptions) {
  settings().setArtworkTintedPlayer(false);
  settings().setGlassEffect(false);
  settings().setLaunchTab(QStringLiteral("library"));
  settings().setNotifyTrackChange(true);
  settings().setSilenceSkipEnabled(false);
  settings().setVizKeepAwake(false);
  settings().setPatternPalette(3);
  settings().setShowVisualizer(true);
  for (const SettingsPageSpec& spec :
       {SettingsScreen::generalPage(testCallbacks()), SettingsScreen::playbackPage(),
        SettingsScreen::visualisationPage(testCallbacks())}) {
    SettingsPage* page = showRows(spec);
    auto* reset = page->findChild<QToolButton*>(QStringLiteral("section-reset"));
    ASSERT_TRUE(reset);
    QTest::mouseClick(reset, Qt::LeftButton);
    settle(20);
  }
  EXPECT_FALSE(settings().isSet(QStringLiteral("ui.artwork_tinted_player")));
  EXPECT_FALSE(settings().glassEffect());  // not in the General group
  EXPECT_EQ(settings().launchTab(), QStringLiteral("library"));
  EXPECT_TRUE(settings().notifyTrackChange());  // not in the Playback group
  EXPECT_TRUE(settings().silenceSkipEnabled());
  EXPECT_FALSE(settings().vizKeepAwake());  // not in the Visualisation group
  EXPECT_EQ(settings().patternPalette(), 0);  // the pattern group is part of it
  EXPECT_FALSE(settings().showVisualizer());
}

TEST_F(SettingsRows, SliderWritesEveryMoveOfADrag) {
  SettingsPage* page = showRows(SettingsScreen::playbackPage());
  auto* row = rowOf<SliderRow>(page, l10n().settingsCrossfade());
  ASSERT_TRUE(row);
  QSlider* slider = row->slider();
  QStringList written;
  QObject::connect(&settings(), &UserSettings::keyChanged,
                   [&written](const QString& key) { written << key; });
  QList<double> seen;  // the stored value after each move, as the text shows it
  dragSliderToEnd(slider, 12, [&] {
    if (seen.isEmpty() || seen.last() != settings().crossfadeSeconds())
      seen << settings().crossfadeSeconds();
    EXPECT_EQ(row->valueText(), settingformat::secondsOrOff(settings().crossfadeSeconds()));
  });
  EXPECT_GT(seen.size(), 3) << "the value follows the drag, not only its end";
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_DOUBLE_EQ(settings().crossfadeSeconds(), 8.0);
  // One write per step the handle passed, none more on release, and only this key.
  EXPECT_EQ(written.size(), 8);
  EXPECT_EQ(written.count(QStringLiteral("playback.crossfade_secs")), written.size());
  // A key press is one step, written at once.
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_Left);
  EXPECT_EQ(written.size(), 9);
  EXPECT_DOUBLE_EQ(settings().crossfadeSeconds(), 7.0);
}

TEST_F(SettingsRows, ArtworkOpacityTileShowsItsPercentageAndStepsByFive) {
  SettingsPage* page = showRows(SettingsScreen::visualisationPage(testCallbacks()));
  auto* row = rowOf<SliderRow>(page, l10n().settingsArtworkOpacity());
  ASSERT_TRUE(row);
  EXPECT_EQ(row->subtitle(), QStringLiteral("30%"));
  EXPECT_EQ(row->valueText(), QStringLiteral("30%"));
  row->slider()->setFocus();
  QTest::keyClick(row->slider(), Qt::Key_Right);
  EXPECT_DOUBLE_EQ(settings().vizArtworkOpacity(), 0.35);
  EXPECT_EQ(row->subtitle(), QStringLiteral("35%"));
  // The percentage ends the tile, its reset marker after it; the slider spans the row.
  auto* dot = row->findChild<ResetDot*>();
  QLabel* value = nullptr;
  for (QLabel* l : row->findChildren<QLabel*>())
    if (l->text() == QStringLiteral("35%") && l->foregroundRole() == QPalette::Link) value = l;
  ASSERT_TRUE(dot && value);
  EXPECT_TRUE(dot->isVisible());
  EXPECT_LT(value->geometry().right(), dot->geometry().left());
  EXPECT_GE(row->slider()->width(), row->width() - 40);
}

// Turning the wheel over the page scrolls it, also where a slider or a drop-down lies under
// the pointer: none of them changes its setting.
TEST_F(SettingsRows, WheelOverControlsScrollsThePage) {
  settings().setForceLoopMode(QStringLiteral("on"));
  SettingsPage* page = showRows(SettingsScreen::playbackPage());
  const AppLocalizations& t = l10n();
  auto* length = rowOf<SliderRow>(page, t.settingsDefaultDuration());
  auto* mode = rowOf<SettingChoiceRow>(page, t.settingsForceLoopCount());
  ASSERT_TRUE(length && mode);
  auto* area = page->findChild<QAbstractScrollArea*>();
  ASSERT_TRUE(area);
  QScrollBar* bar = area->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  const double lengthBefore = settings().defaultTrackLengthSeconds();
  const int positionBefore = length->slider()->value();
  for (QWidget* control : std::initializer_list<QWidget*>{length->slider(), mode->combo()}) {
    const int scrolled = bar->value();
    const QPointF at(control->width() / 2.0, control->height() / 2.0);
    QWheelEvent wheel(at, control->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(control, &wheel);
    EXPECT_GT(bar->value(), scrolled) << control->metaObject()->className();
  }
  EXPECT_EQ(length->slider()->value(), positionBefore);
  EXPECT_DOUBLE_EQ(settings().defaultTrackLengthSeconds(), lengthBefore);
  EXPECT_EQ(mode->combo()->currentIndex(), 1);
  EXPECT_EQ(settings().forceLoopMode(), QStringLiteral("on"));
}

TEST_F(SettingsRows, ConditionalRowsFollowTheirControl) {
  settings().setSilenceSkipSeconds(12);
  settings().setDefaultTrackLengthSeconds(3600);
  SettingsPage* page = showRows(SettingsScreen::playbackPage());
  const AppLocalizations& t = l10n();
  QWidget* delay = rowOf<SliderRow>(page, t.settingsSilenceDelay());
  auto* skip = rowOf<SwitchTile>(page, t.settingsSilenceSkipTitle());
  ASSERT_TRUE(delay && skip);
  EXPECT_TRUE(delay->isVisible());
  QTest::mouseClick(skip->toggle(), Qt::LeftButton);
  EXPECT_FALSE(delay->isVisible());
  QTest::mouseClick(skip->toggle(), Qt::LeftButton);
  EXPECT_TRUE(delay->isVisible());
  EXPECT_EQ(static_cast<SliderRow*>(delay)->valueText(), QStringLiteral("12 s"));

  // A stored length beyond the slider's range shows as it is, the thumb at the end.
  auto* length = rowOf<SliderRow>(page, t.settingsDefaultDuration());
  EXPECT_EQ(length->valueText(), QStringLiteral("60:00"));
  EXPECT_EQ(length->slider()->value(), length->slider()->maximum());

  auto* mode = rowOf<SettingChoiceRow>(page, t.settingsForceLoopCount());
  QWidget* loops = rowOf<SliderRow>(page, t.settingsLoopCount());
  ASSERT_TRUE(mode && loops);
  EXPECT_FALSE(loops->isVisible());
  mode->combo()->activated(1);  // "On"
  EXPECT_EQ(settings().forceLoopMode(), QStringLiteral("on"));
  EXPECT_TRUE(loops->isVisible());
  EXPECT_EQ(static_cast<SliderRow*>(loops)->valueText(), QStringLiteral("2"));
  mode->combo()->activated(2);  // "Infinite"
  EXPECT_FALSE(loops->isVisible());
}

TEST_F(SettingsRows, ProjectMTransitionRowsFollowTheirSwitches) {
  settings().setValue(QStringLiteral("vis.pm_transition"), qint64(30));  // out of range: random
  SettingsPage* page = showRows(settingspages::projectMPage(testCallbacks()));
  const AppLocalizations& t = l10n();
  auto* blend = rowOf<SwitchTile>(page, t.settingsPmBlend());
  auto* random = rowOf<SwitchTile>(page, t.settingsPmTransitionRandom());
  auto* style = rowOf<SettingsTile>(page, t.settingsPmTransitionStyle());
  QWidget* fade = rowOf<SliderRow>(page, t.settingsFadeoutDuration());
  auto* permissive = rowOf<SwitchTile>(page, t.settingsPmPermissive());
  ASSERT_TRUE(blend && random && style && fade && permissive);
  EXPECT_TRUE(permissive->toggle()->isChecked());
  EXPECT_TRUE(random->isVisible());
  EXPECT_TRUE(random->toggle()->isChecked());
  EXPECT_FALSE(style->isVisible());

  // Random off: the first pattern, named at the end of its row.
  QTest::mouseClick(random->toggle(), Qt::LeftButton);
  EXPECT_EQ(settings().pmTransition(), 0);
  ASSERT_TRUE(style->isVisible());
  auto* name = style->findChild<QLabel*>(QStringLiteral("transition-style-name"));
  ASSERT_TRUE(name);
  EXPECT_EQ(name->text(), QStringLiteral("Circle"));
  // A reader hears the row as a button, and the pattern it shows.
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(style);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->role(), QAccessible::Button);
  EXPECT_EQ(reader->text(QAccessible::Name), t.settingsPmTransitionStyle());
  EXPECT_EQ(reader->text(QAccessible::Description), QStringLiteral("Circle"));

  // The chooser lists the 23 patterns, the current one marked; a pick is stored.
  QTest::mouseClick(style, Qt::LeftButton);
  ASSERT_TRUE(settleUntil([] { return openDialog(QStringLiteral("choice-dialog")) != nullptr; }));
  const QList<ListRow*> patterns = openDialog(QStringLiteral("choice-dialog"))->findChildren<ListRow*>();
  ASSERT_EQ(patterns.size(), 23);
  EXPECT_TRUE(patterns[0]->selectedRow());
  QTest::mouseClick(patterns[22], Qt::LeftButton);
  ASSERT_TRUE(settleUntil([] { return UserSettings::instance()->pmTransition() == 22; }));
  EXPECT_EQ(name->text(), QStringLiteral("Julia"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(style)->text(QAccessible::Description),
            QStringLiteral("Julia"));

  // Cross-fade off hides its duration and both transition rows together.
  QTest::mouseClick(blend->toggle(), Qt::LeftButton);
  EXPECT_FALSE(settings().pmBlend());
  EXPECT_FALSE(fade->isVisible());
  EXPECT_FALSE(random->isVisible());
  EXPECT_FALSE(style->isVisible());
  QTest::mouseClick(blend->toggle(), Qt::LeftButton);
  QTest::mouseClick(random->toggle(), Qt::LeftButton);
  EXPECT_EQ(settings().pmTransition(), -1);
  EXPECT_FALSE(style->isVisible());

  QTest::mouseClick(permissive->toggle(), Qt::LeftButton);
  EXPECT_FALSE(settings().pmPermissive());
}

TEST_F(SettingsRows, LaunchTabChooserMarksHomeForAnUnknownId) {
  settings().setValue(QStringLiteral("shell.launchTab"), QStringLiteral("nowhere"));
  SettingsPage* page = showRows(SettingsScreen::generalPage(testCallbacks()));
  auto* tile = rowOf<SettingsTile>(page, l10n().settingsLaunchTab());
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->subtitle(), QStringLiteral("Home"));
  QTest::mouseClick(tile, Qt::LeftButton);
  ASSERT_TRUE(settleUntil([] { return openDialog(QStringLiteral("choice-dialog")) != nullptr; }));
  const QList<ListRow*> rows = openDialog(QStringLiteral("choice-dialog"))->findChildren<ListRow*>();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_TRUE(rows[0]->selectedRow());
  QTest::mouseClick(rows[2], Qt::LeftButton);
  ASSERT_TRUE(settleUntil([] { return UserSettings::instance()->launchTab() == QLatin1String("library"); }));
  EXPECT_EQ(tile->subtitle(), QStringLiteral("Library"));
}

// The chooser opens with the keys on the current choice; Up and Down move them from choice
// to choice, stopping at either end, and Space picks the one they are on.
TEST_F(SettingsRows, LaunchTabChooserIsUsedByTheKeys) {
  settings().setValue(QStringLiteral("shell.launchTab"), QStringLiteral("search"));
  SettingsPage* page = showRows(SettingsScreen::generalPage(testCallbacks()));
  auto* tile = rowOf<SettingsTile>(page, l10n().settingsLaunchTab());
  ASSERT_TRUE(tile);
  QTest::mouseClick(tile, Qt::LeftButton);
  ASSERT_TRUE(settleUntil([] { return openDialog(QStringLiteral("choice-dialog")) != nullptr; }));
  QDialog* dialog = openDialog(QStringLiteral("choice-dialog"));
  const QList<ListRow*> rows = dialog->findChildren<ListRow*>();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(dialog->focusWidget(), rows[1]) << "the keys open away from the current choice";
  struct Step {
    Qt::Key key;
    int row;
  };
  for (const Step& step : {Step{Qt::Key_Down, 2}, Step{Qt::Key_Down, 2}, Step{Qt::Key_Up, 1},
                           Step{Qt::Key_Up, 0}, Step{Qt::Key_Up, 0}}) {
    QTest::keyClick(dialog->focusWidget(), step.key);
    EXPECT_EQ(dialog->focusWidget(), rows[step.row]) << QTest::toString(step.key);
  }
  QTest::keyClick(dialog->focusWidget(), Qt::Key_Space);
  ASSERT_TRUE(settleUntil([] { return UserSettings::instance()->launchTab() == QLatin1String("home"); }));
  EXPECT_EQ(tile->subtitle(), QStringLiteral("Home"));
}

// The root's tiles are one list for the keys: Up and Down walk them across the divider,
// stopping at either end, Home and End reach the first and last, and Return opens the page
// of the tile they are on.
TEST_F(SettingsRows, RootTilesAreWalkedByTheArrowsAndOpenedByTheKeys) {
  FakeRouter router;
  AppContext app;
  app.router = &router;
  auto c = std::make_shared<SettingsContext>(*testCallbacks());
  c->app = &app;
  SettingsPage* root = show(new SettingsScreen(*c));
  QList<SettingsTile*> tiles = root->findChildren<SettingsTile*>();
  std::sort(tiles.begin(), tiles.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
  ASSERT_EQ(tiles.size(), 6);  // the account and the five sections
  tiles[0]->setFocus(Qt::TabFocusReason);
  struct Step {
    Qt::Key key;
    int tile;
  };
  for (const Step& step : {Step{Qt::Key_Up, 0}, Step{Qt::Key_Down, 1}, Step{Qt::Key_Down, 2},
                           Step{Qt::Key_End, 5}, Step{Qt::Key_Down, 5}, Step{Qt::Key_Up, 4},
                           Step{Qt::Key_Home, 0}, Step{Qt::Key_Down, 1}, Step{Qt::Key_Down, 2}}) {
    QTest::keyClick(window->focusWidget(), step.key);
    ASSERT_EQ(window->focusWidget(), tiles[step.tile])
        << QTest::toString(step.key) << " should reach " << tiles[step.tile]->title().toStdString();
  }
  QTest::keyClick(window->focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(settleUntil([this] {
    auto* page = qobject_cast<SettingsPage*>(nav->topPage());
    return page && page->title() == l10n().settingsVisualisation();
  }));
  nav->setRoot(new QWidget);  // the page goes before its router
  settle(10);
}

// The Data page's row: a no changes nothing and says nothing; a yes resets and says what.
TEST_F(SettingsRows, ResetAllOnlyOnYesAndSaysWhatWasReset) {
  settings().setCrossfadeSeconds(4);
  settings().setSidModel(2);
  SettingsPage* page = showRows(SettingsScreen::dataPage(testCallbacks()));
  auto* row = rowOf<SettingsTile>(page, l10n().settingsResetAll());
  ASSERT_TRUE(row);
  QTest::mouseClick(row, Qt::LeftButton);
  ASSERT_TRUE(answerDialog(l10n().playerCancel()));
  settle(20);
  EXPECT_DOUBLE_EQ(settings().crossfadeSeconds(), 4.0);
  EXPECT_EQ(snackText(), QString());
  QTest::mouseClick(row, Qt::LeftButton);
  ASSERT_TRUE(answerDialog(l10n().settingsReset()));
  ASSERT_TRUE(settleUntil([] { return !UserSettings::instance()->isSet(QStringLiteral("sid_model")); }));
  EXPECT_FALSE(settings().isSet(QStringLiteral("playback.crossfade_secs")));
  ASSERT_TRUE(settleUntil([] { return !snackText().isEmpty(); }))
      << "the reset ends without a word";
  EXPECT_EQ(snackText(), l10n().settingsResetAllDone());
}

TEST_F(SettingsRows, ColourCircleOpensThePickerOnTheColourAndCancelKeepsIt) {
  settings().setScopeColor(0x123456);
  SettingsPage* page = showRows(SettingsScreen::visualisationPage(testCallbacks()));
  auto* tile = rowOf<ColorTile>(page, l10n().settingsScopeVoiceColor());
  ASSERT_TRUE(tile);
  // The circle is what draws the eye: a click on it opens the picker as the row does.
  auto* circle = tile->findChild<QWidget*>(QStringLiteral("color-swatch"));
  ASSERT_TRUE(circle);
  QTest::mouseClick(circle, Qt::LeftButton);
  ASSERT_TRUE(settleUntil([] { return qobject_cast<ColorPickerDialog*>(openDialog()) != nullptr; }));
  auto* picker = qobject_cast<ColorPickerDialog*>(openDialog());
  EXPECT_EQ(picker->channel(0), 18);
  EXPECT_EQ(picker->channel(1), 52);
  EXPECT_EQ(picker->channel(2), 86);
  QTest::mouseClick(picker->presetButton(1), Qt::LeftButton);
  EXPECT_EQ(picker->current(), 0x6BC7FFu);
  // The presets are Tab stops before the sliders; Space or Return picks one and the dialog
  // stays open for the next change.
  EXPECT_EQ(picker->focusWidget(), picker->slider(0)) << "Return would not confirm at once";
  QTest::keyClick(picker->slider(0), Qt::Key_Backtab);
  ASSERT_EQ(picker->focusWidget(), picker->presetButton(9)) << "Shift+Tab skips the presets";
  QTest::keyClick(picker->focusWidget(), Qt::Key_Space);
  EXPECT_EQ(picker->current(), 0x7FFF00u);
  QTest::keyClick(picker->focusWidget(), Qt::Key_Backtab);
  QTest::keyClick(picker->focusWidget(), Qt::Key_Return);
  EXPECT_EQ(picker->current(), 0xFF00AAu);
  EXPECT_TRUE(picker->isVisible());
  ASSERT_TRUE(answerDialog(l10n().playerCancel()));
  EXPECT_EQ(settings().scopeColor(), 0x123456);
  QTest::mouseClick(circle, Qt::LeftButton);
  ASSERT_TRUE(settleUntil([] { return qobject_cast<ColorPickerDialog*>(openDialog()) != nullptr; }));
  QSlider* red = qobject_cast<ColorPickerDialog*>(openDialog())->slider(0);
  red->setFocus();
  QTest::keyClick(red, Qt::Key_End);
  ASSERT_TRUE(answerDialog(l10n().commonOk()));
  ASSERT_TRUE(settleUntil([] { return UserSettings::instance()->scopeColor() == 0xFF3456; }));
}

// The picker's R, G and B sliders are each drawn in their channel's colour: the handle and
// the filled part of the track.
TEST_F(SettingsRows, PickerSlidersShowTheirChannelsColour) {
  settings().setScopeColor(0x808080);
  SettingsPage* page = showRows(SettingsScreen::visualisationPage(testCallbacks()));
  auto* tile = rowOf<ColorTile>(page, l10n().settingsScopeVoiceColor());
  ASSERT_TRUE(tile);
  QTest::mouseClick(tile, Qt::LeftButton);
  ASSERT_TRUE(settleUntil([] { return qobject_cast<ColorPickerDialog*>(openDialog()) != nullptr; }));
  auto* picker = qobject_cast<ColorPickerDialog*>(openDialog());
  settle(30);
  const QImage shot = picker->grab().toImage();
  const qreal dpr = shot.devicePixelRatio();
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE("channel " + std::to_string(c));
    QSlider* slider = picker->slider(c);
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = Qt::Horizontal;
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = opt.sliderValue = slider->value();
    const QRect handle =
        slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
    const QRect groove =
        slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, slider);
    const QPoint filled((groove.left() + handle.left()) / 2, groove.center().y());
    for (const QPoint& at : {handle.center(), filled}) {
      const QColor seen = shot.pixelColor((slider->mapTo(picker, at) * dpr));
      const int channels[3] = {seen.red(), seen.green(), seen.blue()};
      const int others = std::max(channels[(c + 1) % 3], channels[(c + 2) % 3]);
      EXPECT_GE(channels[c] - others, 64) << seen.name().toStdString();
    }
  }
}

TEST_F(SettingsRows, PagesAreGrabbed) {
  const auto c = testCallbacks();
  grab(QStringLiteral("root"), [c] { return new SettingsScreen(*c); });
  grab(QStringLiteral("general"), [c] {
    const SettingsPageSpec s = SettingsScreen::generalPage(c);
    return new SettingsPage(s.title, s.rows());
  });
  settings().setStereoLeftColor(0x2040C0);
  grab(QStringLiteral("visualisation"), [] {
    const SettingsPageSpec s = SettingsScreen::visualisationPage(testCallbacks());
    return new SettingsPage(s.title, s.rows());
  }, [this](QWidget* page) {
    // Each colour row's circle shows its colour.
    auto* scroll = page->findChild<QScrollArea*>();
    const QList<ColorTile*> tiles = page->findChildren<ColorTile*>();
    ASSERT_TRUE(scroll && !tiles.isEmpty());
    scroll->ensureWidgetVisible(tiles.first(), 0, 120);
    settle(30);
    const QImage shot = window->grab().toImage();
    int seen = 0;
    for (ColorTile* tile : tiles) {
      auto* circle = tile->findChild<QWidget*>(QStringLiteral("color-swatch"));
      const QPoint centre = circle->mapTo(window.get(), circle->rect().center());
      if (!tile->isVisible() || !shot.rect().contains(centre)) continue;
      EXPECT_EQ(shot.pixelColor(centre).rgb() & 0xFFFFFF, tile->color());
      ++seen;
    }
    EXPECT_GT(seen, 0);
  });
  for (const auto& [name, make] :
       std::vector<std::pair<QString, std::function<SettingsPageSpec()>>>{
           {"pattern", &settingspages::patternPage},
           {"projectm", [] { return settingspages::projectMPage(testCallbacks()); }},
           {"playback", &SettingsScreen::playbackPage}})
    grab(name, [make] {
      const SettingsPageSpec s = make();
      return new SettingsPage(s.title, s.rows());
    });
}

// A row that leads out of the settings takes its route through the router it was given, and
// is not shown where the router cannot take that route.
TEST_F(SettingsRows, RowsLeavingTheSettingsTakeTheirRouteOrAreHidden) {
  using Make = std::function<SettingsPage*(std::shared_ptr<const SettingsContext>, Router*)>;
  const Make root = [](auto c, Router*) -> SettingsPage* { return new SettingsScreen(*c); };
  const Make general = [](auto c, Router*) -> SettingsPage* {
    const SettingsPageSpec s = SettingsScreen::generalPage(c);
    return new SettingsPage(s.title, s.rows());
  };
  const Make projectM = [](auto c, Router*) -> SettingsPage* {
    const SettingsPageSpec s = settingspages::projectMPage(c);
    return new SettingsPage(s.title, s.rows());
  };
  const Make about = [](auto, Router* r) -> SettingsPage* { return new AboutScreen(r); };
  const AppLocalizations& t = l10n();
  struct Case {
    Make page;
    QString title;
    Route route;
    QStringList args;
  };
  for (const Case& k : {Case{root, t.accountTitle(), Route::Account, {}},
                        Case{general, t.homeSectionsOrderSettings(), Route::HomeSectionsOrder, {}},
                        Case{projectM, t.pmManagePresets(), Route::Presets, {"0"}},
                        Case{about, t.releaseNotesTitle(), Route::ReleaseNotes, {}},
                        Case{about, t.onboardingReplayTitle(), Route::Onboarding, {}}}) {
    SCOPED_TRACE(k.title.toStdString());
    for (bool refused : {false, true}) {
      FakeRouter router;
      if (refused) router.refused.insert(k.route);
      AppContext app;
      app.router = &router;
      auto c = std::make_shared<SettingsContext>(*testCallbacks());
      c->app = &app;
      SettingsPage* page = show(k.page(c, &router));
      QWidget* row = page->rowLabelled(k.title);
      if (refused) {
        EXPECT_EQ(row, nullptr);
      } else if (row) {
        QTest::mouseClick(row, Qt::LeftButton);
        EXPECT_EQ(router.of(k.route), QList<QStringList>{k.args});
      } else {
        ADD_FAILURE() << "no row";
      }
      nav->setRoot(new QWidget);  // the page goes before its router
      settle(10);
    }
  }
}

TEST_F(SettingsRows, ThemeChosenOnThePageRecoloursItsRows) {
  // As the application's root does: the theme follows the setting at once.
  QObject::connect(&settings(), &UserSettings::changed, window.get(), [this] {
    Theme::apply(qApp, ColorScheme::fromSeed(Theme::seed(),
                                             Theme::brightnessForMode(settings().themeMode())));
    for (QWidget* w : window->findChildren<QWidget*>()) w->update();
  });
  nav->setRoot(new SettingsScreen(*testCallbacks()));
  QApplication::setActiveWindow(window.get());
  const SettingsPageSpec spec = SettingsScreen::generalPage(testCallbacks());
  auto* page = new SettingsPage(spec.title, spec.rows());
  nav->push(page);
  for (int i = 0; i < 8; ++i) {
    // Hovered, focused and clicked as a pointer does; the row it sits in is made anew after.
    const auto segments = [page] { return rowOf<SettingChoiceRow>(page, l10n().settingsTheme())->segments(); };
    const QPoint at = segments()->segmentRect(i % 2 ? 1 : 2).center();
    QTest::mouseMove(segments(), at);
    segments()->setFocus();
    QTest::mouseClick(segments(), Qt::LeftButton, {}, at);
    EXPECT_EQ(settings().themeMode(), i % 2 ? QStringLiteral("light") : QStringLiteral("dark"));
    settle(i % 3 == 0 ? 0 : 30);
  }
  settle(50);
  // The rows take the theme's colours: the muted subtitle and the marker's icon follow it.
  auto* tint = rowOf<SwitchTile>(page, l10n().settingsAlwaysOnTopTitle());
  ASSERT_TRUE(tint);
  QLabel* subtitle = tint->findChildren<QLabel*>().value(1);
  ASSERT_TRUE(subtitle);
  EXPECT_EQ(settings().themeMode(), QStringLiteral("light"));
  EXPECT_EQ(subtitle->palette().color(subtitle->foregroundRole()), Theme::current().onSurfaceVariant);
  Theme::apply(qApp, ColorScheme::fromSeed(Theme::seed(), Brightness::Dark));
  EXPECT_EQ(subtitle->palette().color(subtitle->foregroundRole()), Theme::current().onSurfaceVariant);
}

// The transition chooser by the keys alone: Return on its row opens it on the pattern in use;
// a pick or Escape closes it, and the keys are back on the row either way.
TEST_F(SettingsRows, TransitionChooserGivesTheKeysBackToItsRow) {
  settings().setPmTransition(0);
  SettingsPage* page = showRows(settingspages::projectMPage(testCallbacks()));
  auto* style = rowOf<SettingsTile>(page, l10n().settingsPmTransitionStyle());
  ASSERT_TRUE(style);
  struct Step {
    QList<Qt::Key> keys;
    int stored;
  };
  for (const Step& step : {Step{{Qt::Key_Down, Qt::Key_Space}, 1}, Step{{Qt::Key_Escape}, 1}}) {
    style->setFocus(Qt::TabFocusReason);
    QTest::keyClick(style, Qt::Key_Return);
    ASSERT_TRUE(settleUntil([] { return openDialog(QStringLiteral("choice-dialog")) != nullptr; }));
    QDialog* dialog = openDialog(QStringLiteral("choice-dialog"));
    for (Qt::Key key : step.keys) QTest::keyClick(dialog->focusWidget(), key);
    ASSERT_TRUE(settleUntil([] { return openDialog(QStringLiteral("choice-dialog")) == nullptr; }));
    settle(50);  // the window system's word on which window is active comes after the close
    EXPECT_EQ(settings().pmTransition(), step.stored);
    EXPECT_EQ(QApplication::focusWidget(), style) << "the keys did not come back to the row";
  }
}

// The pattern-view and projectM pages set a switch's reset marker right after its title; the
// other pages lead the row with it.
TEST_F(SettingsRows, PatternAndProjectMSwitchesShowTheirMarkerAfterTheTitle) {
  settings().setPatternSmoothScroll(false);
  settings().setPmHardcut(true);
  settings().setQueuePrefetchAll(true);
  const AppLocalizations& t = l10n();
  struct Case {
    SettingsPageSpec page;
    QString title;
    bool afterTitle;
  };
  const Case cases[] = {
      {settingspages::patternPage(), t.patternSmoothScroll(), true},
      {settingspages::projectMPage(testCallbacks()), QStringLiteral("Hardcut"), true},
      {SettingsScreen::playbackPage(), t.settingsQueuePrefetchTitle(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    SettingsPage* page = showRows(c.page);
    auto* tile = rowOf<SwitchTile>(page, c.title);
    ASSERT_TRUE(tile);
    auto* dot = tile->findChild<ResetDot*>();
    QLabel* title = nullptr;
    for (QLabel* l : tile->findChildren<QLabel*>())
      if (l->text() == c.title) title = l;
    ASSERT_TRUE(dot && title);
    ASSERT_TRUE(dot->isVisible());
    const QRect d(dot->mapTo(tile, QPoint()), dot->size());
    const QRect words(title->mapTo(tile, QPoint()),
                      QSize(title->fontMetrics().horizontalAdvance(c.title), title->height()));
    if (c.afterTitle) {
      EXPECT_GE(d.left(), words.right());
      EXPECT_LT(d.left() - words.right(), 24) << "the marker is not beside the title";
    } else {
      EXPECT_LT(d.right(), words.left());
    }
  }
}
