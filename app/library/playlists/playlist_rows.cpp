/*
 * Shows the rows of the playlist screens and turns the user's clicks, keys and drags on them into
 * signals. Rows come in through the view, which passes them to the model and then restores the
 * current row by its key. The delegate takes a row straight from the model to paint it and to test
 * clicks against the same rectangles it painted. Drag events share one function that turns a mouse
 * position into a target, and keep the result in the view and delegate for the next repaint. Moves
 * and drops change no row here: the receiver of the signal has to do that and set new rows.
 */
#include "library/playlists/playlist_rows.h"

#include "blocks/playlist_icons.h"
#include "player/artwork_list_images.h"
#include "l10n/app_localizations.h"
#include "persistence/library_identity.h"
#include "persistence/user_settings.h"
#include "ui/app_icons.h"
#include "ui/shared_widgets.h"
#include "ui/spinner.h"
#include "ui/row_paint.h"
#include "ui/theme.h"
#include "ui/title_sweep.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace {

constexpr int kRowH = 60;
constexpr int kRowBadgeH = 76;
constexpr int kThumb = 40;
constexpr int kPad = 16;
// Carries a row number, which means something just within one view, so the drag events also
// compare the drag's source with this view.
const char* kMime = "application/x-quaven-playlist-row";

}  // namespace

QColor toneColor(RowTone tone) {
  const ColorScheme& s = Theme::current();
  switch (tone) {
    case RowTone::normal:
      return s.onSurface;
    case RowTone::muted:
      return s.onSurfaceVariant;
    case RowTone::primary:
      return s.primary;
    case RowTone::error:
      return s.error;
    case RowTone::outline:
      return s.outline;
  }
  // Reached for a value outside the enum; with no default case the compiler can still warn when a
  // new tone is not handled.
  return s.onSurface;
}

QWidget* makeSpinnerPage(QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* lay = new QVBoxLayout(page);
  lay->addStretch();
  lay->addWidget(new Spinner(32, 3.0, page), 0, Qt::AlignHCenter);
  lay->addStretch();
  return page;
}

QWidget* makeCentredNote(const QString& text, QWidget* parent) {
  auto* note = new QLabel(text, parent);
  // Without this QLabel guesses the format, and a text that looks like markup would be rendered as
  // such.
  note->setTextFormat(Qt::PlainText);
  note->setAlignment(Qt::AlignCenter);
  note->setWordWrap(true);
  note->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::current().outline.name()));
  return note;
}

QPushButton* makePlayAllButton(QWidget* parent) {
  const ColorScheme& s = Theme::current();
  auto* b =
      new QPushButton(AppIcons::icon(0xE037, s.onPrimary, 20), l10n().commonPlayAll(), parent);
  b->setObjectName(QStringLiteral("playAll"));
  // The disabled colours are translucent, so they are written with HexArgb; a plain name() would
  // drop the alpha and make them solid.
  b->setStyleSheet(QStringLiteral("QPushButton { background:%1; color:%2; border-radius:18px; "
                                  "padding:8px 16px; } QPushButton:disabled { background:%3; "
                                  "color:%4; }")
                       .arg(s.primary.name(), s.onPrimary.name(),
                            withOpacity(s.onSurface, 0.12).name(QColor::HexArgb),
                            withOpacity(s.onSurface, 0.38).name(QColor::HexArgb)));
  return b;
}

QString elsewhereText() {
  UserSettings* us = UserSettings::instance();
  // Three states: an address, no address, or not known yet. The last also covers missing settings,
  // and libraryElsewhereLabel decides what it means.
  const std::optional<bool> hasEmail =
      us && us->accountHasEmailKnown() ? std::optional(us->accountHasEmail()) : std::nullopt;
  return libraryElsewhereLabel(hasEmail) == ElsewhereLabel::onAnotherDevice
             ? l10n().libraryOnAnotherDevice()
             : l10n().libraryFileMissing();
}

// ---------------------------------------------------------------- model

void PlaylistRowModel::setRows(QList<PlaylistRow> rows) {
  // A row's height follows its badge.
  replaceRows(rows_, std::move(rows), [](auto& a, auto& b) {
    // A changed badge text still matches, since the height stays 76; gaining or losing the badge
    // switches between 60 and 76 and must count as a different row.
    return a.key == b.key && a.badge.isEmpty() == b.badge.isEmpty();
  });
}

// Linear search; with duplicate keys the first row wins, and -1 means not found.
int PlaylistRowModel::indexOfKey(const QString& key) const {
  for (int i = 0; i < rows_.size(); ++i)
    if (rows_[i].key == key) return i;
  return -1;
}

void PlaylistRowModel::updateRow(int i, const PlaylistRow& row) {
  // An index out of range is ignored, so the -1 of indexOfKey can be passed straight in.
  if (i < 0 || i >= rows_.size()) return;
  rows_[i] = row;
  emit dataChanged(index(i), index(i));
}

int PlaylistRowModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant PlaylistRowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const PlaylistRow& r = rows_[index.row()];
  // Views and accessibility get the texts by role; the rest of a row reaches the delegate through
  // rowAt.
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return r.title;
  if (role == Qt::ToolTipRole) return r.subtitle;
  return {};
}

Qt::ItemFlags PlaylistRowModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= rows_.size()) return Qt::NoItemFlags;
  const PlaylistRow& r = rows_[index.row()];
  // These flags are what startDrag, dropRowAt and the Alt+arrow keys ask before they act, so a
  // row's drag and drop rules are set in this one place.
  Qt::ItemFlags f = Qt::ItemIsSelectable;
  if (r.enabled) f |= Qt::ItemIsEnabled;
  if (r.draggable) f |= Qt::ItemIsDragEnabled;
  if (r.acceptsDrop) f |= Qt::ItemIsDropEnabled;
  return f;
}

// ---------------------------------------------------------------- delegate

PlaylistRowDelegate::PlaylistRowDelegate(ArtworkListImages* images, QObject* parent)
    : QStyledItemDelegate(parent), images_(images) {}

// QRect::right() is the last pixel inside. For a row from 0 to 399 the button covers 351 to 390.
// The drag handle is centred in the same rectangle.
QRect PlaylistRowDelegate::moreRect(const QRect& row) {
  return QRect(row.right() - 8 - 40, row.center().y() - 20, 40, 40);
}

QRect PlaylistRowDelegate::checkRect(const QRect& row) {
  return QRect(row.left() + kPad, row.center().y() - 12, 24, 24);
}

QSize PlaylistRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const auto* m = qobject_cast<const PlaylistRowModel*>(index.model());
  // The height has to depend on the same thing as the match in PlaylistRowModel::setRows, or kept
  // rows would have a stale height.
  const bool tall = m && !m->rowAt(index.row()).badge.isEmpty();
  return QSize(1, tall ? kRowBadgeH : kRowH);  // stretched to the list's width, which may change
}

// Works from left to right: x moves past the check box or number, then past the picture, and what
// remains before the trailing button is the text width.
void PlaylistRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& opt,
                                const QModelIndex& index) const {
  const auto* m = qobject_cast<const PlaylistRowModel*>(index.model());
  if (!m) return;
  const PlaylistRow& r = m->rowAt(index.row());
  const ColorScheme& s = Theme::current();
  const QRect rect = opt.rect;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  // One background at most: the drop target hides the selection, and the selection hides the
  // hover. The focus tint below is laid over whichever was drawn.
  if (index.row() == dropTarget_)
    p->fillRect(rect, withOpacity(s.primaryContainer, 0.5));
  else if (r.selected)
    p->fillRect(rect, withOpacity(s.primary, 0.10));
  else if (opt.state & QStyle::State_MouseOver)
    paintRowHover(*p, rect);
  if (opt.state & QStyle::State_HasFocus && opt.state & QStyle::State_Selected)
    p->fillRect(rect, withOpacity(s.onSurface, 0.04));
  // Set after the backgrounds, so a disabled row fades its content but not its highlight.
  if (!r.enabled) p->setOpacity(0.45);

  int x = rect.left() + kPad;
  if (r.checkable) {
    const QRect box = checkRect(rect);
    AppIcons::paint(*p, box, r.checked ? 0xE86C : 0xE836, r.checked ? s.primary : s.outline);
    // The box ends at pixel 39 in a row that starts at 0, so the picture starts at 48. The number
    // column is also 24 wide and gives the same start.
    x = box.right() + 9;
  } else if (!r.number.isEmpty()) {
    const QRect num(x, rect.top(), 24, rect.height());
    drawElided(*p, num, r.number, fontAt(opt.font, 0, QFont::Normal), s.onSurfaceVariant,
               Qt::AlignVCenter | Qt::AlignRight);
    x = num.right() + 9;
  }

  const QRectF thumb(x, rect.center().y() - kThumb / 2.0, kThumb, kThumb);
  bool drawn = false;
  if (r.art && images_) {
    // Asked for in device pixels to stay sharp: 80 by 80 at a ratio of 2. A null image falls
    // through to the icon below.
    const QImage img =
        images_->image(*r.art, QSize(kThumb, kThumb) * opt.widget->devicePixelRatioF());
    if (!img.isNull()) {
      QPainterPath clip;
      clip.addRoundedRect(thumb, 6, 6);
      // The inner save keeps the rounded clip from cutting off the texts drawn later.
      p->save();
      p->setClipPath(clip);
      p->drawImage(thumb, img);
      p->restore();
      drawn = true;
    }
  }
  if (!drawn) {
    QColor bg = s.surfaceContainerHighest, fg = s.outline;
    // The icon's tone matters just for the round avatar, and there error is the one tone that
    // changes the colours.
    if (r.roundAvatar) {
      bg = r.iconTone == RowTone::error ? s.errorContainer : s.primaryContainer;
      fg = r.iconTone == RowTone::error ? s.error : s.onPrimaryContainer;
    }
    QPainterPath path;
    if (r.roundAvatar)
      path.addEllipse(thumb);
    else
      path.addRoundedRect(thumb, 6, 6);
    p->fillPath(path, bg);
    const QRectF ic(thumb.center().x() - 10, thumb.center().y() - 10, 20, 20);
    if (r.playlistIcon >= 0)
      paintPlaylistIcon(*p, ic, PlaylistIcon(r.playlistIcon), fg);
    else
      AppIcons::paint(*p, ic, r.icon, fg);
  }
  // QRectF::right() is left plus width, unlike QRect. With a picture at 16 the text starts at 72,
  // with a number or check box at 104.
  x = int(thumb.right()) + 16;

  // 56 is the 40 of the button with 8 on both sides. In a row from 0 to 399 the text stops at 342
  // and the button starts at 351.
  const int trailing = (r.more || r.handle) ? 56 : kPad;
  const int textW = rect.right() - trailing - x;
  const QFont titleFont = fontAt(opt.font, 0, QFont::Medium);
  const QFont subFont = fontAt(opt.font, opt.font.pointSizeF() * 0.88);
  const QFontMetrics tfm(titleFont), sfm(subFont);
  const bool hasSub = !r.subtitle.isEmpty();
  const bool hasBadge = !r.badge.isEmpty();
  // The lines are centred as one block. With a title line of 18 and small lines of 15, a title and
  // subtitle take 35, and a badge makes it 54.
  const int block =
      tfm.height() + (hasSub ? sfm.height() + 2 : 0) + (hasBadge ? sfm.height() + 4 : 0);
  int y = rect.center().y() - block / 2;
  p->save();
  // Multiplied, not set, so a dimmed title in a disabled row ends at 0.225 instead of standing out
  // from the rest.
  if (r.dimTitle) p->setOpacity(p->opacity() * 0.5);
  drawRowTitle(*p, opt, index, QRect(x, y, textW, tfm.height()), r.title, titleFont, s.onSurface);
  p->restore();
  y += tfm.height() + 2;
  if (hasSub) {
    int sx = x;
    if (r.cloud) {
      paintPlaylistIcon(*p, QRectF(sx, y + (sfm.height() - 13) / 2.0, 13, 13), PlaylistIcon::cloud,
                        s.onSurfaceVariant);
      // 13 for the cloud and 4 of gap; the subtitle's width shrinks by as much, so its right edge
      // stays put.
      sx += 17;
    }
    drawElided(*p, QRect(sx, y, x + textW - sx, sfm.height()), r.subtitle, subFont,
               toneColor(r.subtitleTone));
    y += sfm.height() + 4;
  }
  if (hasBadge)
    drawElided(*p, QRect(x, y, textW, sfm.height()), r.badge, subFont, toneColor(r.badgeTone));

  if (r.more) {
    const QRect mr = moreRect(rect);
    // The style state tells that the mouse is over the row, not where, so the cursor is looked up
    // to light the button alone.
    const bool hov = (opt.state & QStyle::State_MouseOver) &&
                     mr.contains(opt.widget->mapFromGlobal(QCursor::pos()));
    paintRowIconButton(*p, mr, 0xE5D4, s.onSurfaceVariant, 20, hov);
  } else if (r.handle) {
    const QRect hr = moreRect(rect);
    paintPlaylistIcon(*p, QRectF(hr.center().x() - 10, hr.center().y() - 10, 20, 20),
                      PlaylistIcon::dragHandle, s.onSurfaceVariant);
  }
  p->restore();
}

bool PlaylistRowDelegate::editorEvent(QEvent* e, QAbstractItemModel* model,
                                      const QStyleOptionViewItem& opt, const QModelIndex& index) {
  // Clicks act on the release of the left button; other events return false and stay with the
  // view.
  if (e->type() != QEvent::MouseButtonRelease) return false;
  const auto* me = static_cast<QMouseEvent*>(e);
  if (me->button() != Qt::LeftButton) return false;
  const auto* m = qobject_cast<const PlaylistRowModel*>(model);
  if (!m) return false;
  const PlaylistRow& r = m->rowAt(index.row());
  if (r.more && moreRect(opt.rect).contains(me->position().toPoint())) {
    // Raised before the signal, so a slot running inside it already finds the click marked as
    // taken.
    buttonClick_ = true;
    emit moreClicked(index.row());
    return true;
  }
  if (r.checkable &&
      checkRect(opt.rect).adjusted(-6, -6, 6, 6).contains(me->position().toPoint())) {
    emit checkClicked(index.row());
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- view

QString PlaylistListView::mimeType() { return QString::fromLatin1(kMime); }

PlaylistListView::PlaylistListView(QWidget* parent) : QListView(parent) {
  TitleSweep::attach(this);
  setMouseTracking(true);
  // Rows are 60 or 76 high; uniform sizes would give them all the height of one.
  setUniformItemSizes(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With no frame the viewport starts at the view's own corner, which the delegate relies on when
  // it maps the cursor through opt.widget.
  setFrameShape(QFrame::NoFrame);
  setDragEnabled(true);
  setAcceptDrops(true);
  // Qt's own indicator is off because paintEvent draws the insertion line and the delegate tints
  // the target row.
  setDropIndicatorShown(false);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
  viewport()->setAttribute(Qt::WA_Hover);
}

// The typed pointer is kept to pass on the drop target. Qt does not take ownership of an item
// delegate, so it has to outlive its use here.
void PlaylistListView::setRowDelegate(PlaylistRowDelegate* d) {
  delegate_ = d;
  setItemDelegate(d);
}

void PlaylistListView::setRows(QList<PlaylistRow> rows) {
  // The cast is unchecked: a PlaylistRowModel must be set on the view before this call.
  auto* m = static_cast<PlaylistRowModel*>(model());
  const QModelIndex was = currentIndex();
  // Read before the rows change, because a model reset clears the current index.
  const QString key = was.isValid() ? m->rowAt(was.row()).key : QString();
  m->setRows(std::move(rows));
  if (!was.isValid() || m->rowCount() == 0) return;
  const QModelIndex now = currentIndex();
  // Still on the same key, as after a plain append, so there is nothing to restore.
  if (now.isValid() && m->rowAt(now.row()).key == key) return;
  const int at = m->indexOfKey(key);
  // If the key is gone, the same position is used, held to the last row: from row 4 with four rows
  // left it goes to row 3. NoUpdate moves the current index without touching the selection.
  selectionModel()->setCurrentIndex(m->index(at >= 0 ? at : std::min(was.row(), m->rowCount() - 1)),
                                    QItemSelectionModel::NoUpdate);
}

// Replaces the base version, which after a move would try to remove the dragged row from the model
// itself.
void PlaylistListView::startDrag(Qt::DropActions) {
  const QModelIndex idx = currentIndex();
  if (!idx.isValid() || !(model()->flags(idx) & Qt::ItemIsDragEnabled) || mode_ == DropMode::none)
    return;
  dragRow_ = idx.row();
  emit dragStarted(dragRow_);
  auto* mime = new QMimeData;
  mime->setData(QString::fromLatin1(kMime), QByteArray::number(dragRow_));
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  // The feedback: a small card with the row's title.
  const QString title = idx.data().toString();
  const QFontMetrics fm(font());
  // 36 before the text for margins and icon, plus room at the end. A title 100 wide gives a card
  // of 154; one of 300 is held to 240 and elided.
  const int w = std::min(240, fm.horizontalAdvance(title) + 24 + 30);
  QPixmap pm(QSize(w, 36) * devicePixelRatioF());
  pm.setDevicePixelRatio(devicePixelRatioF());
  // A new pixmap has undefined content, which would show outside the rounded corners.
  pm.fill(Qt::transparent);
  {
    // The block ends the painter before the pixmap is handed to the drag.
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& s = Theme::current();
    p.setBrush(s.surfaceContainerHigh);
    p.setPen(withOpacity(s.outline, 0.4));
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, 35), 8, 8);
    AppIcons::paint(p, QRectF(12, 9, 18, 18), 0xE03D, s.primary);
    drawElided(p, QRect(36, 0, w - 48, 36), title, font(), s.onSurface);
  }
  drag->setPixmap(pm);
  drag->setHotSpot(QPoint(16, 18));
  // Blocks until the drag is over. A drop on this view is handled inside this call, so
  // moveRequested or droppedOnto comes before dragEnded.
  drag->exec(Qt::MoveAction);
  dragRow_ = -1;
  clearDropMark();
  emit dragEnded();
}

// Returns a row in into mode but a gap between rows in reorder mode, from 0 to the row count; -1
// means no drop here. insertAt is written in reorder mode alone.
int PlaylistListView::dropRowAt(const QPoint& pos, int* insertAt) const {
  const QModelIndex idx = indexAt(pos);
  if (mode_ == DropMode::into) {
    if (!idx.isValid() || !(model()->flags(idx) & Qt::ItemIsDropEnabled)) return -1;
    return idx.row();
  }
  if (mode_ == DropMode::reorder) {
    int at = model()->rowCount();
    if (idx.isValid()) {
      const QRect r = visualRect(idx);
      // The row's middle decides. For a row 2 that spans 120 to 179, y 130 gives gap 2 and y 170
      // gives gap 3. Below the last row the gap is the row count.
      at = pos.y() < r.center().y() ? idx.row() : idx.row() + 1;
    }
    if (insertAt) *insertAt = at;
    return at;
  }
  return -1;
}

void PlaylistListView::dragEnterEvent(QDragEnterEvent* e) {
  // The source is null for a drag from another application, so that is refused too.
  if (e->source() == this && e->mimeData()->hasFormat(QString::fromLatin1(kMime)))
    e->acceptProposedAction();
  else
    e->ignore();
}

void PlaylistListView::dragMoveEvent(QDragMoveEvent* e) {
  if (e->source() != this) return e->ignore();
  int insertAt = -1;
  const int row = dropRowAt(e->position().toPoint(), &insertAt);
  if (mode_ == DropMode::into) {
    hoverRow_ = row;
    if (delegate_) delegate_->setDropTarget(row);
  } else {
    insertAt_ = insertAt;
  }
  viewport()->update();
  // Near the edges the list scrolls, so a row can travel the whole playlist.
  const int y = e->position().toPoint().y();
  // The base handler and its auto scroll are bypassed. A move event within 24 pixels of an edge
  // scrolls by 12, and the scroll bar stops at its own limits.
  if (y < 24)
    verticalScrollBar()->setValue(verticalScrollBar()->value() - 12);
  else if (y > viewport()->height() - 24)
    verticalScrollBar()->setValue(verticalScrollBar()->value() + 12);
  if (row >= 0)
    e->acceptProposedAction();
  else
    e->ignore();
}

void PlaylistListView::dragLeaveEvent(QDragLeaveEvent* e) {
  clearDropMark();
  QListView::dragLeaveEvent(e);
}

void PlaylistListView::dropEvent(QDropEvent* e) {
  const int from = e->mimeData()->data(QString::fromLatin1(kMime)).toInt();
  int insertAt = -1;
  const int row = dropRowAt(e->position().toPoint(), &insertAt);
  // Cleared before the signals, whose receivers may replace the rows; the target is already held
  // in local variables.
  clearDropMark();
  if (e->source() != this || row < 0) return e->ignore();
  e->setDropAction(Qt::MoveAction);
  e->accept();
  if (mode_ == DropMode::into) {
    emit droppedOnto(from, row);
  } else if (mode_ == DropMode::reorder) {
    // Taking the row out shifts later gaps down by one: row 2 dropped in gap 5 goes to 4, row 5 in
    // gap 2 goes to 2. Gaps 2 and 3 both leave row 2 in place and send nothing.
    const int to = insertAt > from ? insertAt - 1 : insertAt;
    if (to != from) emit moveRequested(from, to);
  }
}

void PlaylistListView::clearDropMark() {
  hoverRow_ = -1;
  insertAt_ = -1;
  if (delegate_) delegate_->setDropTarget(-1);
  viewport()->update();
}

void PlaylistListView::paintEvent(QPaintEvent* e) {
  // Rows first, so the insertion line lies on top of them.
  QListView::paintEvent(e);
  if (mode_ != DropMode::reorder || insertAt_ < 0) return;
  int y = 0;
  // The gap after the last row has no row of its own, so its line goes at the bottom of the last
  // one.
  if (insertAt_ < model()->rowCount())
    y = visualRect(model()->index(insertAt_, 0)).top();
  else if (model()->rowCount() > 0)
    y = visualRect(model()->index(model()->rowCount() - 1, 0)).bottom();
  QPainter p(viewport());
  p.fillRect(QRect(12, y - 1, viewport()->width() - 24, 3), Theme::current().primary);
}

void PlaylistListView::contextMenuEvent(QContextMenuEvent* e) {
  const QModelIndex idx = indexAt(e->pos());
  if (!idx.isValid()) return;
  // Made current first, so the menu and the keys act on the same row.
  setCurrentIndex(idx);
  emit contextMenuAt(idx.row(), e->globalPos());
}

void PlaylistListView::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) {
    // Sent even when no row is current; the receiver has to check that.
    emit deletePressed();
    e->accept();
    return;
  }
  // Alt+Up and Alt+Down do what dragging the current row one place does.
  const QModelIndex cur = currentIndex();
  if (mode_ == DropMode::reorder && e->modifiers() == Qt::AltModifier &&
      (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)) {
    // Accepted before the checks, so at either end of the list the key does nothing instead of
    // moving the current row.
    e->accept();
    if (!cur.isValid() || !(model()->flags(cur) & Qt::ItemIsDragEnabled)) return;
    // Already counted after removal, as moveRequested expects: row 3 with Alt+Down goes to 4, the
    // same as dropping it in gap 5.
    const int to = cur.row() + (e->key() == Qt::Key_Up ? -1 : 1);
    if (to >= 0 && to < model()->rowCount()) emit moveRequested(cur.row(), to);
    return;
  }
  QListView::keyPressEvent(e);
}
