/*
 * Shows the library's root page: four entries with their counts above a grid of recently added
 * cards. A stack switches between a spinner, an error notice and the content, and present() picks
 * the page from the error and loading state. load() runs at construction and at each database
 * change; the first time it also starts a quicker read of counts and newest cards, which the full
 * read then replaces. Both carry a generation number, so an answer overtaken by a newer load is
 * dropped. Clicks on entries push list pages, and clicks on cards open or play the item by its
 * type.
 */
#include "library/library_screen.h"

#include "blocks/catalogue_routes.h"
#include "catalogue/playlist_records.h"
#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "blocks/library_icons.h"
#include "blocks/library_item_delegate.h"
#include "library/library_list_screen.h"
#include "library/library_play.h"
#include "library/playlists/library_playlists_screen.h"
#include "blocks/library_ref_add.h"
#include "blocks/library_unavailable.h"
#include "persistence/library_page.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"
#include "player/artwork_list_images.h"
#include "playback/play_intents.h"
#include "blocks/play_choice_sheet.h"
#include "ui/app_icons.h"
#include "ui/app_snack.h"
#include "ui/list_row.h"
#include "ui/navigator.h"
#include "ui/row_keys.h"
#include "ui/shared_widgets.h"
#include "ui/spinner.h"
#include "ui/theme.h"

#include <QCoro/QCoroFuture>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

namespace {
constexpr uint kPlaylistIcon = 0xE03D;
constexpr uint kArtistIcon = 0xE7FD;
constexpr uint kAlbumIcon = 0xE019;
constexpr uint kTrackIcon = 0xE415;
constexpr uint kChevron = 0xE15F;
constexpr int kMaxCell = 120;

// A catalogue playlist kept in the library, as its library button stored it.
Playlist cataloguePlaylistOf(const LibraryItem& item) {
  // Optional values get plain defaults: an unknown track count becomes 0 and a missing slug an
  // empty string.
  Playlist p;
  p.id = item.refId;
  p.name = item.name;
  p.authorName = item.artist;
  p.coverUrl = item.artworkUrl;
  p.trackCount = item.playlistCount().value_or(0);
  p.slug = item.collectionSlug.value_or(QString());
  return p;
}

}  // namespace

LibraryScreen::LibraryScreen(const AppContext& context, QWidget* parent)
    : QWidget(parent), ctx_(context), db_(context.db) {
  setObjectName(QStringLiteral("library-screen"));
  const AppLocalizations& t = l10n();
  const ColorScheme& s = Theme::current();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  lay->addWidget(tabRootTitle(t.navLibrary(), this));

  // The order of the addWidget() calls on this stack matters: present() and retry() select pages
  // by number, 0 for the spinner, 1 for the error and 2 for the content.
  body_ = new QStackedWidget(this);
  body_->addWidget(centredSpinner(body_));

  // Error page.
  auto* errorPage = new QWidget(body_);
  auto* el = new QVBoxLayout(errorPage);
  el->setContentsMargins(0, 0, 0, 24);
  el->addStretch();
  unavailable_ = new LibraryUnavailableNotice(errorPage);
  el->addWidget(unavailable_);
  retry_ = new QPushButton(t.commonRetry(), errorPage);
  connect(retry_, &QPushButton::clicked, this, [this] { retry(); });
  el->addWidget(retry_, 0, Qt::AlignHCenter);
  el->addStretch();
  body_->addWidget(errorPage);

  // Content.
  scroll_ = new QScrollArea(body_);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new QWidget(scroll_);
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 24);
  col->setSpacing(0);
  // The order here is shared with counts[] in present() and with the switch in openEntry(). Index
  // 2, for example, is albums in all three, so a new or moved entry has to change them together.
  const struct {
    uint icon;
    QColor color;
    QString title;
  } entries[] = {{kPlaylistIcon, QColor(0x7E, 0x57, 0xC2), t.pmTabPlaylists()},
                 {kArtistIcon, QColor(0x26, 0xA6, 0x9A), t.statsArtistsLabel()},
                 {kAlbumIcon, QColor(0xEF, 0x6C, 0x00), t.statsAlbumsLabel()},
                 {kTrackIcon, QColor(0x1E, 0x88, 0xE5), t.statsTracksLabel()}};
  for (int i = 0; i < 4; ++i) {
    auto* row = new ListRow(entries[i].title, page);
    row->setObjectName(QStringLiteral("library-entry-%1").arg(i));
    row->setDense(false);
    row->setLeadingIcon(entries[i].icon, entries[i].color, 22);
    row->setLeadingAvatar(true);
    // A placeholder until present() writes the real counts.
    row->setSubtitle(t.libraryItemCount(0));
    row->setTrailingIcon(kChevron);
    connect(row, &QAbstractButton::clicked, this, [this, i] { openEntry(i); });
    rows_.append(row);
    col->addWidget(row);
  }
  col->addSpacing(16);
  recentHeader_ = new QLabel(t.libraryRecentlyAdded(), page);
  recentHeader_->setTextFormat(Qt::PlainText);
  recentHeader_->setContentsMargins(16, 0, 16, 8);
  QFont hf = recentHeader_->font();
  hf.setWeight(QFont::DemiBold);
  recentHeader_->setFont(hf);
  col->addWidget(recentHeader_);

  recent_ = new LibraryItemsModel(this);
  delegate_ = new LibraryItemDelegate(
      false,
      [](const LibraryItem& item, bool missing) -> QString {
        if (missing) return libraryElsewhereLabel();
        return librarySecondLine(item).value_or(QString());
      },
      this);
  delegate_->setKindBadges(true);
  grid_ = new QListView(page);
  grid_->setObjectName(QStringLiteral("library-recent"));
  grid_->setModel(recent_);
  grid_->setItemDelegate(delegate_);
  delegate_->setHoverGrow(new CellHoverGrow(grid_));
  grid_->setViewMode(QListView::IconMode);
  grid_->setMovement(QListView::Static);
  grid_->setResizeMode(QListView::Adjust);
  grid_->setWrapping(true);
  grid_->setUniformItemSizes(true);
  grid_->setFrameShape(QFrame::NoFrame);
  // Neither scroll bar is needed, because layoutGrid() makes the view as tall as all its lines.
  grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid_->setMouseTracking(true);
  grid_->viewport()->setAttribute(Qt::WA_Hover);
  grid_->viewport()->setAutoFillBackground(false);  // the cards lie on the page itself
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(grid_, &QListView::clicked, this,
          [this](const QModelIndex& index) { activateRecent(index.row()); });
  connect(grid_, &QListView::activated, this, [this](const QModelIndex& index) {
    // Where the style activates on a single click, one click emits both clicked and activated.
    // Leaving here keeps the card from being activated twice.
    if (style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick)) return;
    activateRecent(index.row());
  });
  rowkeys::install(grid_, [this](const QModelIndex& i) { activateRecent(i.row()); });
  // Artwork can arrive after a card was painted, so each update repaints the viewport.
  connect(delegate_->images(), &ArtworkListImages::updated, grid_->viewport(),
          qOverload<>(&QWidget::update));
  // Places the cards (a list view ignores its own margins); see layoutGrid().
  gridRow_ = new QHBoxLayout;
  gridRow_->addWidget(grid_);
  col->addLayout(gridRow_);

  // The hint fills the rest of the page and stands in its middle.
  emptyHint_ = new QWidget(page);
  auto* hl = new QVBoxLayout(emptyHint_);
  hl->setContentsMargins(24, 24, 24, 24);
  hl->addStretch();
  auto* hintIcon = new QLabel(emptyHint_);
  hintIcon->setAlignment(Qt::AlignCenter);
  hintIcon->setPixmap(AppIcons::pixmap(0xE378, s.onSurfaceVariant, 64, devicePixelRatioF()));
  hl->addWidget(hintIcon);
  hl->addSpacing(12);
  auto* hint = new QLabel(t.libraryEmptyHint(), emptyHint_);
  hint->setTextFormat(Qt::PlainText);
  hint->setAlignment(Qt::AlignCenter);
  hint->setWordWrap(true);
  hl->addWidget(hint);
  hl->addStretch();
  col->addWidget(emptyHint_, 1);
  // Takes up the spare height while the hint is hidden, which keeps the entries and the cards at
  // the top. While the hint shows, its stretch factor of 1 wins over this one's 0.
  col->addStretch();
  scroll_->setWidget(page);
  // The cards are fitted to the viewport's width, so its resize events have to be seen;
  // eventFilter() lays the grid out again.
  scroll_->viewport()->installEventFilter(this);
  body_->addWidget(scroll_);
  lay->addWidget(body_, 1);

  if (db_) connect(db_, &LocalDb::changed, this, [this] { load(); });
  load();
}

QCoro::Task<void> LibraryScreen::load() {
  if (!db_) co_return;
  QPointer<LibraryScreen> self(this);
  // Each load takes the next number. If two changes start loads 4 and 5, load 4 resumes to find
  // gen_ at 5 and leaves without touching the page, whichever finishes first.
  const quint64 gen = ++gen_;
  // Reading and checking a large library takes a second or more: the counts and the newest
  // cards show first.
  if (loading_) showFirstPage(gen);
  try {
    auto reading = db_->getLibraryItems();
    QList<LibraryItem> items = co_await reading;
    auto playlists = db_->getPlaylistsFiltered();
    const auto userPlaylists = co_await playlists;
    auto checking = missingLocalLibraryRefs(db_, items);
    QSet<QString> missing = co_await checking;
    if (!self || gen != gen_) co_return;
    error_.reset();
    // Counted before the next line moves the items into the model and leaves the list without its
    // contents.
    counts_ = libraryCounts(items, userPlaylists.size());
    recent_->setRows(std::move(items));
    recent_->setMissing(std::move(missing));
    loading_ = false;
    partial_ = false;
  } catch (const std::exception& e) {
    // A failure of an overtaken load is dropped as well, so that it cannot cover the result of a
    // newer one.
    if (!self || gen != gen_) co_return;
    logLine(logScreens(), QStringLiteral("[library] load failed: ") + QString::fromUtf8(e.what()));
    // The reason stays in the log: the screen says it in the user's words.
    error_ = libraryUnavailableText(*db_);
    loading_ = false;
  }
  present();
  // Emitted after a failed read too, but not after the first page alone: listeners learn that the
  // full read has ended, not that it succeeded.
  emit loaded();
}

QCoro::Task<void> LibraryScreen::retry() {
  QPointer<LibraryScreen> self(this);
  // The old error has to go first, since present() tests it before the loading state. With
  // loading_ set again, load() also asks for the first page once more.
  error_.reset();
  loading_ = true;
  body_->setCurrentIndex(0);
  // A database that could not be opened is tried again; once open, every reader reloads.
  if (db_ && !db_->isOpen()) {
    QCoro::Task<bool> opening = db_->initialize();
    const bool opened = co_await std::move(opening);
    if (!self) co_return;
    if (opened) {
      // The notification reaches load() through the changed signal connected in the constructor,
      // so returning here avoids a second load. If opening failed, load() runs below and its
      // outcome decides what is shown.
      db_->notifyListenersNow();
      co_return;
    }
  }
  load();
}

QCoro::Task<void> LibraryScreen::showFirstPage(quint64 gen) {
  constexpr int kFirstPage = 120;  // more cards than a tall window shows
  QPointer<LibraryScreen> self(this);
  localdb::LibraryRootPage page;
  qsizetype userPlaylists = 0;
  QSet<QString> missing;
  try {
    // Both asked before the whole library's read, which the database's one worker then
    // answers after them.
    auto reading = db_->run([](sqlite3* c) { return localdb::getLibraryRootPage(c, kFirstPage); });
    auto playlists = db_->getPlaylistsFiltered();
    page = co_await reading;
    userPlaylists = (co_await playlists).size();
    auto checking = missingLocalLibraryRefs(db_, page.newest);
    missing = co_await checking;
  } catch (...) {
    co_return;  // the whole library still comes
  }
  // Too late once the whole library shows, or once a newer read has started.
  if (!self || gen != gen_ || !loading_) co_return;
  const auto& n = page.countByType;
  // The user's own playlists and the catalogue playlists kept in the library are added up, as 3
  // and 2 give 5; present() then adds one more and shows 6. A type without items counts as 0.
  counts_ = {userPlaylists + n.value(QStringLiteral("playlist")), n.value(QStringLiteral("artist")),
             n.value(QStringLiteral("album")), n.value(QStringLiteral("track"))};
  recent_->setRows(std::move(page.newest));
  recent_->setMissing(std::move(missing));
  // Ends the spinner while the full read is still running under the same generation. That read
  // later overwrites these counts and rows and clears partial_.
  loading_ = false;
  partial_ = true;
  present();
}

void LibraryScreen::present() {
  const AppLocalizations& t = l10n();
  // The error comes before everything else, so cards from an earlier successful load stay hidden
  // behind the notice until a load succeeds or retry() clears it.
  if (error_) {
    unavailable_->describe(db_);
    // A library of a newer build stays closed for this run: nothing to try again.
    retry_->setVisible(!db_ || db_->isOpen() ||
                       db_->openFailure() != LocalDb::OpenFailure::newerVersion);
    body_->setCurrentIndex(1);
    return;
  }
  if (loading_) {
    body_->setCurrentIndex(0);
    return;
  }
  // Same order as the entries built in the constructor, because rows_ is matched by index.
  const qint64 counts[] = {counts_.playlists + 1, counts_.artists, counts_.albums, counts_.tracks};
  for (int i = 0; i < 4; ++i) rows_[i]->setSubtitle(t.libraryItemCount(counts[i]));
  const bool any = recent_->rowCount() > 0;
  recentHeader_->setVisible(any);
  grid_->setVisible(any);
  emptyHint_->setVisible(!any);
  body_->setCurrentIndex(2);
  // The grid's height depends on the number of cards, so it is computed again after every change
  // of rows, not just on a resize.
  layoutGrid();
}

void LibraryScreen::layoutGrid() {
  const CardGridFit fit = fitCardGrid(scroll_->viewport()->width(), kMaxCell, QFontMetrics(font()));
  const int columns = fit.columns;
  const QSize size = fit.cell;
  // The delegate and the view must get the same cell size; otherwise the cards would not match the
  // cells they are placed in.
  delegate_->setGrid(true, size);
  grid_->setGridSize(size);
  gridRow_->setContentsMargins(fit.leadingMargin, 0, 0, 0);
  const int n = recent_->rowCount();
  // Rounds up to whole lines: 7 cards in 3 columns give (7 + 2) / 3 = 3 lines, and 6 cards give 8
  // / 3 = 2. No cards give 0 lines. The division needs at least one column.
  const int lines = (n + columns - 1) / columns;
  // The grid shows every card: the page scrolls, not the grid.
  grid_->setFixedHeight(lines * size.height() + 4);
}

bool LibraryScreen::eventFilter(QObject* o, QEvent* e) {
  if (o == scroll_->viewport() && e->type() == QEvent::Resize) layoutGrid();
  return QWidget::eventFilter(o, e);
}

void LibraryScreen::openEntry(int row) {
  Navigator* nav = Navigator::of(this);
  QWidget* page = nullptr;
  switch (row) {
    case 0:
      page = new LibraryPlaylistsScreen(std::nullopt, ctx_);
      page->setObjectName(QStringLiteral("playlists"));  // its route name
      break;
    case 1:
      page = new LibraryArtistsScreen(ctx_);
      break;
    case 2:
      page = new LibraryAlbumsScreen(ctx_);
      break;
    case 3:
      page = new LibraryTracksScreen(ctx_);
      break;
    default:
      break;
  }
  if (!page) return;
  // The page was created without a parent, so when there is no navigator to take it, it has to be
  // deleted here.
  if (nav)
    nav->push(page, page->objectName());
  else
    delete page;
}

void LibraryScreen::activateRecent(int row) {
  // An invalid index has row -1, and a reload may have shortened the list, so the row is checked
  // before it is used.
  if (row < 0 || row >= recent_->rowCount()) return;
  // A copy, because a reload can replace the model's rows while the item is still in use.
  const LibraryItem item = recent_->at(row);
  if (recent_->isMissing(row)) {
    AppSnack::show(this, libraryElsewhereLabel());
    return;
  }
  if (item.type == QLatin1String("album")) {
    albumChoice(item);
  } else if (item.type == QLatin1String("artist")) {
    if (Router* router = ctx_.route(Route::Artist)) router->openArtist(this, item.name, QString());
  } else if (item.type == QLatin1String("track")) {
    // The disk is checked again at this point, since the missing marks date from the last load and
    // the file may have gone since. The track is then downloaded instead.
    playLibraryTrack(this, &ctx_, item, true);
  } else if (item.type == QLatin1String("playlist")) {
    if (Router* router = ctx_.route(Route::CataloguePlaylist))
      router->openCataloguePlaylist(this, cataloguePlaylistOf(item), ctx_);
  }
}

// The item is taken by value: the caller's copy is gone once this coroutine has suspended at the
// sheet.
QCoro::Task<void> LibraryScreen::albumChoice(LibraryItem item) {
  QPointer<LibraryScreen> self(this);
  PlayChoiceRequest req;
  req.title = item.name;
  req.subtitle = item.artist.value_or(QString());
  req.openLabel = l10n().trackOptionsViewAlbum();
  auto asking = showPlayChoiceSheet(this, req, &ctx_);
  const std::optional<PlayChoice> choice = co_await asking;
  if (!choice || !self) co_return;
  // Capturing by reference works across the suspensions because the item and the lambda both live
  // in the coroutine's frame. It also uses this, so it is called only after self has been tested.
  const auto open = [&] {
    if (Router* router = ctx_.route(Route::Album))
      router->openAlbum(
          this, {item.name, item.albumId, item.artworkUrl, item.collectionSlug, item.platformName});
  };
  if (*choice == PlayChoice::Open) {
    open();
    co_return;
  }
  QList<TrackRecord> tracks;
  // A failed read leaves the list empty and is treated like an album with no tracks on this
  // device: the catalogue is asked next.
  try {
    auto reading = db_->tracksForAlbum(item.name, item.albumId);
    tracks = co_await reading;
  } catch (const std::exception&) {
  }
  if (!self) co_return;
  if (!tracks.isEmpty()) {
    if (!ctx_.play) co_return;
    if (*choice == PlayChoice::Now)
      ctx_.play->playLocal(tracks, std::nullopt);
    else
      ctx_.play->enqueueLocal(tracks, placementOf(*choice));
    co_return;
  }
  // Nothing on this device: the catalogue's copy of the album, else its page.
  QList<SearchResult> rows;
  try {
    // A missing id and an empty one are treated alike: the album is then looked up by its name.
    if (item.albumId && !item.albumId->isEmpty()) {
      auto asking = QuavenDb::albumTracks(*item.albumId);
      rows = co_await asking;
    } else {
      CatalogueFilters f;
      f.albumName = item.name;
      auto asking = QuavenDb::browse(500, f);
      rows = co_await asking;
    }
  } catch (const std::exception& e) {
    qCWarning(logScreens) << "album lookup failed:" << e.what();
  }
  if (!self) co_return;
  // An empty answer and a failed lookup both end here, so the user gets the album page instead of
  // no reaction. With rows but no play intents nothing happens.
  if (rows.isEmpty())
    open();
  else if (ctx_.play && *choice == PlayChoice::Now)
    ctx_.play->playRows(rows, std::nullopt);
  else if (ctx_.play)
    ctx_.play->enqueueRows(rows, placementOf(*choice));
}
