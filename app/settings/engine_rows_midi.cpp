// The option pages of the MIDI synthesisers: the sound-font page (FluidLite) with its font
// picker, and the MT-32 emulation (Munt) with its ROM files.

#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "settings/engine_option_rows.h"
#include "settings/engine_pages.h"
#include "settings/engine_row_formats.h"
#include "settings/mt32_panel.h"
#include "settings/soundfont_picker.h"

using US = UserSettings;
using namespace rows;

namespace enginepages {

using E = EngineSetting;

RowList midiRows(const SettingsContext& c) {
  FilePicker* files = c.files();
  return {
      engineReset("midi"),  // the chosen font is in no group: it stays
      custom([files](QWidget* parent) -> QWidget* { return new SoundfontPicker(files, parent); }),
      custom([](QWidget* parent) { return rowwidgets::divider(parent, 1, 16); }),
      slider(E::midiGain, &engineformat::percentOfValue),
      slider(E::midiPolyphony, &engineformat::whole),
      // 7, not 8 as on the libopenmpt page.
      choice(E::midiInterp, {{qint64(1), L10N(settingsInterpNone)},
              {qint64(2), L10N(settingsInterpLinear)},
              {qint64(4), L10N(settingsInterpCubic)},
              {qint64(7), L10N(settingsInterpSinc)}}, ChoiceStyle::DropDown),
      toggle(E::midiReverb),
      toggle(E::midiChorus),
      toggle(E::midiMt32ToGm, L10N(settingsMidiMt32ToGmSubtitle)),
      gap(8),
  };
}

RowList mt32Rows(const SettingsContext& c) {
  FilePicker* files = c.files();
  return {
      custom([files](QWidget* parent) -> QWidget* { return new Mt32RomsPanel(files, parent); }),
      choice(E::mt32Model, {{qint64(0), L10N(settingsMt32ModelAuto)},
              ChoiceOption::named(qint64(1), QStringLiteral("MT-32")),
              ChoiceOption::named(qint64(2), QStringLiteral("CM-32L"))}, ChoiceStyle::DropDownWide),
      labelledSwitch(E::mt32Reverb),
      slider(E::mt32Gain, &engineformat::percentOfValue),
      engineReset("mt32"),  // last on this page
      gap(8),
  };
}

}  // namespace enginepages
