// The Playback section and the pattern-view and projectM pages.

#include <QCoreApplication>
#include <QLabel>
#include <array>

#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "settings/choice_dialog.h"
#include "settings/engine_option_rows.h"
#include "settings/setting_formats.h"
#include "settings/setting_rows.h"
#include "settings/settings_icons.h"
#include "settings/settings_page.h"
#include "settings/settings_sections.h"
#include "visualizers/pattern_palette.h"

using US = UserSettings;
using namespace rows;

namespace settingspages {

namespace {

// A stored flag that is absent counts as its default; the getters answer the same.
bool silenceSkipOn(const US& s) { return s.silenceSkipEnabled(); }
// True for the stored text "on" alone. "infinite" gives false, so the loop count slider shows only
// where a finite count applies. The text has to match the option value that playback() offers for
// forceLoopMode.
bool loopModeOn(const US& s) { return s.stringValue(QStringLiteral("playback.force_loop_mode")) == QLatin1String("on"); }
bool fadeoutOn(const US& s) { return s.forceFadeoutEnabled(); }
// Gates the blend time and the random switch of the projectM page; transitionStyleRow tests the
// same flag together with a second condition.
bool blendOn(const US& s) { return s.pmBlend(); }

// The cross-fade's patterns, by index; the same names in every language.
constexpr std::array<const char*, 23> kTransitionPatterns = {
    "Circle",  "Plasma",       "Simple blend",  "Sweep",  "Warp",   "Zoom blur",
    "Clock",   "Corner",       "Checker",       "Spiral", "Rhombus", "Nuclear clock",
    "Cross",   "Lines",        "Donuts",        "Bubbles", "Kaleidoscope", "Moebius",
    "Stars",   "Disco floor",  "Fire",          "Drain swirl", "Julia"};

// Valid indexes are 0 to 22: 0 gives Circle and 22 gives Julia. The -1 that stands for a random
// transition, and a number past the end, give an empty string. The size is cast to a signed type
// so that -1 compares as negative; against an unsigned size it would turn into a huge number.
QString transitionName(qint64 index) {
  return index >= 0 && index < qint64(kTransitionPatterns.size())
             ? QString::fromLatin1(kTransitionPatterns[size_t(index)])
             : QString();
}

// Asks for a pattern in a dialog and stores the answer when it comes. The items are added in the
// order of the name table, so the index the dialog returns is the very number to store.
void pickTransitionPattern(QWidget* from) {
  QList<ChoiceItem> items;
  for (const char* name : kTransitionPatterns) items.append({QString::fromLatin1(name), {}, 0});
  const US* s = US::instance();
  // Without a store, or with a random transition set, this is -1, which matches none of the items.
  const int current = s ? int(s->pmTransition()) : -1;
  // The answer comes later, by which time the row may be gone. The continuation therefore hangs on
  // the application object and not on the row, and uses nothing of it.
  ChoiceDialog::ask(from ? from->window() : nullptr, l10n().settingsPmTransitionStyle(), items,
                    current, ChoiceMark::Radio)
      .then(QCoreApplication::instance(), [](std::optional<int> chosen) {
        // The store is asked for again, because the pointer read before the dialog opened may no
        // longer hold. A dialog closed without a choice gives no value and leaves the setting as
        // it was.
        if (US* now = US::instance(); now && chosen) now->setPmTransition(*chosen);
      });
}

// "Transition style": the chosen pattern's name at the row's end, in the primary colour.
class TransitionStyleTile : public SettingsTile {
public:
  // The label starts empty and gets its text in refresh. It is a child of the tile, so the tile
  // deletes it.
  TransitionStyleTile(const RowSpec& spec, QWidget* parent) : SettingsTile(spec, parent) {
    name_ = new QLabel(this);
    name_->setTextFormat(Qt::PlainText);
    name_->setObjectName(QStringLiteral("transition-style-name"));
    rowwidgets::setTextRole(name_, QPalette::Link);
    setTrailing(name_);
  }
  // The name always comes from the store, never straight from the dialog: the picker sets
  // pmTransition, and the refresh that follows brings the new name here. The base class goes
  // first, as it does the tile's common part.
  void refresh(const US& s) override {
    SettingsTile::refresh(s);
    name_->setText(transitionName(s.pmTransition()));
    describe();
  }

private:
  QLabel* name_;
};

// These two pages set a row's reset marker beside its title, switches included.
RowList markersAfterTitles(RowList rows) {
  // Goes by reference, since the mark has to land in the list itself and not in a copy of the row.
  // Rows of other kinds pass through as they are.
  for (RowSpec& r : rows)
    if (r.kind == RowKind::Switch) r.markerAfterTitle = true;
  return rows;
}

// Starts from an ordinary tile, for its title and action, and then has it built as a
// TransitionStyleTile instead.
RowSpec transitionStyleRow() {
  RowSpec r = tile(0, L10N(settingsPmTransitionStyle), {}, &pickTransitionPattern, false);
  r.kind = RowKind::Custom;
  // The lambda's copy of r is taken before make is assigned, so the spec does not contain itself.
  // Changes made to r after this line do not reach the tile: the condition added below is in the
  // returned spec, not in the one the tile holds.
  r.make = [r](QWidget* parent) -> QWidget* { return new TransitionStyleTile(r, parent); };
  // Two conditions have to hold: blending is on and a fixed pattern is set. With pmTransition at
  // -1 the row is hidden; switching random off stores 0, and the row appears with Circle.
  return r.when([](const US& s) { return s.pmBlend() && s.pmTransition() >= 0; });
}

}  // namespace

// Builds the section anew at each call and reads no setting while doing so: values and conditions
// are looked up later, through the getters and the functions given to when().
RowList playback() {
  // A slider's last number is its count of steps, so it has to change with the range. The default
  // track length covers 30 to 600 s in 57 steps, 570 / 57 = 10 s each; the fade-out 0 to 10 s in
  // 20 steps of 0.5 s; the silence delay 1 to 30 s in 29 steps of 1 s. Three sliders depend on the
  // row above them: the silence delay, the loop count and the fade-out time are shown only while
  // their condition holds, and hiding one leaves its stored value alone.
  return {
      sectionReset("playback"),
      toggle("notifyTrackChange", L10N(settingsNotifyTrackTitle), L10N(settingsNotifyTrackSubtitle),
             flag<&US::notifyTrackChange, &US::setNotifyTrackChange>()),
      subHeader(L10N(settingsCrossfade)),
      help(L10N(settingsCrossfadeHelp)),
      slider("crossfadeSecs", L10N(settingsCrossfade),
             number<&US::crossfadeSeconds, &US::setCrossfadeSeconds>(), 0, 8, 8,
             &settingformat::secondsOrOff),
      divider(),
      subHeader(L10N(settingsQueuePrefetchSection)),
      toggle("queuePrefetchAll", L10N(settingsQueuePrefetchTitle), L10N(settingsQueuePrefetchSubtitle),
             flag<&US::queuePrefetchAll, &US::setQueuePrefetchAll>()),
      divider(),
      subHeader(L10N(settingsCdRipDeclickSection)),
      toggle(EngineSetting::cdRipDeclick, L10N(settingsCdRipDeclickSubtitle)),
      divider(),
      subHeader(L10N(settingsSilenceDetection)),
      toggle("silenceSkip", L10N(settingsSilenceSkipTitle), L10N(settingsSilenceSkipSubtitle),
             flag<&US::silenceSkipEnabled, &US::setSilenceSkipEnabled>()),
      slider("silenceSkipSecs", L10N(settingsSilenceDelay),
             number<&US::silenceSkipSeconds, &US::setSilenceSkipSeconds>(), 1, 30, 29,
             &settingformat::wholeSeconds)
          .when(&silenceSkipOn),
      divider(),
      subHeader(L10N(settingsMinSubsongSection)),
      help(L10N(settingsMinSubsongHelp)),
      slider("minSubsongSecs", L10N(settingsMinSubsongTitle),
             number<&US::minSubsongSeconds, &US::setMinSubsongSeconds>(), 0, 10, 10,
             &settingformat::secondsOrOff),
      divider(),
      subHeader(L10N(settingsDefaultDuration)),
      help(L10N(settingsDefaultDurationHelp)),
      // Narrower than the store's 10 s to 1 h: a value outside shows as it is, the thumb at
      // the nearer end.
      slider("defaultTrackLength", L10N(settingsDefaultDuration),
             number<&US::defaultTrackLengthSeconds, &US::setDefaultTrackLengthSeconds>(), 30, 600,
             57, &settingformat::minutesSeconds),
      divider(),
      subHeader(L10N(settingsForcedLoopHeader)),
      help(L10N(settingsForcedLoopHelp)),
      choice("forceLoopMode", L10N(settingsForceLoopCount),
             choice<&US::forceLoopMode, &US::setForceLoopMode>(),
             {{QStringLiteral("off"), L10N(settingsOff)},
              {QStringLiteral("on"), L10N(settingsOn)},
              {QStringLiteral("infinite"), L10N(settingsInfinite)}},
             ChoiceStyle::DropDown),
      slider("loopCount", L10N(settingsLoopCount), number<&US::loopCount, &US::setLoopCount>(), 0,
             16, 16, &settingformat::whole)
          .when(&loopModeOn),
      toggle("forceFadeout", L10N(settingsForceFadeout), {},
             flag<&US::forceFadeoutEnabled, &US::setForceFadeoutEnabled>()),
      slider("fadeoutSecs", L10N(settingsFadeoutDuration),
             number<&US::fadeoutSeconds, &US::setFadeoutSeconds>(), 0, 10, 20,
             &settingformat::tenthSeconds)
          .when(&fadeoutOn),
      gap(8),
  };
}

// Returns the page's title, read now, and a function that makes the rows when it is called. The
// function captures nothing, so it can run long after this call.
SettingsPageSpec patternPage() {
  return {l10n().settingsPatternTitle(), [] {
            std::vector<ChoiceOption> palettes;
            const QList<PatternPalette>& all = PatternPalette::all();
            // A palette's position in PatternPalette::all() is the value that patternPalette
            // stores: choosing the third one stores 2. Changing the order of that list would
            // change what a stored number means.
            for (int i = 0; i < all.size(); ++i) palettes.push_back(ChoiceOption::named(qint64(i), all[i].name));
            // Most switches here bind a flag directly, but patternScrollMode is a number: on
            // stores 1, off stores 0, and a value other than 1 reads as off. The size slider
            // covers 0.15 to 2.0 in 185 steps, 1.85 / 185 = 0.01 each, which fits a text with two
            // decimals.
            return markersAfterTitles({
                sectionReset("pattern"),
                choice("patternPalette", L10N(patternColorScheme),
                       choice<&US::patternPalette, &US::setPatternPalette>(), palettes,
                       ChoiceStyle::DropDown),
                choice("patternColumns", L10N(patternColumns),
                       choice<&US::patternColumns, &US::setPatternColumns>(),
                       {{qint64(0), L10N(patternColumnsAll)},
                        {qint64(1), L10N(patternColumnsNoteInstr)},
                        {qint64(2), L10N(patternColumnsNote)}},
                       ChoiceStyle::DropDown),
                slider("patternSize", L10N(patternSize),
                       number<&US::patternSize, &US::setPatternSize>(), 0.15, 2.0, 185,
                       &settingformat::times2),
                toggle("patternSmoothScroll", L10N(patternSmoothScroll), {},
                       flag<&US::patternSmoothScroll, &US::setPatternSmoothScroll>()),
                // Greyed, its value kept, while smooth scrolling is off.
                toggle("patternPinnedRow", L10N(patternPinnedRow), {},
                       flag<&US::patternPinnedRow, &US::setPatternPinnedRow>())
                    .enabledWhen([](const US& s) { return s.patternSmoothScroll(); }),
                toggle("patternScrollMode", L10N(patternScrollMode), {},
                       {[](const US& s) { return s.patternScrollMode() == 1; },
                        [](US& s, bool on) { s.setPatternScrollMode(on ? 1 : 0); }}),
                toggle("patternShowVolume", L10N(patternVolumeBars), {},
                       flag<&US::patternShowVolume, &US::setPatternShowVolume>()),
                toggle("patternOpaqueBg", L10N(patternOpaqueBg), L10N(patternOpaqueBgSubtitle),
                       flag<&US::patternOpaqueBg, &US::setPatternOpaqueBg>()),
                gap(24),
            });
          }};
}

SettingsPageSpec projectMPage(std::shared_ptr<const SettingsContext> c) {
  // The function holds the shared context by value, because it runs after projectMPage has
  // returned.
  return {QStringLiteral("projectM"), [c] {
            RowList r = {sectionReset("projectm"), subHeader(L10N(settingsPmPresets))};
            // The preset manager comes with the visualizers' presets; without it, no entries.
            if (Router* router = c->route(Route::Presets)) {
              // The route is looked up each time the rows are built, but the actions keep the bare
              // router pointer, so the router has to outlive the page's rows.
              r.push_back(tile(SettingsIcon::Sparkle, L10N(pmManagePresets), {},
                               [router](QWidget* row) { router->openPresetTab(row, 0); }));
              // The title is left empty here because it contains a count that changes;
              // dynamicTitle supplies it.
              RowSpec slow = tile(SettingsIcon::Hourglass, {}, L10N(settingsPmSlowPresetsSubtitle),
                                  [router](QWidget* row) { router->openPresetTab(row, 4); });
              // The count is read from the settings at hand, so the title follows the list of slow
              // presets as it grows or shrinks. It has to be set before the spec goes into the
              // list below.
              slow.dynamicTitle = [](const US& s) {
                return l10n().settingsPmSlowPresets(int(s.pmSlowPresets().size()));
              };
              // The row is hidden while the list of slow presets is empty, so it never shows a
              // count of zero.
              r.push_back(slow.when([](const US& s) { return !s.pmSlowPresets().isEmpty(); }));
            }
            // The rows that do not depend on the router. The random switch and the transition
            // style row share one number, pmTransition: below 0 means random, 0 and up is a
            // pattern's index. Switching random on stores -1 over the index, so with 14 (Donuts)
            // set, on and off again ends at 0 (Circle). Both rows also need blending to be on, as
            // does the blend time, which covers 0.5 to 10 s in 19 steps of 0.5 s. The two mesh
            // sliders move in whole numbers: 8 to 128 in 120 steps and 6 to 96 in 90.
            const RowList rest = {
                toggle("pmRandom", L10N(settingsPmRandomNext), L10N(settingsPmRandomNextSubtitle),
                       flag<&US::pmRandomNext, &US::setPmRandomNext>()),
                toggle("pmLockPreset", L10N(settingsPmLockPreset), L10N(settingsPmLockPresetSubtitle),
                       flag<&US::pmLockPreset, &US::setPmLockPreset>()),
                slider("pmPresetDuration", L10N(settingsPmPresetDuration),
                       number<&US::pmPresetDuration, &US::setPmPresetDuration>(), 3, 60, 57,
                       &settingformat::wholeSeconds),
                subHeader(L10N(settingsPmTransitions)),
                toggle("pmBlend", L10N(settingsPmBlend), L10N(settingsPmBlendSubtitle),
                       flag<&US::pmBlend, &US::setPmBlend>()),
                slider("pmBlendTime", L10N(settingsFadeoutDuration),
                       number<&US::pmBlendTime, &US::setPmBlendTime>(), 0.5, 10, 19,
                       &settingformat::tenthSeconds)
                    .when(&blendOn),
                toggle("pmTransition", L10N(settingsPmTransitionRandom),
                       L10N(settingsPmTransitionStyleSubtitle),
                       {[](const US& s) { return s.pmTransition() < 0; },
                        [](US& s, bool on) { s.setPmTransition(on ? -1 : 0); }})
                    .when(&blendOn),
                transitionStyleRow(),
                toggle("pmHardcut", RowText::same("Hardcut"), L10N(settingsPmHardcutSubtitle),
                       flag<&US::pmHardcut, &US::setPmHardcut>()),
                slider("pmHardcutTime", L10N(settingsPmHardcutTime),
                       number<&US::pmHardcutTime, &US::setPmHardcutTime>(), 0, 60, 60,
                       &settingformat::wholeSeconds)
                    .when([](const US& s) { return s.pmHardcut(); }),
                slider("pmHardcutSensitivity", L10N(settingsPmHardcutSensitivity),
                       number<&US::pmHardcutSensitivity, &US::setPmHardcutSensitivity>(), 0, 5, 50,
                       &settingformat::oneDecimal)
                    .when([](const US& s) { return s.pmHardcut(); }),
                subHeader(L10N(settingsPmRendering)),
                choice("pmQuality", L10N(settingsPmQuality), choice<&US::pmQuality, &US::setPmQuality>(),
                       {{qint64(0), RowText::same("Max")},
                        {qint64(1), RowText::same("1/2")},
                        {qint64(2), RowText::same("1/4")},
                        {qint64(3), RowText::same("1/8")}},
                       ChoiceStyle::DropDown),
                help(L10N(settingsPmQualitySubtitle)),
                slider("pmMeshX", RowText::same("Mesh X"), number<&US::pmMeshX, &US::setPmMeshX>(), 8,
                       128, 120, &settingformat::whole),
                slider("pmMeshY", RowText::same("Mesh Y"), number<&US::pmMeshY, &US::setPmMeshY>(), 6,
                       96, 90, &settingformat::whole),
                slider("pmBeatSensitivity", L10N(settingsPmBeatSensitivity),
                       number<&US::pmBeatSensitivity, &US::setPmBeatSensitivity>(), 0, 5, 50,
                       &settingformat::oneDecimal),
                toggle("pmAspectCorrection", L10N(settingsPmAspectRatio),
                       L10N(settingsPmAspectRatioSubtitle),
                       flag<&US::pmAspectRatio, &US::setPmAspectRatio>()),
                toggle("pmPermissive", L10N(settingsPmPermissive), L10N(settingsPmPermissiveSubtitle),
                       flag<&US::pmPermissive, &US::setPmPermissive>()),
            };
            // Appended after the optional preset entries, so those stay at the top, under their
            // own subheader.
            r.insert(r.end(), rest.begin(), rest.end());
            // The markers are set once both parts are joined; done earlier, the switches in the
            // second part would miss theirs.
            return markersAfterTitles(std::move(r));
          }};
}

}  // namespace settingspages
