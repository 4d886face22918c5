/*
 * Shows one folder of a collection, its subfolders and songs, in a list or a grid.
 * FolderRowDelegate draws and handles folders itself and passes files on to a song delegate the
 * screen supplies. The FolderBrowser holds the rows and the loading state; its changed signal and
 * a reset of its model run refresh(), which picks what the body shows and whether the bar has play
 * buttons or a spinner. setViewMode() creates the song delegate, so the constructor calls it once
 * the picker, list, grid and row delegate exist.
 */
#include "browse/collection_folder_screen.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "blocks/browse_glyphs.h"
#include "browse/browser_widgets.h"
#include "browse/collection_albums_screen.h"
#include "blocks/view_mode_picker.h"
#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "player/artwork_list_images.h"
#include "blocks/radio_surprise_buttons.h"
#include "blocks/song_tile.h"
#include "ui/app_icons.h"
#include "ui/app_snack.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/paged_list_view.h"
#include "ui/row_paint.h"
#include "ui/spinner.h"
#include "ui/theme.h"

namespace {

constexpr uint kFolderIcon = 58019;
constexpr uint kByAlbums = 61587;
constexpr int kFolderRowHeight = 48;

}  // namespace

// ---------------------------------------------------------------- rows

FolderRowDelegate::FolderRowDelegate(FolderRows* rows, BrowserGrid* grid, QObject* parent)
    : QStyledItemDelegate(parent), rows_(rows), grid_(grid) {}

// Gives null for an invalid index and for a row past the items, such as the footer. The pointer
// leads into the model's data, so don't keep it across a change of rows.
const FolderItem* FolderRowDelegate::itemAt(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= rows_->itemCount()) return nullptr;
  return &rows_->visibleAt(index.row());
}

QSize FolderRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const FolderItem* item = itemAt(index);
  // A grid's cells are all one size: the first row's hint sets it.
  if (grid_->grid()) return option.rect.size();
  // Folders have a fixed height; files and the footer, where item is null, are sized by the song
  // delegate. The last return serves only while none is set.
  if (item && item->dir) return {option.rect.width(), kFolderRowHeight};
  if (songs_) return songs_->sizeHint(option, index);
  return {option.rect.width(), kPagedFooterHeight};
}

void FolderRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const FolderItem* item = itemAt(index);
  // Files and the footer are left to the song delegate, except that a grid's footer becomes a
  // 24-pixel spinner centred in a card. Past this block item->dir is set.
  if (!item || !item->dir) {
    if (index.data(PagedListModel::FooterRole).toBool() && grid_->grid()) {
      const QRectF cell = grid_->cardRect(option.rect);
      paintSpinner(*p, QRectF(cell.center().x() - 12, cell.center().y() - 12, 24, 24),
                   Theme::current().primary, 2.0);
      return;
    }
    if (songs_) songs_->paint(p, option, index);
    return;
  }
  const ColorScheme& s = Theme::current();
  const QString name = folderDisplayName(rows_->slugOf(), item->dir->name);
  const QFont small = fontAt(option.font, option.font.pointSizeF() * 0.86);
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  if (!grid_->grid()) {
    const QRect r = option.rect;
    if (option.state & QStyle::State_MouseOver) paintRowHover(*p, r);
    AppIcons::paint(*p, QRectF(r.left() + 16, r.top() + (r.height() - 24) / 2.0, 24, 24),
                    kFolderIcon, s.primary);
    AppIcons::paint(*p, QRectF(r.right() - 8 - 20, r.top() + (r.height() - 20) / 2.0, 20, 20),
                    browse_glyphs::kChevronRight, s.onSurfaceVariant);
    const QString count = QString::number(item->dir->songCount);
    const int countW = QFontMetrics(small).horizontalAdvance(count) + 4;
    // The row is laid out from both ends and the name gets what remains. In a row 400 wide
    // starting at 0, r.right() is 399: the chevron spans 371 to 391 and the count ends at 359.
    // With countW 30 the count starts at 329, and the name runs from 64 for 359 - 30 - 8 - 64 =
    // 257 pixels. The 64 is the icon's margin, its width and the gap (16 + 24 + 24), so change
    // them together.
    const int right = r.right() - 8 - 24 - 8;
    drawElided(*p, QRect(right - countW, r.top(), countW, r.height()), count, small,
               s.onSurfaceVariant, Qt::AlignVCenter | Qt::AlignRight);
    drawElided(*p, QRect(r.left() + 16 + 24 + 24, r.top(), right - countW - 8 - (r.left() + 64),
                         r.height()),
               name, option.font, s.onSurface);
    p->restore();
    return;
  }
  const QRectF cell = grid_->cardRect(option.rect);
  // Grows the cell around its centre: move the origin there, scale, move back. With the centre at
  // x = 100 and a scale of 1.05, an edge at 0 is drawn at -5. The restore() at the end keeps this
  // from the next cell.
  if (const double grow = grid_->cellScale(index); grow != 1.0) {
    const QPointF c = cell.center();
    p->translate(c);
    p->scale(grow, grow);
    p->translate(-c);
  }
  const bool tiny = grid_->small();
  const QFont nameFont = tiny ? small : option.font;
  const int nameH = QFontMetrics(nameFont).height();
  const int countH = tiny ? 0 : QFontMetrics(small).height();
  // The box takes the height the texts leave. In a cell 180 high with a name of 16 and a count of
  // 14 it gets 180 - 4 - 16 - 14 = 146; the name starts at 150 and the count at 166, ending at
  // 180. Small cells drop the count, so countH is 0.
  const QRectF box(cell.left(), cell.top(), cell.width(), cell.height() - 4 - nameH - countH);
  QPainterPath path;
  path.addRoundedRect(box, 8, 8);
  p->fillPath(path, s.surfaceContainerHighest);
  const int iconPx = tiny ? 32 : 48;
  AppIcons::paint(*p,
                  QRectF(box.center().x() - iconPx / 2.0, box.center().y() - iconPx / 2.0, iconPx,
                         iconPx),
                  kFolderIcon, s.primary);
  drawElided(*p, QRect(int(cell.left()), int(box.bottom() + 4), int(cell.width()), nameH), name,
             nameFont, s.onSurface);
  if (!tiny)
    drawElided(*p, QRect(int(cell.left()), int(box.bottom() + 4 + nameH), int(cell.width()), countH),
               l10n().statsTrackCount(item->dir->songCount), small, s.outline);
  p->restore();
}

bool FolderRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
  const FolderItem* item = itemAt(index);
  if (!item) return false;
  if (!item->dir) return songs_ && songs_->editorEvent(event, model, option, index);
  auto* me = dynamic_cast<QMouseEvent*>(event);
  if (!me || me->button() != Qt::LeftButton) return false;
  // The folder opens on the release, and only if the pointer is still inside the row. Press and
  // double click are claimed below without acting.
  if (event->type() == QEvent::MouseButtonRelease && option.rect.contains(me->pos())) {
    emit folderClicked(*item->dir);
    return true;
  }
  return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
}

// ---------------------------------------------------------------- screen

CollectionFolderScreen::CollectionFolderScreen(QString slug, QString title, QString path,
                                               const AppContext& app, QWidget* parent)
    : QWidget(parent), slug_(slug), app_(app), client_(app_.catalogue) {
  const AppLocalizations& t = l10n();
  browser_ = new FolderBrowser(client_, slug, path, this);
  QPointer<CollectionFolderScreen> self(this);
  browser_->setSinks(
      [self](const QList<SearchResult>& rows) {
        if (self && self->app_.play) self->app_.play->playRows(rows, std::nullopt);
      },
      [self](const QString& error) {
        if (self) AppSnack::show(self, l10n().songTilePlayFailed(error));
      });

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* bar = new PageBar(title, this);
  const QString mode =
      UserSettings::instance() ? UserSettings::instance()->albumViewMode() : QStringLiteral("list");
  picker_ = new ViewModePicker(mode, [this](const QString& m) { setViewMode(m); });
  bar->addAction(picker_);
  // Offered only at the top of a collection, where path is empty, and only for slugs with this
  // prefix.
  if (path.isEmpty() && slug.startsWith(QLatin1String("vx_"))) {
    auto* albums = new QToolButton(bar);
    albums->setAutoRaise(true);
    albums->setIcon(AppIcons::icon(kByAlbums, Theme::current().onSurface, 22));
    albums->setIconSize(QSize(22, 22));
    albums->setToolTip(t.browseByAlbums());
    connect(albums, &QToolButton::clicked, this, [this, title] {
      AlbumScope scope;
      scope.collection = slug_;
      if (Navigator* nav = Navigator::of(this))
        nav->push(new CollectionAlbumsScreen(title, scope, false, app_));
    });
    bar->addAction(albums);
    albumsButton_ = albums;
  }
  busy_ = new Spinner(18, 2.0, bar);
  bar->addAction(busy_);
  play_ = new RadioSurpriseButtons(false, bar);
  PlayActions a;
  // These ask the browser at the moment of the click. Unlike the actions of the artist and group
  // screens they hold no copy of the rows, so they are set once and refresh() leaves them alone.
  a.playAll = [self] {
    if (self) self->browser_->playSubtree(false);
  };
  a.radio = [self] {
    if (self) self->browser_->playSubtree(true);
  };
  a.surprise = [self] {
    if (self) self->browser_->playSubtree(true, 1);
  };
  play_->setActions(a);
  bar->addAction(play_);
  col->addWidget(bar);

  filter_ = new BrowserFilterField(t.browseFilterThisList());
  col->addWidget(padded(filter_, QMargins(16, 8, 16, 0)));
  connect(filter_, &BrowserFilterField::textEdited, browser_, &FolderBrowser::onFilterChanged);

  auto* tick = new QWidget(this);
  auto* tr = new QHBoxLayout(tick);
  tr->setContentsMargins(8, 0, 16, 0);
  tr->setSpacing(4);
  recursive_ = new QCheckBox(t.browseSearchSubfolders(), tick);
  QFont sf = recursive_->font();
  sf.setPointSizeF(sf.pointSizeF() * 0.86);
  recursive_->setFont(sf);
  // Hands over the text already in the field with the new mode, so the browser needn't wait for
  // the next edit to learn it.
  connect(recursive_, &QCheckBox::toggled, this, [this](bool on) {
    filter_->setHint(on ? l10n().browseSearchInFolder() : l10n().browseFilterThisList());
    browser_->setRecursive(on, filter_->lineEdit()->text());
  });
  tr->addWidget(recursive_);
  tr->addStretch();
  col->addWidget(tick);

  if (!path.isEmpty()) {
    auto* crumb = new QLabel(browser_->breadcrumb(), this);
    // Folder names may contain characters such as < or &; plain text keeps QLabel from reading
    // them as markup.
    crumb->setTextFormat(Qt::PlainText);
    crumb->setContentsMargins(16, 2, 16, 2);
    QFont cf = crumb->font();
    cf.setPointSizeF(cf.pointSizeF() * 0.86);
    crumb->setFont(cf);
    crumb->setStyleSheet(
        QStringLiteral("color: %1;").arg(cssColor(Theme::current().onSurfaceVariant)));
    col->addWidget(crumb);
  }

  list_ = new PagedListView(this);
  list_->setModel(browser_->model());
  grid_ = new BrowserGrid(list_->view());
  delegate_ = new FolderRowDelegate(browser_->model(), grid_, list_->view());
  connect(delegate_, &FolderRowDelegate::folderClicked, this, &CollectionFolderScreen::openDir);
  body_ = new BrowserBody(list_, this);
  col->addWidget(body_, 1);
  setViewMode(mode);

  connect(browser_, &BrowserPaging::changed, this, &CollectionFolderScreen::refresh);
  connect(browser_->model(), &QAbstractItemModel::modelReset, this,
          &CollectionFolderScreen::refresh);
  browser_->start();
  refresh();
}

void CollectionFolderScreen::setViewMode(const QString& mode) {
  picker_->setMode(mode);
  // Stored only when it differs, so the constructor's call doesn't write back the mode it has just
  // read.
  if (UserSettings* s = UserSettings::instance(); s && s->albumViewMode() != mode)
    s->setAlbumViewMode(mode);
  grid_->setMode(mode);
  QListView* view = list_->view();
  // The tile options are given when SongTileActions is built, so a new mode needs a new one. The
  // delegate goes first because it is reached through songs_. Until setSongDelegate() below,
  // delegate_ still holds the deleted pointer, so nothing may paint in between.
  if (songs_) {
    delete songs_->delegate();
    delete songs_;
  }
  SongTileOptions options;
  options.grid = grid_->grid();
  options.compact = grid_->small();
  FolderRows* rows = browser_->model();
  songs_ = new SongTileActions(
      view, [rows](const QModelIndex& i) { return rows->fileAt(i); }, options, app_);
  songs_->delegate()->setHoverGrow(grid_->hoverGrow());
  delegate_->setSongDelegate(songs_->delegate());
  // A folder's row opens it from the keys as from the pointer, and is read by its name.
  songs_->setOtherRowOpen([this, rows](const QModelIndex& i) {
    if (i.row() < rows->itemCount() && rows->visibleAt(i.row()).dir)
      openDir(*rows->visibleAt(i.row()).dir);
  });
  rows->setItemText([rows](int row) {
    const FolderItem& item = rows->visibleAt(row);
    return item.dir ? folderDisplayName(rows->slugOf(), item.dir->name) : spokenSong(item.file);
  });
  view->setItemDelegate(delegate_);
  view->doItemsLayout();
}

// The Navigator is looked up before the page is built, so without one nothing is created. The new
// screen shares slug_ and app_, and entry.dirPath becomes its path.
void CollectionFolderScreen::openDir(const FolderEntry& entry) {
  if (Navigator* nav = Navigator::of(this))
    nav->push(new CollectionFolderScreen(slug_, folderDisplayName(slug_, entry.name), entry.dirPath,
                                         app_));
}

void CollectionFolderScreen::refresh() {
  const AppLocalizations& t = l10n();
  FolderBrowser& b = *browser_;
  // The keys on a play button wait on the spinner that takes its place, and go back to it:
  // each is shown before the other hides, so the focus never passes on down the page.
  if (b.busy()) {
    busy_->show();
    QWidget* focus = QApplication::focusWidget();
    if (focus && play_->isAncestorOf(focus)) {
      pressedButton_ = focus;
      busy_->setFocus(Qt::OtherFocusReason);
    }
    play_->hide();
  } else {
    play_->show();
    // Focus goes back only if it is still on the spinner, so someone who moved elsewhere meanwhile
    // isn't pulled away. Clearing the pointer afterwards keeps later refreshes from moving the
    // focus again.
    if (pressedButton_ && busy_->hasFocus()) pressedButton_->setFocus(Qt::OtherFocusReason);
    pressedButton_.clear();
    busy_->hide();
  }
  // The first match wins: loading comes before an error, and an error before the empty notice.
  // With no rows but a further page on its way, the content is shown. The empty text speaks of a
  // search if a server query or a filter text is active, otherwise of an empty folder.
  if (b.loading())
    body_->showLoading();
  else if (b.error())
    body_->showError(*b.error());
  // No row to show and no page on its way: a further page is asked for by a footer the list
  // shows only under a row, so a spinner here would never end.
  else if (b.model()->itemCount() == 0 && !b.loadingMore())
    body_->showEmpty(b.serverQuery() || !b.filterText().isEmpty() ? t.searchNoResults()
                                                                   : t.browseEmptyFolder());
  else
    body_->showContent();
}
