/*
 * Shows a queue and turns input on it into callbacks; it does not change the queue itself. The
 * owner pushes lists in through setEntries, the model holds them, and the delegate paints rows
 * from the model and from the panel's swipe, drag and selection state. eventFilter catches the
 * list's keys and its viewport's pointer events and keeps that state. An animated removal runs the
 * swipe, then the collapse, then finishRemoval, which reports the row through onRemove; the entry
 * leaves the model when the owner answers with a new list.
 */
#include "player/queue_panel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVariantAnimation>

#include "l10n/app_localizations.h"
#include "player/artwork_list_images.h"
#include "player/artwork_paint.h"
#include "player/player_chrome.h"
#include "player/player_gestures.h"
#include "ui/app_icons.h"
#include "ui/dialogs.h"
#include "ui/easing.h"
#include "ui/layer_stack.h"
#include "ui/theme.h"

namespace pg = playergestures;

// ---------------------------------------------------------------- model

void QueueListModel::setEntries(const QList<QueueEntry>& entries, int index) {
  // An unchanged list repaints just the rows that lose and gain the playing mark. A model reset
  // here would also drop the view's current index, which is the keyboard's row.
  if (entries == entries_) {
    if (index != index_) {
      const int old = index_;
      index_ = index;
      for (int r : {old, index})
        if (r >= 0 && r < entries_.size()) emit dataChanged(this->index(r), this->index(r));
    }
    return;
  }
  beginResetModel();
  entries_ = entries;
  index_ = index;
  endResetModel();
}

// Names an entry across list changes: a seq of 42 gives "42". Without a seq the position stands
// in, as "idx-3", and the key then names the place rather than the entry. The prefix keeps the two
// kinds from meeting.
QString QueueListModel::rowKey(const QueueEntry& e, int i) {
  return e.seq ? QString::number(*e.seq) : QStringLiteral("idx-") + QString::number(i);
}

// The list is flat: a valid parent is a row, and rows have no children.
int QueueListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(entries_.size());
}

QVariant QueueListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= entries_.size()) return {};
  const QueueEntry& e = entries_[index.row()];
  switch (role) {
    // The delegate paints from entries() and not from these roles, which serve screen readers and
    // the tool tip.
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return e.title;
    case Qt::ToolTipRole:
      return e.artist.isEmpty() ? e.title : e.title + QStringLiteral(" — ") + e.artist;
    default:
      return {};
  }
}

// ---------------------------------------------------------------- delegate

namespace {

// Paints a row by hand from its entry and the panel's live state, so a repaint of the viewport is
// enough to show a change of swipe, drag or selection. The panel is its parent and is not owned by
// it.
class QueueRowDelegate : public QStyledItemDelegate {
public:
  explicit QueueRowDelegate(QueuePanel* panel) : QStyledItemDelegate(panel), panel_(panel) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(1, pg::kRowHeight);  // stretched to the list's width, which may still change
  }

  // The colour that contrast is measured against; it is not painted here. Without a valid backdrop
  // the palette's window colour takes its place.
  QColor ground(const QPalette& pal) const {
    return panel_->backdrop().isValid() ? panel_->backdrop() : pal.color(QPalette::Window);
  }

  // What a row's texts are written on: the panel's ground, under the playing row's fill.
  QColor rowGround(const QPalette& pal, const QColor& fill) const {
    // Mixes the translucent fill over the ground, so that inks are judged against the colour
    // really seen: white at 0.16 over a channel of 0.2 gives 0.2 * 0.84 + 0.16 = 0.328.
    const QColor under = ground(pal);
    if (!fill.isValid()) return under;
    const double a = fill.alphaF();
    return QColor::fromRgbF(under.redF() * (1 - a) + fill.redF() * a,
                            under.greenF() * (1 - a) + fill.greenF() * a,
                            under.blueF() * (1 - a) + fill.blueF() * a);
  }

  // The quiet ink of the panel's palette (the tinted one in the player), readable on the row:
  // it goes dark where the row is light.
  QColor quietInk(const QPalette& pal, const QColor& bg) const {
    // A little above 4.5:1: the row's small, thin digits lose some of it to smoothing.
    return readableOn(pal.color(QPalette::PlaceholderText), bg, 4.8);
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const int i = index.row();
    const QueueListModel* model = panel_->model();
    if (i < 0 || i >= model->entries().size()) return;
    const QueueEntry& e = model->entries()[i];
    const ColorScheme& s = Theme::current();
    const bool current = i == model->currentIndex();
    const bool editing = panel_->editing();
    const bool selected = panel_->selected().contains(i);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QRectF r = option.rect;
    // Rows below the leaving one move up by as much as it has shrunk, so the gap closes in paint
    // alone while the view's own layout stays as it was.
    const double collapse = panel_->collapseOffset();
    if (collapse > 0 && panel_->swipeRow() >= 0 && i > panel_->swipeRow())
      r.translate(0, -collapse);

    // The swipe's uncovered background, then the row moved by the swipe.
    if (i == panel_->swipeRow() && (panel_->swipeOffset() < 0 || collapse > 0)) {
      const QColor bg = s.errorContainer.isValid() ? s.errorContainer : s.error;
      // In the collapse the row's content is already out of sight, so just the shrinking strip is
      // drawn: at a collapse of 20 it is 20 px shorter. The early return has to undo the save
      // above.
      if (collapse > 0) {
        p->fillRect(QRectF(r.left(), r.top(), r.width(), std::max(0.0, r.height() - collapse)),
                    bg);
        p->restore();
        return;
      }
      p->fillRect(r, bg);
      const QColor ink = s.onErrorContainer.isValid() ? s.onErrorContainer : s.onError;
      AppIcons::paint(*p, QRectF(r.right() - 20 - 24, r.center().y() - 12, 24, 24), 0xE1BB, ink);
      r.translate(panel_->swipeOffset(), 0);
      // The fills further down are translucent, so an opaque ground goes under the moving row
      // first; otherwise the strip's colour would show through it.
      p->fillRect(r, option.palette.color(QPalette::Window));
    }
    const QColor currentFill = s.brightness == Brightness::Dark ? withOpacity(Qt::white, 0.16)
                                                                : withOpacity(Qt::black, 0.1);
    const QColor bg = rowGround(option.palette, current && !selected ? currentFill : QColor());
    const QColor quiet = quietInk(option.palette, bg);
    // One fill at most is drawn: a checked row wins over the playing one, and that over the one
    // under the pointer.
    if (selected)
      p->fillRect(r, withOpacity(s.primary, 0.1));
    else if (current)
      p->fillRect(r, currentFill);
    else if (option.state & QStyle::State_MouseOver)
      p->fillRect(r, withOpacity(s.onSurface, 0.05));
    // Drawn apart from the fills, so the keyboard's row can be told even when it is checked or
    // playing. It goes away when the list loses the focus.
    if (option.state & QStyle::State_HasFocus && panel_->list()->hasFocus())
      p->fillRect(QRectF(r.left(), r.top(), 3, r.height()), s.primary);

    // Leading: number, play mark or check box; then the cover.
    const double lead = editing ? 24 : 18;
    // For a row starting at 0 the number cell spans 16 to 34, the cover 38 to 78, and the text
    // starts at 90. In edit mode the cell is 6 px wider and the rest moves along by 6.
    const QRectF cell(r.left() + 16, r.top(), lead, r.height());
    if (editing) {
      const QRectF box(cell.center().x() - 9, cell.center().y() - 9, 18, 18);
      p->setPen(QPen(selected ? s.primary : s.onSurfaceVariant, 2));
      p->setBrush(selected ? s.primary : Qt::transparent);
      p->drawRoundedRect(box, 3, 3);
      if (selected) AppIcons::paint(*p, box.adjusted(1, 1, -1, -1), 0xE156, s.onPrimary);
    } else if (current) {
      AppIcons::paint(*p, QRectF(cell.center().x() - 9, cell.center().y() - 9, 18, 18), 0xE4CB,
                      readableOn(option.palette.color(QPalette::Highlight), bg));
    } else {
      QFont f = option.font;
      f.setPointSizeF(f.pointSizeF() * 0.85);
      p->setFont(f);
      p->setPen(quiet);
      p->drawText(cell, Qt::AlignCenter, QString::number(i + 1));
    }
    const QRectF cover(cell.right() + 4, r.center().y() - 20, 40, 40);
    ArtworkRef ref;
    ref.url = e.artworkUrl;
    ref.album = e.album;
    ref.localFilePath = e.filePath;
    ref.fileName = e.filePath.section(QLatin1Char('/'), -1);
    ref.platformName = e.platformName;
    // A null image leaves a plain rounded box in its place. The constructor ties the artwork's
    // updated signal to a repaint of the viewport, which asks for the image again.
    const QImage img = panel_->artwork()->image(
        ref, artworkPixelSize(cover.size(), p->device()->devicePixelRatioF()));
    if (!img.isNull()) {
      drawArtwork(*p, cover, img, ArtworkFit::Cover, 6);
    } else {
      p->setPen(Qt::NoPen);
      p->setBrush(withOpacity(s.onSurface, 0.08));
      p->drawRoundedRect(cover, 6, 6);
    }

    // Title and artist.
    const double textLeft = cover.right() + 12;
    // With the drag handle the text stops 40 px before the row's end, else 12 px. The room is kept
    // in edit mode too, though the handle is not painted then.
    const double trailing = panel_->reorderable() ? 4 + 20 + 4 + 12 : 12;
    const double textW = std::max(0.0, r.right() - trailing - textLeft);
    // A group label takes the artist's place on the second line; with neither, the title is
    // centred alone.
    const QString artist = !e.groupLabel.isEmpty() ? e.groupLabel : e.artist;
    QFont tf = option.font;
    if (current) tf.setBold(true);
    const QFontMetrics tfm(tf);
    QFont sf = option.font;
    sf.setPointSizeF(sf.pointSizeF() * 0.85);
    const QFontMetrics sfm(sf);
    const double block = tfm.height() + (artist.isEmpty() ? 0 : sfm.height());
    // Centres the one or two lines as a block: heights of 18 and 15 in a row centred at 32 start
    // at 32 - 16.5 = 15.5.
    double y = r.center().y() - block / 2;
    // The panel's own palette: the player's tinted theme when it sits in the player.
    const QColor ink =
        readableOn(option.palette.color(current ? QPalette::Highlight : QPalette::WindowText), bg);

    p->setFont(tf);
    p->setPen(ink);
    p->drawText(QRectF(textLeft, y, textW, tfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                tfm.elidedText(e.title, Qt::ElideRight, int(textW)));
    y += tfm.height();
    if (!artist.isEmpty()) {
      p->setFont(sf);
      p->setPen(quiet);
      p->drawText(QRectF(textLeft, y, textW, sfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                  sfm.elidedText(artist, Qt::ElideRight, int(textW)));
    }
    if (panel_->reorderable() && !editing)
      AppIcons::paint(*p, QRectF(r.right() - 12 - 4 - 20, r.center().y() - 10, 20, 20), 0xE206,
                      quiet);
    // Where a dragged row would land.
    if (panel_->dragRow() >= 0 && panel_->dropAt() >= 0) {
      // dropAt counts gaps between rows, from 0 to the row count. In a list of 5, gap 2 is drawn
      // on the top edge of row 2, while gap 5 has no row below it and goes on the bottom edge of
      // row 4.
      const int at = panel_->dropAt();
      if (at == i || (at == model->entries().size() && i == at - 1)) {
        const double ly = at == i ? option.rect.top() + 1 : option.rect.bottom() - 1;
        p->setPen(QPen(s.primary, 2));
        p->drawLine(QPointF(option.rect.left() + 8, ly), QPointF(option.rect.right() - 8, ly));
      }
      if (i == panel_->dragRow()) p->fillRect(option.rect, withOpacity(s.primary, 0.08));
    }
    p->restore();
  }

private:
  QueuePanel* panel_;
};

// The list with its 2 px of padding above and below the rows.
class QueueListView : public QListView {
public:
  using QListView::QListView;
  using QListView::setViewportMargins;
};

PlayerIconButton* headerButton(QWidget* parent, uint cp, const QString& tip, const char* name) {
  auto* b = new PlayerIconButton(cp, 22, parent);
  b->setPadding(10, 10);
  b->setToolTip(tip);
  b->setAccessibleName(tip);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

}  // namespace

// ---------------------------------------------------------------- panel

QueuePanel::QueuePanel(QString title, Callbacks callbacks, QWidget* parent)
    : QWidget(parent),
      cb_(std::move(callbacks)),
      title_(std::move(title)),
      model_(new QueueListModel(this)),
      list_(new QueueListView(this)),
      art_(new ArtworkListImages(this)),
      titleLabel_(new QLabel(this)),
      actions_(new QWidget(this)),
      close_(nullptr),
      scroll_(new QVariantAnimation(this)),
      swipeAnim_(new QVariantAnimation(this)),
      collapseAnim_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("queue-panel-content"));
  swipeAnim_->setDuration(200);
  swipeAnim_->setEasingCurve(QEasingCurve::OutCubic);
  connect(swipeAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    swipeDx_ = v.toDouble();
    list_->viewport()->update();
  });
  // Serves both ends of a swipe, told apart by removingKey_. Stopping the animation part way does
  // not emit finished, so springBack and animateRemoval can restart it without coming through
  // here.
  connect(swipeAnim_, &QVariantAnimation::finished, this, [this] {
    if (removingKey_.isEmpty()) {  // sprang back
      swipeRow_ = -1;
      swipeDx_ = 0;
      list_->viewport()->update();
      return;
    }
    collapseAnim_->setStartValue(0.0);
    // Ends at a full row height, so the rows below stand where the shortened list will put them
    // and do not jump when it arrives.
    collapseAnim_->setEndValue(double(pg::kRowHeight));
    collapseAnim_->start();
  });
  collapseAnim_->setDuration(300);
  collapseAnim_->setEasingCurve(QEasingCurve::InOutCubic);
  connect(collapseAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    collapse_ = v.toDouble();
    list_->viewport()->update();
  });
  connect(collapseAnim_, &QVariantAnimation::finished, this, &QueuePanel::finishRemoval);
  titleLabel_->setTextFormat(Qt::PlainText);
  titleLabel_->setText(title_);
  QFont tf = titleLabel_->font();
  tf.setBold(true);
  tf.setPointSizeF(tf.pointSizeF() * 1.1);
  titleLabel_->setFont(tf);
  auto* actionsLay = new QHBoxLayout(actions_);
  actionsLay->setContentsMargins(0, 0, 0, 0);
  actionsLay->setSpacing(0);
  // A child of the panel and not of actions_, whose buttons rebuildHeader throws away each time.
  close_ =
      headerButton(this, 0xE16A, QApplication::translate("QPlatformTheme", "Close"), "queue-close");
  connect(close_, &PlayerIconButton::clicked, this, [this] {
    if (cb_.onClose) cb_.onClose();
  });

  list_->setObjectName(QStringLiteral("queue-list"));
  list_->setModel(model_);
  list_->setItemDelegate(new QueueRowDelegate(this));
  list_->setUniformItemSizes(true);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The view's own selection is off: checked rows live in selected_, and the view's current index
  // serves as the keyboard's row.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setMouseTracking(true);
  list_->setContextMenuPolicy(Qt::DefaultContextMenu);
  // Allowed because list_ was created as a QueueListView, which makes this protected function of
  // the scroll area public.
  static_cast<QueueListView*>(list_)->setViewportMargins(0, pg::kListPadding, 0, pg::kListPadding);
  list_->setAutoFillBackground(false);
  list_->viewport()->setAutoFillBackground(false);
  // Both objects are filtered, since pointer events arrive at the viewport but keys and focus
  // changes at the list.
  list_->viewport()->installEventFilter(this);
  list_->installEventFilter(this);
  connect(art_, &ArtworkListImages::updated, list_->viewport(), qOverload<>(&QWidget::update));

  scroll_->setDuration(300);
  scroll_->setEasingCurve(cubicEasing(0, 0, 0.58, 1.0));
  connect(scroll_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    list_->verticalScrollBar()->setValue(int(std::lround(v.toDouble())));
  });

  // Comes after the widgets are made, because it ends in layoutHeader, which places the title, the
  // close button, the actions and the list.
  rebuildHeader();
  followEscape();
}

void QueuePanel::setBackdrop(const QColor& c) {
  if (c == backdrop_) return;
  backdrop_ = c;
  list_->viewport()->update();
}

void QueuePanel::setCallbacks(Callbacks callbacks) {
  // Which buttons are offered, whether Escape closes the panel and whether rows show a handle all
  // depend on the callbacks that are set, so all three are brought up to date.
  cb_ = std::move(callbacks);
  rebuildHeader();
  followEscape();
  list_->viewport()->update();
}

void QueuePanel::setEntries(const QList<QueueEntry>& entries, int index) {
  // What is known of the old list is read before the model takes the new one, since a reset loses
  // it.
  const bool first = model_->entries().isEmpty() && !entries.isEmpty();
  const int oldIndex = model_->currentIndex();
  const int oldCount = int(model_->entries().size());
  // The keyboard's row outlives a new list: the same entry, or the one that took the place of
  // a removed one.
  const int keyRow = list_->currentIndex().isValid() ? list_->currentIndex().row() : -1;
  const QString keyKey =
      keyRow >= 0 ? QueueListModel::rowKey(model_->entries()[keyRow], keyRow) : QString();
  model_->setEntries(entries, index);
  if (keyRow >= 0 && !list_->currentIndex().isValid() && !entries.isEmpty()) {
    // With the keyboard on the last of 5 rows and that entry gone, min(4, 3) puts it on row 3, the
    // new last one. A row with the same key takes precedence wherever it now stands.
    int row = std::min(keyRow, int(entries.size()) - 1);
    for (int i = 0; i < entries.size(); ++i)
      if (QueueListModel::rowKey(entries[i], i) == keyKey) row = i;
    list_->selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::NoUpdate);
  }
  if (removing()) {
    // The leaving row keeps its animation at its new place, or goes with its entry.
    swipeRow_ = -1;
    for (int i = 0; i < entries.size(); ++i)
      if (QueueListModel::rowKey(entries[i], i) == removingKey_) swipeRow_ = i;
    // The entry left the queue by another way, so the animations end here and finishRemoval has
    // nothing to report. Stopping them early emits no finished signal.
    if (swipeRow_ < 0) {
      swipeAnim_->stop();
      collapseAnim_->stop();
      removingKey_.clear();
      swipeDx_ = 0;
      collapse_ = 0;
    }
  }
  // Positions checked in edit mode name other rows once the list changed.
  if (oldCount != entries.size()) selected_.clear();
  // The edit and clear buttons are offered for a queue with entries, so the header changes when
  // the queue becomes empty or stops being so.
  if (entries.isEmpty() != (oldCount == 0)) rebuildHeader();
  // Queued so that the list can take in its new rows first: the target depends on the scroll bar's
  // maximum. The first fill jumps to the playing row, a later change of track scrolls to it.
  if (first)
    QMetaObject::invokeMethod(
        this, [this] { centerCurrent(false); }, Qt::QueuedConnection);
  else if (index != oldIndex)
    QMetaObject::invokeMethod(
        this, [this] { centerCurrent(true); }, Qt::QueuedConnection);
}

void QueuePanel::setModes(bool shuffle, int loopMode) {
  // Kept in members as well, because in edit mode the two buttons do not exist; rebuildHeader
  // gives the stored modes to the new ones.
  shuffleOn_ = shuffle;
  loopMode_ = loopMode;
  if (shuffle_) shuffle_->setShuffle(shuffle);
  if (loop_) loop_->setLoopMode(loopMode);
}

void QueuePanel::setEditing(bool on) {
  editing_ = on;
  // Cleared on the way in and on the way out, so a mode never starts with rows checked earlier.
  selected_.clear();
  rebuildHeader();
  list_->viewport()->update();
}

void QueuePanel::toggleSelected(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  if (selected_.contains(row))
    selected_.removeAll(row);
  else
    selected_.append(row);
  // The remove button is enabled by the selection, so the header is made again after each change
  // of it.
  rebuildHeader();
  list_->viewport()->update();
}

void QueuePanel::removeSelected() {
  if (selected_.isEmpty()) return;
  // Copied first, because setEditing clears selected_. The rows go out in one call: reported one
  // by one, the first removal would shift the positions of those after it.
  const QSet<int> rows(selected_.begin(), selected_.end());
  setEditing(false);
  if (cb_.onRemove) cb_.onRemove(rows);
}

void QueuePanel::confirmClear() {
  // The answer comes later, when the panel may be gone or its mode and callbacks changed, so all
  // of them are looked at again then.
  QPointer<QueuePanel> self(this);
  Dialogs::confirm(this, l10n().queueClearConfirmTitle(), l10n().queueClearConfirmBody(),
                   l10n().queueClearConfirm(), l10n().playerCancel(), true)
      .then(this, [self](bool yes) {
        if (!yes || !self) return;
        if (self->editing_) self->setEditing(false);
        if (self->cb_.onClear) self->cb_.onClear();
      });
}

void QueuePanel::rebuildHeader() {
  // The actions of the mode the panel is in, in their order.
  QLayout* lay = actions_->layout();
  while (QLayoutItem* item = lay->takeAt(0)) {
    // Out of the panel now, deleted later: the button that asked may be in its own click.
    if (QWidget* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    // takeAt hands the layout item to the caller, and deleting the item does not delete its
    // widget; hence the two deletions.
    delete item;
  }
  // The old buttons are about to be deleted. In edit mode both stay null, which setModes checks
  // for.
  shuffle_ = nullptr;
  loop_ = nullptr;
  const bool empty = model_->entries().isEmpty();
  if (editing_) {
    auto* remove =
        headerButton(actions_, 0xE1BB, l10n().queueRemoveSelected(), "queue-remove-selected");
    remove->setEnabled(!selected_.isEmpty());
    connect(remove, &PlayerIconButton::clicked, this, &QueuePanel::removeSelected);
    auto* done = headerButton(actions_, 0xE1F6, l10n().queueEditDone(), "queue-edit-done");
    connect(done, &PlayerIconButton::clicked, this, [this] { setEditing(false); });
    lay->addWidget(remove);
    lay->addWidget(done);
  } else {
    // Editing exists for removing, so it needs onRemove as well as a queue with entries. Adding to
    // a playlist asks just for its callback.
    if (cb_.onRemove && !empty) {
      auto* edit = headerButton(actions_, 0xE15B, l10n().queueEdit(), "queue-edit");
      connect(edit, &PlayerIconButton::clicked, this, [this] { setEditing(true); });
      lay->addWidget(edit);
    }
    if (cb_.onAddToPlaylist) {
      auto* add = headerButton(actions_, 0xE4D2, l10n().queueAddToPlaylist(), "queue-add-playlist");
      connect(add, &PlayerIconButton::clicked, this, [this] {
        if (cb_.onAddToPlaylist) cb_.onAddToPlaylist();
      });
      lay->addWidget(add);
    }
    if (cb_.onClear && !empty) {
      auto* clear = headerButton(actions_, 0xF0551, l10n().queueClear(), "queue-clear");
      connect(clear, &PlayerIconButton::clicked, this, &QueuePanel::confirmClear);
      lay->addWidget(clear);
    }
    shuffle_ = new ShuffleButton(22, actions_);
    shuffle_->setPadding(10, 10);
    shuffle_->setObjectName(QStringLiteral("queue-shuffle"));
    shuffle_->setShuffle(shuffleOn_);
    connect(shuffle_, &PlayerIconButton::clicked, this, [this] {
      if (cb_.onToggleShuffle) cb_.onToggleShuffle();
    });
    loop_ = new LoopButton(22, actions_);
    loop_->setPadding(10, 10);
    loop_->setObjectName(QStringLiteral("queue-loop"));
    loop_->setLoopMode(loopMode_);
    connect(loop_, &PlayerIconButton::clicked, this, [this] {
      if (cb_.onCycleLoop) cb_.onCycleLoop();
    });
    lay->addWidget(shuffle_);
    lay->addWidget(loop_);
  }
  layoutHeader();
}

void QueuePanel::layoutHeader() {
  const int n = actions_->layout()->count();
  // Room for the actions and the close button at 44 px each, 96 px of title and 20 px of margins.
  // Five actions need 6 * 44 + 116 = 380 px; in a narrower panel they move to a second line under
  // the title.
  const int needed = (n + 1) * 44 + 96 + 20;
  wraps_ = needed > width();
  const int W = width();
  const int row = 44;
  const int actionsW = n * 44;
  if (wraps_) {
    titleLabel_->setGeometry(16, 4, std::max(0, W - 16 - 44 - 4), row);
    close_->setGeometry(W - 4 - 44, 4, 44, row);
    actions_->setGeometry(std::max(0, W - 4 - actionsW), 4 + row, std::min(actionsW, W), row);
  } else {
    close_->setGeometry(W - 4 - 44, 4, 44, row);
    actions_->setGeometry(W - 4 - 44 - actionsW, 4, actionsW, row);
    titleLabel_->setGeometry(16, 4, std::max(0, W - 16 - 4 - 44 - actionsW), row);
  }
  // Shortened from title_, which keeps the full text, so a panel that grows again gets its letters
  // back.
  titleLabel_->setText(
      titleLabel_->fontMetrics().elidedText(title_, Qt::ElideRight, titleLabel_->width()));
  // Tab follows what is seen: the header's line (the close button ends the first line when
  // it wraps), then the list.
  QList<QWidget*> order;
  for (int i = 0; i < n; ++i)
    if (QWidget* w = actions_->layout()->itemAt(i)->widget()) order << w;
  if (wraps_)
    order.prepend(close_);
  else
    order.append(close_);
  order.append(list_);
  // setTabOrder links two widgets at a time, so the chain is built pair by pair. It is set again
  // with each layout because the buttons may be new and wrapping moves the close button.
  for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  const int headerH = 4 + row * (wraps_ ? 2 : 1);
  // The header takes 48 px, or 92 when it wraps, and one more pixel is left free above the list.
  list_->setGeometry(0, headerH + 1, W, std::max(0, height() - headerH - 1));
  update();
}

void QueuePanel::resizeEvent(QResizeEvent*) { layoutHeader(); }

void QueuePanel::changeEvent(QEvent* e) {
  // The action buttons take their texts when they are made, so a new language needs new buttons.
  if (e->type() == QEvent::LanguageChange) rebuildHeader();
  QWidget::changeEvent(e);
}

int QueuePanel::rowAt(QPoint viewportPos) const {
  const QModelIndex idx = list_->indexAt(viewportPos);
  return idx.isValid() ? idx.row() : -1;
}

// The area that grabs a row is 36 px wide and as high as the row, larger than the 20 px icon the
// delegate paints, so it is easier to hit. Its offsets follow the icon's place in the delegate and
// must change together with it.
QRect QueuePanel::handleRect(int row) const {
  const QRect r = list_->visualRect(model_->index(row));
  return QRect(r.right() - 12 - 4 - 20 - 6, r.top(), 20 + 16, r.height());
}

void QueuePanel::removeRow(int row) {
  if (cb_.onRemove && row >= 0 && row < model_->rowCount()) cb_.onRemove({row});
}

// Sends the row out from wherever a swipe has left it. The removal is not reported here but by
// finishRemoval, once the collapse that follows has ended. While one row is leaving, further calls
// do nothing.
void QueuePanel::animateRemoval(int row) {
  if (!cb_.onRemove || row < 0 || row >= model_->rowCount() || removing()) return;
  // Set before the animation starts, since its finished handler takes an empty key for a spring
  // back.
  removingKey_ = QueueListModel::rowKey(model_->entries()[row], row);
  swipeRow_ = row;
  swipeAnim_->stop();
  swipeAnim_->setStartValue(swipeDx_);
  swipeAnim_->setEndValue(-double(list_->viewport()->width()));
  swipeAnim_->start();
}

// swipeRow_ stays set until the animation has finished, so the delegate goes on drawing the row on
// its way back.
void QueuePanel::springBack() {
  swipeAnim_->stop();
  swipeAnim_->setStartValue(swipeDx_);
  swipeAnim_->setEndValue(0.0);
  swipeAnim_->start();
}

void QueuePanel::finishRemoval() {
  // The state is cleared before the callback, so a setEntries made from within it no longer finds
  // a removal under way.
  const QString key = std::exchange(removingKey_, QString());
  swipeRow_ = -1;
  swipeDx_ = 0;
  collapse_ = 0;
  list_->viewport()->update();
  // The queue may have moved meanwhile: the row is found again by its key.
  const QList<QueueEntry>& entries = model_->entries();
  for (int i = 0; i < entries.size(); ++i)
    if (QueueListModel::rowKey(entries[i], i) == key) {
      removeRow(i);
      // Ends the walk at once, since the callback may have changed the list being walked. If no
      // key matches, nothing is reported.
      return;
    }
}

void QueuePanel::moveFocused(int delta) {
  const int row = list_->currentIndex().isValid() ? list_->currentIndex().row() : -1;
  if (!cb_.onReorder || row < 0) return;
  const int n = model_->rowCount();
  const int to = row + delta;
  if (to < 0 || to >= n) return;
  cb_.onReorder(row, to);
  // The keyboard follows the moved entry, so repeated presses carry it on. The count is read again
  // because the callback may have changed the list.
  list_->setCurrentIndex(model_->index(std::clamp(to, 0, model_->rowCount() - 1)));
}

void QueuePanel::showRowMenu(int row, QPoint globalPos) {
  if (row < 0) return;
  QMenu menu(this);
  QAction* play = menu.addAction(l10n().trackOptionsPlayNow());
  QAction* remove = nullptr;
  // A checked row takes the whole selection with it; any other row goes alone.
  const bool selection = editing_ && selected_.contains(row);
  if (cb_.onRemove)
    remove = menu.addAction(AppIcons::icon(0xE1BB, palette().color(QPalette::Text)),
                            l10n().queueRemoveTracks(selection ? selected_.size() : 1));
  QAction* chosen = menu.exec(globalPos);
  if (chosen == play && cb_.onTap) cb_.onTap(row);
  // Both pointers can be null: chosen when the menu is dismissed, remove when no onRemove is set.
  // Without the first test a dismissed menu would then pass for a choice.
  if (chosen && chosen == remove) {
    // In edit mode rows go at once; the swipe and collapse animation belongs to the normal mode,
    // as with the Delete key.
    if (selection)
      removeSelected();
    else if (!editing_)
      animateRemoval(row);
    else
      removeRow(row);
  }
}

bool QueuePanel::eventFilter(QObject* o, QEvent* e) {
  // A click picks its own row in the press handling below; focus that comes by Tab or from code
  // needs one chosen. The event still goes on to the list.
  if (o == list_ && e->type() == QEvent::FocusIn &&
      static_cast<QFocusEvent*>(e)->reason() != Qt::MouseFocusReason)
    focusRowInSight();
  if (o == list_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    const int row = list_->currentIndex().isValid() ? list_->currentIndex().row() : -1;
    // Checked rows go before the keyboard's row. The key is consumed even when nothing can be
    // removed, and a row of -1 is refused by the functions called.
    if (k->key() == Qt::Key_Delete || k->key() == Qt::Key_Backspace) {
      if (editing_ && !selected_.isEmpty())
        removeSelected();
      else if (!editing_)
        animateRemoval(row);
      else
        removeRow(row);
      return true;
    }
    if ((k->modifiers() & Qt::ControlModifier) &&
        (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down)) {
      moveFocused(k->key() == Qt::Key_Up ? -1 : 1);
      return true;
    }
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Space) {
      if (editing_)
        toggleSelected(row);
      else if (row >= 0 && cb_.onTap)
        cb_.onTap(row);
      return true;
    }
    // Other keys, such as the plain arrows, keep the list's own handling, which moves the current
    // row.
    return false;
  }
  if (o != list_->viewport()) return QWidget::eventFilter(o, e);
  switch (e->type()) {
    case QEvent::ToolTip: {
      // The handle is painted, not a widget: it names itself where the pointer rests.
      auto* h = static_cast<QHelpEvent*>(e);
      const int row = rowAt(h->pos());
      // Away from the handle the event goes on to the view, which shows the row's own tool tip.
      // Given the handle's rectangle, the tip goes away when the pointer leaves it.
      if (row < 0 || !cb_.onReorder || editing_ || !handleRect(row).contains(h->pos())) return false;
      QToolTip::showText(h->globalPos(), l10n().queueReorder(), list_->viewport(), handleRect(row));
      return true;
    }
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(e);
      if (m->button() != Qt::LeftButton) return false;
      pressRow_ = rowAt(m->position().toPoint());
      pressPos_ = m->position().toPoint();
      moved_ = false;
      pressOnHandle_ =
          pressRow_ >= 0 && cb_.onReorder && !editing_ && handleRect(pressRow_).contains(pressPos_);
      if (pressOnHandle_) {
        // A row moves from the handle at once, without a long press.
        dragRow_ = pressRow_;
        // Starts in the row's own place; moved_ stays false until the pointer moves, so a mere
        // press on the handle reorders nothing.
        dropAt_ = pressRow_;
        list_->viewport()->update();
      }
      if (pressRow_ >= 0) list_->setCurrentIndex(model_->index(pressRow_));
      // Consumed, so the view starts no press handling of its own; taps, swipes and drags are
      // worked out here from the press to the release.
      return true;
    }
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(e);
      if (!(m->buttons() & Qt::LeftButton) || pressRow_ < 0) return false;
      const QPoint d = m->position().toPoint() - pressPos_;
      if (dragRow_ >= 0) {
        // Scrolling is added to get a height within the whole list, then rounded to the nearest
        // edge between rows: 2.4 row heights give gap 2 and 2.6 give gap 3. The row count itself
        // is the gap after the last row.
        const double y = m->position().y() + list_->verticalScrollBar()->value();
        dropAt_ = std::clamp(int(std::lround(y / pg::kRowHeight)), 0, model_->rowCount());
        moved_ = true;
        list_->viewport()->update();
        return true;
      }
      // Until the pointer has gone the platform's drag distance, the press still counts as a tap.
      if (!moved_ && d.manhattanLength() < QApplication::startDragDistance()) return true;
      // Decided once, at the first move past that distance: mostly leftwards starts a swipe.
      // moved_ is set right after, so a gesture that began otherwise does not turn into one.
      if (!moved_ && cb_.onRemove && !editing_ && !removing() && d.x() < 0 &&
          std::abs(d.x()) > std::abs(d.y())) {
        // A row still springing back would go on writing swipeDx_ against the pointer.
        swipeAnim_->stop();
        swipeRow_ = pressRow_;
      }
      moved_ = true;
      if (swipeRow_ >= 0 && !removing()) {
        swipeDx_ = std::min(0, d.x());  // end to start only
        list_->viewport()->update();
      }
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* m = static_cast<QMouseEvent*>(e);
      if (m->button() != Qt::LeftButton) return false;
      const int row = pressRow_;
      pressRow_ = -1;
      if (dragRow_ >= 0) {
        // The drag is over before onReorder is called, so a repaint or a new list caused by it
        // finds no dragged row.
        const int from = std::exchange(dragRow_, -1);
        const int at = std::exchange(dropAt_, -1);
        list_->viewport()->update();
        if (moved_) {
          selected_.clear();
          // Turns the gap into the place to report; when there is none, the queue is left as it
          // is.
          if (auto to = pg::reorderTarget(from, at, model_->rowCount()); to && cb_.onReorder)
            cb_.onReorder(from, *to);
        }
        return true;
      }
      if (swipeRow_ >= 0 && !removing()) {
        // Past half the width the row leaves: at 400 px a swipe of 210 removes it and one of 190
        // springs back.
        if (std::abs(swipeDx_) > list_->viewport()->width() * 0.5)
          animateRemoval(swipeRow_);
        else
          springBack();
        return true;
      }
      // A tap needs the release on the row of the press, so sliding off a row calls it off.
      if (!moved_ && row >= 0 && row == rowAt(m->position().toPoint())) {
        if (editing_)
          toggleSelected(row);
        else if (cb_.onTap)
          cb_.onTap(row);
      }
      return true;
    }
    case QEvent::ContextMenu: {
      auto* c = static_cast<QContextMenuEvent*>(e);
      showRowMenu(rowAt(c->pos()), c->globalPos());
      return true;
    }
    default:
      return false;
  }
}

void QueuePanel::focusRowInSight() {
  const int n = model_->rowCount();
  if (n == 0) return;
  const QRect view = list_->viewport()->rect();
  const QModelIndex now = list_->currentIndex();
  // A current row that is even partly visible is kept, so coming back to the list does not lose
  // the reader's place.
  if (now.isValid() && view.intersects(list_->visualRect(now))) return;
  // The playing row, which the list keeps in sight; else the first row shown.
  int row = model_->currentIndex();
  if (row < 0 || row >= n || !view.intersects(list_->visualRect(model_->index(row)))) {
    // Looks just inside the top edge, at mid width, where the first visible row lies; row 0 serves
    // if nothing is found there.
    const QModelIndex top = list_->indexAt(QPoint(view.center().x(), view.top() + 1));
    row = top.isValid() ? top.row() : 0;
  }
  list_->selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::NoUpdate);
}

// Escape closes the queue, not what holds it (the player, the window's side bar).
void QueuePanel::followEscape() {
  // Stays empty without onClose. Otherwise it reads cb_ when it is called instead of holding a
  // copy of the callback.
  std::function<void()> close;
  if (cb_.onClose)
    close = [this] {
      if (cb_.onClose) cb_.onClose();
    };
  layers::setPane(this, std::move(close));
}

void QueuePanel::centerCurrent(bool animate) {
  QScrollBar* bar = list_->verticalScrollBar();
  const auto target =
      pg::rowScrollTarget(model_->currentIndex(), model_->rowCount(), bar->maximum());
  if (!target) return;
  // A scroll still running would go on moving the bar after the jump, or aim at the former row.
  scroll_->stop();
  if (!animate) {
    bar->setValue(int(*target));
    return;
  }
  scroll_->setStartValue(double(bar->value()));
  scroll_->setEndValue(*target);
  scroll_->start();
}

// Gives the place of the playing row's cover in the ancestor's coordinates, or none while the list
// is hidden or has no height. With predictCentered it answers for the offset centerCurrent would
// scroll to, before the scrolling has happened; without such a target the present offset is used.
std::optional<QRectF> QueuePanel::coverRectIn(QWidget* ancestor, bool predictCentered) const {
  if (!ancestor || !list_->isVisible() || list_->height() <= 0) return std::nullopt;
  const int index = model_->currentIndex();
  QScrollBar* bar = list_->verticalScrollBar();
  double offset = bar->value();
  if (predictCentered)
    offset = pg::rowScrollTarget(index, model_->rowCount(), bar->maximum()).value_or(offset);
  const QRectF r = pg::coverRect(index, offset, list_->height());
  // mapTo needs an ancestor of the list here, not just another widget of the window.
  const QPoint o = list_->mapTo(ancestor, QPoint(0, 0));
  return r.translated(o);
}
