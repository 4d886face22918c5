#pragma once
// The builders of the preset screen's pages, one per tab, called when the tab is first shown.
// An empty builder leaves its tab out of the screen. GUI thread.

#include "visualizers/preset_screen.h"

#include <functional>

using PresetTabBuilder = std::function<QWidget*()>;

PresetTabBuilder presetTabBuilder(PresetTab tab);
