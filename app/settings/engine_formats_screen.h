#pragma once
// The "Playable formats" page: how many file extensions the engines play, then one closed
// entry per engine (its licence and number of formats); an entry opened shows the engine's
// description and its extensions as chips, built only then. Opened from the credits page.
// GUI thread.

#include "settings/row_spec.h"

namespace engineformats {
SettingsPageSpec page();
}
