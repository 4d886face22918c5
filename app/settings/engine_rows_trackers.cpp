// The option pages of the tracker and Amiga engines: libopenmpt, libxmp, UADE and Highly
// Experimental (PlayStation PSF).

#include <cmath>

#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "settings/engine_pages.h"
#include "settings/engine_row_formats.h"

using US = UserSettings;
using namespace rows;

namespace enginepages {

namespace {

// Panning's amount shows while panning is on (on when nothing is stored); gain's only while
// gain is stored as on.
bool uadePanOn(const US& s) { return s.uadePanEnabled(); }
bool uadeGainOn(const US& s) { return s.uadeGainEnabled(); }

std::vector<ChoiceOption> interpolations(std::initializer_list<qint64> values) {
  const RowText texts[] = {L10N(settingsInterpNone), L10N(settingsInterpLinear),
                           L10N(settingsInterpCubic), L10N(settingsInterpSinc)};
  std::vector<ChoiceOption> out;
  int i = 0;
  for (qint64 v : values) out.emplace_back(v, texts[i++]);
  return out;
}

}  // namespace

RowList openmptRows() {
  return {
      engineReset("openmpt"),
      slider("omptMasterVolume", L10N(settingsMasterVolume),
             number<&US::omptMasterVolume, &US::setOmptMasterVolume>(), 0.1, 2.0, 19,
             &engineformat::percentOfValue),
      choice("omptAmigaFilter", L10N(settingsAmigaFilter),
             choice<&US::omptAmigaFilter, &US::setOmptAmigaFilter>(),
             {{qint64(0), L10N(settingsOff)},
              ChoiceOption::named(qint64(1), QStringLiteral("A500")),
              ChoiceOption::named(qint64(2), QStringLiteral("A1200"))},
             ChoiceStyle::DropDown),
      // Filter lengths, not indexes.
      choice("omptInterpolation", L10N(settingsInterpolation),
             choice<&US::omptInterpolation, &US::setOmptInterpolation>(),
             interpolations({1, 2, 4, 8}), ChoiceStyle::DropDown),
      slider("omptStereoSep", L10N(settingsStereoSeparation),
             number<&US::omptStereoSep, &US::setOmptStereoSep>(), 0, 200, 20,
             &engineformat::percent),
      gap(8),
  };
}

RowList xmpRows() {
  std::vector<ChoiceOption> interp = interpolations({0, 1, 2});  // indexes here
  return {
      engineReset("xmp"),
      choice("xmpInterpolation", L10N(settingsInterpolation),
             choice<&US::xmpInterpolation, &US::setXmpInterpolation>(), interp,
             ChoiceStyle::DropDown),
      slider("xmpStereoSep", L10N(settingsStereoSeparation),
             number<&US::xmpStereoSep, &US::setXmpStereoSep>(), 0, 100, 20, &engineformat::percent),
      slider("xmpMasterVolume", L10N(settingsMasterVolume),
             number<&US::xmpMasterVolume, &US::setXmpMasterVolume>(), 0, 200, 20,
             &engineformat::percent),
      slider("xmpAmplify", L10N(settingsAmplification),
             number<&US::xmpAmplify, &US::setXmpAmplify>(), 0, 3, 3,
             &engineformat::timesPowerOfTwo),
      toggle("xmpDspLowpass", L10N(settingsLowpassFilter), {},
             flag<&US::xmpDspLowpass, &US::setXmpDspLowpass>()),
      toggle("xmpAmigaMixer", L10N(settingsAmigaFilter), {},
             flag<&US::xmpAmigaMixer, &US::setXmpAmigaMixer>()),
      gap(8),
  };
}

RowList uadeRows() {
  return {
      engineReset("uade"),
      toggle("uadePostfx", L10N(settingsUadePostfx), L10N(settingsUadePostfxSubtitle),
             flag<&US::uadePostfx, &US::setUadePostfx>()),
      toggle("uadePanEnabled", L10N(settingsUadePan), {},
             flag<&US::uadePanEnabled, &US::setUadePanEnabled>()),
      slider("uadePanValue", L10N(settingsUadePanValue),
             number<&US::uadePanValue, &US::setUadePanValue>(), 0, 1, 20,
             &engineformat::percentOfValue)
          .when(&uadePanOn),
      toggle("uadeHeadphones", L10N(settingsUadeHeadphones), {},
             flag<&US::uadeHeadphones, &US::setUadeHeadphones>()),
      choice("uadeLed", L10N(settingsUadeLed), choice<&US::uadeLed, &US::setUadeLed>(),
             {{qint64(0), L10N(settingsUadeLedAuto)},
              {qint64(1), L10N(settingsUadeLedOn)},
              {qint64(2), L10N(settingsUadeLedOff)}},
             ChoiceStyle::DropDown),
      choice("uadeFilterType", L10N(settingsUadeFilterType),
             choice<&US::uadeFilterType, &US::setUadeFilterType>(),
             {ChoiceOption::named(qint64(0), QStringLiteral("Amiga 500")),
              ChoiceOption::named(qint64(1), QStringLiteral("Amiga 1200")),
              {qint64(2), L10N(settingsNone)}},
             ChoiceStyle::DropDown),
      toggle("uadeGainEnabled", L10N(settingsUadeGain), {},
             flag<&US::uadeGainEnabled, &US::setUadeGainEnabled>()),
      slider("uadeGainValue", L10N(settingsUadeGainValue),
             number<&US::uadeGainValue, &US::setUadeGainValue>(), 0, 1, 20,
             &engineformat::percentOfValue)
          .when(&uadeGainOn),
      help(L10N(settingsAppliedLive)),
      gap(8),
  };
}

RowList highlyExpRows() {
  return {
      engineReset("he"),
      toggle("heSpuMain", L10N(settingsHeSpuMain), {}, flag<&US::heSpuMain, &US::setHeSpuMain>()),
      toggle("heSpuReverb", L10N(settingsHeSpuReverb), {},
             flag<&US::heSpuReverb, &US::setHeSpuReverb>()),
      help(L10N(settingsAppliedLive)),
      gap(8),
  };
}

}  // namespace enginepages
