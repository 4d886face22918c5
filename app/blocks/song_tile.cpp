/*
 * Draws song rows as list or grid tiles and turns clicks and keys on them into actions. The
 * delegate gets its song through the rowAt callback, paints it, and tests clicks against matching
 * geometry; it then emits activated with the part that was hit. SongTileActions binds a delegate
 * to one view and carries that out: play, queue, open an album, its options or a competition.
 * Painting also feeds the clicks, as the place of a podium badge is known only once its tile has
 * been drawn. Work that waits is done in coroutines, which check that the binding and view still
 * exist before going on.
 */
#include "blocks/song_tile.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "platform/app_log.h"
#include "player/artwork_list_images.h"
#include "player/artwork_paint.h"
#include "blocks/catalogue_texts.h"
#include "blocks/library_markers.h"
#include "blocks/play_choice_sheet.h"
#include "blocks/podium_widgets.h"
#include "ui/app_icons.h"
#include "ui/app_snack.h"
#include "ui/paged_list_view.h"
#include "ui/row_keys.h"
#include "ui/row_paint.h"
#include "ui/shared_widgets.h"
#include "playback/play_intents.h"
#include "ui/theme.h"
#include "ui/title_sweep.h"

namespace {

constexpr uint kMoreIcon = 0xE5D4;
constexpr uint kTilePlayIcon = 0xE037;
constexpr uint kVideoIcon = 0xE04B;
constexpr uint kLibraryMark = 0xE866;
// Sides of the list tile's artwork and icon buttons. listGeometry() uses them for painting and for
// clicks alike, so a change here moves both together.
constexpr int kArt = 40;
constexpr int kButton = 36;
const QColor kGold(0xD4, 0xAF, 0x37);

void paintMark(QPainter& p, const QRectF& box, const QColor& color) {
  // A dark copy one pixel down stands for the mark's shadow.
  AppIcons::paint(p, box.translated(0, 1), kLibraryMark, QColor(0, 0, 0, 110));
  AppIcons::paint(p, box, kLibraryMark, color);
}

}  // namespace

// Gathers what the image loader may use to find a picture, with empty strings for what the row
// lacks. A row without a file name gives its format in that place, so the format is still known.
ArtworkRef songArtworkRef(const SearchResult& row) {
  ArtworkRef ref;
  ref.url = row.artworkUrl.value_or(QString());
  ref.album = row.album.value_or(QString());
  ref.fileName = row.filename.isEmpty() ? row.formatExt : row.filename;
  ref.platformName = row.platform.value_or(QString());
  ref.localFilePath = row.localPath.value_or(QString());
  return ref;
}

// The image loader is a child of the delegate and goes with it. markers_ may be null, which is why
// the paint code tests it before asking about the library.
SongTileDelegate::SongTileDelegate(SongRowAt rowAt, SongTileOptions options, QObject* parent)
    : QStyledItemDelegate(parent),
      rowAt_(std::move(rowAt)),
      opts_(options),
      images_(new ArtworkListImages(this)),
      markers_(LibraryMarkers::instance()) {}

// One condition for sizing, painting and hit testing, so a play button that isn't shown can't be
// clicked. It needs the option, playback being available and a row that matched as an album.
bool SongTileDelegate::albumPlayShown(const SearchResult& row) const {
  return opts_.openAlbumRows && playAlbum_ && QuavenDb::isAlbumLevelMatch(row);
}

QSize SongTileDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  // The footer is tested before the song is looked up, since it has its own fixed height and no
  // song to measure.
  if (index.data(PagedListModel::FooterRole).toBool())
    return {option.rect.width(), kPagedFooterHeight};
  if (opts_.grid) return {160, 200};
  const SearchResult* row = rowAt_(index);
  // The same test as in paintList(): a tile that paints the collection line must also have been
  // given the height for it. Without a song the lower height is used.
  const bool third = row && opts_.showCollection && !row->collection.isEmpty();
  return {option.rect.width(), listRowHeight(third)};
}

// Places the fixed parts, taking buttons from the right edge inward. For a rect 400 wide and 56
// high at 0,0 the artwork covers 16 to 55 across and the text starts at 72. With both buttons, the
// options button covers 356 to 391, the play button 319 to 354, and trailingLeft is 317. A button
// that isn't shown keeps a null rect and takes no room.
SongTileDelegate::ListGeometry SongTileDelegate::listGeometry(const QRect& r,
                                                              const SearchResult& row) const {
  ListGeometry g;
  g.art = QRect(r.left() + 16, r.top() + (r.height() - kArt) / 2, kArt, kArt);
  g.mark = QRect(g.art.right() - 14 - 1, g.art.top() + 2, 14, 14);
  int right = r.right() - 8;
  if (options_) {
    g.more = QRect(right - kButton + 1, r.top() + (r.height() - kButton) / 2, kButton, kButton);
    right = g.more.left() - 2;
  }
  if (albumPlayShown(row)) {
    g.playAlbum =
        QRect(right - kButton + 1, r.top() + (r.height() - kButton) / 2, kButton, kButton);
    right = g.playAlbum.left() - 2;
  }
  g.trailingLeft = right;
  // The width stays 0 because it depends on the trailing texts, which paintList() measures later;
  // only the left edge is of use.
  g.text = QRect(g.art.right() + 17, r.top(), 0, r.height());
  return g;
}

void SongTileDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  if (index.data(PagedListModel::FooterRole).toBool()) {
    paintPagedFooter(*p, option.rect);
    return;
  }
  const SearchResult* row = rowAt_(index);
  if (!row) return;
  // The tile painters change render hints, pen, brush and, in the grid, the transform. Restoring
  // them keeps those changes out of the next item.
  p->save();
  if (opts_.grid)
    paintGrid(p, option, index, *row);
  else
    paintList(p, option, index, *row);
  p->restore();
}

// Works from the outside in: artwork, then the texts and buttons on the right, and the title last,
// in the width that is left. The order matters, because each trailing text moves the limit that
// the title must respect.
void SongTileDelegate::paintList(QPainter* p, const QStyleOptionViewItem& option,
                                 const QModelIndex& index, const SearchResult& row) const {
  const ColorScheme& s = Theme::current();
  const QRect r = option.rect;
  const bool hovered = option.state & QStyle::State_MouseOver;
  if (hovered) paintRowHover(*p, r);
  p->setRenderHint(QPainter::Antialiasing);
  p->setRenderHint(QPainter::SmoothPixmapTransform);
  const ListGeometry g = listGeometry(r, row);
  const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
  // The size is asked for in device pixels, so the picture stays sharp on a scaled display. A null
  // image means there is none to draw yet; the placeholder stands in, and the loader's updated
  // signal brings a repaint.
  const QImage art = images_->image(songArtworkRef(row), artworkPixelSize(g.art.size(), dpr));
  if (art.isNull())
    paintArtworkPending(*p, g.art, 4);
  else
    drawArtwork(*p, g.art, art, ArtworkFit::Cover, 4);
  if (markers_ && markers_->trackInLibrary(row.songId)) paintMark(*p, g.mark, kGold);

  // Trailing texts, right to left.
  const QFont base = option.font;
  const QFont tiny = fontAt(base, 7.5);
  const QFont tinyBold = fontAt(base, 7.5, QFont::DemiBold);
  int right = g.trailingLeft - 4;
  // Draws one text ending at the current limit, then moves the limit left by its width plus a gap
  // of 6. With right at 350 and a text 30 wide, the rect runs from 320 to 350 and the next text
  // ends at 314. The added pixel makes the rect include the limit itself.
  const auto trailing = [&](const QString& text, const QFont& f, const QColor& c) {
    const int w = QFontMetrics(f).horizontalAdvance(text);
    drawElided(*p, QRect(right - w, r.top(), w + 1, r.height()), text, f, c,
               Qt::AlignVCenter | Qt::AlignRight);
    right -= w + 6;
  };
  // Since each text goes to the left of the one before, the row reads duration, rating, percentage
  // from left to right. A missing value takes no space.
  if (const auto top = topPercent(row.popularity))
    trailing(l10n().statsTopPercent(*top), tinyBold, s.primary);
  if (row.rating) trailing(ratingLabel(*row.rating), tiny, s.onSurface);
  if (const auto ms = QuavenDb::listDurationMs(row); ms && *ms > 0)
    trailing(QuavenDb::formatDurationMs(*ms), tiny, s.onSurfaceVariant);
  if (!g.playAlbum.isNull())
    paintRowIconButton(*p, g.playAlbum, kTilePlayIcon, s.onSurfaceVariant, 22, false);
  if (!g.more.isNull()) paintRowIconButton(*p, g.more, kMoreIcon, s.onSurfaceVariant, 20, false);

  // Title line with its marks, then the subtitle and the collection.
  const int textLeft = g.text.left();
  const int textWidth = std::max(0, right - textLeft);
  const QFont titleFont = base;
  const QFont small = fontAt(base, base.pointSizeF() * 0.86);
  const bool third = opts_.showCollection && !row.collection.isEmpty();
  const int lineH = QFontMetrics(titleFont).height();
  const int smallH = QFontMetrics(small).height();
  // Height of the lines with 2 pixels between them, used to centre the block. Lines of 16, 14 and
  // 12 give 46, so in a row 56 high the title starts 5 below the top.
  const int blockH = lineH + 2 + smallH + (third ? 2 + QFontMetrics(tiny).height() : 0);
  int y = r.top() + (r.height() - blockH) / 2;
  // Room kept free of the title, so a long one is shortened before the badges instead of pushing
  // them out. Both badges need 41, which is exactly the gap of 6, the 15 wide podium, another 6
  // and the 14 wide video icon.
  int badges = 0;
  if (row.compoPodium) badges += 15 + 6;
  if (row.hasVideo) badges += 14 + 6;
  const int titleW =
      drawRowTitle(*p, option, index, QRect(textLeft, y, std::max(0, textWidth - badges), lineH),
                   songTileTitle(row), titleFont, s.onSurface);
  int bx = textLeft + titleW + 6;
  if (row.compoPodium) {
    const QRectF badge(bx, y + (lineH - 15) / 2.0, 15, 15);
    paintPodiumBadge(*p, badge, *row.compoPodium);
    // The badge follows the title, so its place varies with the text. It is stored for hitAt() and
    // podiumRect(), which could not work it out without measuring again. The persistent index
    // keeps the entry tied to its row when others are inserted above.
    podiums_.insert(QPersistentModelIndex(index), badge);
    bx += 15 + 6;
  }
  if (row.hasVideo)
    AppIcons::paint(*p, QRectF(bx, y + (lineH - 14) / 2.0, 14, 14), kVideoIcon, s.primary);
  y += lineH + 2;
  drawElided(*p, QRect(textLeft, y, textWidth, smallH), songTileSubtitle(row), small,
             s.onSurfaceVariant);
  if (third) {
    y += smallH + 2;
    drawElided(*p, QRect(textLeft, y, textWidth, QFontMetrics(tiny).height()),
               QuavenDb::collectionLabel(row.collection), tiny, s.onSurfaceVariant);
  }
}

void SongTileDelegate::paintGrid(QPainter* p, const QStyleOptionViewItem& option,
                                 const QModelIndex& index, const SearchResult& row) const {
  const ColorScheme& s = Theme::current();
  QRect r = option.rect.adjusted(4, 4, -4, -4);
  p->setRenderHint(QPainter::Antialiasing);
  p->setRenderHint(QPainter::SmoothPixmapTransform);
  if (const double grow = grow_ ? grow_->cellScale(index) : 1.0; grow != 1.0) {
    // Scaling works from the origin, so the cell's centre is moved there first and back
    // afterwards. Without this the tile would drift across the view as it grows.
    const QPointF c = QRectF(r).center();
    p->translate(c);
    p->scale(grow, grow);
    p->translate(-c);
  }
  const QFont base = option.font;
  const QFont titleFont = opts_.compact ? fontAt(base, base.pointSizeF() * 0.86) : base;
  const QFont small = fontAt(base, base.pointSizeF() * 0.86);
  const int titleH = QFontMetrics(titleFont).height();
  const int subH = opts_.compact ? 0 : QFontMetrics(small).height();
  // The artwork gets the height that the texts leave, and the square is then limited by the width.
  // In a cell of 160 by 200 the inner rect is 152 by 192; with texts of 16 and 14 that leaves 158,
  // so the side is 152.
  const int artH = std::max(0, r.height() - 4 - titleH - subH);
  const int side = std::min(artH, r.width());
  const QRect art(r.left() + (r.width() - side) / 2, r.top(), side, side);
  const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
  const QImage img = images_->image(songArtworkRef(row), artworkPixelSize(art.size(), dpr));
  if (img.isNull())
    paintArtworkPending(*p, art, 8);
  else
    drawArtwork(*p, art, img, ArtworkFit::Cover, 8);
  if (markers_ && markers_->trackInLibrary(row.songId))
    paintMark(*p, QRectF(art.right() - 16 - 3, art.top() + 4, 16, 16), kGold);
  if (row.compoPodium) {
    const QRectF badge(art.left() + 4, art.bottom() - 16 - 3, 16, 16);
    paintPodiumBadge(*p, badge, *row.compoPodium);
    podiums_.insert(QPersistentModelIndex(index), badge);
  }
  if (row.hasVideo)
    AppIcons::paint(*p, QRectF(art.left() + 4, art.top() + 4, 14, 14), kVideoIcon, Qt::white);
  if (albumPlayShown(row)) {
    const QRectF b(art.right() - 26 - 3, art.bottom() - 26 - 3, 26, 26);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0, 0, 0, 138));
    p->drawEllipse(b);
    AppIcons::paint(*p, b.adjusted(4, 4, -4, -4), kTilePlayIcon, Qt::white);
  }
  // bottom() is the last pixel row inside the artwork, so adding 5 leaves the gap of 4 that was
  // set aside in artH.
  int y = art.bottom() + 5;
  drawElided(*p, QRect(r.left(), y, r.width(), titleH), songTileTitle(row), titleFont, s.onSurface);
  if (!opts_.compact) {
    // Joined from the parts that exist, so a row with no artist shows just its format and no stray
    // separator.
    QStringList parts;
    if (const QString a = row.artistLabel(); !a.isEmpty()) parts << a;
    if (!row.formatExt.isEmpty()) parts << row.formatExt.toUpper();
    drawElided(*p, QRect(r.left(), y + titleH, r.width(), subH), parts.join(QStringLiteral(" · ")),
               small, s.onSurfaceVariant);
  }
}

// Gives nothing until the tile has been painted with a podium badge, so callers have to cope with
// an empty answer.
std::optional<QRectF> SongTileDelegate::podiumRect(const QModelIndex& index) const {
  const auto it = podiums_.constFind(QPersistentModelIndex(index));
  if (it == podiums_.cend()) return std::nullopt;
  return *it;
}

// Goes from the smallest target to the largest. The badge and buttons lie inside the row, so
// testing for the row first would swallow their clicks.
SongTileDelegate::Hit SongTileDelegate::hitAt(const QModelIndex& index, const QRect& rect,
                                              const SearchResult& row, const QPoint& pos) const {
  if (!rect.contains(pos)) return Hit::None;
  if (row.compoPodium) {
    const auto it = podiums_.constFind(QPersistentModelIndex(index));
    // Three pixels of margin on each side make the small badge easier to hit: one 15 wide accepts
    // clicks across 21.
    if (it != podiums_.cend() && it->adjusted(-3, -3, 3, 3).contains(pos)) return Hit::Podium;
  }
  if (opts_.grid) {
    const QRect r = rect.adjusted(4, 4, -4, -4);
    if (albumPlayShown(row)) {
      const int side = std::min(r.width(), r.height());
      const QRect play(r.left() + (r.width() - side) / 2 + side - 29, r.top() + side - 29, 26, 26);
      if (play.contains(pos)) return Hit::PlayAlbum;
    }
    return Hit::Row;
  }
  // Buttons that are not shown have null rects here, which contain no point, so no separate test
  // for them is needed.
  const ListGeometry g = listGeometry(rect, row);
  if (g.more.contains(pos)) return Hit::Options;
  if (g.playAlbum.contains(pos)) return Hit::PlayAlbum;
  return Hit::Row;
}

// Acts when the left button is released, not when it is pressed. Presses and double clicks are
// still reported as handled, so a double click does not lead to an action of its own here.
bool SongTileDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
  const SearchResult* row = rowAt_(index);
  if (!row) return false;
  auto* me = dynamic_cast<QMouseEvent*>(event);
  if (!me) return false;
  if (event->type() == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton) {
    const Hit hit = hitAt(index, option.rect, *row, me->position().toPoint());
    if (hit == Hit::None) return false;
    emit activated(index, hit);
    return true;
  }
  if (event->type() == QEvent::MouseButtonPress && me->button() == Qt::RightButton && options_) {
    // Long press of the grid form and the context menu of the list: the options.
    emit activated(index, Hit::Options);
    return true;
  }
  return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
}

// Only the play button and the podium badge have a tip. Elsewhere on the tile a tip still on
// screen is taken down, and the event counts as handled, so the base class shows none either.
bool SongTileDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
  const SearchResult* row = rowAt_(index);
  if (!row || event->type() != QEvent::ToolTip) return false;
  QString tip;
  const Hit hit = hitAt(index, option.rect, *row, event->pos());
  if (hit == Hit::PlayAlbum) tip = l10n().albumPlayAlbum();
  // Reading the podium without a test is fine, as hitAt() returns this hit only for a row that has
  // one.
  if (hit == Hit::Podium) tip = podiumLabel(*row->compoPodium);
  if (tip.isEmpty()) {
    QToolTip::hideText();
    return true;
  }
  QToolTip::showText(event->globalPos(), tip, view);
  return true;
}

QString spokenSong(const SearchResult& row) {
  const QString artists = row.artistLabel();
  return artists.isEmpty() ? songTileTitle(row) : songTileTitle(row) + QStringLiteral(", ") + artists;
}

// Binds the tiles to the view. The view's model must be set before this runs, since the spoken
// text is installed on the model found here. Both this object and the delegate are children of the
// view, which matters because setItemDelegate() does not take ownership.
SongTileActions::SongTileActions(QAbstractItemView* view, SongRowAt rowAt, SongTileOptions options,
                                 const AppContext& app)
    : QObject(view),
      view_(view),
      rowAt_(rowAt),
      opts_(options),
      app_(app),
      delegate_(new SongTileDelegate(rowAt, options, view)) {
  delegate_->setPlayAlbumAvailable(app_.play && options.playAlbums);
  delegate_->setOptionsAvailable(app_.can(Route::TrackOptions));
  view->setItemDelegate(delegate_);
  // Without tracking, Qt sends mouse moves only while a button is held, and tiles have effects
  // that follow the pointer.
  view->setMouseTracking(true);
  if (!options.grid) TitleSweep::attach(view);
  // Redraws the whole viewport, so new pictures and library marks show without working out which
  // rows they belong to.
  const auto repaint = [this] {
    if (view_) view_->viewport()->update();
  };
  connect(delegate_->images(), &ArtworkListImages::updated, this, repaint);
  if (LibraryMarkers* markers = LibraryMarkers::instance())
    connect(markers, &LibraryMarkers::changed, this, repaint);
  connect(delegate_, &SongTileDelegate::activated, this, &SongTileActions::activate);
  // Screen readers read a row as the tile shows it.
  if (auto* model = qobject_cast<PagedListModel*>(view->model())) {
    // The model can outlive this binding and still hold the callback. The guarded pointer then
    // reads as null and the row gets an empty text.
    QPointer<SongTileActions> self(this);
    model->setItemText([self, model](int row) {
      const SearchResult* song = self ? self->rowAt_(model->index(row)) : nullptr;
      return song ? spokenSong(*song) : QString();
    });
  }
  // The keys go with this binding: a view given another one answers through that one only.
  rowkeys::install(
      view,
      [this](const QModelIndex& i) {
        // An index without a song goes to otherOpen_ if one is set, so rows of another kind in the
        // same view can answer the keys too.
        if (rowAt_(i))
          activate(i, SongTileDelegate::Hit::Row);
        else if (otherOpen_)
          otherOpen_(i);
      },
      [this](const QModelIndex& i) {
        if (delegate_->optionsAvailable()) activate(i, SongTileDelegate::Hit::Options);
      })
      ->setParent(this);
}

void SongTileActions::activate(const QModelIndex& index, SongTileDelegate::Hit hit) {
  // Looked up again from the index, because the signal carries no song and the row may have none.
  const SearchResult* row = rowAt_(index);
  if (!row || !view_) return;
  switch (hit) {
    case SongTileDelegate::Hit::Options:
      if (Router* router = app_.route(Route::TrackOptions)) router->openTrackOptions(view_, *row);
      break;
    case SongTileDelegate::Hit::PlayAlbum:
      playWholeAlbum(*row);
      break;
    case SongTileDelegate::Hit::Podium:
      // The badge opens the competition (or its playlist), never plays the song.
      if (row->compoPodium) openPodium(view_, *row->compoPodium, app_);
      break;
    case SongTileDelegate::Hit::Row:
      // The task is not kept. tap() takes the song by value, so a model reset during its wait
      // cannot pull the row away, and it catches exceptions itself as nobody awaits it here.
      tap(*row);
      break;
    case SongTileDelegate::Hit::None:
      break;
  }
}

// Tries the most specific meaning first. A match on a track inside the row is resolved to that
// track and offered for playing; an album match opens its page if the option is on; a container
// opens its subsongs. Anything else is offered as it stands.
QCoro::Task<void> SongTileActions::tap(SearchResult row) {
  QPointer<SongTileActions> self(this);
  try {
    if (row.matchTrackTitle) {
      auto resolving = QuavenDb::resolveMatchedTrack(row);
      SearchResult resolved = co_await resolving;
      // The wait may have outlasted this object or its view, so both are checked before a member
      // is touched.
      if (!self || !view_) co_return;
      co_await playOrQueue(resolved);
      co_return;
    }
    if (opts_.openAlbumRows && QuavenDb::isAlbumLevelMatch(row)) {
      openAlbum(row);
      co_return;
    }
    Router* subsongs = app_.route(Route::Subsongs);
    // Without a subsong route, a container is not a dead end: it falls through and is offered for
    // playing like a single song.
    if (QuavenDb::isContainerRow(row) && subsongs) {
      subsongs->openSubsongs(view_, row, app_);
      co_return;
    }
    co_await playOrQueue(row);
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[song-tile] tap failed: ") + QString::fromUtf8(e.what()));
  }
}

// Nothing plays until the sheet is answered; closing it without a choice ends here with no change
// to playback or queue.
QCoro::Task<void> SongTileActions::playOrQueue(SearchResult row) {
  QPointer<SongTileActions> self(this);
  PlayChoiceRequest request;
  request.title = row.displayTitle();
  request.subtitle = row.artistLabel();
  request.result = row;
  auto asking = showPlayChoiceSheet(view_.data(), request, &app_);
  const std::optional<PlayChoice> choice = co_await asking;
  if (!choice || !self || !view_) co_return;
  // Read after the wait rather than before, so it is the player set at the time of the answer that
  // is used.
  PlayIntents* play = self->app_.play;
  if (!play) co_return;
  // Not the page's tap: the sheet has already asked (Home's tap would ask again).
  if (*choice == PlayChoice::Now)
    play->playRow(row);
  else if (*choice == PlayChoice::Next || *choice == PlayChoice::End)
    play->enqueue(row, placementOf(*choice));
}

void SongTileActions::openAlbum(const SearchResult& row) {
  AlbumRef album;
  // An album name that is missing or empty is replaced by the row's own title, so the page has a
  // heading to show.
  album.name = row.album && !row.album->isEmpty() ? *row.album : row.displayTitle();
  album.albumId = row.albumId;
  album.platform = row.platform;
  album.collection = row.collection;
  album.artworkUrl = row.artworkUrl;
  openAlbumPage(view_, album, app_);
}

QCoro::Task<void> SongTileActions::playWholeAlbum(SearchResult row) {
  // Checked again although the button is hidden in these cases, so the function holds for other
  // callers too. Without an album id there is nothing to load.
  if (!row.albumId || !app_.play || !opts_.playAlbums) co_return;
  QPointer<SongTileActions> self(this);
  QWidget* messenger = AppSnack::rootWindow();
  try {
    auto loading = QuavenDb::albumTracks(*row.albumId, 500, 0, QStringLiteral("position"));
    const QList<SearchResult> tracks = co_await loading;
    // An album that comes back with no tracks ends quietly and leaves the current playback alone.
    if (!self || !view_ || tracks.isEmpty()) co_return;
    if (self->app_.play) self->app_.play->playRows(tracks, std::nullopt);
  } catch (const std::exception& e) {
    // Unlike tap(), which only logs, this tells the user, but not once the view the click came
    // from is gone.
    if (self && view_)
      AppSnack::showOn(messenger ? messenger : view_.data(),
                       l10n().songTilePlayFailed(catalogueFailureText(e, QStringLiteral("play album"))));
  }
}
