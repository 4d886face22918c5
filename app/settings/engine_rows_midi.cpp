// The option pages of the MIDI synthesisers: the sound-font page (FluidLite) with its font
// picker, and the MT-32 emulation (Munt) with its ROM files.

#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "settings/engine_pages.h"
#include "settings/engine_row_formats.h"
#include "settings/mt32_panel.h"
#include "settings/soundfont_picker.h"

using US = UserSettings;
using namespace rows;

namespace enginepages {

RowList midiRows() {
  return {
      engineReset("midi"),  // the chosen font is in no group: it stays
      custom([](QWidget* parent) -> QWidget* { return new SoundfontPicker(parent); }),
      custom([](QWidget* parent) { return rowwidgets::divider(parent, 1, 16); }),
      slider("midiGain", L10N(settingsMasterVolume), number<&US::midiGain, &US::setMidiGain>(), 0.1,
             1.0, 18, &engineformat::percentOfValue),
      slider("midiPolyphony", L10N(settingsPolyphony),
             number<&US::midiPolyphony, &US::setMidiPolyphony>(), 32, 256, 28,
             &engineformat::whole),
      // 7, not 8 as on the libopenmpt page.
      choice("midiInterp", L10N(settingsInterpolation),
             choice<&US::midiInterp, &US::setMidiInterp>(),
             {{qint64(1), L10N(settingsInterpNone)},
              {qint64(2), L10N(settingsInterpLinear)},
              {qint64(4), L10N(settingsInterpCubic)},
              {qint64(7), L10N(settingsInterpSinc)}},
             ChoiceStyle::DropDown),
      toggle("midiReverb", L10N(settingsReverb), {}, flag<&US::midiReverb, &US::setMidiReverb>()),
      toggle("midiChorus", L10N(settingsChorus), {}, flag<&US::midiChorus, &US::setMidiChorus>()),
      toggle("midiMt32ToGm", L10N(settingsMidiMt32ToGm), L10N(settingsMidiMt32ToGmSubtitle),
             flag<&US::midiMt32ToGm, &US::setMidiMt32ToGm>()),
      gap(8),
  };
}

RowList mt32Rows() {
  return {
      custom([](QWidget* parent) -> QWidget* { return new Mt32RomsPanel(parent); }),
      choice("mt32Model", L10N(settingsMt32Model), choice<&US::mt32Model, &US::setMt32Model>(),
             {{qint64(0), L10N(settingsMt32ModelAuto)},
              ChoiceOption::named(qint64(1), QStringLiteral("MT-32")),
              ChoiceOption::named(qint64(2), QStringLiteral("CM-32L"))},
             ChoiceStyle::DropDownWide),
      labelledSwitch("mt32Reverb", L10N(settingsMt32Reverb),
                     flag<&US::mt32Reverb, &US::setMt32Reverb>()),
      slider("mt32Gain", L10N(settingsMasterVolume), number<&US::mt32Gain, &US::setMt32Gain>(),
             0.25, 3.0, 11, &engineformat::percentOfValue),
      engineReset("mt32"),  // last on this page
      gap(8),
  };
}

}  // namespace enginepages
