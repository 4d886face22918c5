#pragma once
// Rows of the engines' options (persistence/engine_settings.h): each row takes its row id,
// label, binding and slider range from the option's description; the page adds only what
// its control shows (the choices, the value text, a subtitle). GUI thread.

#include "persistence/engine_settings.h"
#include "settings/row_spec.h"

namespace rows {
RowSpec toggle(EngineSetting option, RowText subtitle = {});
RowSpec labelledSwitch(EngineSetting option);
RowSpec slider(EngineSetting option, NumberFormat format);
RowSpec choice(EngineSetting option, std::vector<ChoiceOption> options,
               ChoiceStyle style = ChoiceStyle::Segmented);
}  // namespace rows
