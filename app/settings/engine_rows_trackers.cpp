// The option pages of the tracker and Amiga engines: libopenmpt, libxmp, UADE and Highly
// Experimental (PlayStation PSF).

#include <cmath>

#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "settings/engine_option_rows.h"
#include "settings/engine_pages.h"
#include "settings/engine_row_formats.h"

using US = UserSettings;
using namespace rows;

namespace enginepages {

using E = EngineSetting;

namespace {

// Panning's amount shows while panning is on (on when nothing is stored); gain's only while
// gain is stored as on.
bool uadePanOn(const US& s) { return s.uadePanEnabled(); }
bool uadeGainOn(const US& s) { return s.uadeGainEnabled(); }

// Pairs the values with the texts by position, so the caller gives them from no interpolation
// upwards and passes at most four, the number of texts. Each engine has its own numbering: {1, 2,
// 4, 8} stores 4 for cubic, {0, 1, 2} stores 2 and offers no sinc.
std::vector<ChoiceOption> interpolations(std::initializer_list<qint64> values) {
  const RowText texts[] = {L10N(settingsInterpNone), L10N(settingsInterpLinear),
                           L10N(settingsInterpCubic), L10N(settingsInterpSinc)};
  std::vector<ChoiceOption> out;
  int i = 0;
  for (qint64 v : values) out.emplace_back(v, texts[i++]);
  return out;
}

}  // namespace

// The two sliders need different formats because their settings use different scales: master
// volume is a fraction, where 0.7 reads 70%, while stereo separation is already in percent, where
// 70 reads 70%.
RowList openmptRows(const SettingsContext&) {
  return {
      engineReset("openmpt"),
      slider(E::omptMasterVolume, &engineformat::percentOfValue),
      choice(E::omptAmigaFilter, {{qint64(0), L10N(settingsOff)},
              ChoiceOption::named(qint64(1), QStringLiteral("A500")),
              ChoiceOption::named(qint64(2), QStringLiteral("A1200"))}, ChoiceStyle::DropDown),
      // Filter lengths, not indexes.
      choice(E::omptInterpolation, interpolations({1, 2, 4, 8}), ChoiceStyle::DropDown),
      slider(E::omptStereoSep, &engineformat::percent),
      gap(8),
  };
}

// Amplification is stored as a power of two, so a slider value of 2 reads "×4". Volume and
// separation are both in percent here, unlike the volume on the libopenmpt page.
RowList xmpRows(const SettingsContext&) {
  std::vector<ChoiceOption> interp = interpolations({0, 1, 2});  // indexes here
  return {
      engineReset("xmp"),
      choice(E::xmpInterpolation, interp, ChoiceStyle::DropDown),
      slider(E::xmpStereoSep, &engineformat::percent),
      slider(E::xmpMasterVolume, &engineformat::percent),
      slider(E::xmpAmplify, &engineformat::timesPowerOfTwo),
      toggle(E::xmpDspLowpass),
      toggle(E::xmpAmigaMixer),
      gap(8),
  };
}

// The panning and gain amounts follow their switches and are hidden while those are off; both are
// fractions shown as percentages.
RowList uadeRows(const SettingsContext&) {
  return {
      engineReset("uade"),
      toggle(E::uadePostfx, L10N(settingsUadePostfxSubtitle)),
      toggle(E::uadePanEnabled),
      slider(E::uadePanValue, &engineformat::percentOfValue)
          .when(&uadePanOn),
      toggle(E::uadeHeadphones),
      choice(E::uadeLed, {{qint64(0), L10N(settingsUadeLedAuto)},
              {qint64(1), L10N(settingsUadeLedOn)},
              {qint64(2), L10N(settingsUadeLedOff)}}, ChoiceStyle::DropDown),
      choice(E::uadeFilterType, {ChoiceOption::named(qint64(0), QStringLiteral("Amiga 500")),
              ChoiceOption::named(qint64(1), QStringLiteral("Amiga 1200")),
              {qint64(2), L10N(settingsNone)}}, ChoiceStyle::DropDown),
      toggle(E::uadeGainEnabled),
      slider(E::uadeGainValue, &engineformat::percentOfValue)
          .when(&uadeGainOn),
      help(L10N(settingsAppliedLive)),
      gap(8),
  };
}

// Two independent switches, neither of which hides the other.
RowList highlyExpRows(const SettingsContext&) {
  return {
      engineReset("he"),
      toggle(E::heSpuMain),
      toggle(E::heSpuReverb),
      help(L10N(settingsAppliedLive)),
      gap(8),
  };
}

}  // namespace enginepages
