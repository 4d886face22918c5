/*
 * Turns the state of one SongBrowser into widgets and hands the user's input back to it. The
 * constructor builds and connects everything before it starts the browser; from then on its
 * signals lead to refresh(), which derives tabs, body and count bar from the browser's current
 * state. The album page is built on demand by rebuildAlbumsTab().
 */
#include "browse/browse_results_screen.h"

#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "browse/browser_widgets.h"
#include "browse/collection_albums_screen.h"
#include "l10n/app_localizations.h"
#include "blocks/song_tile.h"
#include "ui/page_bar.h"
#include "ui/paged_list_view.h"
#include "ui/tab_bar_style.h"

BrowseResultsScreen::BrowseResultsScreen(QString title, SongScope scope, const AppContext& app,
                                         QWidget* parent, bool playAlbums)
    : QWidget(parent),
      title_(std::move(title)),
      app_(app),
      playAlbums_(playAlbums),
      client_(app_.catalogue) {
  const AppLocalizations& t = l10n();
  // Read before scope is moved into the browser; the row options need it further down.
  const bool ownCollection = scope.collection.has_value();
  browser_ = new SongBrowser(client_, std::move(scope), this);
  QPointer<BrowseResultsScreen> self(this);
  // Play all, Radio and Surprise fall back to the shell's queue starter.
  browser_->setQueueStart([self](const QList<SearchResult>& rows) {
    if (!self) return;
    if (PlayIntents* play = self->app_.play) play->playRows(rows, std::nullopt);
  });

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  bar_ = new PageBar(title_, this);
  col->addWidget(bar_);
  tabs_ = new QTabBar(this);
  styleUnderlineTabs(tabs_);
  tabs_->setExpanding(false);
  tabs_->addTab(t.statsTracksLabel());
  tabs_->addTab(t.statsAlbumsLabel());
  tabs_->hide();
  col->addWidget(tabs_);
  pages_ = new QStackedWidget(this);
  col->addWidget(pages_, 1);

  auto* songs = new QWidget(pages_);
  auto* sc = new QVBoxLayout(songs);
  sc->setContentsMargins(0, 0, 0, 0);
  sc->setSpacing(0);
  chips_ = new ChipAxisRow(browser_->chipValues(), songs);
  connect(chips_, &ChipAxisRow::chosen, this,
          [this](std::optional<QString> value) { browser_->chooseChip(std::move(value)); });
  sc->addWidget(chips_);
  filter_ = new BrowserFilterField(t.browseFilterByTitle());
  sc->addWidget(padded(filter_, QMargins(16, 8, 16, 4)));
  connect(filter_, &BrowserFilterField::textEdited, browser_, &SongBrowser::onFilterChanged);

  countBar_ = new BrowseCountBar;
  list_ = new PagedListView;
  list_->setModel(browser_->model());
  SongTileOptions options;
  options.showCollection = !ownCollection;
  options.playAlbums = playAlbums_;
  new SongTileActions(
      list_->view(), [m = browser_->model()](const QModelIndex& i) { return m->rowAt(i); }, options,
      app_);
  body_ = new BrowserBody(browserColumn(countBar_, list_), songs);
  sc->addWidget(body_, 1);
  pages_->addWidget(songs);

  // Songs are page 0, and the album list becomes page 1 only when rebuildAlbumsTab() adds it, so
  // the build has to come before the switch.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int i) {
    if (i == 1) rebuildAlbumsTab();
    pages_->setCurrentIndex(i == 1 && albums_ ? 1 : 0);
  });
  connect(browser_, &BrowserPaging::changed, this, &BrowseResultsScreen::refresh);
  connect(browser_->model(), &QAbstractItemModel::rowsInserted, this,
          &BrowseResultsScreen::refresh);
  // Started after the connections so that no signal is missed; the refresh() after it draws the
  // first state even if start() emits nothing.
  browser_->start();
  refresh();
}

void BrowseResultsScreen::rebuildAlbumsTab() {
  // No chip is a valid value too: before the first build both sides can be empty and compare
  // equal, so albumsBuilt_ has to tell "never built" from "up to date".
  if (albumsBuilt_ && albumsChip_ == browser_->chipValue()) return;
  if (albums_) {
    pages_->removeWidget(albums_);
    albums_->deleteLater();
  }
  // A new chip gives a fresh album list.
  AlbumScope scope;
  // The title filter is not part of this scope, so typing in it leaves the album list as it is.
  scope.collection = browser_->scope().collection;
  scope.tags = browser_->effectiveTags();
  scope.tagCategories = browser_->scope().tagCategories;
  albums_ = new CollectionAlbumsScreen(title_, scope, true, app_, nullptr, playAlbums_);
  pages_->addWidget(albums_);
  albumsChip_ = browser_->chipValue();
  albumsBuilt_ = true;
}

void BrowseResultsScreen::refresh() {
  const AppLocalizations& t = l10n();
  SongBrowser& b = *browser_;
  chips_->setCurrent(b.chipValue());
  const bool tabs = b.albumCount() > 0;
  tabs_->setVisible(tabs);
  // The switch fires currentChanged, which also brings the song page back; without it the albums
  // would stay up behind a hidden tab bar.
  if (!tabs && tabs_->currentIndex() != 0) tabs_->setCurrentIndex(0);
  if (tabs && tabs_->currentIndex() == 1) rebuildAlbumsTab();

  const int visible = b.model()->itemCount();
  // The order matters: no visible rows means "empty" only once loading, an error and the
  // hidden-page cases are ruled out. With 4 hidden pages skipped, the stopped text is given 5.
  if (b.loading())
    body_->showLoading();
  else if (b.error())
    body_->showError(*b.error());
  else if (visible == 0 && b.skippingHidden())
    body_->showLoading();
  else if (visible == 0 && b.hiddenPagingStopped())
    body_->showEmpty(t.browseHiddenPagesStopped(b.hiddenPagesSkipped() + 1));
  else if (visible == 0)
    body_->showEmpty(b.query().isEmpty() ? t.browseNoSongs() : t.searchNoResults());
  else
    body_->showContent();
  countBar_->set(visible, b.total(), b.loadingMore(), CountKind::Songs, b.playActions());
}
