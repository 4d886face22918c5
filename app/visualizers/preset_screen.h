#pragma once
// PresetScreen: the page where the user manages the projectM preset library: a title bar and
// five tabs (packs, browse, playlists, popular, set aside). Each tab's page is built the
// first time the tab is shown, so opening the page fetches only what its first tab needs;
// nothing is kept between visits. GUI thread.

#include <QWidget>

#include <array>

class QStackedWidget;
class QTabBar;

enum class PresetTab { packs = 0, browse, playlists, popular, setAside };
inline constexpr int kPresetTabCount = 5;

class PresetScreen : public QWidget {
  Q_OBJECT
public:
  // initialTab: the tab shown first (0 to 4; the settings page opens on the last). A tab
  // without a page is not offered; the first tab stands in for it.
  explicit PresetScreen(int initialTab = 0, QWidget* parent = nullptr);

  QTabBar* tabs() const { return tabs_; }
  PresetTab currentTab() const;
  // The tab's page once it was shown, else null.
  QWidget* page(PresetTab tab) const { return pages_[size_t(tab)]; }
  void showTab(PresetTab tab);

private:
  void select(int index);

  QTabBar* tabs_;
  QStackedWidget* body_;
  std::array<QWidget*, kPresetTabCount> pages_{};
  std::array<QWidget*, kPresetTabCount> slots_{};
};
