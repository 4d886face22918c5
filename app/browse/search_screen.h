#pragma once
// SearchScreen: the Search tab and the page other screens push to search one tag. The
// application bar holds the search field, the filter button (with a dot while filters are
// active), the sort button and its direction, and the seven result tabs while a search is
// active; below it stand the collection row with the play actions, the facet bar, the
// playlist source chips, the offer of an approximate search and a party's notes; then the
// results: a spinner, the error, the browse landing, or the tab pages. Everything it knows
// lives in its SearchController; the widgets only show it and forward the user's input.
// Results open pages on the navigator of the tab it stands in. GUI thread.

#include <QPointer>
#include <QWidget>
#include <array>
#include <optional>

#include "browse/search_controller.h"
#include "blocks/catalogue_routes.h"

class BrowseLanding;
class Chip;
class PagedListView;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTabBar;
class QToolButton;
class RadioSurpriseButtons;
class FlowLayout;
class QHBoxLayout;
class SongTileActions;

class SearchScreen : public QWidget {
  Q_OBJECT
public:
  explicit SearchScreen(const AppContext& app, QStringList initialTags = {},
                        std::optional<QString> initialCategory = std::nullopt,
                        QWidget* parent = nullptr);

  SearchController* controller() const { return controller_; }
  QLineEdit* searchField() const { return field_; }
  QTabBar* tabBar() const { return tabBar_; }
  // The page the results area shows: "loading", "error", "landing" or "tabs".
  QString bodyState() const;
  PagedListView* tabList(SearchTab tab) const { return lists_[size_t(tab)]; }
  BrowseLanding* landing() const { return landing_; }
  QToolButton* sortButton() const { return sortButton_; }
  QToolButton* directionButton() const { return dirButton_; }
  QWidget* facetBar() const { return facetBar_; }
  // The back arrow of a pushed tag search; null on the Search tab's root.
  QToolButton* backButton() const { return backButton_; }

  // The shell's reset signal (the Search tab chosen again).
  void resetAllCriteria() { controller_->resetAllCriteria(); }
  void showFilterSheet(std::optional<QString> initialCategory = std::nullopt);

  // The route name of a pushed tag search: "tag:" + category (or nothing) + ":" + tag, so
  // that one tag in another category is another page.
  static QString tagRoute(const QString& tag, const std::optional<QString>& category);

  // Pages the results open.
  void openArtist(const QString& name, std::optional<QString> artistId);
  void openGroup(const QString& name);
  void openTagSearch(const QString& tag, std::optional<QString> category);

protected:
  void showEvent(QShowEvent* e) override;

private:
  QWidget* buildAppBar(bool pushed);
  QWidget* buildTabPages();
  void refresh();
  void refreshFacetBar();
  void refreshCollectionRow();
  void refreshPlaylistSources();
  void refreshTabs();
  void openCollectionSheet();
  void pickFacet(const QString& title, const QString& kind, std::optional<QString> current,
                 bool platform);
  void pickPodium();
  void push(QWidget* page, const QString& route);

  const AppContext& app_;
  SearchController* controller_;
  SearchClient* client_;
  QLineEdit* field_ = nullptr;
  bool settingText_ = false;
  QToolButton* backButton_ = nullptr;
  QToolButton* filterButton_ = nullptr;
  QToolButton* sortButton_ = nullptr;
  QToolButton* dirButton_ = nullptr;
  QTabBar* tabBar_ = nullptr;
  QWidget* collectionRow_ = nullptr;
  Chip* collectionChip_ = nullptr;
  RadioSurpriseButtons* playButtons_ = nullptr;
  QWidget* facetBar_ = nullptr;
  QHBoxLayout* facetRow_ = nullptr;
  QWidget* sourceBar_ = nullptr;
  std::array<Chip*, 3> sourceChips_{};
  QWidget* fuzzyBanner_ = nullptr;
  QWidget* notesBanner_ = nullptr;
  class CollapsibleNote* notes_ = nullptr;
  QString shownNotes_;
  QStackedWidget* body_ = nullptr;
  QWidget* spinner_ = nullptr;
  QLabel* error_ = nullptr;
  BrowseLanding* landing_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  std::array<PagedListView*, size_t(SearchTab::Count)> lists_{};
  std::array<QStackedWidget*, size_t(SearchTab::Count)> tabStacks_{};
  QLabel* songsEmpty_ = nullptr;
  QWidget* songsEmptySpinner_ = nullptr;
  SongTileActions* songTiles_ = nullptr;
};
