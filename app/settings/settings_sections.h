#pragma once
// The row tables of the settings sections. Each builder answers the page's rows as data
// (row_spec.h); the section page builds and refreshes them. GUI thread (the texts are read
// in the current language when the page opens).

#include <memory>

#include "settings/row_spec.h"
#include "settings/settings_hooks.h"

namespace settingspages {

RowList general(std::shared_ptr<const SettingsCallbacks> callbacks);
RowList visualisation();
SettingsPageSpec patternPage();
SettingsPageSpec projectMPage();
RowList playback();
RowList data(std::shared_ptr<const SettingsCallbacks> callbacks);
RowList dataAdvanced(std::shared_ptr<const SettingsCallbacks> callbacks);


}  // namespace settingspages
