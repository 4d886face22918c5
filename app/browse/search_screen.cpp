/*
 * Builds the search page's widgets around one SearchController and keeps them showing its state.
 * Typing, chips, tabs and buttons call the controller; its changed() signal and the track model's
 * resets come back to refresh(), which reads the state again and sets the widgets from it. Row
 * taps leave the page through play actions, the local-path router or a pushed page, while sheets
 * and pickers answer later and are guarded against the screen having closed meanwhile. The
 * constructor needs its order: controller first, then the widgets that connect to it, then start()
 * and a first refresh().
 */
#include "browse/search_screen.h"

#include <QAction>
#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "blocks/browse_glyphs.h"
#include "browse/artist_results_screen.h"
#include "browse/browse_landing.h"
#include "browse/browser_widgets.h"
#include "browse/group_screen.h"
#include "browse/playlist_result_list.h"
#include "blocks/result_lists.h"
#include "browse/search_sheets.h"
#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "blocks/collapsible_note.h"
#include "blocks/podium_widgets.h"
#include "blocks/radio_surprise_buttons.h"
#include "blocks/song_tile.h"
#include "ui/app_icons.h"
#include "ui/app_snack.h"
#include "ui/focus_order.h"
#include "ui/chip.h"
#include "ui/modal_sheet.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/paged_list_view.h"
#include "ui/shared_widgets.h"
#include "ui/spinner.h"
#include "ui/tab_bar_style.h"
#include "ui/theme.h"

using namespace browse_glyphs;

namespace {

constexpr uint kFiltersIcon = 0xE429;
constexpr uint kUp = 0xE5D8;
constexpr uint kDown = 0xE5DB;
constexpr uint kCollectionIcon = 0xE431;
constexpr uint kFacetOn = 0xE86C;
constexpr uint kFacetOff = 0xE5CF;
constexpr uint kInfo = 0xE88E;
// The part id of a row's library button (the play button is 0).
constexpr int kSearchLibraryPart = 1;

// What the sort button shows for one sort key: an icon code for AppIcons and a translated label.
struct SortMeta {
  uint icon;
  QString label;
};

// Maps the keys of SearchController::kSortCycle to their icon and label. An unknown key falls
// through to the relevance entry, so a key added to the cycle without a branch here would sort one
// way and be labelled another.
SortMeta sortMeta(const QString& sort) {
  const AppLocalizations& t = l10n();
  if (sort == QLatin1String("name")) return {0xE164, t.sortAZ()};
  if (sort == QLatin1String("popularity")) return {0xE8E5, t.pmTabPopular()};
  if (sort == QLatin1String("rating")) return {0xE838, t.searchSortRating()};
  if (sort == QLatin1String("year")) return {0xE916, t.searchFilterYear()};
  if (sort == QLatin1String("random")) return {0xE043, t.searchSortRandom()};
  return {0xE1DB, t.sortRelevance()};
}

// Read once when the tabs are created and again on every refreshTabs(), which appends the counts.
// Because of the default branch, a new SearchTab value without a case here still compiles and gets
// an empty label.
QString tabLabel(SearchTab tab) {
  const AppLocalizations& t = l10n();
  switch (tab) {
    case SearchTab::All:
      return t.statsTracksLabel();
    case SearchTab::Artists:
      return t.statsArtistsLabel();
    case SearchTab::Groups:
      return t.searchCategoryGroup();
    case SearchTab::Albums:
      return t.statsAlbumsLabel();
    case SearchTab::Playlists:
      return t.pmTabPlaylists();
    case SearchTab::Productions:
      return t.tabProductions();
    case SearchTab::Local:
      return t.localLibraryTitle();
    default:
      return {};
  }
}

// The filter button: its icon, and a dot while filters are active.
class BadgeButton : public QToolButton {
public:
  using QToolButton::QToolButton;
  // The dot exists only in paintEvent(), so a change of the flag needs a repaint to be seen.
  void setBadge(bool on) {
    badge_ = on;
    update();
  }
  bool badge() const { return badge_; }

protected:
  // The base class paints first so that the dot lies over the button and not under it. The dot's
  // centre is 10 px in from the right and the top, with a radius of 4: on a button 40 px wide it
  // covers x 26 to 34 and y 6 to 14.
  void paintEvent(QPaintEvent* e) override {
    QToolButton::paintEvent(e);
    if (!badge_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::current().error);
    p.drawEllipse(QPointF(width() - 10, 10), 4, 4);
  }

private:
  bool badge_ = false;
};

// A strip that runs its action when clicked anywhere.
class ClickStrip : public QWidget {
public:
  explicit ClickStrip(std::function<void()> onClick, QWidget* parent = nullptr)
      : QWidget(parent), onClick_(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
  }

protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Acts on release and only while the pointer is still inside, so a press dragged off the strip
    // does nothing. Clicks on the plain labels within arrive here because labels pass them on; a
    // child button keeps its own clicks, so its action does not run twice.
    if (e->button() == Qt::LeftButton && rect().contains(e->pos()) && onClick_) onClick_();
  }

private:
  std::function<void()> onClick_;
};

// Small coloured label. Plain text format keeps a text that contains markup characters from being
// rendered as rich text.
QLabel* small(const QString& text, const QColor& color, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setPointSizeF(9);
  l->setFont(f);
  l->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(color)));
  return l;
}

// Styles a button for the app bar and creates it only when b is null. With b given the parent is
// not used; refresh() calls it that way to swap the arrow on the existing direction button.
QToolButton* appBarButton(uint icon, QWidget* parent, QToolButton* b = nullptr) {
  if (!b) b = new QToolButton(parent);
  b->setAutoRaise(true);
  b->setIcon(AppIcons::icon(icon, Theme::current().onSurface, 22));
  b->setIconSize(QSize(22, 22));
  b->setMinimumSize(40, 40);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

Chip* compactChip(const QString& label, uint icon, QWidget* parent) {
  auto* c = new Chip(label, parent);
  c->setIconCode(icon);
  c->setLabelPointSize(8.5);
  return c;
}

}  // namespace

// With initial tags the screen is a pushed page: it gets a back button, starts the tag search at
// once and leaves the focus alone. Without tags it is the root of the Search tab and puts the
// focus in the field.
SearchScreen::SearchScreen(const AppContext& app, QStringList initialTags,
                           std::optional<QString> initialCategory, QWidget* parent)
    : QWidget(parent), app_(app), client_(app_.catalogue) {
  controller_ = new SearchController(client_, SearchSettings::fromUserSettings(), this);
  QPointer<SearchScreen> self(this);
  SearchSinks sinks;
  // The sinks are stored in the controller, so they hold a guarded pointer and not this. They do
  // nothing when the screen is gone or the app context has no player.
  sinks.playList = [self](const QList<SearchResult>& rows) {
    if (self && self->app_.play) self->app_.play->playRows(rows, std::nullopt);
  };
  sinks.playOne = [self](const SearchResult& row) {
    if (self && self->app_.play) self->app_.play->tapRow(self, row);
  };
  // Left unset when there is no router. The controller tells by the empty function that local
  // actions cannot be offered; a function that merely did nothing would hide that from it.
  if (Router* router = app_.route(Route::LocalPaths))
    sinks.openLocalPaths = [router](const QStringList& paths) { router->openLocalPaths(paths); };
  controller_->setSinks(sinks);

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // Sets field_, filterButton_, sortButton_ and dirButton_, which refresh() and the end of this
  // constructor use without a null check.
  col->addWidget(buildAppBar(!initialTags.isEmpty()));

  tabBar_ = new QTabBar(this);
  tabBar_->setExpanding(false);
  tabBar_->setUsesScrollButtons(true);
  tabBar_->setElideMode(Qt::ElideNone);
  styleUnderlineTabs(tabBar_);
  // The tabs are added before currentChanged is connected: adding the first tab already emits that
  // signal, and pages_ does not exist until buildTabPages() runs further down.
  for (int i = 0; i < int(SearchTab::Count); ++i) tabBar_->addTab(tabLabel(SearchTab(i)));
  tabBar_->setFixedHeight(46);
  col->addWidget(tabBar_);
  // A tab's index serves as the page index and as the SearchTab value alike, so the enum, the tab
  // bar and the pages added in buildTabPages() must keep the same order. The index is -1 when the
  // bar has no current tab.
  connect(tabBar_, &QTabBar::currentChanged, this, [this](int i) {
    if (i < 0) return;
    pages_->setCurrentIndex(i);
    controller_->setCurrentTab(SearchTab(i));
  });

  // Collection row.
  collectionRow_ = new QWidget(this);
  auto* cr = new QHBoxLayout(collectionRow_);
  cr->setContentsMargins(12, 6, 12, 2);
  collectionChip_ = compactChip(QString(), kCollectionIcon, collectionRow_);
  connect(collectionChip_, &Chip::clicked, this, &SearchScreen::openCollectionSheet);
  cr->addWidget(collectionChip_);
  cr->addStretch();
  playButtons_ = new RadioSurpriseButtons(true, collectionRow_);
  cr->addWidget(playButtons_);
  col->addWidget(collectionRow_);

  // Facet bar.
  auto* facetScroll = new QScrollArea(this);
  facetScroll->setFrameShape(QFrame::NoFrame);
  facetScroll->setWidgetResizable(true);
  facetScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  facetScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  facetScroll->setFixedHeight(36);
  facetScroll->viewport()->setAutoFillBackground(false);
  auto* facetStrip = new QWidget;
  facetStrip->setAutoFillBackground(false);
  facetRow_ = new QHBoxLayout(facetStrip);
  facetRow_->setContentsMargins(12, 0, 12, 4);
  facetRow_->setSpacing(6);
  facetScroll->setWidget(facetStrip);
  // setWidget() turns the automatic background fill of its widget on, so it has to be turned off
  // again after that call; otherwise the strip would paint its own background.
  facetStrip->setAutoFillBackground(false);
  facetBar_ = facetScroll;
  col->addWidget(facetBar_);

  // Playlist sources.
  sourceBar_ = new QWidget(this);
  auto* sr = new QHBoxLayout(sourceBar_);
  sr->setContentsMargins(12, 0, 12, 4);
  sr->setSpacing(6);
  const AppLocalizations& t = l10n();
  // refreshPlaylistSources() addresses the chips by position, so this order (all, user, server)
  // has to match it. An absent value means no restriction on the source.
  const std::array<std::pair<QString, std::optional<QString>>, 3> sources{
      std::pair{t.searchPlaylistSourceAll(), std::optional<QString>()},
      std::pair{t.searchPlaylistSourceUser(), std::optional<QString>(QStringLiteral("user"))},
      std::pair{t.searchPlaylistSourceServer(), std::optional<QString>(QStringLiteral("server"))}};
  for (size_t i = 0; i < sources.size(); ++i) {
    auto* chip = new Chip(sources[i].first, sourceBar_);
    chip->setLabelPointSize(8.5);
    // Copied out of the local array because the click handler lives on after the constructor has
    // returned.
    const std::optional<QString> value = sources[i].second;
    connect(chip, &Chip::clicked, this, [this, value] { controller_->setPlaylistSource(value); });
    sourceChips_[i] = chip;
    sr->addWidget(chip);
  }
  sr->addStretch();
  col->addWidget(sourceBar_);

  // Approximate-search offer.
  fuzzyBanner_ = new ClickStrip([this] { controller_->acceptFuzzyOffer(); }, this);
  auto* fr = new QHBoxLayout(fuzzyBanner_);
  fr->setContentsMargins(16, 8, 16, 8);
  fr->setSpacing(8);
  auto* fIcon = new QLabel(fuzzyBanner_);
  fIcon->setPixmap(
      AppIcons::pixmap(kSearchIcon, Theme::current().primary, 16, devicePixelRatioF()));
  fr->addWidget(fIcon);
  fr->addWidget(small(t.searchDidYouMean(), Theme::current().onSurfaceVariant, fuzzyBanner_), 1);
  // The strip answers the mouse anywhere; its "Yes" is the keyboard's stop.
  auto* yes = new QPushButton(t.searchYes(), fuzzyBanner_);
  yes->setObjectName(QStringLiteral("fuzzy-yes"));
  yes->setFlat(true);
  yes->setCursor(Qt::PointingHandCursor);
  yes->setAccessibleDescription(t.searchDidYouMean());
  QFont yf = yes->font();
  yf.setPointSizeF(9);
  yf.setWeight(QFont::Bold);
  yes->setFont(yf);
  yes->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                    " padding: 2px 4px; }")
                         .arg(cssColor(Theme::current().primary)));
  connect(yes, &QPushButton::clicked, controller_, &SearchController::acceptFuzzyOffer);
  fr->addWidget(yes);
  col->addWidget(fuzzyBanner_);

  // Party notes.
  notesBanner_ = new QWidget(this);
  notesBanner_->setAutoFillBackground(true);
  QPalette np = notesBanner_->palette();
  np.setColor(QPalette::Window, withOpacity(Theme::current().secondaryContainer, 0.5));
  notesBanner_->setPalette(np);
  auto* nc = new QVBoxLayout(notesBanner_);
  nc->setContentsMargins(16, 8, 16, 8);
  notes_ = new CollapsibleNote(QString(), {kInfo, 9, 0.3}, notesBanner_);
  nc->addWidget(notes_);
  col->addWidget(notesBanner_);

  // Results.
  body_ = new QStackedWidget(this);
  spinner_ = centredSpinner(body_);
  body_->addWidget(spinner_);
  error_ = new QLabel(body_);
  error_->setAlignment(Qt::AlignCenter);
  error_->setWordWrap(true);
  error_->setTextFormat(Qt::PlainText);
  error_->setContentsMargins(24, 24, 24, 24);
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(Theme::current().error)));
  body_->addWidget(error_);
  landing_ = new BrowseLanding(controller_, app_, body_);
  body_->addWidget(landing_);
  body_->addWidget(buildTabPages());
  col->addWidget(body_, 1);

  connect(controller_, &SearchController::changed, this, &SearchScreen::refresh);
  // The sort buttons and the empty state depend on the loaded rows, so a model reset refreshes
  // them even when no changed() comes with it.
  connect(controller_->tracks(), &QAbstractItemModel::modelReset, this, &SearchScreen::refresh);
  connect(controller_, &SearchController::queryTextRequested, this, [this](const QString& text) {
    // setText() emits textChanged just as typing does. Without this flag a text set by the
    // controller would come back to it as user input and be handled as a new query.
    settingText_ = true;
    field_->setText(text);
    settingText_ = false;
  });
  connect(controller_, &SearchController::podiumUnavailable, this,
          [this] { AppSnack::show(this, l10n().searchPodiumUnavailable()); });
  // The signal source is a shared instance that is not tied to this screen; giving this as the
  // context ends the connection when the screen is destroyed. The field's current text goes along
  // because the controller's query can lag behind it while typing is debounced.
  connect(&QuavenDbSignals::instance(), &QuavenDbSignals::serverLacksChanged, this,
          [this] { controller_->onServerCapabilities(field_->text()); });

  // Comes after the connections, so that whatever the controller announces from here on reaches
  // refresh(). The closing refresh() sets the initial state even if nothing was announced.
  controller_->start();
  if (!initialTags.isEmpty())
    controller_->startTagSearch(initialTags, initialCategory);
  else
    field_->setFocus();
  refresh();
}

// Called by the constructor once controller_ exists, since the buttons connect straight to it. The
// sort and direction buttons get their final icon, text and visibility only in refresh().
QWidget* SearchScreen::buildAppBar(bool pushed) {
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(pushed ? 4 : 12, 8, 8, 8);
  row->setSpacing(4);
  // A pushed tag search leads back as every pushed page does; the Search tab's root has no
  // page under it.
  if (pushed) {
    backButton_ = new PageBackButton(bar);
    row->addWidget(backButton_);
  }

  auto* box = new QWidget(bar);
  box->setObjectName(QStringLiteral("searchBox"));
  box->setFixedHeight(40);
  box->setAttribute(Qt::WA_StyledBackground);
  box->setStyleSheet(QStringLiteral("#searchBox { background: %1; border-radius: 20px; }")
                         .arg(cssColor(withOpacity(s.surfaceContainerHighest, 0.75))));
  auto* bl = new QHBoxLayout(box);
  bl->setContentsMargins(12, 0, 6, 0);
  bl->setSpacing(4);
  auto* icon = new QLabel(box);
  icon->setPixmap(AppIcons::pixmap(kSearchIcon, s.onSurfaceVariant, 20, devicePixelRatioF()));
  bl->addWidget(icon);
  // The factory passed here is what sets field_, and the connections below use field_ at once, so
  // the code relies on CancelField running it inside its constructor. That is also why capturing
  // the local t by reference is enough.
  auto* field = new CancelField(
      [this, &t](QWidget* p) {
        field_ = new QLineEdit(p);
        field_->setPlaceholderText(t.searchHint());
        field_->setFrame(false);
        field_->setStyleSheet(
            QStringLiteral("QLineEdit { background: transparent; border: none; padding: 10px 12px "
                           "10px 4px; }"));
        return field_;
      },
      [this](const QString& text) { controller_->onTextChanged(text); }, 18.0, box);
  connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!settingText_) controller_->onTextChanged(text);
  });
  // Return does not wait for the typing delay: a search still pending runs now.
  connect(field_, &QLineEdit::returnPressed, this, [this] { controller_->flushDebounce(); });
  // Focusing the screen (the search key) focuses its field.
  setFocusProxy(field_);
  bl->addWidget(field, 1);
  row->addWidget(box, 1);

  // filterButton_ is stored as a plain QToolButton, but refresh() casts it back to BadgeButton
  // with static_cast. Another button class here would make that cast invalid.
  auto* filter = new BadgeButton(bar);
  filterButton_ = appBarButton(kFiltersIcon, bar, filter);
  filterButton_->setToolTip(t.searchFilters());
  connect(filterButton_, &QToolButton::clicked, this, [this] { showFilterSheet(); });
  row->addWidget(filterButton_);

  sortButton_ = new QToolButton(bar);
  sortButton_->setAutoRaise(true);
  sortButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  sortButton_->setIconSize(QSize(18, 18));
  QFont sf = sortButton_->font();
  sf.setPointSizeF(9.75);
  sortButton_->setFont(sf);
  sortButton_->setCursor(Qt::PointingHandCursor);
  connect(sortButton_, &QToolButton::clicked, controller_, &SearchController::toggleSort);
  row->addWidget(sortButton_);

  dirButton_ = appBarButton(kUp, bar);
  connect(dirButton_, &QToolButton::clicked, controller_, &SearchController::toggleSortDir);
  row->addWidget(dirButton_);
  return bar;
}

// Creates the result pages in the order of SearchTab and records each list in lists_. Tracks and
// local matches go into pages_ directly and get no entry in tabStacks_, so a loop over that array
// has to leave those two tabs out, as the one in refresh() does.
QWidget* SearchScreen::buildTabPages() {
  const AppLocalizations& t = l10n();
  pages_ = new QStackedWidget(this);
  QPointer<SearchScreen> self(this);

  // Tracks.
  auto* songs = new PagedListView;
  songs->setModel(controller_->tracks());
  // The empty state holds both a "no results" label and a small spinner. refresh() shows exactly
  // one of them, depending on whether hidden rows are still being paged over.
  auto* empty = new QWidget;
  auto* el = new QVBoxLayout(empty);
  songsEmpty_ = new QLabel(t.searchNoResults(), empty);
  songsEmpty_->setAlignment(Qt::AlignCenter);
  el->addWidget(songsEmpty_);
  songsEmptySpinner_ = centredSpinner(empty, 24);
  el->addWidget(songsEmptySpinner_);
  songs->setEmptyWidget(empty);
  songs->setCountText([](qint64 shown, const PagedListModel::Paging& p) {
    return countBarText(shown, p.total, false, p.hasMore);
  });
  SongTileOptions options;
  songTiles_ = new SongTileActions(
      songs->view(),
      [model = controller_->tracks()](const QModelIndex& i) { return model->rowAt(i); }, options,
      app_);
  lists_[size_t(SearchTab::All)] = songs;
  pages_->addWidget(songs);

  // Entity tabs: each shows a spinner while its first page loads.
  const auto entityPage = [this](SearchTab tab, PagedListView* list) {
    auto* stack = new QStackedWidget;
    stack->addWidget(centredSpinner(stack));
    stack->addWidget(list);
    lists_[size_t(tab)] = list;
    tabStacks_[size_t(tab)] = stack;
    pages_->addWidget(stack);
  };
  // An empty artistId is turned into an absent one, so the artist page is told that there is no id
  // instead of getting an empty string as one.
  entityPage(SearchTab::Artists, makeResultList<ArtistResult>(
                                     controller_->artists(), artistFace, t.noItems(),
                                     [self](const ArtistResult& a, int, const QModelIndex&) {
                                       if (self)
                                         self->openArtist(a.name,
                                                          a.artistId.isEmpty()
                                                              ? std::nullopt
                                                              : std::optional<QString>(a.artistId));
                                     },
                                     nullptr));
  entityPage(SearchTab::Groups, makeResultList<GroupSearchResult>(
                                    controller_->groups(), groupFace, t.searchNoResults(),
                                    [self](const GroupSearchResult& g, int, const QModelIndex&) {
                                      if (self) self->openGroup(g.name);
                                    },
                                    nullptr));
  const bool canPlay = app_.play != nullptr;
  // The library buttons of album and playlist rows.
  auto* marks = new LibraryToggles(this);
  PagedListView* albums = makeResultList<ArtistAlbum>(
      controller_->albums(),
      [canPlay, marks](const ArtistAlbum& a) {
        RowFace f = albumFace(a, canPlay);
        // The button carries kSearchLibraryPart, the id the click handler below compares with.
        // button() and toggle() are given the same fields so that the mark drawn and the entry
        // changed belong together.
        f.buttons.append(marks->button(kSearchLibraryPart, albumLibraryFields(a, 20, 4)));
        return f;
      },
      t.noItems(),
      [self, marks](const ArtistAlbum& a, int part, const QModelIndex& index) {
        if (!self) return;
        // A click is sorted out by its part: the library button toggles its entry, the row itself
        // opens the album page, and what remains is the play button. A further button would need
        // its own branch before the last call, or it would start playback.
        if (part == kSearchLibraryPart) {
          marks->toggle(albumLibraryFields(a, 20, 4));
          return;
        }
        if (part == ResultRowDelegate::kRowClick) {
          openAlbumPage(self, {a.album, a.albumId, a.platform, a.collection, a.artworkUrl},
                        self->app_);
          return;
        }
        playAlbumRow(self.data(), self->lists_[size_t(SearchTab::Albums)], index, a, &self->app_);
      },
      nullptr);
  entityPage(SearchTab::Albums, albums);
  // The track loader captures the client pointer and not the screen, so fetching a playlist's
  // tracks does not go through this widget.
  entityPage(SearchTab::Playlists,
             makePlaylistResultList(controller_->playlists(), this, app_, marks,
                                    kSearchLibraryPart, [client = client_](QString id) {
                                      return client->playlistTracks(id);
                                    }));
  // Both lists share one LibraryToggles, so a change made in either repaints both. The rows' data
  // stays the same and only the marks differ, hence a repaint without touching the models; it goes
  // to the viewport because that is where a list view draws its rows.
  connect(marks, &LibraryToggles::changed, this, [this] {
    for (SearchTab tab : {SearchTab::Albums, SearchTab::Playlists})
      lists_[size_t(tab)]->view()->viewport()->update();
  });
  entityPage(SearchTab::Productions,
             makeResultList<ProductionSearchRow>(
                 controller_->productions(), productionFace, t.searchNoResults(),
                 [self](const ProductionSearchRow& r, int, const QModelIndex&) {
                   if (!self) return;
                   openProductionRow(self, r, self->app_);
                 },
                 nullptr));
  // Needs no spinner page, as it is not among the tabs whose loading flag refresh() follows. The
  // router is captured by value; without one a tap on a row does nothing.
  auto* local = makeResultList<LocalMatch>(
      controller_->localMatches(), localFace, t.searchNoResults(),
      [router = app_.route(Route::LocalPaths)](const LocalMatch& m, int, const QModelIndex&) {
        if (router) router->openLocalPaths({m.second.filePath});
      },
      nullptr);
  local->setCountText({});
  lists_[size_t(SearchTab::Local)] = local;
  pages_->addWidget(local);
  return pages_;
}

void SearchScreen::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // A visit after the catalogue was unreachable brings the collection row back.
  controller_->askCollections();
}

// Names the visible body page. Whatever is not the spinner, the error or the landing counts as
// "tabs", so a fifth page in body_ would need its own test here.
QString SearchScreen::bodyState() const {
  QWidget* w = body_->currentWidget();
  if (w == spinner_) return QStringLiteral("loading");
  if (w == error_) return QStringLiteral("error");
  if (w == landing_) return QStringLiteral("landing");
  return QStringLiteral("tabs");
}

// Can run at any time and any number of times: it takes everything from the controller and
// remembers only the notes last set. In the results area loading wins over an error, an error over
// the landing, and the landing over the tabs, so an error is shown even when no search is active.
void SearchScreen::refresh() {
  SearchController& c = *controller_;
  const bool active = c.hasActiveSearch();
  static_cast<BadgeButton*>(filterButton_)->setBadge(c.hasActiveFilters());
  const bool hasTracks = !c.tracks()->allRows().isEmpty();
  const SortMeta meta = sortMeta(c.sort());
  sortButton_->setIcon(AppIcons::icon(meta.icon, Theme::current().onSurface, 18));
  sortButton_->setText(meta.label);
  sortButton_->setVisible(hasTracks);
  // A direction that is not set compares unequal to "asc" and is therefore shown as descending.
  const bool up = c.sortDir() == QLatin1String("asc");
  appBarButton(up ? kUp : kDown, nullptr, dirButton_);
  dirButton_->setToolTip(up ? l10n().searchSortAsc() : l10n().searchSortDesc());
  // Relevance and random have no meaningful direction, so the arrow disappears for them, as it
  // does while no track is loaded.
  dirButton_->setVisible(hasTracks && c.sort() != QLatin1String("relevance") &&
                         c.sort() != QLatin1String("random"));
  tabBar_->setVisible(active);
  refreshTabs();
  refreshCollectionRow();
  refreshFacetBar();
  refreshPlaylistSources();
  fuzzyBanner_->setVisible(c.shouldOfferFuzzy());

  // Party notes.
  const auto& notes = c.partyNotes();
  notesBanner_->setVisible(notes.has_value());
  if (!notes) {
    notes_->setExpanded(false);  // a party's notes open collapsed
  } else if (*notes != shownNotes_) {
    // The text is set only when it differs from the last one, so refreshes caused by paging or
    // counts leave the open note untouched. The remembered text is kept when the notes go away;
    // the same notes coming back are simply shown again, collapsed.
    shownNotes_ = *notes;
    notes_->setNote(*notes);
  }

  // Results area.
  if (c.loading())
    body_->setCurrentWidget(spinner_);
  else if (c.error()) {
    error_->setText(*c.error());
    body_->setCurrentWidget(error_);
  } else if (!active)
    body_->setCurrentWidget(landing_);
  else
    body_->setCurrentWidget(pages_);

  // The song list's empty state: rows hidden under the query are skipped, not "No results".
  const bool skipping = hasTracks && !c.hiddenPagingExhausted();
  songsEmpty_->setVisible(!skipping);
  songsEmptySpinner_->setVisible(skipping);
  for (SearchTab tab : {SearchTab::Artists, SearchTab::Groups, SearchTab::Albums,
                        SearchTab::Playlists, SearchTab::Productions})
    tabStacks_[size_t(tab)]->setCurrentIndex(c.tabState(tab).loading ? 0 : 1);
}

void SearchScreen::refreshTabs() {
  for (int i = 0; i < int(SearchTab::Count); ++i) {
    // A tab without a count goes back to its bare label, which also removes the number left from
    // the previous search.
    const auto count = controller_->tabCount(SearchTab(i));
    const QString label = tabLabel(SearchTab(i));
    tabBar_->setTabText(i, count ? l10n().searchTabWithCount(label, *count) : label);
  }
}

// The play buttons sit in the same row, so they are hidden along with the chip as long as no
// collection is known, whatever tabActions() answers.
void SearchScreen::refreshCollectionRow() {
  const SearchController& c = *controller_;
  collectionRow_->setVisible(!c.collections().isEmpty());
  QString label = l10n().searchPlaylistSourceAll();
  if (const auto& filter = c.collectionFilter()) {
    // The raw filter value is the fallback label. It is replaced by a family's label when the
    // value is kFamilyPrefix plus that family's key, or by the collection's name when the value
    // equals its slug; an unknown key or an empty name leaves the raw value visible.
    label = *filter;
    if (filter->startsWith(kFamilyPrefix)) {
      const QString key = filter->mid(kFamilyPrefix.size());
      for (const CollectionFamily& f : collectionFamilies())
        if (f.key == key) label = f.label;
    } else {
      for (const Collection& col : c.collections())
        if (col.slug == *filter && !col.name.isEmpty()) label = col.name;
    }
  }
  collectionChip_->setLabel(l10n().searchCollectionLabel(label));
  // Asked anew on each refresh because the actions belong to the selected tab; none means that
  // this tab has nothing to play, and the buttons go.
  const auto actions = controller_->tabActions();
  playButtons_->setVisible(actions.has_value());
  if (actions) playButtons_->setActions(*actions);
}

// Builds the chips from scratch on each call instead of updating them, since the facets on offer
// change with the results. With no active search or no facet to show, the bar is left empty and
// hidden.
void SearchScreen::refreshFacetBar() {
  // takeAt() hands the layout item over to the caller, and deleting the item does not delete its
  // widget, so both are released. The chips go through deleteLater() because a refresh may be
  // running inside a signal of one of them. The trailing stretch has no widget.
  while (QLayoutItem* item = facetRow_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const SearchController& c = *controller_;
  const AppLocalizations& t = l10n();
  const QList<FacetCount> formats = c.facetsOf(QStringLiteral("format"));
  const QList<FacetCount> platforms = c.facetsOf(QStringLiteral("platform"));
  const bool podium = c.showPodiumChip();
  const bool shown = c.hasActiveSearch() && (!formats.isEmpty() || !platforms.isEmpty() || podium);
  facetBar_->setVisible(shown);
  if (!shown) return;
  QWidget* strip = facetRow_->parentWidget();
  // Adds one chip, showing the chosen value beside the label when there is one. Capturing by
  // reference is fine as the lambda is used only during this call; tap is copied into the
  // connection.
  const auto facetChip = [&](const QString& label, const std::optional<QString>& selected,
                             std::function<void()> tap) {
    auto* chip = compactChip(selected ? t.searchFacetSelected(label, *selected) : label,
                             selected ? kFacetOn : kFacetOff, strip);
    chip->setSelected(selected.has_value());
    connect(chip, &Chip::clicked, this, tap);
    facetRow_->addWidget(chip);
  };
  if (!formats.isEmpty())
    facetChip(t.searchFormat(), c.facets().formatFilter, [this] {
      pickFacet(l10n().searchFormat(), QStringLiteral("format"), controller_->facets().formatFilter,
                false);
    });
  if (!platforms.isEmpty())
    facetChip(t.searchPlatform(), c.facets().platform, [this] {
      pickFacet(l10n().searchPlatform(), QStringLiteral("platform"), controller_->facets().platform,
                true);
    });
  if (podium) {
    const PodiumCounts counts = c.podiumChipCounts();
    // The podium while no place is chosen, the chosen mark of the other facets once one is.
    const bool chosen = c.facets().podium.has_value();
    auto* chip = compactChip(podiumChipLabel(c.facets().podium, podiumTotal(counts)),
                             chosen ? kFacetOn : kPodiumIcon, strip);
    chip->setObjectName(QStringLiteral("podium-chip"));
    chip->setSelected(chosen);
    connect(chip, &Chip::clicked, this, &SearchScreen::pickPodium);
    facetRow_->addWidget(chip);
  }
  facetRow_->addStretch();
  // Rebuilt chips come after the row above them, before the results they filter.
  QList<QWidget*> chips;
  for (int i = 0; i < facetRow_->count(); ++i)
    if (QWidget* w = facetRow_->itemAt(i)->widget()) chips << w;
  focusorder::placeAfter(focusorder::lastStop(collectionRow_), chips);
}

// An absent source selects the first chip and neither of the others, because an empty optional
// never equals a string.
void SearchScreen::refreshPlaylistSources() {
  const bool shown =
      controller_->hasActiveSearch() && controller_->currentTab() == SearchTab::Playlists;
  sourceBar_->setVisible(shown);
  const auto& source = controller_->playlistSource();
  sourceChips_[0]->setSelected(!source);
  sourceChips_[1]->setSelected(source == QLatin1String("user"));
  sourceChips_[2]->setSelected(source == QLatin1String("server"));
}

// The sheet's values come back through the callback together with the field's text at that moment,
// which may be newer than the controller's query while a debounce is pending.
void SearchScreen::showFilterSheet(std::optional<QString> initialCategory) {
  auto* sheet = new SearchFilterSheet(
      client_, *controller_, initialCategory,
      [self = QPointer<SearchScreen>(this)](const SearchController::SheetValues& v) {
        if (self) self->controller_->applyFilterSheet(v, self->field_->text());
      });
  ModalSheet::open(this, sheet, SheetSize{0.9, 0.85, {}});
}

// The lambda is a coroutine and a temporary, gone at the end of this statement, while its body
// still waits for the picker. It therefore captures nothing: a captured value would dangle,
// whereas a parameter is copied into the coroutine's frame. Such a capture must not be added here
// or in the two pickers below.
void SearchScreen::openCollectionSheet() {
  [](QPointer<SearchScreen> self) -> QCoro::Task<void> {
    auto asking = pickCollection(self.data(), self->controller_->collections(),
                                 self->controller_->collectionFilter());
    const auto picked = co_await asking;
    // The screen may have been closed during the wait, so it is tested first. An empty answer
    // leaves the filter as it was; clearing the filter has to arrive as a picked value.
    if (self && picked) self->controller_->setCollectionFilter(*picked);
  }(this);
}

// Serves both string facets: kind selects the counts to list, platform selects the setter for the
// answer, so the caller must pass a matching pair. The counts are copied when the chip is clicked,
// so a facet answer arriving while the picker is open does not alter its list.
void SearchScreen::pickFacet(const QString& title, const QString& kind,
                             std::optional<QString> current, bool platform) {
  [](QPointer<SearchScreen> self, QString title, QList<FacetCount> values,
     std::optional<QString> current, bool platform) -> QCoro::Task<void> {
    // The leading :: calls the free function; without it the name would resolve to this member.
    auto asking = ::pickFacet(self.data(), title, values, current);
    const auto picked = co_await asking;
    if (!self || !picked) co_return;
    if (platform)
      self->controller_->setPlatformFilter(*picked);
    else
      self->controller_->setFormatFilter(*picked);
  }(this, title, controller_->facetsOf(kind), current, platform);
}

void SearchScreen::pickPodium() {
  [](QPointer<SearchScreen> self) -> QCoro::Task<void> {
    auto asking = showPodiumPicker(self.data(), self->controller_->podiumChipCounts(),
                                   self->controller_->facets().podium);
    const auto picked = co_await asking;
    if (self && picked) self->controller_->setPodiumFilter(*picked);
  }(this);
}

// Takes over the page in every case: it goes to the navigator, or is deleted when the screen is
// not inside one. Callers must not use the pointer afterwards.
void SearchScreen::push(QWidget* page, const QString& route) {
  if (Navigator* nav = Navigator::of(this)) {
    nav->push(page, route);
    return;
  }
  delete page;
}

// A tag tapped on the artist page is handed back to this screen, which pushes the tag search; if
// this screen is gone by then, the tap does nothing. The route holds only the name, so two artists
// of the same name share a route even when their ids differ.
void SearchScreen::openArtist(const QString& name, std::optional<QString> artistId) {
  QPointer<SearchScreen> self(this);
  auto* page = new ArtistResultsScreen(name, artistId, std::nullopt, app_,
                                       [self](const QString& tag, std::optional<QString> category) {
                                         if (self) self->openTagSearch(tag, category);
                                       });
  push(page, QStringLiteral("artist:") + name);
}

void SearchScreen::openGroup(const QString& name) {
  push(new GroupScreen(name, std::nullopt, app_), QStringLiteral("group:") + name);
}

// "party" and "demo" give "tag:party:demo"; without a category the middle part stays empty, as in
// "tag::demo". Both values go into a single arg() call, which replaces them in one pass, so a
// category that itself contains "%2" is not filled in by the tag.
QString SearchScreen::tagRoute(const QString& tag, const std::optional<QString>& category) {
  return QStringLiteral("tag:%1:%2").arg(category.value_or(QString()), tag);
}

// Pushes a second SearchScreen with its own controller instead of changing this one, so the query,
// filters and results here are still in place on the way back.
void SearchScreen::openTagSearch(const QString& tag, std::optional<QString> category) {
  push(new SearchScreen(app_, {tag}, category), tagRoute(tag, category));
}
