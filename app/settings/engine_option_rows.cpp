/*
 * Builds the rows of engine options from one table, made by expanding the shared settings list
 * with a macro that gives each option its label, bindings and slider range. A page passes an
 * EngineSetting; the overloads look up its entry and call the generic builder of the same name
 * with a row id. The enum's number is the table index, so both must keep the same order.
 */
#include "settings/engine_option_rows.h"

#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"

using US = UserSettings;

namespace {

// Holds all three bindings whatever the option's kind; the builder called picks the one it needs.
struct OptionRow {
  RowText label;
  BoolBinding boolean;
  NumberBinding number;
  ChoiceBinding choice;
  bool slider;
  double min, max;
  int divisions;
};

// clang-format off
#define EP_SLIDER(min, max, divisions) true, min, max, divisions
#define EP_NO_SLIDER false, 0, 0, 0
#define QV_OPTION_ROW(g, S, T, k, d, lo, hi, engine, param, group, label, slider)           \
  {label, flag<&US::g, &US::set##S>(), number<&US::g, &US::set##S>(),                     \
   choice<&US::g, &US::set##S>(), slider},
const OptionRow kOptionRows[] = {QUAVEN_ENGINE_SETTINGS(QV_OPTION_ROW)};
#undef QV_OPTION_ROW
#undef EP_NO_SLIDER
#undef EP_SLIDER
// clang-format on

const OptionRow& optionRow(EngineSetting option) { return kOptionRows[int(option)]; }
const char* optionRowId(EngineSetting option) { return engineSetting(option).name; }

}  // namespace

namespace rows {

RowSpec toggle(EngineSetting option, RowText subtitle) {
  const OptionRow& r = optionRow(option);
  return toggle(optionRowId(option), r.label, subtitle, r.boolean);
}

RowSpec labelledSwitch(EngineSetting option) {
  const OptionRow& r = optionRow(option);
  return labelledSwitch(optionRowId(option), r.label, r.boolean);
}

RowSpec slider(EngineSetting option, NumberFormat format) {
  const OptionRow& r = optionRow(option);
  // Options without a range carry 0, 0, 0, so only those listed with one may become sliders.
  Q_ASSERT(r.slider);
  return slider(optionRowId(option), r.label, r.number, r.min, r.max, r.divisions, format);
}

RowSpec choice(EngineSetting option, std::vector<ChoiceOption> options, ChoiceStyle style) {
  const OptionRow& r = optionRow(option);
  return choice(optionRowId(option), r.label, r.choice, std::move(options), style);
}

}  // namespace rows
