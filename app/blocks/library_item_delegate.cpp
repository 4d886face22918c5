/*
 * Paints library items for list and grid views. paint takes the item and its missing state from
 * the LibraryItemsModel and hands them to paintRow or paintCard, depending on the mode set by
 * setGrid; both draw covers through paintArtwork, which shows a placeholder while images_ has no
 * picture. fitCardGrid works out a cell size and margins for a given width; the cell passed to
 * setGrid is what sizeHint then reports for every card. The drawing helpers rely on the save and
 * restore in paint to undo what they change on the painter.
 */
#include "blocks/library_item_delegate.h"

#include "blocks/library_lists.h"
#include "blocks/library_icons.h"
#include "persistence/library_items.h"
#include "player/artwork_list_images.h"
#include "player/artwork_paint.h"
#include "player/artwork_resolver.h"
#include "ui/app_icons.h"
#include "ui/row_paint.h"
#include "ui/shared_widgets.h"
#include "ui/theme.h"
#include "ui/title_sweep.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
constexpr uint kItemChevron = 0xE15F;
constexpr uint kItemAlbumIcon = 0xE019;
constexpr uint kNoteIcon = 0xE415;
constexpr uint kItemPlaylistIcon = 0xE03D;

// Gathers what is known about an item's cover. An item without an album name offers its own name
// instead, and a known extension is wrapped in a made-up file name, so "mp3" gives "x.mp3". Only a
// local track gets a file path, cut out of its reference.
ArtworkRef artworkRefOf(const LibraryItem& item) {
  ArtworkRef ref;
  ref.url = item.artworkUrl.value_or(QString());
  ref.album = item.album.value_or(item.name);
  if (item.type == QLatin1String("track") && item.isLocal())
    ref.localFilePath = splitLibraryRefId(item.refId).path;
  ref.fileName =
      item.formatExt ? QStringLiteral("x.") + *item.formatExt : item.filename.value_or(QString());
  ref.platformName = item.platformName.value_or(QString());
  return ref;
}
}  // namespace

// Example with room 600, maxCell 130, inset 12 and gap 10: width is 576, and 586 / 140 rounded up
// gives 5 columns, so a card is (576 - 40) / 5 = 107 wide. Its height is 153 from the ratio,
// unless the artwork and two text lines need more. The cell with its gap is 117 x 163. Rounding
// the columns up is what keeps cards within maxCell; rounding down would make them wider.
CardGridFit fitCardGrid(int roomWidth, int maxCell, const QFontMetrics& fm, int inset, int gap) {
  const int width = std::max(1, roomWidth - 2 * inset);
  CardGridFit fit;
  fit.columns = std::max(1, int(std::ceil(double(width + gap) / double(maxCell + gap))));
  const int cell = std::max(40, (width - (fit.columns - 1) * gap) / fit.columns);
  const int height = std::max(int(std::lround(cell / 0.7)), cell + 8 + 2 * fm.height());
  fit.cell = QSize(cell + gap, height + gap);
  // The whole pixels that whole cells leave over go to both sides alike. The view reaches
  // past its last column: a line that fills it exactly would wrap early.
  const int rest = width + gap - fit.columns * fit.cell.width();
  // Each cell already carries half a gap at its left, so that half comes off the inset. Room 603
  // leaves 589 - 5 * 117 = 4 px over, and the margin becomes 12 - 5 + 2 = 9.
  fit.leadingMargin = inset - gap / 2 + rest / 2;
  fit.topMargin = inset - gap / 2;
  return fit;
}

// Restores the painter, so callers keep their own pen, brush and hints.
void paintLocalBadge(QPainter& p, const QRectF& circle) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, int(255 * 0.55)));
  p.drawEllipse(circle);
  LibraryIcons::paint(p, circle.adjusted(3, 3, -3, -3), LibraryIcon::device,
                      QColor(255, 255, 255, int(255 * 0.7)));
  p.restore();
}

LibraryItemDelegate::LibraryItemDelegate(bool artistRows, SecondLine secondLine, QObject* parent)
    : QStyledItemDelegate(parent),
      artistRows_(artistRows),
      secondLine_(std::move(secondLine)),
      images_(new ArtworkListImages(this)) {}

// Stores the values without telling the view, which must lay its items out again by itself. The
// cell matters only in grid mode, so a switch to the list can leave it out.
void LibraryItemDelegate::setGrid(bool grid, QSize cell) {
  grid_ = grid;
  cell_ = cell;
}

QSize LibraryItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  if (grid_) return cell_;
  // The list stretches each row to its width; a row's own width would outlive a narrowing.
  return {1, kRowHeight};
}

// An index of any other model, such as a proxy, paints nothing. The save and restore enclose the
// scaling and the opacity that paintCard leaves set, which would otherwise carry over to the next
// item.
void LibraryItemDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  const auto* model = qobject_cast<const LibraryItemsModel*>(index.model());
  if (!model || index.row() >= model->rowCount()) return;
  const LibraryItem& item = model->at(index.row());
  const bool missing = model->isMissing(index.row());
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setRenderHint(QPainter::SmoothPixmapTransform);
  if (grid_)
    paintCard(p, option, index, item, missing);
  else
    paintRow(p, option, index, item, missing);
  p->restore();
}

void LibraryItemDelegate::paintArtwork(QPainter* p, const QRectF& box, const LibraryItem& item,
                                       qreal radius) const {
  const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
  const QImage picture = images_->image(artworkRefOf(item), artworkPixelSize(box.size(), dpr));
  if (!picture.isNull()) {
    drawArtwork(*p, box, picture, ArtworkFit::Cover, radius);
    return;
  }
  paintArtworkPending(*p, box, radius);
  // The placeholder icon takes the middle 44 percent of the box: 17.6 px of a 40 px row cover.
  const qreal inset = box.width() * 0.28;
  AppIcons::paint(*p, box.adjusted(inset, inset, -inset, -inset),
                  item.type == QLatin1String("album") ? kItemAlbumIcon : kNoteIcon,
                  Theme::current().onSurfaceVariant);
}

// Lays a row out from both ends: the lead box at the left, the mark at the right, and the text in
// what remains. The selection is a thin tint over the hover colour, so both stay visible on one
// row.
void LibraryItemDelegate::paintRow(QPainter* p, const QStyleOptionViewItem& option,
                                   const QModelIndex& index, const LibraryItem& item,
                                   bool missing) const {
  const ColorScheme& s = Theme::current();
  const QRect r = option.rect;
  if (option.state & QStyle::State_MouseOver) paintRowHover(*p, r);
  if (option.state & QStyle::State_Selected) p->fillRect(r, withOpacity(s.primary, 0.10));
  const QRectF lead(r.left() + 16, r.top() + (r.height() - 40) / 2.0, 40, 40);
  if (artistRows_) {
    p->setPen(Qt::NoPen);
    p->setBrush(s.secondaryContainer);
    p->drawEllipse(lead);
    QFont f = fontAt(option.font, option.font.pointSizeF() * 1.1, QFont::Bold);
    p->setFont(f);
    p->setPen(s.onSecondaryContainer);
    p->drawText(lead, Qt::AlignCenter,
                item.name.isEmpty() ? QStringLiteral("?") : item.name.left(1).toUpper());
  } else {
    paintArtwork(p, lead, item, 6);
    if (item.isLocal()) {
      // The clip holds the badge inside the cover. It has to be lifted again here, or the mark and
      // the text would be cut away.
      p->save();
      p->setClipRect(lead);
      paintLocalBadge(*p, QRectF(lead.left(), lead.bottom() - 15, 15, 15));
      p->restore();
    }
  }
  const int trailing = 20;
  // The place of the mark is kept free even when nothing is drawn there, so titles end at the same
  // column in every row. In a row 300 px wide starting at 0, the mark begins at 263 and the text
  // runs from 72 for 179 px.
  const QRectF mark(r.right() - 16 - trailing, r.top() + (r.height() - trailing) / 2.0, trailing,
                    trailing);
  if (artistRows_)
    AppIcons::paint(*p, mark, kItemChevron, s.onSurfaceVariant);
  else if (item.isFavorite)
    LibraryIcons::paint(*p, mark, LibraryIcon::favourite, s.error);
  const int textLeft = int(lead.right()) + 16;
  const int width = std::max(0, int(mark.left()) - 12 - textLeft);
  const QFont title = option.font;
  const QFont small = fontAt(option.font, option.font.pointSizeF() * 0.86);
  const QString second = secondLine_ ? secondLine_(item, missing) : QString();
  const int lineH = QFontMetrics(title).height();
  const int smallH = QFontMetrics(small).height();
  // The text lines are centred as one block, so a row without a second line has its title in the
  // middle. With heights of 20 and 17 the block is 39, and it starts 12 px down in a 64 px row.
  const int block = lineH + (second.isEmpty() ? 0 : smallH + 2);
  int y = r.top() + (r.height() - block) / 2;
  drawRowTitle(*p, option, index, QRect(textLeft, y, width, lineH), item.name, title, s.onSurface);
  if (!second.isEmpty())
    drawElided(*p, QRect(textLeft, y + lineH + 2, width, smallH), second, small,
               missing ? s.error : s.onSurfaceVariant);
}

void LibraryItemDelegate::paintCard(QPainter* p, const QStyleOptionViewItem& option,
                                    const QModelIndex& index, const LibraryItem& item,
                                    bool missing) const {
  const ColorScheme& s = Theme::current();
  // The cell holds the card and half the 10 px gap on each side, room for its growth.
  const QRectF cell = QRectF(option.rect).adjusted(5, 5, -5, -5);
  // Moving the centre to the origin, scaling and moving back makes the card grow evenly to all
  // sides. The 5 px margin limits the growth: a 107 x 153 card reaches the cell's edge at a scale
  // of about 1.065.
  if (const double grow = grow_ ? grow_->cellScale(index) : 1.0; grow != 1.0) {
    const QPointF c = cell.center();
    p->translate(c);
    p->scale(grow, grow);
    p->translate(-c);
  }
  // Dims everything drawn from here on, badges and text included, until the focus frame resets it.
  // The second line therefore needs no error colour, unlike in a row.
  if (missing) p->setOpacity(0.45);
  const qreal side = cell.width();
  const QRectF art(cell.left(), cell.top(), side, side);
  paintArtwork(p, art, item, 8);
  // Albums and saved playlists say what they are on their cover, which may be a song's.
  const bool album = item.type == QLatin1String("album");
  if (kindBadges_ && (album || item.type == QLatin1String("playlist"))) {
    const QRectF badge(art.left() + 4, art.top() + 4, 14 + 2 * 3, 14 + 2 * 3);
    QPainterPath round;
    round.addRoundedRect(badge, 4, 4);
    QColor fill = s.surface;
    fill.setAlpha(100);
    p->fillPath(round, fill);
    AppIcons::paint(*p, badge.adjusted(3, 3, -3, -3), album ? kItemAlbumIcon : kItemPlaylistIcon,
                    s.onSurface);
  }
  if (item.isFavorite)
    LibraryIcons::paint(*p, QRectF(art.right() - 22, art.top() + 4, 18, 18), LibraryIcon::favourite,
                        s.error);
  // The bottom left corner is used because the kind badge takes the top left and the heart the top
  // right; a card can show all three.
  if (item.isLocal()) paintLocalBadge(*p, QRectF(art.left() + 4, art.bottom() - 24, 20, 20));
  const QFont title = fontAt(option.font, option.font.pointSizeF() * 0.92, QFont::Medium);
  const QFont small = fontAt(option.font, option.font.pointSizeF() * 0.8);
  const int lineH = QFontMetrics(title).height();
  const int smallH = QFontMetrics(small).height();
  const int y = int(cell.top() + side + 4);
  drawElided(*p, QRect(int(cell.left()), y, int(side), lineH), item.name, title, s.onSurface);
  const QString second = secondLine_ ? secondLine_(item, missing) : QString();
  if (!second.isEmpty())
    drawElided(*p, QRect(int(cell.left()), y + lineH, int(side), smallH), second, small,
               s.onSurfaceVariant);
  // Full opacity returns first, so the frame of a missing item is as clear as the others. The 1 px
  // inset keeps the 2 px pen within the cover.
  if (option.state & QStyle::State_HasFocus && option.state & QStyle::State_Selected) {
    p->setOpacity(1.0);
    p->setPen(QPen(s.primary, 2));
    p->setBrush(Qt::NoBrush);
    p->drawRoundedRect(art.adjusted(1, 1, -1, -1), 8, 8);
  }
}
