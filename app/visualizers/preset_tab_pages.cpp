/*
 * Maps each tab to a function that creates its page when called; the page has no parent until
 * PresetScreen puts it into its stack.
 */
#include "visualizers/preset_tab_pages.h"

#include "visualizers/pm_playlists_tab.h"
#include "visualizers/pm_popular_tab.h"
#include "visualizers/pm_set_aside_tab.h"
#include "visualizers/preset_browse_tab.h"
#include "visualizers/preset_packs_tab.h"

PresetTabBuilder presetTabBuilder(PresetTab tab) {
  switch (tab) {
    case PresetTab::packs:
      return [] { return new PresetPacksTab; };
    case PresetTab::browse:
      return [] { return new PresetBrowseTab; };
    case PresetTab::playlists:
      return [] { return new PmPlaylistsTab; };
    case PresetTab::popular:
      return [] { return new PmPopularTab; };
    case PresetTab::setAside:
      return [] { return new PmSetAsideTab; };
  }
  // An empty function tests false, which makes PresetScreen hide the tab.
  return {};
}
