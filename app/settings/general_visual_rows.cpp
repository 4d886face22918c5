// The General and Visualization sections.

#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "settings/setting_formats.h"
#include "settings/settings_icons.h"
#include "settings/settings_page.h"
#include "settings/settings_screen.h"
#include "settings/settings_sections.h"

using US = UserSettings;
using namespace rows;

namespace settingspages {

namespace {

// Finds the label by a plain search for the id. An id that none of the tabs on offer has falls
// back to the first tab's label, so the row still names a tab; with no tabs at all the answer is
// an empty string.
QString launchTabLabel(const SettingsContext& c, const QString& id) {
  for (const LaunchTabChoice& t : c.launchTabs)
    if (t.id == id) return t.label;
  return c.launchTabs.isEmpty() ? QString() : c.launchTabs.first().label;
}

}  // namespace

// Reads the context at two moments. alwaysOnTop and the route are asked once, while the list is
// built, so a later change of either shows only in a newly built list. The launch tabs are read
// through the shared pointer when the row is refreshed or pressed.
RowList general(std::shared_ptr<const SettingsContext> callbacks) {
  // Each row joins a key to a getter and a setter of the store. The unary plus before the two
  // lambdas turns them into plain function pointers of one type, which the conditional operator
  // needs, as two lambdas never share a type. This works only while they capture nothing, so the
  // window's answer is settled here and not in the condition.
  RowList r = {
      sectionReset("general"),
      choice("themeMode", L10N(settingsTheme), choice<&US::themeMode, &US::setThemeMode>(),
             {{QStringLiteral("system"), L10N(settingsAuto), SettingsIcon::Contrast},
              {QStringLiteral("light"), L10N(settingsThemeLight), SettingsIcon::Sun},
              {QStringLiteral("dark"), L10N(settingsThemeDark), SettingsIcon::Moon}}),
      // Only where the window can be kept on top (the window's control answered at start-up).
      toggle("windowAlwaysOnTop", L10N(settingsAlwaysOnTopTitle), L10N(settingsAlwaysOnTopSubtitle),
             flag<&US::windowAlwaysOnTop, &US::setWindowAlwaysOnTop>())
          .when(callbacks->alwaysOnTop ? +[](const US&) { return true; }
                                       : +[](const US&) { return false; }),
      toggle("artworkTintedPlayer", L10N(settingsArtworkTintTitle), L10N(settingsArtworkTintSubtitle),
             flag<&US::artworkTintedPlayer, &US::setArtworkTintedPlayer>()),
      toggle("glassEffect", L10N(settingsGlassEffectTitle), L10N(settingsGlassEffectSubtitle),
             flag<&US::glassEffect, &US::setGlassEffect>()),
  };
  // A null router means no tile. The tile's action keeps the bare pointer, so the router has to
  // outlive the rows made from this list.
  if (Router* router = callbacks->route(Route::HomeSectionsOrder)) {
    r.push_back(tile(SettingsIcon::Reorder, L10N(homeSectionsOrderSettings),
                     L10N(homeSectionsOrderSubtitle),
                     [router](QWidget* row) { router->openHomeSectionsOrder(row); }));
  }
  // The action holds the shared pointer by value, which keeps the context alive as long as the row
  // can be pressed, even after the caller has let go of its own.
  RowSpec launch = tile(SettingsIcon::Window, L10N(settingsLaunchTab), {}, [callbacks](QWidget* row) {
    pickLaunchTab(row, callbacks->launchTabs);
  });
  // The subtitle is worked out from the settings it is given, so it follows a newly picked tab
  // without a new list. It has to be set before push_back, which copies the spec: a change to
  // launch after that would not reach the list.
  launch.dynamicSubtitle = [callbacks](const US& s) { return launchTabLabel(*callbacks, s.launchTab()); };
  r.push_back(launch);
  return r;
}

// Builds the section as one flat list, in which a subheader starts each group. The context is not
// read here, only handed on to the projectM page. Texts taken from t, such as the frame rates, are
// made now, with the list.
RowList visualisation(std::shared_ptr<const SettingsContext> c) {
  const AppLocalizations& t = l10n();
  std::vector<ChoiceOption> palettes;
  // The position of a name is the value that gets stored: Synthwave stands at index 3, so choosing
  // it sets notePalette to 3. Moving names around would give a stored number another label. The
  // count of 9 stands here and again in the loop, and both have to change with the list.
  const char* const paletteNames[9] = {"Cyberpunk", "Retro",   "Pastel", "Synthwave", "Classic",
                                       "Vibrant",   "Spring", "Arcade", "Candy"};
  for (int i = 0; i < 9; ++i)
    palettes.push_back(ChoiceOption::named(qint64(i), QString::fromLatin1(paletteNames[i]), i));
  // Makes a new vector for each of the three rows that offer this pair: the voice name source, the
  // note colours and the piano colours. They share the labels and the values 0 and 1, but each
  // stores its choice in a setting of its own.
  const auto byVoiceOrInstrument = [] {
    return std::vector<ChoiceOption>{{qint64(0), L10N(settingsPianoColorVoice)},
                                     {qint64(1), L10N(settingsPianoColorInstrument)}};
  };
  // An option's value has the type of its setting: qint64 for numbers, bool for the stereo and
  // note box choices. The three stereo colour rows all test stereoBicolor, the mono one negated,
  // so either left and right show or mono alone. A slider's last number is its count of steps:
  // line thickness runs from 0.5 to 3.0 in 25 steps, so 2.5 / 25 = 0.1 each, and artwork opacity
  // from 0 to 1 in 20 steps of 0.05.
  return {
      sectionReset("visualisation"),
      subHeader(L10N(settingsVizAll)),
      toggle("showVisualizer", L10N(settingsStartInVizTitle), L10N(settingsStartInVizSubtitle),
             flag<&US::showVisualizer, &US::setShowVisualizer>()),
      toggle("vizKeepAwake", L10N(settingsKeepAwakeTitle), L10N(settingsKeepAwakeSubtitle),
             flag<&US::vizKeepAwake, &US::setVizKeepAwake>()),
      choice("vizMaxFps", L10N(settingsVizFrameRate), choice<&US::vizMaxFps, &US::setVizMaxFps>(),
             {ChoiceOption::named(qint64(30), t.settingsValueFps(30)),
              ChoiceOption::named(qint64(60), t.settingsValueFps(60)),
              {qint64(0), L10N(settingsVizFrameRateScreen)}},
             ChoiceStyle::DropDown),
      sliderTile("vizArtworkOpacity", L10N(settingsArtworkOpacity),
             number<&US::vizArtworkOpacity, &US::setVizArtworkOpacity>(), 0, 1, 20,
             &settingformat::percent),
      subHeader(L10N(settingsVizScopes)),
      slider("vizLineThickness", L10N(settingsLineThickness),
             number<&US::vizLineThickness, &US::setVizLineThickness>(), 0.5, 3.0, 25,
             &settingformat::times1),
      choice("crtSpeedLevel", L10N(settingsCrtSpeed), choice<&US::crtSpeedLevel, &US::setCrtSpeedLevel>(),
             {{qint64(0), L10N(settingsOff)}, {qint64(1), L10N(settingsLevelLow)},
              {qint64(2), L10N(settingsLevelHigh)}}),
      subHeader(L10N(settingsStereo)),
      choice("stereoBicolor", L10N(settingsStereoColors), choice<&US::stereoBicolor, &US::setStereoBicolor>(),
             {{false, L10N(settingsStereoMono)}, {true, L10N(settingsStereoBi)}}),
      color("stereoLeftColor", L10N(settingsStereoLeftColor),
            number<&US::stereoLeftColor, &US::setStereoLeftColor>())
          .when([](const US& s) { return s.stereoBicolor(); }),
      color("stereoRightColor", L10N(settingsStereoRightColor),
            number<&US::stereoRightColor, &US::setStereoRightColor>())
          .when([](const US& s) { return s.stereoBicolor(); }),
      color("stereoMonoColor", L10N(settingsStereoMonoColor),
            number<&US::stereoMonoColor, &US::setStereoMonoColor>())
          .when([](const US& s) { return !s.stereoBicolor(); }),
      subHeader(L10N(playerVoices)),
      toggle("vizVoiceGrid", L10N(settingsVoiceGridTitle), L10N(settingsVoiceGridSubtitle),
             flag<&US::vizVoiceGrid, &US::setVizVoiceGrid>()),
      toggle("vizVoiceNames", L10N(settingsVoiceNamesTitle), L10N(settingsVoiceNamesSubtitle),
             flag<&US::vizVoiceNames, &US::setVizVoiceNames>()),
      choice("vizVoiceNameSource", L10N(settingsVoiceNamesTitle),
             choice<&US::vizVoiceNameSource, &US::setVizVoiceNameSource>(), byVoiceOrInstrument()),
      color("scopeColor", L10N(settingsScopeVoiceColor), number<&US::scopeColor, &US::setScopeColor>()),
      subHeader(L10N(vizNotes)),
      choice("notePalette", L10N(settingsNotePalette), choice<&US::notePalette, &US::setNotePalette>(),
             palettes, ChoiceStyle::DropDown),
      choice("noteBoxStyle", L10N(settingsNoteBoxStyle), choice<&US::noteBoxStyle, &US::setNoteBoxStyle>(),
             {{false, L10N(settingsNoteStyleFlat)}, {true, L10N(settingsNoteStyleBox)}}),
      choice("noteColorMode", L10N(settingsPianoColor), choice<&US::noteColorMode, &US::setNoteColorMode>(),
             byVoiceOrInstrument()),
      subHeader(L10N(vizPiano)),
      choice("pianoMode", L10N(settingsPianoMode), choice<&US::pianoMode, &US::setPianoMode>(),
             {{qint64(0), L10N(settingsPianoModeRoll)}, {qint64(1), L10N(settingsPianoModeFalling)}}),
      choice("pianoColorMode", L10N(settingsPianoColor), choice<&US::pianoColorMode, &US::setPianoColorMode>(),
             byVoiceOrInstrument()),
      labelledSwitch("pianoGlow", L10N(settingsPianoGlow), flag<&US::pianoGlow, &US::setPianoGlow>()),
      labelledSwitch("pianoLighting", L10N(settingsPianoLighting),
                     flag<&US::pianoLighting, &US::setPianoLighting>()),
      labelledSwitch("pianoVoiceNames", L10N(settingsPianoVoiceNames),
                     flag<&US::pianoVoiceNames, &US::setPianoVoiceNames>()),
      subHeader(L10N(vizSpectrum)),
      choice("spectrumPalette", L10N(settingsSpectrumMode),
             choice<&US::spectrumPalette, &US::setSpectrumPalette>(),
             {{qint64(0), L10N(settingsSpectrumModeStandard)},
              {qint64(1), L10N(settingsSpectrumModeColored)},
              {qint64(2), L10N(settingsSpectrumModeBeam)},
              {qint64(3), L10N(settingsSpectrumModeLine)},
              {qint64(4), L10N(settingsSpectrumModeRing)}},
             ChoiceStyle::ScrollingSegmented),
      subHeader(L10N(settingsPatternTitle)),
      tile(SettingsIcon::Grid, L10N(settingsPatternTitle), L10N(settingsPatternSubtitle),
           [](QWidget* row) { openSettingsPage(row, patternPage()); }),
      subHeader(RowText::same("projectM")),
      tile(SettingsIcon::Sparkle, L10N(settingsProjectMTitle), L10N(settingsProjectMSubtitle),
           [c](QWidget* row) { openSettingsPage(row, projectMPage(c)); }),
  };
}

}  // namespace settingspages
