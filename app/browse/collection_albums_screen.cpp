/*
 * Shows the albums of one scope as rows or as a grid of covers, with filters, a count and play
 * actions. The AlbumBrowser holds the loaded rows and the chosen filters: edits and presses go to
 * it, and its changed signal runs refresh(), which reads everything back into the chips, the body
 * and the count bar. Two delegates draw from the same paged model, and setViewMode() decides which
 * of them the view uses. Row presses from either delegate, and those from the keyboard, meet in
 * onRow(), which opens the album's page or starts it playing and marks it busy meanwhile.
 */
#include "browse/collection_albums_screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "browse/browser_widgets.h"
#include "blocks/result_lists.h"
#include "browse/search_sheets.h"
#include "blocks/view_mode_picker.h"
#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "player/artwork_images.h"
#include "player/artwork_list_images.h"
#include "player/artwork_paint.h"
#include "ui/app_icons.h"
#include "ui/app_snack.h"
#include "ui/chip.h"
#include "ui/page_bar.h"
#include "ui/paged_list_view.h"
#include "ui/row_paint.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/row_keys.h"

namespace {

constexpr uint kAlbumIcon = 57462;
constexpr uint kGridPlayIcon = 58571;
constexpr uint kChosenIcon = 0xE156;  // a check
constexpr uint kPickIcon = 0xEF4F;    // a funnel

// The collection gets a line of its own here, whereas a grid cell, short of room, has it worked
// into the facts line.
RowFace albumListFace(const ArtistAlbum& a, bool showCollection, bool playButton) {
  RowFace f;
  f.lead = RowFace::Lead::Artwork;
  f.artwork = albumArtworkRef(a);
  f.title = a.album;
  f.podium = a.compoPodium;
  f.lines.append({albumFactsLine(a, false), false});
  if (showCollection) f.lines.append({QuavenDb::collectionLabel(a.collection), false});
  if (playButton) f.buttons.append({0, 58574, l10n().albumPlayAlbum()});
  f.chevron = false;
  return f;
}

// Without a settings object the list is used, and setViewMode() then stores nothing.
QString viewModeSetting() {
  UserSettings* s = UserSettings::instance();
  return s ? s->albumViewMode() : QStringLiteral("list");
}

}  // namespace

// ---------------------------------------------------------------- grid cells

AlbumGridDelegate::AlbumGridDelegate(PagedRows<ArtistAlbum>* rows, BrowserGrid* grid,
                                     bool showCollection, bool playButton, QObject* parent)
    : QStyledItemDelegate(parent),
      rows_(rows),
      grid_(grid),
      showCollection_(showCollection),
      playButton_(playButton),
      images_(new ArtworkListImages(this)) {}

// Persistent indexes let the mark follow its album when rows are added or removed above it. This
// changes only the set; the caller has to repaint the view.
void AlbumGridDelegate::setBusy(const QModelIndex& index, bool busy) {
  if (busy)
    busy_.insert(QPersistentModelIndex(index));
  else
    busy_.remove(QPersistentModelIndex(index));
}

// BrowserGrid fixes the cell size through the view's grid size, so the hint merely returns the
// size it was given.
QSize AlbumGridDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return option.rect.size();
}

// Gives the disc both to paint() and to editorEvent(), so a press is tested against the place that
// is drawn. A card of 148 by 206 with text 16 px high keeps 36 px for two lines and the gap; the
// art is then 170 high and the disc starts 116 px across and 138 px down.
QRectF AlbumGridDelegate::playRect(const QRect& cell) const {
  const QRectF inner = grid_->cardRect(cell);
  const QFontMetrics fm(QApplication::font());
  const qreal textH = 4 + fm.height() + (grid_->small() ? 0 : fm.height());
  const QRectF art(inner.left(), inner.top(), inner.width(), inner.height() - textH);
  return QRectF(art.right() - 4 - 28, art.bottom() - 4 - 28, 28, 28);
}

void AlbumGridDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const QRectF cell = grid_->cardRect(option.rect);
  // Comes before the bounds check, which would return without drawing for a footer that lies past
  // the last album. The spinner here stands for the page being loaded.
  if (index.data(PagedListModel::FooterRole).toBool()) {
    paintSpinner(*p, QRectF(cell.center().x() - 12, cell.center().y() - 12, 24, 24),
                 Theme::current().primary, 2.0);
    return;
  }
  if (index.row() >= rows_->itemCount()) return;
  const ArtistAlbum& a = rows_->at(index.row());
  const ColorScheme& s = Theme::current();
  // The returns above all come before save(), so each save() meets the restore() at the end.
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setRenderHint(QPainter::SmoothPixmapTransform);
  // Moving the origin to the card's centre and back makes it grow evenly to all sides. The code
  // below can go on using the unscaled coordinates.
  if (const double grow = grid_->cellScale(index); grow != 1.0) {
    const QPointF c = cell.center();
    p->translate(c);
    p->scale(grow, grow);
    p->translate(-c);
  }
  const QFont base = option.font;
  const QFont nameFont = fontAt(base, base.pointSizeF() * (grid_->small() ? 0.86 : 1.0));
  const QFont small = fontAt(base, base.pointSizeF() * 0.86);
  const int nameH = QFontMetrics(nameFont).height();
  const int factsH = grid_->small() ? 0 : QFontMetrics(small).height();
  // The art takes the height the text leaves: 206 px less the gap of 4 and lines of 16 and 14 px
  // makes 172. In the small grid there is no facts line, so its height counts as 0.
  const QRectF art(cell.left(), cell.top(), cell.width(), cell.height() - 4 - nameH - factsH);
  QPainterPath clip;
  clip.addRoundedRect(art, 8, 8);
  p->fillPath(clip, s.surfaceContainerHighest);
  const int iconPx = grid_->small() ? 28 : 44;
  AppIcons::paint(*p,
                  QRectF(art.center().x() - iconPx / 2.0, art.center().y() - iconPx / 2.0, iconPx,
                         iconPx),
                  kAlbumIcon, s.outline);
  // The picture is requested in device pixels so that it stays sharp on a scaled display.
  const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
  const QImage picture = images_->image(albumArtworkRef(a), artworkPixelSize(art.size(), dpr));
  if (!picture.isNull()) drawArtwork(*p, art, picture, ArtworkFit::Cover, 8);
  if (playButton_) {
    const QRectF disc = playRect(option.rect);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0, 0, 0, 138));
    p->drawEllipse(disc);
    const QRectF inner = disc.adjusted(5, 5, -5, -5);
    // Looked up on each paint, so a busy album shows its spinner wherever its row has moved to.
    if (busy_.contains(QPersistentModelIndex(index)))
      paintSpinner(*p, inner, Qt::white, 2.0);
    else
      AppIcons::paint(*p, inner, kGridPlayIcon, Qt::white);
  }
  drawElided(*p, QRect(int(cell.left()), int(art.bottom() + 4), int(cell.width()), nameH), a.album,
             nameFont, s.onSurface);
  if (!grid_->small())
    drawElided(*p, QRect(int(cell.left()), int(art.bottom() + 4 + nameH), int(cell.width()), factsH),
               albumFactsLine(a, showCollection_), small, s.outline);
  p->restore();
}

bool AlbumGridDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (index.row() >= rows_->itemCount()) return false;
  // Delegates receive key events here as well, for which the cast gives null; those are left to
  // the view.
  auto* me = dynamic_cast<QMouseEvent*>(event);
  if (!me || me->button() != Qt::LeftButton) return false;
  // Only a release inside the cell counts, so dragging off the cell before letting go cancels the
  // press.
  if (event->type() == QEvent::MouseButtonRelease && option.rect.contains(me->pos())) {
    const bool play = playButton_ && playRect(option.rect).contains(me->position());
    // The press is swallowed while the album is starting; passed on, it could count as a press on
    // the cell and open the page.
    if (play && busy_.contains(QPersistentModelIndex(index))) return true;
    emit clicked(index, play);
    return true;
  }
  // Press and double click are claimed without any action, as the release decides.
  return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
}

// ---------------------------------------------------------------- screen

CollectionAlbumsScreen::CollectionAlbumsScreen(QString title, AlbumScope scope, bool embedded,
                                               const AppContext& app, QWidget* parent,
                                               bool playAlbums)
    : QWidget(parent), app_(app), client_(app_.catalogue) {
  const AppLocalizations& t = l10n();
  // Built first, since the chip values, the collection flag and the model used below all come from
  // it.
  browser_ = new AlbumBrowser(client_, std::move(scope), this);
  const bool canPlay = app_.play && playAlbums;
  const bool showCollections = browser_->showsCollections();

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // setViewMode() uses grid_, list_ and both delegates, which are created further down, so the
  // callback must not run before they exist.
  picker_ = new ViewModePicker(viewModeSetting(), [this](const QString& m) { setViewMode(m); });
  // An embedded screen has neither bar nor chips, and its picker moves to the search row.
  // refresh() therefore tests chips_ before using it.
  if (!embedded) {
    auto* bar = new PageBar(title, this);
    bar->addAction(picker_);
    col->addWidget(bar);
    chips_ = new ChipAxisRow(browser_->chipValues(), this);
    connect(chips_, &ChipAxisRow::chosen, this,
            [this](std::optional<QString> v) { browser_->chooseChip(std::move(v)); });
    col->addWidget(chips_);
  }
  auto* searchRow = new QWidget(this);
  auto* sr = new QHBoxLayout(searchRow);
  sr->setContentsMargins(16, 8, 16, 4);
  filter_ = new BrowserFilterField(t.browseSearchAlbum(), searchRow);
  connect(filter_, &BrowserFilterField::textEdited, browser_, &AlbumBrowser::onFilterChanged);
  sr->addWidget(filter_, 1);
  if (embedded) sr->addWidget(picker_);
  col->addWidget(searchRow);

  filterBar_ = new QWidget(this);
  auto* fb = new QHBoxLayout(filterBar_);
  fb->setContentsMargins(12, 0, 12, 4);
  fb->setSpacing(6);
  // Both chips share one handler; the flag tells pick() which facet was pressed.
  const auto makeChip = [this, fb](bool platform) {
    auto* chip = new Chip(QString(), filterBar_);
    chip->setLabelPointSize(8.25);
    chip->setIconSize(14);
    connect(chip, &Chip::clicked, this, [this, platform] { pick(platform); });
    fb->addWidget(chip);
    return chip;
  };
  platformChip_ = makeChip(true);
  collectionChip_ = makeChip(false);
  fb->addStretch();
  col->addWidget(filterBar_);

  countBar_ = new BrowseCountBar;
  list_ = new PagedListView;
  list_->setModel(browser_->model());
  // The count bar is part of the content, so it disappears with the list while the body shows the
  // spinner, a failure or the empty text.
  body_ = new BrowserBody(browserColumn(countBar_, list_), this);
  col->addWidget(body_, 1);

  QListView* view = list_->view();
  grid_ = new BrowserGrid(view);
  PagedRows<ArtistAlbum>* rows = browser_->model();
  // A row beyond the loaded albums, such as the footer, gets no face, since reading the model
  // there would go out of range.
  listDelegate_ = new ResultRowDelegate(
      [rows, showCollections, canPlay](const QModelIndex& i) -> std::optional<RowFace> {
        if (!i.isValid() || i.row() >= rows->itemCount()) return std::nullopt;
        return albumListFace(rows->at(i.row()), showCollections, canPlay);
      },
      view);
  listDelegate_->setPodiumContext(&app_);
  gridDelegate_ = new AlbumGridDelegate(rows, grid_, showCollections, canPlay, view);
  // Play is the only button albumListFace() adds, so a press on any part other than the row itself
  // means play.
  connect(listDelegate_, &ResultRowDelegate::clicked, this,
          [this](const QModelIndex& i, int part) { onRow(i, part != ResultRowDelegate::kRowClick); });
  connect(gridDelegate_, &AlbumGridDelegate::clicked, this, &CollectionAlbumsScreen::onRow);
  // The menu key offers a row's buttons; a grid's cell has the same play button as a row.
  rowkeys::install(view, [this](const QModelIndex& i) { onRow(i, false); },
                   [this, view](const QModelIndex& i) { showRowButtonsMenu(view, listDelegate_, i); });
  listDelegate_->nameRows(rows);
  // Pictures arrive after the first paint, from either delegate's loader or the shared store. The
  // whole viewport is repainted, as the handler is not told which cell the picture belongs to.
  const auto repaint = [view] { view->viewport()->update(); };
  connect(listDelegate_->images(), &ArtworkListImages::updated, this, repaint);
  connect(gridDelegate_->images(), &ArtworkListImages::updated, this, repaint);
  connect(&ArtworkImages::instance(), &ArtworkImages::ready, this, repaint);
  // Needs the grid and both delegates. The mode comes from the settings, so the comparison in
  // setViewMode() avoids writing it back.
  setViewMode(viewModeSetting());

  // Connected before start() so that no change is missed; the refresh() after it shows the state
  // start() leaves even if nothing was signalled.
  connect(browser_, &BrowserPaging::changed, this, &CollectionAlbumsScreen::refresh);
  browser_->start();
  refresh();
}

void CollectionAlbumsScreen::setViewMode(const QString& mode) {
  picker_->setMode(mode);
  if (UserSettings* s = UserSettings::instance(); s && s->albumViewMode() != mode)
    s->setAlbumViewMode(mode);
  // The grid takes the mode before the delegate is chosen, because the choice asks grid_, which
  // turns an unknown mode into the list.
  grid_->setMode(mode);
  list_->view()->setItemDelegate(grid_->grid() ? static_cast<QAbstractItemDelegate*>(gridDelegate_)
                                               : listDelegate_);
}

QStringList CollectionAlbumsScreen::filterChipLabels() const {
  QStringList out;
  // isVisibleTo() asks whether a chip would show along with this screen, so the answer also holds
  // while the screen itself is hidden.
  for (Chip* c : {platformChip_, collectionChip_})
    if (c->isVisibleTo(const_cast<CollectionAlbumsScreen*>(this))) out << c->label();
  return out;
}

void CollectionAlbumsScreen::refreshFilterBar() {
  const AppLocalizations& t = l10n();
  // A chosen value takes the place of the facet's name on its chip, and the funnel becomes a
  // check.
  const auto style = [](Chip* chip, const QString& label, const std::optional<QString>& value) {
    chip->setLabel(value.value_or(label));
    chip->setIconCode(value ? kChosenIcon : kPickIcon);
    chip->setSelected(value.has_value());
  };
  style(platformChip_, t.searchPlatform(), browser_->platformFilter());
  style(collectionChip_, t.filterCollection(), browser_->collectionFilter());
  // A facet without options has nothing to pick, so its chip goes; with both gone the bar hides
  // too and its margins take no room.
  const bool platform = !browser_->platformOptions().isEmpty();
  const bool collection = browser_->showsCollections() && !browser_->collectionOptions().isEmpty();
  platformChip_->setVisible(platform);
  collectionChip_->setVisible(collection);
  filterBar_->setVisible(platform || collection);
}

QCoro::Task<void> CollectionAlbumsScreen::pick(bool platform) {
  // The screen can be closed while the choice is open, so it is checked again after the wait.
  QPointer<CollectionAlbumsScreen> self(this);
  const AppLocalizations& t = l10n();
  auto asking = pickFacet(this, platform ? t.searchPlatform() : t.filterCollection(),
                          platform ? browser_->platformOptions() : browser_->collectionOptions(),
                          platform ? browser_->platformFilter() : browser_->collectionFilter());
  // Two layers: no outer value means the choice was dismissed and the filter stays; an outer value
  // holding none clears the filter.
  const std::optional<std::optional<QString>> picked = co_await asking;
  if (!self || !picked) co_return;
  if (platform)
    browser_->setPlatformFilter(*picked);
  else
    browser_->setCollectionFilter(*picked);
}

void CollectionAlbumsScreen::refresh() {
  const AppLocalizations& t = l10n();
  AlbumBrowser& b = *browser_;
  if (chips_) chips_->setCurrent(b.chipValue());
  refreshFilterBar();
  const int n = b.model()->itemCount();
  // Decides the empty text: with a query, a filter or a chip set, nothing matched; without them
  // the scope itself has no albums.
  const bool filtered =
      !b.query().isEmpty() || b.platformFilter() || b.collectionFilter() || b.chipValue();
  body_->showPaging(b, n, filtered ? t.searchNoResults() : t.browseNoAlbum());
  QPointer<CollectionAlbumsScreen> self(this);
  // A negative total becomes 0, which the bar takes as unknown: 30 loaded with a total of -1 shows
  // just the 30.
  countBar_->set(n, std::max<qint64>(0, b.total()), b.loadingMore(), CountKind::Albums,
                 b.playActions([self](const QList<SearchResult>& rows) {
                   if (self && self->app_.play) self->app_.play->playRows(rows, std::nullopt);
                 }));
}

void CollectionAlbumsScreen::onRow(const QModelIndex& index, bool play) {
  if (!index.isValid() || index.row() >= browser_->model()->itemCount()) return;
  // A copy, because the rows may change while the album is starting and the coroutine below still
  // needs its fields.
  const ArtistAlbum a = browser_->model()->at(index.row());
  if (!play) {
    openAlbumPage(this, {a.album, a.albumId, a.platform, a.collection, a.artworkUrl}, app_);
    return;
  }
  // Remembered for the whole run: if the user switches the view meanwhile, the mark is still
  // cleared on the delegate that got it.
  const bool grid = grid_->grid();
  // An album already starting takes no second press (from the menu key, or the other view).
  if (grid ? gridDelegate_->busy(index) : listDelegate_->busy(index)) return;
  if (grid)
    gridDelegate_->setBusy(index, true);
  else
    listDelegate_->setBusy(index, true);
  list_->view()->viewport()->update();
  // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
  // the coroutine's frame, while captures would live in the temporary lambda object, which is gone
  // once this statement ends and the coroutine is still waiting.
  [](QPointer<CollectionAlbumsScreen> screen, QPersistentModelIndex i, bool inGrid,
     ArtistAlbum album, const AppContext* app) -> QCoro::Task<void> {
    auto playing =
        playAlbumFromList(screen.data(), album.album, album.collection, album.platform, app);
    co_await playing;
    // With the screen gone its delegates are gone too, so there is no mark left to clear.
    if (!screen) co_return;
    if (inGrid)
      screen->gridDelegate_->setBusy(i, false);
    else
      screen->listDelegate_->setBusy(i, false);
    screen->list_->view()->viewport()->update();
  }(this, QPersistentModelIndex(index), grid, a, &app_);
}
