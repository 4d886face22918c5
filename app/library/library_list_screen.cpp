/*
 * Shows the saved albums, artists or tracks as a list or a card grid, with filter, order and
 * removal. Rows arrive in stages: reload() reads the items from the database, recompute() filters
 * and sorts them on a pool thread, and showRows() puts them on screen; before the first full load,
 * showFirstPage() may fill the gap. Two counters drop late results, one for loads and one for
 * filtering. Work that waits holds a guarded pointer to the screen, which can be destroyed
 * meanwhile. A change in the database starts the path again.
 */
#include "library/library_list_screen.h"

#include "l10n/app_localizations.h"
#include "blocks/library_changes.h"
#include "blocks/library_item_delegate.h"
#include "library/library_item_menu.h"
#include "blocks/library_ref_add.h"
#include "library/library_play.h"
#include "library/library_toolbar.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "ui/router.h"
#include "platform/app_log.h"
#include "player/artwork_list_images.h"
#include "ui/app_snack.h"
#include "ui/page_bar.h"
#include "ui/row_keys.h"
#include "ui/shared_widgets.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/title_sweep.h"

#include <QHBoxLayout>
#include <QCoro/QCoroFuture>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <cmath>

namespace {

QString kindTitle(const LibraryListKind& k) {
  const AppLocalizations& t = l10n();
  if (k.type == QLatin1String("album")) return t.statsAlbumsLabel();
  if (k.type == QLatin1String("artist")) return t.statsArtistsLabel();
  return t.statsTracksLabel();
}

}  // namespace

LibraryListScreen::LibraryListScreen(const LibraryListKind& kind, const AppContext& context,
                                     QWidget* parent)
    : QWidget(parent), kind_(kind), ctx_(context), db_(context.db) {
  setObjectName(QStringLiteral("library-") + kind.type + QStringLiteral("s"));
  // There may be no settings object; the kind's default order, ascending, then applies.
  UserSettings* us = UserSettings::instance();
  sort_ =
      LibrarySortLabel::fromPref(us ? us->librarySort(kind.type) : std::nullopt, kind.defaultSort);
  ascending_ = us ? us->librarySortAsc(kind.type) : true;
  if (kind.viewModes && us) {
    const QString mode = us->libraryViewMode();
    // Only the two grid names are taken over; any other stored value leaves viewMode_ at its
    // initial value.
    if (mode == QLatin1String("grid") || mode == QLatin1String("grid_small")) viewMode_ = mode;
  }

  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  lay->addWidget(new PageBar(kindTitle(kind), this));
  body_ = new QStackedWidget(this);
  // Page 0 is the spinner and page 1 the content. showRows() switches to page 1 by number the
  // first time it runs.
  body_->addWidget(centredSpinner(body_));
  auto* content = new QWidget(body_);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  LibraryToolbar::Options o;
  o.sorts = kind.sorts;
  o.sort = sort_;
  o.ascending = ascending_;
  o.nameIsTitle = kind.nameIsTitle;
  if (kind.viewModes) o.viewMode = viewMode_;
  toolbar_ = new LibraryToolbar(o, content);
  col->addWidget(toolbar_);
  connect(toolbar_, &LibraryToolbar::queryChanged, this, &LibraryListScreen::setQuery);
  // The order is saved here and not in setSort(), so a choice made in the toolbar is remembered
  // while a call from code changes just this screen. The view mode below works the same way.
  connect(toolbar_, &LibraryToolbar::sortChanged, this, [this](LibrarySort s, bool asc) {
    setSort(s, asc);
    if (UserSettings* us = UserSettings::instance())
      us->setLibrarySort(kind_.type, LibrarySortLabel::prefName(s), asc);
  });
  connect(toolbar_, &LibraryToolbar::viewModeChanged, this, [this](const QString& mode) {
    setViewMode(mode);
    if (UserSettings* us = UserSettings::instance()) us->setLibraryViewMode(mode);
  });

  list_ = new QStackedWidget(content);
  model_ = new LibraryItemsModel(this);
  delegate_ = new LibraryItemDelegate(
      kind.type == QLatin1String("artist"),
      [this](const LibraryItem& item, bool missing) { return secondLine(item, missing); }, this);
  viewRoom_ = new QWidget(list_);
  // The margins wear the view's own background, so the grid shows no band around it.
  viewRoom_->setBackgroundRole(QPalette::Base);
  viewRoom_->setAutoFillBackground(true);
  viewRow_ = new QHBoxLayout(viewRoom_);
  viewRow_->setContentsMargins(0, 0, 0, 0);
  view_ = new QListView(viewRoom_);
  viewRow_->addWidget(view_);
  view_->setObjectName(QStringLiteral("library-list"));
  view_->setModel(model_);
  view_->setItemDelegate(delegate_);
  delegate_->setHoverGrow(new CellHoverGrow(view_));
  TitleSweep::attach(view_);  // the grid's cards cut their names; the list's rows sweep them
  view_->setFrameShape(QFrame::NoFrame);
  view_->setUniformItemSizes(true);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setMouseTracking(true);
  view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setContextMenuPolicy(Qt::DefaultContextMenu);
  view_->viewport()->setAttribute(Qt::WA_Hover);
  view_->installEventFilter(this);
  view_->viewport()->installEventFilter(this);
  view_->verticalScrollBar()->setSingleStep(24);
  connect(view_, &QListView::activated, this,
          [this](const QModelIndex& index) { activate(index.row()); });
  // The activated signal above already opens the row in a style that activates on a single click;
  // without the test such a click would open it twice.
  connect(view_, &QListView::clicked, this, [this](const QModelIndex& index) {
    // activated follows a click only where the style says so; a click always opens here.
    if (!style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick)) activate(index.row());
  });
  rowkeys::install(
      view_, [this](const QModelIndex& i) { activate(i.row()); },
      [this](const QModelIndex& i) { showRowMenu(i.row()); });
  connect(delegate_->images(), &ArtworkListImages::updated, view_->viewport(),
          qOverload<>(&QWidget::update));
  empty_ = new QLabel(list_);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setTextFormat(Qt::PlainText);
  empty_->setWordWrap(true);
  QPalette pal = empty_->palette();
  pal.setColor(QPalette::WindowText, Theme::current().onSurfaceVariant);
  empty_->setPalette(pal);
  list_->addWidget(viewRoom_);
  list_->addWidget(empty_);
  col->addWidget(list_, 1);
  body_->addWidget(content);
  lay->addWidget(body_, 1);
  applyViewMode();

  if (db_) connect(db_, &LocalDb::changed, this, [this] { reload(); });
  reload();
}

// An album shows either the "elsewhere" label or its artist. A track can show both parts, the
// label first and then its subtitle, joined by the dot. Artists have no second line.
QString LibraryListScreen::secondLine(const LibraryItem& item, bool missing) const {
  if (kind_.type == QLatin1String("album")) {
    if (missing) return libraryElsewhereLabel();
    return item.artist.value_or(QString());
  }
  if (kind_.type == QLatin1String("track")) {
    QStringList parts;
    if (missing) parts << libraryElsewhereLabel();
    const QString sub = trackSubtitle(item);
    if (!sub.isEmpty()) parts << sub;
    return parts.join(QStringLiteral(" · "));
  }
  return {};
}

QString LibraryListScreen::emptyText() const {
  return list_->currentWidget() == empty_ ? empty_->text() : QString();
}

// Reads the whole list again. Changes can come faster than a load finishes, so each call takes a
// new number: if load 5 ends after load 6 has started, loadGen_ is 6 and the result of 5 is
// dropped.
QCoro::Task<void> LibraryListScreen::reload() {
  if (!db_) co_return;
  QPointer<LibraryListScreen> self(this);
  const quint64 gen = ++loadGen_;
  // Reading, checking and sorting a large library takes seconds: a first page in the list's
  // order shows meanwhile.
  if (!loaded_ && query_.isEmpty()) showFirstPage(gen);
  QList<LibraryItem> items;
  QSet<QString> missing;
  try {
    auto reading = db_->getLibraryItems(kind_.type);
    items = co_await reading;
    // The screen may have gone during the read, and db_ and kind_ are its members, so the guard is
    // tested before they are used.
    if (self && kind_.tracksMissing) {
      auto checking = missingLocalLibraryRefs(db_, items);
      missing = co_await checking;
    }
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[library] load failed: ") + QString::fromUtf8(e.what()));
    co_return;  // the screen stays as it was
  }
  if (!self || gen != loadGen_) co_return;
  // Items and missing marks are stored together after both waits, so one never belongs to another
  // load than the other.
  items_ = std::move(items);
  missing_ = std::move(missing);
  loaded_ = true;
  recompute();
}

// Fills the screen with up to 120 rows while reload() goes on with the full list. It uses the load
// number of that reload() and does not raise it, so it cannot displace the full load. An empty
// page is not shown, because showRows() would then put up the text for no results too early.
QCoro::Task<void> LibraryListScreen::showFirstPage(quint64 gen) {
  constexpr int kFirstPage = 120;  // a tall window's page of small cards, and more
  QPointer<LibraryListScreen> self(this);
  // The order is noted at the start, to be compared after the waits with what is asked for by
  // then.
  const LibrarySort sort = sort_;
  const bool ascending = ascending_;
  QList<LibraryItem> page;
  QSet<QString> missing;
  try {
    // The query works on copies of its values and does not refer to the screen.
    auto reading = db_->run([type = kind_.type, sort, ascending](sqlite3* c) {
      return localdb::getLibraryItemsPage(c, type, sort, ascending, kFirstPage);
    });
    page = co_await reading;
    if (self && kind_.tracksMissing) {
      auto checking = missingLocalLibraryRefs(db_, page);
      missing = co_await checking;
    }
  } catch (...) {
    co_return;  // the whole list still comes
  }
  // Too late once the whole list shows, or the order or filter asked for has changed.
  if (!self || gen != loadGen_ || loaded_ || page.isEmpty() || !query_.isEmpty() || sort != sort_ ||
      ascending != ascending_)
    co_return;
  // The missing marks go in before the rows, so the new rows do not appear with the marks of the
  // old ones; recompute() keeps the same order.
  model_->setMissing(std::move(missing));
  partial_ = true;
  showRows(std::move(page));
}

void LibraryListScreen::recompute() {
  if (!loaded_) return;  // the load computes once the items are there
  // Filtering and sorting a large library takes longer than a frame: done on a pool thread,
  // the newest request wins.
  const quint64 gen = ++viewGen_;
  // viewGen_ is separate from loadGen_, so typing does not throw away a running load. If the
  // filter goes from "a" to "ab" and the result for "a" comes last, its number is out of date and
  // it is ignored.
  QPointer<LibraryListScreen> self(this);
  // The task gets copies of the items, filter and order, so the screen may change its own
  // meanwhile. The continuation is bound to this object and runs on its thread, where the model
  // and the widgets may be touched.
  QtConcurrent::run([items = items_, q = query_, s = sort_, asc = ascending_] {
    return visibleLibraryItems(items, q, s, asc);
  }).then(this, [self, gen](QList<LibraryItem> rows) {
    if (!self || gen != self->viewGen_) return;
    self->model_->setMissing(self->missing_);
    self->partial_ = false;
    self->showRows(std::move(rows));
  });
}

void LibraryListScreen::showRows(QList<LibraryItem> rows) {
  const bool first = loading_;
  loading_ = false;
  // A refresh (a change elsewhere, a new filter, the whole list after its first page) keeps
  // the keyboard on the item it was on; when that item went, on the row that took its place.
  const QModelIndex was = view_->currentIndex();
  // The reference must be read before setRows() replaces the rows. The index kept in was is used
  // afterwards for its row number alone.
  const QString current = was.isValid() ? model_->at(was.row()).refId : QString();
  model_->setRows(std::move(rows));
  if (!current.isEmpty() && model_->rowCount() > 0 &&
      (!view_->currentIndex().isValid() ||
       model_->at(view_->currentIndex().row()).refId != current)) {
    // The fallback when the item is gone: with row 7 of 8 removed, min(7, 6) gives the new last
    // row. The loop overrides it when the item is still there.
    int row = std::min(was.row(), model_->rowCount() - 1);
    for (int i = 0; i < model_->rowCount(); ++i)
      if (model_->at(i).refId == current) {
        row = i;
        break;
      }
    view_->setCurrentIndex(model_->index(row));
  }
  const AppLocalizations& t = l10n();
  const bool none = model_->rowCount() == 0;
  // items_ is also empty before the first full load, so loaded_ must be set before the library is
  // called empty. With items present, an empty result comes from the filter.
  empty_->setText(loaded_ && items_.isEmpty() ? t.libraryEmpty() : t.searchNoResults());
  list_->setCurrentWidget(none ? static_cast<QWidget*>(empty_) : viewRoom_);
  if (first) body_->setCurrentIndex(1);
  emit rowsShown();
}

void LibraryListScreen::setQuery(const QString& query) {
  // Also ends the loop through the toolbar: its queryChanged signal leads here, and this method
  // sets the toolbar's text.
  if (query == query_) return;
  query_ = query;
  toolbar_->setQuery(query);
  recompute();
}

void LibraryListScreen::setSort(LibrarySort sort, bool ascending) {
  sort_ = sort;
  ascending_ = ascending;
  toolbar_->setSort(sort, ascending);
  recompute();
}

void LibraryListScreen::setViewMode(const QString& mode) {
  if (!kind_.viewModes) return;
  viewMode_ = mode;
  toolbar_->setViewMode(mode);
  applyViewMode();
}

// Sets the view up for the current mode. Kinds without view modes stay a plain list whatever
// viewMode_ holds.
void LibraryListScreen::applyViewMode() {
  const bool grid = kind_.viewModes && viewMode_ != QLatin1String("list");
  // The grid is a wrapping list: its layout of fixed cells is searched, not walked, when a
  // page paints (the icon mode keeps a tree of every cell of a 20,000-item library).
  view_->setViewMode(QListView::ListMode);
  view_->setMovement(QListView::Static);
  view_->setResizeMode(QListView::Adjust);
  view_->setWrapping(grid);
  view_->setFlow(grid ? QListView::LeftToRight : QListView::TopToBottom);
  view_->setSpacing(0);
  if (grid)
    layoutGrid();
  else {
    viewRow_->setContentsMargins(0, 0, 0, 0);
    // An empty grid size returns the view to the delegate's own row sizes. It is also needed for
    // the way back: layoutGrid() stops early when the view already has the wanted cell, and would
    // then skip switching the delegate to cards.
    view_->setGridSize({});
    delegate_->setGrid(false);
  }
  view_->doItemsLayout();
}

// Fits the cards to the width of list_ and not of the view, because the view shrinks by the margin
// set here and would feed its own result back into the next fit.
void LibraryListScreen::layoutGrid() {
  const int maxCell =
      viewMode_ == QLatin1String("grid_small") ? kind_.smallGridWidth : kind_.gridWidth;
  // The scroll bar's room is kept even while it is hidden, so a wrap never flips it.
  const CardGridFit fit =
      fitCardGrid(list_->width() - view_->verticalScrollBar()->sizeHint().width(), maxCell,
                  QFontMetrics(font()));
  // Set before the early return: the margins can change with the width while the cell stays the
  // same.
  viewRow_->setContentsMargins(fit.leadingMargin, fit.topMargin, 0, 0);
  // Avoids a new layout for an unchanged cell. It also ends the chain in which new margins resize
  // the view and its resize event calls this method again.
  if (view_->gridSize() == fit.cell) return;
  delegate_->setGrid(true, fit.cell);
  view_->setGridSize(fit.cell);
}

void LibraryListScreen::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (kind_.viewModes && viewMode_ != QLatin1String("list")) layoutGrid();
}

bool LibraryListScreen::eventFilter(QObject* o, QEvent* e) {
  if (o == view_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if ((k->key() == Qt::Key_Delete || k->key() == Qt::Key_Backspace) &&
        view_->currentIndex().isValid()) {
      // The keys skip the menu and go straight to the confirmation.
      confirmAndRemove(view_->currentIndex().row());
      return true;
    }
  }
  if (o == view_->viewport() && e->type() == QEvent::ContextMenu) {
    const QModelIndex index = view_->indexAt(static_cast<QContextMenuEvent*>(e)->pos());
    if (index.isValid()) {
      // Makes the row under the pointer the current one, so the menu and the keyboard refer to the
      // same item.
      view_->setCurrentIndex(index);
      showRowMenu(index.row());
      return true;
    }
  }
  if (o == view_ && e->type() == QEvent::Resize && kind_.viewModes &&
      viewMode_ != QLatin1String("list"))
    layoutGrid();
  return QWidget::eventFilter(o, e);
}

void LibraryListScreen::showRowMenu(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  // A copy, since the rows may be replaced while the menu is open and the number would then point
  // at another item.
  const LibraryItem item = model_->at(row);
  QPointer<LibraryListScreen> self(this);
  showLibraryItemMenu(this, item.name, [self, item] {
    if (self) self->remove(item);
  });
}

QCoro::Task<void> LibraryListScreen::confirmAndRemove(int row) {
  if (row < 0 || row >= model_->rowCount()) co_return;
  const LibraryItem item = model_->at(row);
  QPointer<LibraryListScreen> self(this);
  auto asking = confirmLibraryRemoval(this, item.name);
  const bool yes = co_await asking;
  if (!yes || !self) co_return;
  auto removing = self->remove(item);
  co_await removing;
}

QCoro::Task<void> LibraryListScreen::remove(LibraryItem item) {
  // Taken before the wait: the message shows even when the screen has gone.
  QWidget* messenger = AppSnack::rootWindow() ? AppSnack::rootWindow() : window();
  const QString done = l10n().libraryRemoved();
  LibraryChangeRequest r;
  r.item = item;
  r.adding = false;
  // After the waits below the screen may no longer exist, so the database pointer is kept in the
  // coroutine and the members are not read again.
  LocalDb* db = db_;
  // Whether there is a token is asked after the account has loaded; an earlier answer could be
  // wrong.
  UserSettings* us = co_await UserSettings::whenAccountLoaded();
  // The change is marked for recording when the user has a token and the item is not an artist.
  // Without a settings object it is not.
  r.record = us && us->hasAuthToken() && item.type != QLatin1String("artist");
  try {
    auto writing = applyLibraryChange(db, r);
    co_await writing;
  } catch (const std::exception& e) {
    logLine(logScreens(),
            QStringLiteral("[library] remove failed: ") + QString::fromUtf8(e.what()));
    // A failed removal is logged and shows no message. After a successful one the list is not
    // edited here; it reloads on the database's change signal.
    co_return;
  }
  AppSnack::showOn(messenger, done, 2000);
}

// Opens the row according to the kind. A missing album gives a message; a missing track does
// nothing in the list, but in the grid it goes on to playLibraryTrack(). Where no router is given
// for an album or artist, nothing opens.
void LibraryListScreen::activate(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  const LibraryItem item = model_->at(row);
  const bool missing = model_->isMissing(row);
  if (kind_.type == QLatin1String("album")) {
    if (missing) {
      AppSnack::show(this, libraryElsewhereLabel());
      return;
    }
    if (Router* router = ctx_.route(Route::Album))
      router->openAlbum(
          this, {item.name, item.albumId, item.artworkUrl, item.collectionSlug, item.platformName});
  } else if (kind_.type == QLatin1String("artist")) {
    // An artist kept by name only has its name as its reference.
    if (Router* router = ctx_.route(Route::Artist))
      router->openArtist(this, item.name, item.refId == item.name ? QString() : item.refId,
                         item.collectionSlug.value_or(QString()));
  } else {
    if (missing && delegate_->grid() == false) return;  // a missing row does not react
    playLibraryTrack(this, &ctx_, item, false);
  }
}
