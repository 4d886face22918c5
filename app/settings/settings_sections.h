#pragma once
// The row tables of the settings sections. Each builder answers the page's rows as data
// (row_spec.h); the section page builds and refreshes them. GUI thread (the texts are read
// in the current language when the page opens).

#include <memory>

#include "settings/row_spec.h"
#include "settings/settings_context.h"

namespace settingspages {

RowList general(std::shared_ptr<const SettingsContext> callbacks);
RowList visualisation(std::shared_ptr<const SettingsContext> callbacks);
SettingsPageSpec patternPage();
SettingsPageSpec projectMPage(std::shared_ptr<const SettingsContext> callbacks);
RowList playback();
RowList data(std::shared_ptr<const SettingsContext> callbacks);
RowList dataAdvanced(std::shared_ptr<const SettingsContext> callbacks);


}  // namespace settingspages
