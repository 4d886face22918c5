#pragma once
// BrowseResultsScreen: the songs of one slice of the catalogue (a collection, tags, a file
// format, or a mix) in title order, page by page, with a title filter, the collection's
// chip axis and, when albums carry the same tags, a second tab with those albums. Its
// knowledge lives in a SongBrowser. GUI thread.

#include <QWidget>

#include "browse/song_browser.h"
#include "blocks/catalogue_routes.h"

class BrowseCountBar;
class BrowserBody;
class BrowserFilterField;
class ChipAxisRow;
class PageBar;
class PagedListView;
class QStackedWidget;
class QTabBar;

class BrowseResultsScreen : public QWidget {
  Q_OBJECT
public:
  // playAlbums false: songs only, no row offers to play its album (a party's all-years list).
  BrowseResultsScreen(QString title, SongScope scope, const AppContext& app,
                      QWidget* parent = nullptr, bool playAlbums = true);

  SongBrowser* browser() const { return browser_; }
  BrowserBody* body() const { return body_; }
  BrowserFilterField* filter() const { return filter_; }
  BrowseCountBar* countBar() const { return countBar_; }
  PagedListView* list() const { return list_; }
  QTabBar* tabs() const { return tabs_; }
  ChipAxisRow* chipRow() const { return chips_; }
  // The embedded album list of the "Albums" tab (null while there is none).
  QWidget* albumsPage() const { return albums_; }

private:
  void refresh();
  void rebuildAlbumsTab();

  QString title_;
  const AppContext& app_;
  bool playAlbums_;
  SearchClient* client_;
  SongBrowser* browser_;
  PageBar* bar_;
  QTabBar* tabs_;
  QStackedWidget* pages_;
  ChipAxisRow* chips_;
  BrowserFilterField* filter_;
  BrowserBody* body_;
  BrowseCountBar* countBar_;
  PagedListView* list_;
  QWidget* albums_ = nullptr;
  std::optional<QString> albumsChip_;
  bool albumsBuilt_ = false;
};
