// The Playback section and the pattern-view and projectM pages.

#include <QCoreApplication>

#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "settings/choice_dialog.h"
#include "settings/setting_formats.h"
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
bool loopModeOn(const US& s) { return s.stringValue(QStringLiteral("playback.force_loop_mode")) == QLatin1String("on"); }
bool fadeoutOn(const US& s) { return s.forceFadeoutEnabled(); }
bool blendOn(const US& s) { return s.pmBlend(); }

void openPresets(QWidget* from, int tab) {
  if (SettingsHooks::openPresetScreen) SettingsHooks::openPresetScreen(from, tab);
}

}  // namespace

RowList playback() {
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
      toggle("cdRipDeclick", L10N(settingsCdRipDeclickTitle), L10N(settingsCdRipDeclickSubtitle),
             flag<&US::cdRipDeclick, &US::setCdRipDeclick>()),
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

SettingsPageSpec patternPage() {
  return {l10n().settingsPatternTitle(), [] {
            std::vector<ChoiceOption> palettes;
            const QList<PatternPalette>& all = PatternPalette::all();
            for (int i = 0; i < all.size(); ++i) palettes.push_back(ChoiceOption::named(qint64(i), all[i].name));
            return RowList{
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
            };
          }};
}

SettingsPageSpec projectMPage() {
  return {QStringLiteral("projectM"), [] {
            RowList r = {sectionReset("projectm"), subHeader(L10N(settingsPmPresets))};
            // The preset manager comes with the visualizers' presets; without it, no entries.
            if (SettingsHooks::openPresetScreen) {
              r.push_back(tile(SettingsIcon::Sparkle, L10N(pmManagePresets), {},
                               [](QWidget* row) { openPresets(row, 0); }));
              RowSpec slow = tile(SettingsIcon::Hourglass, {}, L10N(settingsPmSlowPresetsSubtitle),
                                  [](QWidget* row) { openPresets(row, 4); });
              slow.dynamicTitle = [](const US& s) {
                return l10n().settingsPmSlowPresets(int(s.pmSlowPresets().size()));
              };
              r.push_back(slow.when([](const US& s) { return !s.pmSlowPresets().isEmpty(); }));
            }
            const RowList rest = {
                toggle("pmRandom", L10N(settingsPmRandomNext), L10N(settingsPmRandomNextSubtitle),
                       flag<&US::pmRandomNext, &US::setPmRandomNext>()),
                toggle("pmLockPreset", L10N(settingsPmLockPreset), L10N(settingsPmLockPresetSubtitle),
                       flag<&US::pmLockPreset, &US::setPmLockPreset>()),
                slider("pmPresetDuration", L10N(settingsPmPresetDuration),
                       number<&US::pmPresetDuration, &US::setPmPresetDuration>(), 3, 60, 57,
                       &settingformat::wholeSeconds),
                // The projectM library this system packages has neither transition styles nor strict
                // preset loading: their keys are kept, their rows would do nothing.
                subHeader(L10N(settingsPmTransitions)),
                toggle("pmBlend", L10N(settingsPmBlend), L10N(settingsPmBlendSubtitle),
                       flag<&US::pmBlend, &US::setPmBlend>()),
                slider("pmBlendTime", L10N(settingsFadeoutDuration),
                       number<&US::pmBlendTime, &US::setPmBlendTime>(), 0.5, 10, 19,
                       &settingformat::tenthSeconds)
                    .when(&blendOn),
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
            };
            r.insert(r.end(), rest.begin(), rest.end());
            return r;
          }};
}

}  // namespace settingspages
