#include "visualizers/preset_tab_pages.h"

#include "visualizers/preset_packs_tab.h"

PresetTabBuilder presetTabBuilder(PresetTab tab) {
  switch (tab) {
    case PresetTab::packs:
      return [] { return new PresetPacksTab; };
    case PresetTab::browse:
      return {};

    case PresetTab::playlists:
      return {};

    case PresetTab::popular:
      return {};

    case PresetTab::setAside:
      return {};
  }
  return {};
}
